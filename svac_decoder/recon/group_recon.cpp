// Groups of luma-only blocks and their chroma unit.
#include "recon/group_recon.h"

#include "recon/dsp_table.h"
#include "recon/inter_pred.h"
#include "recon/intra_pred.h"
#include "recon/iqit.h"
#include "recon/recon_context.h"
#include "recon/recon_maps.h"

namespace {

int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// PCM samples of a w x h block (row stride w) into the picture.
void CopyPcm(const Svac3ReconCtx *ctx, int32_t stride, const int16_t *pcm, uint8_t *dst, int w, int h)
{
    if (w == h) {
        svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, SVAC3_DSP_PCM + Log2(w) - 2)(stride, pcm, dst);
    } else {
        svac3_dsp<SVAC3_DSP_PCM_RECT>(ctx->dsp)(stride, pcm, dst, w, h);
    }
}

} // namespace

void svac3_recon_group(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int tu_index)
{
    const Svac3CuRecord &cu = ctu->cu[cu_index];
    const Svac3CuShape shape = svac3_cu_shape(cu);
    const int nodeArea = shape.width * shape.height;
    // Every block rewrites its coefficients in place: all must lie in the buffer.
    if (shape.blocks == 0 || coef_offset < 0 || coef_offset + nodeArea > SVAC3_COEF_CB_OFFSET) return;
    if (tu_index < 0 || tu_index + cu.iTUIdx > SVAC3_MAX_TU_NUM_IN_LCU) return;
    const Svac3FrameState &f = ctx->frame;
    const int32_t S = f.luma_stride, Sc = f.chroma_stride;
    const int bw = shape.block_width, bh = shape.block_height;
    const int lw = Log2(bw), lh = Log2(bh);
    const Svac3MvInfo *lastMotion = nullptr;
    for (int k = 0; k < shape.blocks; ++k) {
        int32_t x, y;
        int sub;
        svac3_group_block(cu, shape, k, &x, &y, &sub);
        if (x >= f.width || y >= f.height) break; // blocks outside the picture were not parsed
        int16_t *coef = ctu->coef + coef_offset + k * bw * bh;
        const int rel = cu.sub_tu[sub];
        const Svac3TuRecord *tu = rel >= 0 && rel < cu.iTUIdx ? &ctu->tu[tu_index + rel] : nullptr;
        const int qp = cu.sub_qp[sub];
        uint8_t *dy = svac3_plane(ctx, 0, x, y);
        if (cu.sub_pred_mode[sub] == 0) {
            const int mode = cu.intra_luma_mode[sub];
            if (mode == SVAC3D_INTRA_PCM) {
                CopyPcm(ctx, S, coef, dy, bw, bh);
                continue;
            }
            Svac3IntraAvail a;
            get_intra_neighbour_avail_rect(ctx, ctu, x, y, bw, bh, &a);
            intra_pred_block(ctx, ctu, x, y, bw, bh, 0, mode, &a, S, dy);
            if (tu && tu->cbf_y) iqit_block(ctx, qp, lw, lh, S, coef, dy);
        } else {
            lastMotion = svac3_inter_block(ctx, ctu, cu.pu[sub], x, y, bw, bh, false);
            if (tu && tu->cbf_y && cu.sub_pred_mode[sub] == 1) {
                svac3_mark_coded(ctx, 0, x, y, bw, bh);
                iqit_block(ctx, qp, lw, lh, S, coef, dy);
            }
        }
    }

    // The node's chroma, (W / 2) x (H / 2), with the flags the chroma unit
    // wrote into the CU's last TU record.
    const int cw = shape.width / 2, ch = shape.height / 2;
    const int co = coef_offset / 4;
    const Svac3TuRecord *last = cu.iTUIdx > 0 ? &ctu->tu[tu_index + cu.iTUIdx - 1] : nullptr;
    const struct {
        int comp, qp;
        uint8_t cbf;
        int16_t *coef;
    } chroma[2] = {{1, cu.iQpCb, uint8_t(last ? last->cbf_cb : 0), ctu->coef + SVAC3_COEF_CB_OFFSET + co},
                   {2, cu.iQpCr, uint8_t(last ? last->cbf_cr : 0), ctu->coef + SVAC3_COEF_CR_OFFSET + co}};
    if (cu.pred_mode == 0) {
        if (cu.intra_chroma_mode == SVAC3D_INTRA_PCM) {
            for (const auto &c : chroma) CopyPcm(ctx, Sc, c.coef, svac3_plane(ctx, c.comp, cu.x0 / 2, cu.y0 / 2), cw, ch);
            return;
        }
        // Also after a PCM last block when the chroma mode is not the derived one.
        Svac3IntraAvail a;
        get_intra_neighbour_avail_rect(ctx, ctu, cu.x0, cu.y0, shape.width, shape.height, &a);
        intra_pred_chroma(ctx, ctu, &cu, cu.x0, cu.y0, shape.width, shape.height, &a, chroma[0].cbf, chroma[1].cbf, co);
        return;
    }
    if (!lastMotion) return;
    svac3_inter_chroma(ctx, *lastMotion, cu.x0, cu.y0, shape.width, shape.height);
    for (const auto &c : chroma) {
        if (c.cbf) iqit_block(ctx, c.qp, Log2(cw), Log2(ch), Sc, c.coef, svac3_plane(ctx, c.comp, cu.x0 / 2, cu.y0 / 2));
    }
}
