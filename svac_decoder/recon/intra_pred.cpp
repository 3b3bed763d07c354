// Intra CU driver: PCM copy, or the TU walk (luma, then Cb and Cr, each
// predicted and its residual added before the next block reads it).
#include "recon/intra_pred.h"

#include <algorithm>

#include "api/svac3d_handle.h"
#include "recon/iqit.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"

namespace {

constexpr uint32_t kModeError = 0xF0404006u;
constexpr int kCtb = SVAC3_MAX_CTB_SIZE;
constexpr int kLumaCoefs = SVAC3_COEF_CB_OFFSET;                          // 1024
constexpr int kChromaCoefs = SVAC3_COEF_CR_OFFSET - SVAC3_COEF_CB_OFFSET; // 256

bool Earlier(const Rozo3RivHandle *ctx, int32_t nx, int32_t ny, int32_t x, int32_t y)
{
    const uint32_t *m = ctx->frame.cu_order_map;
    return m[svac3_map4(ctx, nx, ny)] < m[svac3_map4(ctx, x, y)];
}

int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

void DcPred(const uint8_t *t, const uint8_t *l, int n, const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    const int k = Log2(n);
    int st = 0, sl = 0;
    for (int i = 0; i < n; ++i) st += t[i], sl += l[i];
    int dc = 128;
    if (a.left && a.above)
        dc = (sl + st + n) >> (k + 1);
    else if (a.left)
        dc = (sl + n / 2) >> k;
    else if (a.above)
        dc = (st + n / 2) >> k;
    for (int v = 0; v < n; ++v)
        std::fill(dst + static_cast<intptr_t>(v) * stride, dst + v * intptr_t(stride) + n, uint8_t(dc));
}

void PlanePred(const uint8_t *t, const uint8_t *l, int n, int32_t stride, uint8_t *dst)
{
    static const int kMul[6] = {0, 0, 13, 17, 5, 11};
    static const int kShift[6] = {0, 0, 7, 10, 11, 15};
    const int k = Log2(n);
    const int h = n / 2;
    int coefH = 0, coefV = 0;
    for (int j = 1; j <= h; ++j) {
        coefH += j * (t[h - 1 + j] - t[h - 1 - j]);
        coefV += j * (l[h - 1 + j] - l[h - 1 - j]);
    }
    const int r = kShift[k];
    const int b = (coefH * 32 * kMul[k] + (1 << (r - 1))) >> r;
    const int c = (coefV * 32 * kMul[k] + (1 << (r - 1))) >> r;
    const int a = (l[n - 1] + t[n - 1]) * 16;
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u)
            dst[static_cast<intptr_t>(v) * stride + u] =
                uint8_t(std::clamp((a - (h - 1) * (b + c) + 16 + u * b + v * c) >> 5, 0, 255));
}

void Dispatch(const Rozo3RivHandle *ctx, int n, int comp, int mode, const uint8_t *t, const uint8_t *l,
              const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    using F = Svac3KernelFamily;
    const int i = Log2(n) - 2;
    const Svac3DspFxnTable &d = ctx->dsp;
    if (mode == 0) {
        DcPred(t, l, n, a, stride, dst);
    } else if (mode == 1) {
        PlanePred(t, l, n, stride, dst);
    } else if (mode == 2) {
        svac3_dsp_at<F::IntraTwoRef>(d, SVAC3_DSP_INTRA_BIL + i)(t, l, stride, dst);
    } else if (mode == 12) {
        svac3_dsp_at<F::IntraOneRef>(d, SVAC3_DSP_INTRA_VER + i)(t, stride, dst);
    } else if (mode == 24) {
        svac3_dsp_at<F::IntraOneRef>(d, SVAC3_DSP_INTRA_HOR + i)(l, stride, dst);
    } else if ((mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43)) {
        svac3_dsp_at<F::IntraAngOneRef>(d, SVAC3_DSP_INTRA_ANG3 + i)(comp, mode, t, stride, dst);
    } else if ((mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65)) {
        svac3_dsp_at<F::IntraAngOneRef>(d, SVAC3_DSP_INTRA_ANG25 + i)(comp, mode, l, stride, dst);
    } else if ((mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50)) {
        svac3_dsp_at<F::IntraAngTwoRef>(d, SVAC3_DSP_INTRA_ANG13 + i)(comp, mode, t, l, stride, dst);
    } else {
        // 18..23, 51..57, and 33 in a non-PCM quadrant (all-zero steps).
        svac3_dsp_at<F::IntraAngTwoRef>(d, SVAC3_DSP_INTRA_ANG18 + i)(comp, mode, t, l, stride, dst);
    }
}

void PredictBlock(const Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int n, int comp, int mode,
                  const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    const int s = comp ? 1 : 0;
    const int N = n << s;
    uint8_t tbuf[2 * kCtb + 3] = {};
    uint8_t lbuf[2 * kCtb + 3] = {};
    uint8_t *t = tbuf + 3;
    uint8_t *l = lbuf + 3;

    // The CTU's top row reads the unfiltered line buffer of the CTU row above.
    const uint8_t *above = nullptr;
    if ((a.above || a.above_left) && !(y % kCtb == 0 && ctu->ry == 0)) {
        above = (y % kCtb == 0)
                    ? ctx->frame.intra_line[comp] +
                          static_cast<intptr_t>(ctu->ry - 1) * ctx->frame.intra_line_stride[comp] + (x >> s) + 1
                    : dst - stride;
    }
    const int32_t W = ctx->frame.width, H = ctx->frame.height;
    const int nt = a.above_right ? n + ((std::min(x + 2 * N, W) - (x + N)) >> s) : a.above ? n : 0;
    const int nl = a.below_left ? n + ((std::min(y + 2 * N, H) - (y + N)) >> s) : a.left ? n : 0;
    if (nt > 0) {
        std::copy(above, above + nt, t);
        std::fill(t + nt, t + 2 * n, t[nt - 1]);
    } else {
        std::fill(t, t + 2 * n, uint8_t(128));
    }
    if (nl > 0) {
        for (int i = 0; i < nl; ++i) l[i] = dst[static_cast<intptr_t>(i) * stride - 1];
        std::fill(l + nl, l + 2 * n, l[nl - 1]);
    } else {
        std::fill(l, l + 2 * n, uint8_t(128));
    }
    const uint8_t corner = a.above_left ? (above ? above[-1] : uint8_t(128)) : nt > 0 ? t[0] : nl > 0 ? l[0] : 128;
    t[-1] = l[-1] = corner;
    t[-2] = l[0];
    t[-3] = l[1];
    l[-2] = t[0];
    l[-3] = t[1];
    Dispatch(ctx, n, comp, mode, t, l, a, stride, dst);
}

} // namespace

void get_intra_neighbour_avail(const Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t n,
                               Svac3IntraAvail *out)
{
    const int32_t xc = x % kCtb, yc = y % kCtb;
    const int32_t above = (ctu->up_avail || yc != 0) ? 1 : 0;
    const int32_t arCand = (xc + n == kCtb) ? (yc == 0 && ctu->up_right_avail) : above;
    int32_t left = 0, belowLeft = 0, alCand = 0;
    if (ctu->left_avail || xc != 0) {
        left = 1;
        belowLeft = ((y + n) / 4 < ctu->ctb_bottom / 4 && Earlier(ctx, x - 4, y + n, x, y)) ? 1 : 0;
        alCand = above;
    }
    out->below_left = belowLeft;
    out->left = left;
    out->above_left = (xc == 0 && yc == 0) ? (ctu->up_left_avail ? 1 : 0) : alCand;
    out->above = above;
    out->above_right = (arCand && (x + n) / 4 < ctu->patch_right / 4 && Earlier(ctx, x + n, y - 4, x, y)) ? 1 : 0;
}

void intra_pred_tu(const Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t log2,
                   int32_t comp, int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst)
{
    PredictBlock(ctx, ctu, x, y, 1 << log2, comp, mode, *avail, stride, dst);
}

void intra_pred_tu4x4(const Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t comp,
                      int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst)
{
    PredictBlock(ctx, ctu, x, y, 4, comp, mode, *avail, stride, dst);
}

uint32_t intra_pred_check_mode(const Svac3CuRecord *cu)
{
    if (cu->pred_mode != 0 || cu->pcm_flag) return SVAC3D_OK;
    for (int i = 0; i < 4; ++i)
        if (static_cast<uint32_t>(cu->intra_luma_mode[i]) > 65u) return kModeError;
    return static_cast<uint32_t>(cu->intra_chroma_mode) > 65u ? kModeError : SVAC3D_OK;
}

void intra_pred(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int tu_index)
{
    const Svac3CuRecord &cu = ctu->cu[cu_index];
    const int32_t S = ctx->frame.luma_stride, Sc = ctx->frame.chroma_stride;
    const int k = cu.log2_size;
    const int size = 1 << k;
    int16_t *coefY = ctu->coef;
    int16_t *coefCb = ctu->coef + SVAC3_COEF_CB_OFFSET;
    int16_t *coefCr = ctu->coef + SVAC3_COEF_CR_OFFSET;
    if (cu.pcm_flag) {
        // In-place copies: refuse a block that would end beyond the buffer.
        if (coef_offset < 0 || coef_offset + size * size > kLumaCoefs) return;
        const int co = coef_offset / 4;
        svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 6 + k)(S, coefY + coef_offset,
                                                              svac3_plane(ctx, 0, cu.x0, cu.y0));
        const auto pcmC = svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 5 + k);
        pcmC(Sc, coefCb + co, svac3_plane(ctx, 1, cu.x0 / 2, cu.y0 / 2));
        pcmC(Sc, coefCr + co, svac3_plane(ctx, 2, cu.x0 / 2, cu.y0 / 2));
        return;
    }
    int lo = coef_offset, co = coef_offset / 4, pending = 0;
    const int half = size / 2;
    for (int j = 0; j < cu.iTUIdx; ++j) {
        const int ti = tu_index + j;
        if (ti < 0 || ti >= SVAC3_MAX_TU_NUM_IN_LCU) return;
        const Svac3TuRecord &tu = ctu->tu[ti];
        const int32_t x = tu.x0, y = tu.y0;
        const int w = 1 << tu.log2_size;
        int q = 0;
        if (cu.part_type == 3) q = (x >= cu.x0 + half ? 1 : 0) + (y >= cu.y0 + half ? 2 : 0);
        const int mode = cu.intra_luma_mode[q];
        // iqit rewrites the block in place, so the whole block must lie inside the buffer.
        const int chromaArea = w >= 8 ? (w / 2) * (w / 2) : 16;
        if (lo + w * w > kLumaCoefs || co + chromaArea > kChromaCoefs) return;
        Svac3IntraAvail a;
        if (w >= 8) {
            get_intra_neighbour_avail(ctx, ctu, x, y, w, &a);
            uint8_t *dy = svac3_plane(ctx, 0, x, y);
            intra_pred_tu(ctx, ctu, x, y, tu.log2_size, 0, mode, &a, S, dy);
            if (tu.cbf_y) {
                const Svac3IqitParam p{cu.iQPLuma, tu.log2_size};
                iqit(ctx, &p, S, coefY + lo, dy);
            }
            const struct {
                int comp, qp;
                uint8_t cbf;
                int16_t *coef;
            } chroma[2] = {{1, cu.iQpCb, tu.cbf_cb, coefCb}, {2, cu.iQpCr, tu.cbf_cr, coefCr}};
            for (const auto &c : chroma) {
                uint8_t *dc = svac3_plane(ctx, c.comp, x / 2, y / 2);
                intra_pred_tu(ctx, ctu, x, y, tu.log2_size - 1, c.comp, cu.intra_chroma_mode, &a, Sc, dc);
                if (c.cbf) {
                    const Svac3IqitParam p{c.qp, tu.log2_size - 1};
                    iqit(ctx, &p, Sc, c.coef + co, dc);
                }
            }
            lo += w * w;
            co += (w / 2) * (w / 2);
        } else {
            ++pending;
            get_intra_neighbour_avail(ctx, ctu, x, y, 4, &a);
            uint8_t *dy = svac3_plane(ctx, 0, x, y);
            intra_pred_tu4x4(ctx, ctu, x, y, 0, mode, &a, S, dy);
            if (tu.cbf_y) {
                const Svac3IqitParam p{cu.iQPLuma, 2};
                iqit(ctx, &p, S, coefY + lo, dy);
            }
            lo += 16;
            if (pending == 4 && ti >= 3) {
                pending = 0;
                const Svac3TuRecord &first = ctu->tu[ti - 3];
                const int32_t fx = first.x0, fy = first.y0;
                get_intra_neighbour_avail(ctx, ctu, fx, fy, 8, &a);
                const struct {
                    int comp, qp;
                    uint8_t cbf;
                    int16_t *coef;
                } chroma[2] = {{1, cu.iQpCb, tu.cbf_cb, coefCb}, {2, cu.iQpCr, tu.cbf_cr, coefCr}};
                for (const auto &c : chroma) {
                    uint8_t *dc = svac3_plane(ctx, c.comp, fx / 2, fy / 2);
                    intra_pred_tu4x4(ctx, ctu, fx, fy, c.comp, cu.intra_chroma_mode, &a, Sc, dc);
                    if (c.cbf) {
                        const Svac3IqitParam p{c.qp, 2};
                        iqit(ctx, &p, Sc, c.coef + co, dc);
                    }
                }
                co += 16;
            }
        }
    }
}

void init_rec_frame_status_on_first_patch(Rozo3RivHandle *ctx)
{
    Svac3FrameState &f = ctx->frame;
    const int32_t n4 = f.size_in_4x4;
    std::fill(f.mode_map, f.mode_map + n4, uint8_t(255));
    std::fill(f.cu_order_map, f.cu_order_map + n4, 0xFFFFFFFFu);
    std::fill(f.luma_coded_map, f.luma_coded_map + n4, uint8_t(0));
    const int32_t n8 = (f.width_in_4x4 >> 1) * ((f.height_in_4x4 + 1) >> 1);
    std::fill(f.chroma_coded_map, f.chroma_coded_map + n8, uint8_t(0));
    std::fill(f.mv_row_count, f.mv_row_count + f.height_in_lcu, 0);
}
