// Intra prediction of one block: neighbour availability, reference arrays,
// DC / plane in place and the table kernels for every other mode; the
// chroma of a luma block; the mode check of an intra CU.
#include "recon/intra_pred.h"

#include <algorithm>

#include "recon/dsp_table.h"
#include "recon/iqit.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"

namespace {

// Predicts the samples of one intra block straight into the picture. A caller derives five
// neighbour flags from the luma position and hands them to an entry point; each ends in
// PredictBlock, which gathers top and left references, substitutes missing samples and lets
// Dispatch either compute the block or pick a table kernel by mode and shape. Left references are
// read from the picture being written, so earlier blocks must be complete, residual included,
// before the next one is predicted.
constexpr uint32_t kModeError = 0xF0404006u;
constexpr int kCtb = SVAC3_MAX_CTB_SIZE;

// Compares the order numbers of the 4x4 entries holding the two positions. Equal numbers give
// false, so a neighbour sharing the current block's number counts as not yet available.
bool Earlier(const Svac3ReconCtx *ctx, int32_t nx, int32_t ny, int32_t x, int32_t y)
{
    const uint32_t *m = ctx->frame.cu_order_map;
    return m[svac3_map4(ctx, nx, ny)] < m[svac3_map4(ctx, x, y)];
}

// Rounds up when n is not a power of two (12 gives 4), so the shifts built on it are exact only
// for power-of-two sides.
int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// DC of a w x h block; for w != h the sum of both sides is scaled by
// floor(4096 / (w + h)) >> 12 (an exact shift when w = h).
void DcPred(const uint8_t *t, const uint8_t *l, int w, int h, const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    const int kw = Log2(w), kh = Log2(h);
    int st = 0, sl = 0;
    for (int i = 0; i < w; ++i) st += t[i];
    for (int i = 0; i < h; ++i) sl += l[i];
    int dc = 128;
    // With no neighbour the result stays at mid-grey 128. Example for 8x4 with both sides all 100:
    // (1200 + 6) * (4096 / 12 = 341) >> 12 = 100.
    if (a.left && a.above)
        dc = w == h ? (sl + st + w) >> (kw + 1) : ((sl + st + ((w + h) >> 1)) * (4096 / (w + h))) >> 12;
    else if (a.left)
        dc = (sl + h / 2) >> kh;
    else if (a.above)
        dc = (st + w / 2) >> kw;
    for (int v = 0; v < h; ++v)
        std::fill(dst + static_cast<intptr_t>(v) * stride, dst + v * intptr_t(stride) + w, uint8_t(dc));
}

// Plane: the horizontal slope takes the multiplier and shift of the width,
// the vertical slope those of the height.
void PlanePred(const uint8_t *t, const uint8_t *l, int w, int h, int32_t stride, uint8_t *dst)
{
    // Indexed by log2 of the side, valid for 2 to 5. Entries 0 and 1 are fillers: their zero shift
    // would make the rounding term below shift by -1.
    static const int kMul[6] = {0, 0, 13, 17, 5, 11};
    static const int kShift[6] = {0, 0, 7, 10, 11, 15};
    const int kw = Log2(w), kh = Log2(h);
    const int hw = w / 2, hh = h / 2;
    int coefH = 0, coefV = 0;
    // Weighted differences mirrored around sample hw - 1. The last step, j = hw, reads t[-1], so
    // the corner must be set before this runs.
    for (int j = 1; j <= hw; ++j) coefH += j * (t[hw - 1 + j] - t[hw - 1 - j]);
    for (int j = 1; j <= hh; ++j) coefV += j * (l[hh - 1 + j] - l[hh - 1 - j]);
    const int rw = kShift[kw], rh = kShift[kh];
    // Slopes are in 1/32 sample per step. A flat reference gives a sum of 0 and, after rounding, a
    // slope of exactly 0.
    const int b = (coefH * 32 * kMul[kw] + (1 << (rw - 1))) >> rw;
    const int c = (coefV * 32 * kMul[kh] + (1 << (rh - 1))) >> rh;
    const int a = (l[h - 1] + t[w - 1]) * 16;
    // Moves the origin from the centre (hw - 1, hh - 1) back to sample (0, 0); the 16 rounds the
    // later shift by 5. With flat references of value p this is 32p + 16, which yields p
    // everywhere.
    const int base = a - (hh - 1) * c - (hw - 1) * b + 16;
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
            dst[static_cast<intptr_t>(v) * stride + u] = uint8_t(std::clamp((base + u * b + v * c) >> 5, 0, 255));
}

// Only DC looks at the availability flags; the other predictors rely on the references having been
// padded. Modes are expected in 0..65, since a value outside the tested ranges falls through to
// the ANG18 kernels.
void Dispatch(const Svac3ReconCtx *ctx, int w, int h, int comp, int mode, const uint8_t *t, const uint8_t *l,
              const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    using F = Svac3KernelFamily;
    const Svac3DspFxnTable &d = *ctx->dsp;
    if (mode == 0) {
        DcPred(t, l, w, h, a, stride, dst);
        return;
    }
    if (mode == 1) {
        PlanePred(t, l, w, h, stride, dst);
        return;
    }
    const bool topOnly = (mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43);
    const bool leftOnly = (mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65);
    const bool ang13 = (mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50);
    if (w != h) {
        // Blocks of binary splits: the same predictors with both sides as arguments.
        if (mode == 2) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_BIL>(d)(t, l, stride, dst, w, h);
        } else if (mode == 12) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_VER>(d)(t, stride, dst, w, h);
        } else if (mode == 24) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_HOR>(d)(l, stride, dst, w, h);
        } else if (topOnly) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_ANG3>(d)(comp, mode, t, stride, dst, w, h);
        } else if (leftOnly) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_ANG25>(d)(comp, mode, l, stride, dst, w, h);
        } else if (ang13) {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_ANG13>(d)(comp, mode, t, l, stride, dst, w, h);
        } else {
            svac3_dsp<SVAC3_DSP_INTRA_RECT_ANG18>(d)(comp, mode, t, l, stride, dst, w, h);
        }
        return;
    }
    // The square kernels of a family sit in consecutive slots by size: 4 gives offset 0, 32 gives
    // offset 3.
    const int i = Log2(w) - 2;
    if (mode == 2) {
        svac3_dsp_at<F::IntraTwoRef>(d, SVAC3_DSP_INTRA_BIL + i)(t, l, stride, dst);
    } else if (mode == 12) {
        svac3_dsp_at<F::IntraOneRef>(d, SVAC3_DSP_INTRA_VER + i)(t, stride, dst);
    } else if (mode == 24) {
        svac3_dsp_at<F::IntraOneRef>(d, SVAC3_DSP_INTRA_HOR + i)(l, stride, dst);
    } else if (topOnly) {
        svac3_dsp_at<F::IntraAngOneRef>(d, SVAC3_DSP_INTRA_ANG3 + i)(comp, mode, t, stride, dst);
    } else if (leftOnly) {
        svac3_dsp_at<F::IntraAngOneRef>(d, SVAC3_DSP_INTRA_ANG25 + i)(comp, mode, l, stride, dst);
    } else if (ang13) {
        svac3_dsp_at<F::IntraAngTwoRef>(d, SVAC3_DSP_INTRA_ANG13 + i)(comp, mode, t, l, stride, dst);
    } else {
        // 18..23, 51..57, and 33 in a non-PCM quadrant (all-zero steps).
        svac3_dsp_at<F::IntraAngTwoRef>(d, SVAC3_DSP_INTRA_ANG18 + i)(comp, mode, t, l, stride, dst);
    }
}

// x and y are luma coordinates even for chroma, while w, h, stride and dst belong to the
// component. The references are built in local buffers, so writing dst cannot disturb them.
void PredictBlock(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int w, int h, int comp,
                  int mode, const Svac3IntraAvail &a, int32_t stride, uint8_t *dst)
{
    const int s = comp ? 1 : 0;
    // Block size in luma samples, needed because the picture limits below are in luma units too.
    const int N = w << s, NH = h << s;
    uint8_t tbuf[2 * kCtb + 3] = {};
    uint8_t lbuf[2 * kCtb + 3] = {};
    uint8_t *t = tbuf + 3;
    uint8_t *l = lbuf + 3;

    // The CTU's top row reads the unfiltered line buffer of the CTU row above.
    const uint8_t *above = nullptr;
    // Stays null in the first row of the picture, where there is neither a line buffer nor a
    // picture row to read. The + 1 in the line buffer offset leaves room for above[-1] at x = 0.
    if ((a.above || a.above_left) && !(y % kCtb == 0 && ctu->ry == 0)) {
        above = (y % kCtb == 0)
                    ? ctx->frame.intra_line[comp] +
                          static_cast<intptr_t>(ctu->ry - 1) * ctx->frame.intra_line_stride[comp] + (x >> s) + 1
                    : dst - stride;
    }
    const int32_t W = ctx->frame.width, H = ctx->frame.height;
    // T holds 2w samples, L 2h.
    const int nt = a.above_right ? w + ((std::min(x + 2 * N, W) - (x + N)) >> s) : a.above ? w : 0;
    // Samples past the picture edge are not counted. Chroma example: h = 8, y = 96, H = 120 gives
    // NH = 16, min(128, 120) - 112 = 8 luma rows, so nl = 8 + 4 = 12 and the last 4 entries repeat
    // l[11].
    const int nl = a.below_left ? h + ((std::min(y + 2 * NH, H) - (y + NH)) >> s) : a.left ? h : 0;
    if (nt > 0) {
        std::copy(above, above + nt, t);
        std::fill(t + nt, t + 2 * w, t[nt - 1]);
    } else {
        std::fill(t, t + 2 * w, uint8_t(128));
    }
    if (nl > 0) {
        for (int i = 0; i < nl; ++i) l[i] = dst[static_cast<intptr_t>(i) * stride - 1];
        std::fill(l + nl, l + 2 * h, l[nl - 1]);
    } else {
        std::fill(l, l + 2 * h, uint8_t(128));
    }
    // The corner falls back to the first top sample, then the first left one, then 128. This must
    // follow the padding, since t[0] and l[0] are used only when that side holds real samples.
    const uint8_t corner = a.above_left ? (above ? above[-1] : uint8_t(128)) : nt > 0 ? t[0] : nl > 0 ? l[0] : 128;
    t[-1] = l[-1] = corner;
    // Each array continues round the corner into the first two samples of the other side, so a
    // kernel may read down to index -3. Both sides are already filled here, even when unavailable.
    t[-2] = l[0];
    t[-3] = l[1];
    l[-2] = t[0];
    l[-3] = t[1];
    Dispatch(ctx, w, h, comp, mode, t, l, a, stride, dst);
}

} // namespace

void get_intra_neighbour_avail(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t n,
                               Svac3IntraAvail *out)
{
    get_intra_neighbour_avail_rect(ctx, ctu, x, y, n, n, out);
}

// The above-right test runs at the block's right edge, the below-left one at
// its bottom edge.
void get_intra_neighbour_avail_rect(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y,
                                    int32_t w, int32_t h, Svac3IntraAvail *out)
{
    // Position inside the CTU: a neighbour inside the same CTU needs no CTU flag, one across its
    // border does.
    const int32_t xc = x % kCtb, yc = y % kCtb;
    const int32_t above = (ctu->up_avail || yc != 0) ? 1 : 0;
    // A block touching the CTU's right edge has its above-right samples in another CTU. Only the
    // CTU's top row can use them; lower rows would need the CTU to the right.
    const int32_t arCand = (xc + w == kCtb) ? (yc == 0 && ctu->up_right_avail) : above;
    int32_t left = 0, belowLeft = 0, alCand = 0;
    if (ctu->left_avail || xc != 0) {
        left = 1;
        // The limit is tested before the order map is read, so the map is not indexed below the
        // CTU's bottom. With a bottom of 96, a block at y = 80 of height 16 fails on 24 < 24.
        belowLeft = ((y + h) / 4 < ctu->ctb_bottom / 4 && Earlier(ctx, x - 4, y + h, x, y)) ? 1 : 0;
        alCand = above;
    }
    out->below_left = belowLeft;
    out->left = left;
    // Only the block in the CTU's top-left corner needs the diagonal CTU; elsewhere the sample
    // exists when both the left and the above side do.
    out->above_left = (xc == 0 && yc == 0) ? (ctu->up_left_avail ? 1 : 0) : alCand;
    out->above = above;
    out->above_right = (arCand && (x + w) / 4 < ctu->patch_right / 4 && Earlier(ctx, x + w, y - 4, x, y)) ? 1 : 0;
}

void intra_pred_tu(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t log2,
                   int32_t comp, int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst)
{
    PredictBlock(ctx, ctu, x, y, 1 << log2, 1 << log2, comp, mode, *avail, stride, dst);
}

void intra_pred_block(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t comp, int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst)
{
    PredictBlock(ctx, ctu, x, y, w, h, comp, mode, *avail, stride, dst);
}

// The 4x4 size is in component samples, so for chroma it covers 8x8 luma at (x, y).
void intra_pred_tu4x4(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t comp,
                      int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst)
{
    PredictBlock(ctx, ctu, x, y, 4, 4, comp, mode, *avail, stride, dst);
}

void intra_pred_chroma(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, const Svac3CuRecord *cu, int32_t x, int32_t y,
                       int32_t w, int32_t h, const Svac3IntraAvail *avail, uint8_t cbf_cb, uint8_t cbf_cr,
                       int32_t chroma_offset)
{
    // Chroma is half the luma size both ways. Luma sides of at least 8 are needed, as the smallest
    // transform and predictor are 4 wide.
    const int32_t Sc = ctx->frame.chroma_stride;
    const int lw = Log2(w / 2), lh = Log2(h / 2);
    const struct {
        int comp, qp;
        uint8_t cbf;
        int16_t *coef;
    } chroma[2] = {{1, cu->iQpCb, cbf_cb, ctu->coef + SVAC3_COEF_CB_OFFSET + chroma_offset},
                   {2, cu->iQpCr, cbf_cr, ctu->coef + SVAC3_COEF_CR_OFFSET + chroma_offset}};
    for (const auto &c : chroma) {
        // dc is the destination pointer in the chroma plane, not a DC value.
        uint8_t *dc = svac3_plane(ctx, c.comp, x / 2, y / 2);
        intra_pred_block(ctx, ctu, x, y, w / 2, h / 2, c.comp, cu->intra_chroma_mode, avail, Sc, dc);
        // Must follow the prediction, because the residual is added to the samples already at dc.
        if (c.cbf) iqit_block(ctx, c.qp, lw, lh, Sc, c.coef, dc);
    }
}

uint32_t intra_pred_check_mode(const Svac3CuRecord *cu)
{
    if (cu->pred_mode != 0) return SVAC3D_OK;
    // A PCM CU predicts its chroma with the chroma mode unless that is PCM too.
    if (cu->pcm_flag) return static_cast<uint32_t>(cu->intra_chroma_mode) > 65u ? kModeError : SVAC3D_OK;
    // The unsigned cast also rejects negative modes: -1 becomes 4294967295. All four entries are
    // tested, so each must hold a valid mode even if the CU has fewer luma blocks.
    for (int i = 0; i < 4; ++i)
        if (static_cast<uint32_t>(cu->intra_luma_mode[i]) > 65u) return kModeError;
    return static_cast<uint32_t>(cu->intra_chroma_mode) > 65u ? kModeError : SVAC3D_OK;
}
