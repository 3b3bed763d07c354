// CU reconstruction drivers. Intra: PCM copy (chroma samples only with the
// derived chroma mode, else predicted chroma), or the TU walk (luma, then Cb
// and Cr, each predicted and its residual added before the next block reads
// it). Inter: the CU's prediction, then the residual of every coded transform
// block. A group of luma-only blocks goes to group_recon either way.
#include "recon/dsp_table.h"
#include "recon/group_recon.h"
#include "recon/inter_pred.h"
#include "recon/intra_pred.h"
#include "recon/iqit.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"

namespace {

// Rebuilds one CU in the frame planes from its CTU record. Both entry points walk the CU's TU
// records from tu_index and keep two running positions in the shared coefficient buffer: lo for
// luma, and co for chroma, which starts at a quarter of the luma offset because each chroma block
// has a quarter of the luma samples. The caller's coef_offset and tu_index must therefore match
// the order in which the CU's coefficients and TUs were stored. Intra alternates prediction and
// residual block by block, while inter predicts the whole CU once and then only adds residuals.
constexpr int kLumaCoefs = SVAC3_COEF_CB_OFFSET;                          // 1024
constexpr int kChromaCoefs = SVAC3_COEF_CR_OFFSET - SVAC3_COEF_CB_OFFSET; // 256

} // namespace

// Handles three exclusive cases in turn: a group split goes out to the group code, a PCM CU is
// copied in one piece, and anything else walks its TUs. In the walk each TU's neighbours must
// already be in the frame with their residual added, so the TU order cannot be changed.
void intra_pred(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int tu_index)
{
    const Svac3CuRecord &cu = ctu->cu[cu_index];
    if (cu.group_split != SVAC3_GROUP_NONE) {
        svac3_recon_group(ctx, ctu, cu_index, coef_offset, tu_index);
        return;
    }
    const int32_t S = ctx->frame.luma_stride, Sc = ctx->frame.chroma_stride;
    const int k = cu.log2_size;
    // A log2_height of 0 means the block is square, so the height then follows the width; the TU
    // records use the same convention.
    const int kh = cu.log2_height ? cu.log2_height : k;
    const int size = 1 << k;
    const int height = 1 << kh;
    int16_t *coefY = ctu->coef;
    int16_t *coefCb = ctu->coef + SVAC3_COEF_CB_OFFSET;
    int16_t *coefCr = ctu->coef + SVAC3_COEF_CR_OFFSET;
    if (cu.pcm_flag) {
        // In-place copies: refuse a block that would end beyond the buffer.
        if (coef_offset < 0 || coef_offset + size * height > kLumaCoefs) return;
        // The luma check above also covers chroma, since a quarter of an area that ends within
        // 1024 ends within 256. A 16x16 CU at offset 768 ends at exactly 1024, and its chroma runs
        // from 192 to 256.
        const int co = coef_offset / 4;
        uint8_t *dy = svac3_plane(ctx, 0, cu.x0, cu.y0);
        if (kh != k) {
            svac3_dsp<SVAC3_DSP_PCM_RECT>(ctx->dsp)(S, coefY + coef_offset, dy, size, height);
        } else {
            svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 6 + k)(S, coefY + coef_offset, dy);
        }
        if (cu.intra_chroma_mode != SVAC3D_INTRA_PCM) {
            // Chroma samples are coded only with the derived mode; any other
            // chroma mode predicts the chroma and adds its coded residual.
            Svac3IntraAvail a;
            get_intra_neighbour_avail_rect(ctx, ctu, cu.x0, cu.y0, size, height, &a);
            // The whole CU's chroma is predicted as one block here, with the CU's own PCM flags in
            // place of TU flags, because this path reads no TU record.
            intra_pred_chroma(ctx, ctu, &cu, cu.x0, cu.y0, size, height, &a, cu.pcm_cbf_cb, cu.pcm_cbf_cr, co);
            return;
        }
        if (kh != k) {
            const auto pcm = svac3_dsp<SVAC3_DSP_PCM_RECT>(ctx->dsp);
            pcm(Sc, coefCb + co, svac3_plane(ctx, 1, cu.x0 / 2, cu.y0 / 2), size / 2, height / 2);
            pcm(Sc, coefCr + co, svac3_plane(ctx, 2, cu.x0 / 2, cu.y0 / 2), size / 2, height / 2);
            return;
        }
        // The chroma block has half the side, so its kernel sits one slot below the luma one: 5 +
        // k against 6 + k.
        const auto pcmC = svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 5 + k);
        pcmC(Sc, coefCb + co, svac3_plane(ctx, 1, cu.x0 / 2, cu.y0 / 2));
        pcmC(Sc, coefCr + co, svac3_plane(ctx, 2, cu.x0 / 2, cu.y0 / 2));
        return;
    }
    // pending counts the 4x4 luma blocks whose shared chroma block has not been rebuilt yet.
    int lo = coef_offset, co = coef_offset / 4, pending = 0;
    const int half = size / 2;
    for (int j = 0; j < cu.iTUIdx; ++j) {
        const int ti = tu_index + j;
        // tu_index and iTUIdx come from the record, so the sum is checked before it indexes the TU
        // array; the walk stops at the first index out of range.
        if (ti < 0 || ti >= SVAC3_MAX_TU_NUM_IN_LCU) return;
        const Svac3TuRecord &tu = ctu->tu[ti];
        const int32_t x = tu.x0, y = tu.y0;
        const int w = 1 << tu.log2_size;
        const int th = tu.log2_height ? 1 << tu.log2_height : w;
        int q = 0;
        // With part_type 3 each quadrant has its own luma mode, and a TU takes the mode of the
        // quadrant that holds its top-left corner. In a 16x16 CU at (32, 0), a TU at (40, 8) gives
        // 1 + 2 = 3. Other part types use entry 0 throughout.
        if (cu.part_type == 3) q = (x >= cu.x0 + half ? 1 : 0) + (y >= cu.y0 + half ? 2 : 0);
        const int mode = cu.intra_luma_mode[q];
        // iqit rewrites the block in place, so the whole block must lie inside the buffer.
        const int chromaArea = w >= 8 ? (w / 2) * (th / 2) : 16;
        // Both limits are tested before anything of this TU is predicted. A 4x4 luma block counts
        // a full 16 chroma coefficients, the size of the chroma block it shares.
        if (lo + w * th > kLumaCoefs || co + chromaArea > kChromaCoefs) return;
        Svac3IntraAvail a;
        if (w >= 8 || th != w) {
            // One transform block of the TU's w x h (binary splits: w != h).
            const int lw = tu.log2_size, lh = tu.log2_height ? tu.log2_height : lw;
            get_intra_neighbour_avail_rect(ctx, ctu, x, y, w, th, &a);
            uint8_t *dy = svac3_plane(ctx, 0, x, y);
            // The prediction has to be in dy before iqit_block runs, since the residual is added
            // to what the frame already holds there.
            intra_pred_block(ctx, ctu, x, y, w, th, 0, mode, &a, S, dy);
            if (tu.cbf_y) iqit_block(ctx, cu.iQPLuma, lw, lh, S, coefY + lo, dy);
            intra_pred_chroma(ctx, ctu, &cu, x, y, w, th, &a, tu.cbf_cb, tu.cbf_cr, co);
            lo += w * th;
            co += (w / 2) * (th / 2);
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
            // Four 4x4 luma blocks cover an 8x8 area, whose chroma is a single 4x4 block per
            // component, so chroma waits for the fourth. Its position is that of the first of the
            // four, three records back, and ti >= 3 keeps that index inside the array.
            if (pending == 4 && ti >= 3) {
                pending = 0;
                const Svac3TuRecord &first = ctu->tu[ti - 3];
                const int32_t fx = first.x0, fy = first.y0;
                // At this point a still describes the last 4x4 block, so availability is asked
                // again for the whole 8x8 area.
                get_intra_neighbour_avail(ctx, ctu, fx, fy, 8, &a);
                intra_pred_chroma(ctx, ctu, &cu, fx, fy, 8, 8, &a, tu.cbf_cb, tu.cbf_cr, co);
                co += 16;
            }
        }
    }
}

// Predicts the full CU first, which works because inter prediction does not read the CU's own
// reconstructed samples, then adds each coded residual on top. Only the offsets tie a TU to its
// coefficients, so they move on for uncoded blocks too.
void inter_pred(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int tu_index)
{
    const Svac3CuRecord &cu = ctu->cu[cu_index];
    if (cu.group_split != SVAC3_GROUP_NONE) {
        svac3_recon_group(ctx, ctu, cu_index, coef_offset, tu_index);
        return;
    }
    const int32_t size = 1 << cu.log2_size;
    const int32_t height = cu.log2_height ? 1 << cu.log2_height : size;
    PredUnit(ctx, ctu, &cu, cu.x0, cu.y0, size, height);
    // A CU with pred_mode 2 is finished after prediction: no TU record or coefficient is read for
    // it.
    if (cu.pred_mode == 2) return;
    Svac3FrameState &f = ctx->frame;
    const int32_t S = f.luma_stride, Sc = f.chroma_stride;
    int16_t *coefY = ctu->coef;
    int16_t *coefC[2] = {ctu->coef + SVAC3_COEF_CB_OFFSET, ctu->coef + SVAC3_COEF_CR_OFFSET};
    int lo = coef_offset, co = coef_offset / 4, count = 0;
    for (int j = 0; j < cu.iTUIdx; ++j) {
        const int k = tu_index + j;
        if (k < 0 || k >= SVAC3_MAX_TU_NUM_IN_LCU) return;
        const Svac3TuRecord &tu = ctu->tu[k];
        const int32_t s = 1 << tu.log2_size;
        const int32_t sh = tu.log2_height ? 1 << tu.log2_height : s;
        const int lh = tu.log2_height ? tu.log2_height : tu.log2_size;
        const int chromaArea = s >= 8 ? (s / 2) * (sh / 2) : 16;
        // iqit rewrites whole blocks in place: never past the buffers.
        if (lo < 0 || lo + s * sh > SVAC3_COEF_CB_OFFSET ||
            co + chromaArea > SVAC3_COEF_CR_OFFSET - SVAC3_COEF_CB_OFFSET)
            return;
        if (tu.cbf_y) {
            svac3_mark_coded(ctx, 0, tu.x0, tu.y0, s, sh);
            iqit_block(ctx, cu.iQPLuma, tu.log2_size, lh, S, coefY + lo, svac3_plane(ctx, 0, tu.x0, tu.y0));
        }
        // Moves on whether or not cbf_y is set, as each TU owns a slot in the buffer. A 16x8 TU
        // advances lo by 128 and, below, co by 32.
        lo += s * sh;
        const uint8_t qps[2] = {cu.iQpCb, cu.iQpCr};
        if (s == 4 && sh == 4) {
            // Chroma of four 4x4 blocks is added once, at the position of the first of them; count
            // then restarts for the next 8x8 area.
            if (++count == 4 && k >= 3) {
                count = 0;
                const Svac3TuRecord &first = ctu->tu[k - 3];
                const uint8_t cbf[2] = {first.cbf_cb, first.cbf_cr};
                for (int c = 0; c < 2; ++c) {
                    if (!cbf[c]) continue;
                    const Svac3IqitParam p{qps[c], 2};
                    iqit(ctx, &p, Sc, coefC[c] + co, svac3_plane(ctx, c + 1, first.x0 / 2, first.y0 / 2));
                }
                co += 16;
            }
        } else {
            // One mark serves Cb and Cr together, and it takes the luma position and size, while
            // the planes below are addressed with halved coordinates.
            if (tu.cbf_cb || tu.cbf_cr) svac3_mark_coded(ctx, 1, tu.x0, tu.y0, s, sh);
            const uint8_t cbf[2] = {tu.cbf_cb, tu.cbf_cr};
            for (int c = 0; c < 2; ++c) {
                if (!cbf[c]) continue;
                // Halving both sides lowers both logarithms by one: a 16x8 TU with 4 and 3 gives
                // an 8x4 chroma block with 3 and 2.
                iqit_block(ctx, qps[c], tu.log2_size - 1, lh - 1, Sc, coefC[c] + co,
                           svac3_plane(ctx, c + 1, tu.x0 / 2, tu.y0 / 2));
            }
            co += (s / 2) * (sh / 2);
        }
    }
}
