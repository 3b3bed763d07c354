// Motion of inter CUs: one motion record per CU (skip / direct candidate or
// AMVP plus the coded difference) and list-0 motion compensation through the
// table's interpolation slots.
#include "recon/inter_pred.h"

#include <algorithm>
#include <cstdlib>

#include "recon/dsp_table.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"

namespace {

// Derives the motion of inter blocks and predicts their samples from a list-0 reference picture.
// svac3_inter_block takes the next record of the CTU row, fills it from a skip candidate or from a
// predictor plus the coded difference, enters its index in mv_index_map and runs motion
// compensation. Later blocks find that motion again through mode_map and svac3_mv_at, so blocks
// must come in decoding order with their map entries already set. Once a CTU is done,
// svac3_store_col_motion samples its motion per 16x16 block, and TemporalCandidate reads that from
// the reference when a later picture is decoded.
constexpr int kCtb = SVAC3_MAX_CTB_SIZE;

// Which positions around a block may be looked up. The first three flags say nothing about the
// mode there, so IsInter must still be asked; aboveRight already includes that test.
struct Neighbours {
    bool left, above, aboveLeft, aboveRight;
};

// The position must lie inside the picture, as the map is read without a bounds check.
bool IsInter(const Svac3ReconCtx *ctx, int32_t x, int32_t y)
{
    return ctx->frame.mode_map[svac3_map4(ctx, x, y)] == 255;
}

Neighbours FindNeighbours(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x0, int32_t y0, int32_t w)
{
    const int32_t xi = x0 % kCtb, yi = y0 % kCtb;
    Neighbours n;
    n.left = xi != 0 || ctu->left_avail;
    n.above = yi != 0 || ctu->up_avail;
    // At the CTB corner the neighbour lies in the diagonal CTB, which has its own flag. Elsewhere
    // it shares a CTB with the left or the above neighbour, so those two flags decide.
    n.aboveLeft = (xi == 0 && yi == 0) ? ctu->up_left_avail != 0 : (n.left && n.above);
    // A block that ends at the CTB's or patch's right edge has its above-right neighbour in the
    // next CTB column, which can be used only from the top row of the CTB.
    bool ar = (xi + w == kCtb || x0 + w >= ctu->patch_right) ? (yi == 0 && ctu->up_right_avail) : n.above;
    if (ar) {
        const uint32_t *m = ctx->frame.cu_order_map;
        // Inside a CTB the above-right area may belong to a CU that comes later. The order map
        // settles it: the neighbour's number must be lower than the current CU's, which therefore
        // has to be in the map before this call.
        ar = x0 + w < ctx->frame.width && m[svac3_map4(ctx, x0 + w, y0 - 1)] < m[svac3_map4(ctx, x0, y0)] &&
             IsInter(ctx, x0 + w, y0 - 1);
    }
    n.aboveRight = ar;
    return n;
}

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

int32_t RefPoc(const Svac3DpbEntry *cur, int32_t refIdx);

// The 4x4 unit whose motion stands for the 16x16 block holding unit (bx, by):
// the block's unit (2, 2), or half-way to the picture edge where that lies
// outside the picture (size in 4x4 units).
int32_t ColUnit(int32_t b, int32_t size)
{
    // In a picture 6 units wide, unit 5 has base 4; 4 + 2 is outside, so (4 + 6) >> 1 = 5 is
    // taken. In a picture 8 units wide the result is 6.
    const int32_t base = b & ~3;
    return base + 2 < size ? base + 2 : (base + size) >> 1;
}

// Skip candidate 0: the list-0 motion of the collocated 16x16 block of list-0
// reference 0, scaled from that picture's reference distance to the CU's; no
// list-0 motion there gives (0, 0). The reference index is 0.
void TemporalCandidate(const Svac3ReconCtx *ctx, int32_t x0, int32_t y0, Svac3MvInfo *rec)
{
    // Set before the early returns: each of them then leaves reference 0 with the zero vector of
    // the freshly cleared record.
    rec->ref_idx_l0 = 0;
    const Svac3DpbEntry *cur = ctx->frame.cur;
    if (!cur || cur->refs.num[0] < 1) return;
    const int32_t slot = cur->refs.dpb_index[0][0];
    if (slot < 0 || slot >= SVAC3_DPB_RECORDS) return;
    const Svac3DpbEntry &col = ctx->dpb[slot];
    if (!col.col_motion) return;
    // Rounded up so that a partial block at the right edge has an entry; svac3_store_col_motion
    // must use the same layout.
    const int32_t stride16 = (ctx->frame.width + 15) / 16;
    const Svac3ColMotion &m = col.col_motion[(y0 >> 4) * stride16 + (x0 >> 4)];
    if (m.ref_idx < 0) return;
    // Both distances are differences of display indices. With the collocated picture at 8
    // referring to 4, and the current one at 10 referring to 8, dn = 4 and dc = 2; the factor is
    // 8192 and a component of 20 becomes 10.
    const int32_t dn = col.display_index - RefPoc(&col, m.ref_idx);
    const int32_t dc = cur->display_index - RefPoc(cur, 0);
    const int32_t scale = svac3_mv_scale_factor(dn, dc);
    rec->mv_l0_x = Saturate16(svac3_scale_mv(m.mv_x, scale));
    rec->mv_l0_y = Saturate16(svac3_scale_mv(m.mv_y, scale));
}

void SkipDirect(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, const Svac3PuRecord &pu, int32_t x0, int32_t y0,
                int32_t w, int32_t h, Svac3MvInfo *rec)
{
    if (pu.skip_index == 0) {
        TemporalCandidate(ctx, x0, y0, rec);
    } else {
        const Neighbours n = FindNeighbours(ctx, ctu, x0, y0, w);
        // Search order of the spatial neighbours: bottom of the left side, right end of the top
        // side, above-right, top of the left side, left end of the top side, above-left. The first
        // inter one wins.
        const struct {
            bool ok;
            int32_t x, y;
        } order[6] = {{n.left, x0 - 1, y0 + h - 1}, {n.above, x0 + w - 1, y0 - 1}, {n.aboveRight, x0 + w, y0 - 1},
                      {n.left, x0 - 1, y0},         {n.above, x0, y0 - 1},         {n.aboveLeft, x0 - 1, y0 - 1}};
        for (const auto &c : order) {
            if (!c.ok || !IsInter(ctx, c.x, c.y)) continue;
            const Svac3MvInfo *nb = svac3_mv_at(ctx, c.x, c.y);
            // The DPB slots are not copied. svac3_inter_block looks them up from the reference
            // indices afterwards.
            rec->mv_l0_x = nb->mv_l0_x;
            rec->mv_l0_y = nb->mv_l0_y;
            rec->mv_l1_x = nb->mv_l1_x;
            rec->mv_l1_y = nb->mv_l1_y;
            rec->ref_idx_l0 = nb->ref_idx_l0;
            rec->ref_idx_l1 = nb->ref_idx_l1;
            rec->uses_l0 = nb->uses_l0;
            rec->uses_l1 = nb->uses_l1;
            break;
        }
    }
    // Without any inter neighbour the cleared record stands, so the block is predicted from list-0
    // reference 0 with a zero vector.
    rec->uses_l0 = 1;
}

int32_t RefPoc(const Svac3DpbEntry *cur, int32_t refIdx)
{
    const int32_t i = std::clamp(refIdx, 0, SVAC3_MAX_PB_SIZE - 1);
    return cur->refs.display_index[0][i];
}

// Null for a slot outside the DPB or a picture lacking one of its planes; the callers then leave
// the destination samples untouched.
const Svac3DpbEntry *Reference(const Svac3ReconCtx *ctx, int32_t slot)
{
    if (slot < 0 || slot >= SVAC3_DPB_RECORDS) return nullptr;
    const Svac3DpbEntry *e = &ctx->dpb[slot];
    return e->origin[0] && e->origin[1] && e->origin[2] ? e : nullptr;
}

void ChromaKernel(const Svac3ReconCtx *ctx, uint8_t *dst, const uint8_t *src, int32_t sc, int32_t wc, int32_t hc,
                  int32_t fx, int32_t fy)
{
    using F = Svac3KernelFamily;
    const Svac3DspFxnTable &d = *ctx->dsp;
    // A zero phase needs no filtering in that direction, so each case has its own slot: +0 for
    // whole positions, +1 for horizontal, +2 for vertical and +3 for both. The one-direction
    // kernels take a single phase, hence the separate calls.
    if (fx && fy)
        svac3_dsp<SVAC3_DSP_EPEL_UNWP + 3>(d)(dst, sc, src, sc, wc, hc, fx, fy);
    else if (fx)
        svac3_dsp_at<F::UnWp1>(d, SVAC3_DSP_EPEL_UNWP + 1)(dst, sc, src, sc, wc, hc, fx);
    else if (fy)
        svac3_dsp_at<F::UnWp1>(d, SVAC3_DSP_EPEL_UNWP + 2)(dst, sc, src, sc, wc, hc, fy);
    else
        svac3_dsp<SVAC3_DSP_EPEL_UNWP>(d)(dst, sc, src, sc, wc, hc);
}

void MotionCompensate(const Svac3ReconCtx *ctx, const Svac3MvInfo &rec, int32_t x0, int32_t y0, int32_t w, int32_t h,
                      bool chroma)
{
    const Svac3DpbEntry *ref = Reference(ctx, rec.ref_slot_l0);
    if (!ref || !ctx->frame.cur) return;
    const int32_t W = ctx->frame.width, H = ctx->frame.height;
    const int32_t S = ctx->frame.luma_stride;
    // The integer position stays within -39 .. W + 7, inside the padded planes.
    const int32_t mvx = std::clamp<int32_t>(rec.mv_l0_x, 4 * (-39 - x0), 4 * (W - x0) + 28);
    const int32_t mvy = std::clamp<int32_t>(rec.mv_l0_y, 4 * (-39 - y0), 4 * (H - y0) + 28);
    uint8_t *dst = ctx->frame.cur->origin[0] + static_cast<intptr_t>(y0) * S + x0;
    // The shift rounds down and the low two bits give the remaining quarters, which also holds for
    // negative vectors: -5 becomes -2 whole samples plus phase 3, that is -1.25. The reference is
    // addressed with the current picture's stride.
    const uint8_t *src = ref->origin[0] + static_cast<intptr_t>(y0 + (mvy >> 2)) * S + x0 + (mvx >> 2);
    // The slot offset is 4 times the horizontal phase plus the vertical one: phases 1 and 2 select
    // slot 6 of 16.
    svac3_dsp_at<Svac3KernelFamily::UnWp>(ctx->dsp, SVAC3_DSP_QPEL_UNWP + 4 * (mvx & 3) + (mvy & 3))(dst, S, src, S, w,
                                                                                                     h);
    if (!chroma) return;
    chroma_mc_uni(ctx, ref->origin[1], ref->origin[2], static_cast<int16_t>(mvx), static_cast<int16_t>(mvy), x0 / 2,
                  y0 / 2, w / 2, h / 2);
}

// Position and size are in map entries, not samples. Only ones are written, so older flags stay
// until the map is cleared.
void FillCodedMap(uint8_t *map, int32_t rowLen, int32_t x, int32_t y, int32_t w, int32_t h)
{
    for (int32_t j = 0; j < h; ++j) std::fill(map + (y + j) * rowLen + x, map + (y + j) * rowLen + x + w, uint8_t(1));
}

} // namespace

int32_t mvp_median(int32_t a, int32_t b, int32_t c)
{
    // Mixed means three non-zero values of which exactly one has the opposite sign. That one is
    // dropped and the other two averaged: 6, 10, -4 gives 8.
    const bool mixed = a != 0 && b != 0 && c != 0 && !((a > 0) == (b > 0) && (b > 0) == (c > 0));
    if (mixed) {
        if ((a > 0) == (b > 0)) return (a + b) / 2;
        if ((b > 0) == (c > 0)) return (b + c) / 2;
        return (a + c) / 2;
    }
    // Otherwise the closest pair is averaged, with ties going to a and b first, then b and c. A
    // zero counts as a value here: 0, 8, -2 gives -1. The 64-bit type keeps differences of distant
    // values from overflowing.
    const int64_t ab = std::llabs(int64_t(a) - b), bc = std::llabs(int64_t(b) - c), ac = std::llabs(int64_t(a) - c);
    if (ab <= std::min(ac, bc)) return int32_t((int64_t(a) + b) / 2);
    if (bc <= ac) return int32_t((int64_t(b) + c) / 2);
    return int32_t((int64_t(a) + c) / 2);
}

int32_t svac3_mv_scale_factor(int32_t dn, int32_t dc)
{
    // 16384 stands for a factor of one, so a zero distance leaves the vector unscaled.
    if (dn == 0 || dc == 0) return 16384;
    // The division truncates before the multiplication, and that order is part of the result: dn =
    // 3, dc = 1 gives 2730 x 2 = 5460, not 5461.
    return (16384 / (2 * dn)) * (2 * dc);
}

int32_t svac3_scale_mv(int32_t v, int32_t scale)
{
    const int64_t p = int64_t(v) * scale;
    if (p == 0) return 0;
    // Rounding works on the magnitude, so both signs behave alike: with a factor of 8192, 5
    // becomes 3 and -5 becomes -3. The result saturates to 16 bits.
    if (p > 0) return int32_t(std::min<int64_t>((p + 8192) >> 14, 32767));
    return int32_t(-std::min<int64_t>((-p + 8192) >> 14, 32768));
}

void GetAmvpList(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x0, int32_t y0, int32_t width,
                 Svac3MvInfo *rec, int32_t list)
{
    // Every exit leaves a valid predictor because the vectors are zeroed first. rec->ref_idx_l0
    // must already be set, since the scaling depends on it.
    rec->mv_l0_x = rec->mv_l0_y = rec->mv_l1_x = rec->mv_l1_y = 0;
    if (list != 0) return;
    const Neighbours n = FindNeighbours(ctx, ctu, x0, y0, width);
    struct Cand {
        bool ok;
        int32_t x, y;
    } cands[3] = {{n.left, x0 - 1, y0}, {n.above, x0, y0 - 1}, {false, 0, 0}};
    // The third candidate is above-right, with above-left only as its substitute. An intra block
    // at above-right counts as missing and also brings in above-left.
    if (n.aboveRight)
        cands[2] = {true, x0 + width, y0 - 1};
    else if (n.aboveLeft)
        cands[2] = {true, x0 - 1, y0 - 1};
    const Svac3DpbEntry *cur = ctx->frame.cur;
    const int32_t pocCur = cur ? cur->display_index : 0;
    const int32_t dc = cur ? pocCur - RefPoc(cur, rec->ref_idx_l0) : 0;
    int32_t vx[3] = {0, 0, 0}, vy[3] = {0, 0, 0};
    int taken = 0, only = -1;
    for (int i = 0; i < 3; ++i) {
        const Cand &c = cands[i];
        if (!c.ok) continue;
        // An available candidate outside the map ends the derivation with the zero predictor
        // instead of being skipped.
        if (c.x < 0 || c.y < 0 || svac3_map4(ctx, c.x, c.y) >= ctx->frame.size_in_4x4) return;
        if (!IsInter(ctx, c.x, c.y)) continue;
        const Svac3MvInfo *nb = svac3_mv_at(ctx, c.x, c.y);
        // The neighbour's vector is brought to this block's reference distance. With distances 4
        // and 1 the factor is 4096, and a component of 12 becomes 3.
        const int32_t dn = cur ? pocCur - RefPoc(cur, nb->ref_idx_l0) : 0;
        const int32_t scale = svac3_mv_scale_factor(dn, dc);
        vx[i] = svac3_scale_mv(nb->mv_l0_x, scale);
        vy[i] = svac3_scale_mv(nb->mv_l0_y, scale);
        ++taken;
        if (only < 0) only = i;
    }
    // A single candidate is used as it is. Passing it through the median would let the two empty
    // places, which are zeros, outvote it.
    if (taken == 1) {
        rec->mv_l0_x = Saturate16(vx[only]);
        rec->mv_l0_y = Saturate16(vy[only]);
    } else if (taken > 1) {
        // With two candidates the missing one takes part as zero: 8, 2 and 0 give (2 + 0) / 2 = 1.
        rec->mv_l0_x = Saturate16(mvp_median(vx[0], vx[1], vx[2]));
        rec->mv_l0_y = Saturate16(mvp_median(vy[0], vy[1], vy[2]));
    }
}

void chroma_mc_uni(const Svac3ReconCtx *ctx, const uint8_t *refCb, const uint8_t *refCr, int16_t mvx, int16_t mvy,
                   int32_t xc, int32_t yc, int32_t wc, int32_t hc)
{
    const int32_t Sc = ctx->frame.chroma_stride;
    // A quarter-sample luma vector counts eighths of a sample in the half-size chroma planes, so
    // it is used unchanged: -3 is -1 whole sample plus phase 5. There is no clamp here; callers
    // pass a vector already limited to the padded planes.
    const int32_t fx = mvx & 7, fy = mvy & 7;
    const intptr_t srcOff = static_cast<intptr_t>(yc + (mvy >> 3)) * Sc + xc + (mvx >> 3);
    const intptr_t dstOff = static_cast<intptr_t>(yc) * Sc + xc;
    ChromaKernel(ctx, ctx->frame.cur->origin[1] + dstOff, refCb + srcOff, Sc, wc, hc, fx, fy);
    ChromaKernel(ctx, ctx->frame.cur->origin[2] + dstOff, refCr + srcOff, Sc, wc, hc, fx, fy);
}

Svac3MvInfo *svac3_inter_block(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, const Svac3PuRecord &pu, int32_t x0,
                               int32_t y0, int32_t width, int32_t height, bool chroma)
{
    Svac3FrameState &f = ctx->frame;
    const int32_t row = ctu->ry;
    const int32_t idx = f.mv_row_count[row];
    // Each CTU row owns a fixed segment of records. When it is full, nothing is written or
    // predicted.
    if (idx < 0 || idx >= svac3_mv_segment(ctx)) return nullptr;
    Svac3MvInfo *rec = f.mv_info + static_cast<intptr_t>(row) * svac3_mv_segment(ctx) + idx;
    *rec = Svac3MvInfo{};
    if (pu.direct_skip) {
        SkipDirect(ctx, ctu, pu, x0, y0, width, height, rec);
    } else {
        rec->uses_l0 = 1;
        // Has to precede GetAmvpList, which reads the index to scale its candidates.
        rec->ref_idx_l0 = static_cast<int8_t>(std::clamp(pu.ref_idx, 0, SVAC3_MAX_PB_SIZE - 1));
        GetAmvpList(ctx, ctu, x0, y0, width, rec, 0);
        rec->mv_l0_x = Saturate16(rec->mv_l0_x + pu.mvd_x);
        rec->mv_l0_y = Saturate16(rec->mv_l0_y + pu.mvd_y);
    }
    const Svac3DpbEntry *cur = f.cur;
    const int32_t r0 = std::clamp<int32_t>(rec->ref_idx_l0, 0, SVAC3_MAX_PB_SIZE - 1);
    const int32_t r1 = std::clamp<int32_t>(rec->ref_idx_l1, 0, SVAC3_MAX_PB_SIZE - 1);
    // Indices are resolved through the current picture's own lists, also for motion copied from a
    // neighbour.
    rec->ref_slot_l0 = cur ? static_cast<int8_t>(cur->refs.dpb_index[0][r0]) : 0;
    rec->ref_slot_l1 = cur ? static_cast<int8_t>(cur->refs.dpb_index[1][r1]) : 0;
    // Clipped to the picture, as a block may reach over its edge. The stored index counts within
    // the row's segment, not from the start of mv_info.
    for (int32_t y = y0; y < y0 + height && y < f.height; y += 4)
        for (int32_t x = x0; x < x0 + width && x < f.width; x += 4) f.mv_index_map[svac3_map4(ctx, x, y)] = idx;
    f.mv_row_count[row] = idx + 1;
    MotionCompensate(ctx, *rec, x0, y0, width, height, chroma);
    return rec;
}

void svac3_inter_chroma(const Svac3ReconCtx *ctx, const Svac3MvInfo &rec, int32_t x0, int32_t y0, int32_t width,
                        int32_t height)
{
    const Svac3DpbEntry *ref = Reference(ctx, rec.ref_slot_l0);
    if (!ref || !ctx->frame.cur) return;
    // The vector as the luma block used it (same clamp to the padded planes).
    const int32_t W = ctx->frame.width, H = ctx->frame.height;
    // The limits are computed from the position passed in, which for a group of blocks is the
    // node's corner.
    const int32_t mvx = std::clamp<int32_t>(rec.mv_l0_x, 4 * (-39 - x0), 4 * (W - x0) + 28);
    const int32_t mvy = std::clamp<int32_t>(rec.mv_l0_y, 4 * (-39 - y0), 4 * (H - y0) + 28);
    chroma_mc_uni(ctx, ref->origin[1], ref->origin[2], static_cast<int16_t>(mvx), static_cast<int16_t>(mvy), x0 / 2,
                  y0 / 2, width / 2, height / 2);
}

void svac3_mark_coded(Svac3ReconCtx *ctx, int comp, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    Svac3FrameState &f = ctx->frame;
    // Positions and sizes are luma samples for both maps. A 16 x 8 area at (8, 8) sets 4 x 2 luma
    // entries at (2, 2), or 2 x 1 chroma entries at (1, 1).
    if (comp == 0)
        FillCodedMap(f.luma_coded_map, f.width_in_4x4, x0 >> 2, y0 >> 2, w / 4, h / 4);
    else
        FillCodedMap(f.chroma_coded_map, f.width_in_4x4 >> 1, x0 >> 3, y0 >> 3, w / 8, h / 8);
}

// To be called after all blocks of the CTU have their modes and motion in the maps.
void svac3_store_col_motion(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu)
{
    const Svac3FrameState &f = ctx->frame;
    if (!f.cur || !f.cur->col_motion) return;
    const int32_t stride16 = (f.width + 15) / 16;
    for (int32_t y = ctu->yCtb; y < ctu->yCtb + kCtb && y < f.height; y += 16)
        for (int32_t x = ctu->xCtb; x < ctu->xCtb + kCtb && x < f.width; x += 16) {
            const int32_t ux = ColUnit(x >> 2, f.width_in_4x4), uy = ColUnit(y >> 2, f.height_in_4x4);
            Svac3ColMotion m{};
            // Blocks that are intra or lack list-0 motion keep -1, which TemporalCandidate turns
            // into a zero vector.
            m.ref_idx = -1;
            if (f.mode_map[uy * f.width_in_4x4 + ux] == 255) {
                const Svac3MvInfo *r = svac3_mv_at(ctx, ux << 2, uy << 2);
                if (r->uses_l0) {
                    m.mv_x = r->mv_l0_x;
                    m.mv_y = r->mv_l0_y;
                    m.ref_idx = r->ref_idx_l0;
                }
            }
            f.cur->col_motion[(y >> 4) * stride16 + (x >> 4)] = m;
        }
}

// One prediction block covers the whole CU, so chroma is predicted along with luma. Groups of
// blocks instead pass false for chroma and call svac3_inter_chroma once at the end.
void PredUnit(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, const Svac3CuRecord *cu, int32_t x0, int32_t y0,
              int32_t width, int32_t height)
{
    svac3_inter_block(ctx, ctu, cu->pu[0], x0, y0, width, height, true);
}
