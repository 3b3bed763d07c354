// SAO of one CTU on the grid shifted 4 samples up and left. Nothing is
// filtered while the patch being decoded has SAO off for every component
// (so the last CTU row of a patch is filtered only when the next patch has
// SAO on). Every call still copies the CTU's deblocked samples into the
// scratch frame, so the edge offset of a neighbour never reads samples of an
// earlier picture.
#include <algorithm>

#include "recon/dsp_table.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"

namespace {

constexpr int kCtb = SVAC3_MAX_CTB_SIZE;

struct Component {
    uint8_t *pic, *scr;
    int32_t stride, width, height;
};

} // namespace

void sao_filter(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x, int y)
{
    (void)ctu;
    Svac3FrameState &f = ctx->frame;
    if (!f.cur || !f.sao) return;
    const int32_t wl = f.width_in_lcu, hl = f.height_in_lcu;
    const int32_t rx = x / kCtb, ry = y / kCtb;
    if (rx < 0 || ry < 0 || rx >= wl || ry >= hl) return;
    const bool firstCol = rx == 0, firstRow = ry == 0, lastCol = rx == wl - 1, lastRow = ry == hl - 1;
    const uint8_t edge[4] = {firstCol, firstRow, lastCol, lastRow};
    const uint8_t *on = ctx->patch.sao_enable;
    const bool filter = on[0] || on[1] || on[2];
    if (filter && ctx->sqh.bit_depth_internal != 8) {
        SVAC3_LOG(ctx, 0, "[%s %d] assert: %s\n", "GetEdgeInfo", 401, "ctx->bit_depth_internal == 8");
        SVAC3_LOG(ctx, 0, "[%s %d] assert: %s\n", "SaoFilterAdapt", 900, "ctx->bit_depth_internal == 8");
    }
    const bool cross = ctx->sqh.cross_patch_loop_filter_flag != 0;
    const auto patchOfLumaRow = [&](int32_t row) { return f.patch_map[(row / kCtb) * wl + rx]; };
    Svac3SaoParam *param = &f.sao[ry * wl + rx];
    const Svac3DspFxnTable &d = *ctx->dsp;
    const auto copy = svac3_dsp<SVAC3_DSP_MEMCOPY>(d);

    for (int c = 0; c < 3; ++c) {
        const int s = c ? 1 : 0;
        const Component k{f.cur->origin[c], f.scratch_origin[c], c ? f.chroma_stride : f.luma_stride, f.width >> s,
                          f.height >> s};
        const int32_t size = kCtb >> s;
        const int32_t X = x >> s, Y = y >> s;
        const int32_t blkW = std::min(size, k.width - X), blkH = std::min(size, k.height - Y);
        if (blkW <= 0 || blkH <= 0) continue;
        const auto P = [&](int32_t px, int32_t py) { return k.pic + static_cast<intptr_t>(py) * k.stride + px; };
        const auto Sc = [&](int32_t px, int32_t py) { return k.scr + static_cast<intptr_t>(py) * k.stride + px; };
        const int32_t left = firstCol ? X : X - 4, right = lastCol ? X + blkW : X + blkW - 4;
        const int32_t top = firstRow ? Y : Y - 4, bottom = lastRow ? Y + blkH : Y + blkH - 4;
        // The deblocked block into the scratch frame. By the time a CTU's SAO
        // runs no deblocking touches its block any more, and its neighbours
        // made their copies before (left, above, above-left) or make them
        // before they filter (right, below), so the scratch frame holds the
        // deblocked value of every sample an edge offset reads. Each CTU
        // writes only its own block, so workers of the row wavefront never
        // write the same scratch samples.
        copy(P(X, Y), Sc(X, Y), blkW, blkH, k.stride);
        if (!filter) continue;
        const uint8_t mode = param->mode[c];
        if (mode == 1) {
            svac3_dsp<SVAC3_DSP_SAO_BAND>(d)(P(left, top), k.stride, param, right - left, bottom - top, c);
            param->mode[c] = 3;
        }
        if (mode != 2) continue;
        svac3_dsp<SVAC3_DSP_SAO_EDGE>(d)(P(left, top), Sc(left, top), k.stride, param, edge, right - left, bottom - top,
                                         c);
        param->mode[c] = 4;
        // Across a patch boundary (horizontal: patches span the picture width)
        // the rows next to it keep their deblocked values, unless filtering
        // across patches is allowed. Class 0 looks only sideways.
        if (!cross && (param->eo_class[c] & 3) != 0) {
            for (int32_t row = top; row < bottom; ++row) {
                const int32_t lr = row << s;
                const bool upOther = row > 0 && patchOfLumaRow((row - 1) << s) != patchOfLumaRow(lr);
                const bool downOther = row + 1 < k.height && patchOfLumaRow((row + 1) << s) != patchOfLumaRow(lr);
                if (upOther || downOther) std::copy(Sc(left, row), Sc(right, row), P(left, row));
            }
        }
    }
}
