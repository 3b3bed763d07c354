// Inter prediction driver: prediction units, merge / AMVP / temporal motion
// vectors, motion compensation and the residual of the CU.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "recon/kernel_util.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

namespace {

// Source pairs for combined bi-predictive merge candidates: entry comb names the candidate giving
// list 0 and the one giving list 1. The order matters, because with n original candidates the
// first n * (n - 1) entries refer to indices below n. For n = 3 that is the first six entries,
// which use 0, 1 and 2.
const int kCombIdx[12][2] = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}, {0, 3}, {3, 0}, {1, 3}, {3, 1}, {2, 3}, {3, 2}};

// Motion vector in quarter luma samples. The components are 32 bits wide so that sums and scaling
// do not wrap before the result is narrowed to the 16 bits of a MotionRecord.
struct Mv {
    int32_t x, y;
    bool operator==(const Mv &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Mv &o) const { return !(*this == o); }
};

// Everything the candidate derivation needs to know about one prediction unit. Positions and sizes
// are in luma samples relative to the picture, and the list pointers refer to the slice state, so
// that state must outlive the context.
struct PuCtx {
    H265ReconCtx *h;
    const SliceState *sl;  // the slice the CTB was parsed in
    const CtbRecord *ctb;
    const CuRecord *cu;
    int xCb, yCb, nCbS;
    int xPb, yPb, nPbW, nPbH, partIdx;
    const RpsList *list[2];
    int32_t curPoc;
    bool isB;
};

// The motion map is an array of records split into one region per CTB row. Each unit stores a
// single record there, and its 4x4 blocks find it through the index map.
MotionRecord *MotionBase(H265ReconCtx *h)
{
    return reinterpret_cast<MotionRecord *>(h->frame.motionMap);
}
// One entry per 4x4 block of the picture, in raster order. The value counts from the start of the
// region of the block's CTB row, not from the start of the motion map.
int32_t *MotionIndexMap(H265ReconCtx *h)
{
    return reinterpret_cast<int32_t *>(h->frame.refMap);
}
// Records reserved per CTB row, one for each 4x4 block in it. With 64x64 CTBs and a picture 480
// blocks wide this gives 16 * 480 = 7680.
int32_t RegionSize(const H265ReconCtx *h, const CtbRecord *ctb)
{
    return (ctb->CtbSizeY / 4) * static_cast<int32_t>(h->frame.widthIn4);
}

// Record of the decoded inter block at (x, y): its CTB row's region plus its index.
const MotionRecord *RecordAt(const PuCtx &p, int x, int y)
{
    const FrameParam &f = p.h->frame;
    const int row = y >> p.ctb->CtbLog2SizeY;
    const int32_t region = RegionSize(p.h, p.ctb);
    // A block never decoded in this picture (damaged stream) may hold an index of an earlier one.
    const int32_t idx = Clip3i(0, region - 1, MotionIndexMap(p.h)[(y >> 2) * static_cast<int32_t>(f.widthIn4) + (x >> 2)]);
    // The row is widened before the multiplication so that the offset is computed in pointer
    // width.
    return MotionBase(p.h) + static_cast<ptrdiff_t>(row) * region + idx;
}

// The entry 0xFF in the intra mode map stands for a block without an intra mode. The map is read
// without a bounds check, so the caller must first make sure that the position lies in the
// picture.
bool IsInter(const PuCtx &p, int x, int y)
{
    const FrameParam &f = p.h->frame;
    return f.intraModeMap[(y >> 2) * f.widthIn4 + (x >> 2)] == 0xFF;
}

// Decides by decoding order whether a neighbour precedes the current unit. It does not look at
// slices, tiles or prediction mode; Usable combines it with those tests.
bool IsPredBlockAvailable(const PuCtx &p, int xN, int yN)
{
    if (xN > p.xCb && xN < p.xCb + p.nCbS && yN > p.yCb && yN < p.yCb + p.nCbS) {
        // Inside the CU: only the second NxN unit must not look into the third.
        return !(p.nPbW * 2 == p.nCbS && p.nPbH * 2 == p.nCbS && p.partIdx == 1 && xN < p.xCb + p.nPbW &&
                 yN >= p.yCb + p.nPbH);
    }
    const FrameParam &f = p.h->frame;
    if (xN < 0 || yN < 0 || xN >= static_cast<int>(f.PicWidthInSamplesY) || yN >= static_cast<int>(f.PicHeightInSamplesY)) {
        return false;
    }
    // Outside the CU the block addresses decide: a neighbour with a greater address than the unit
    // comes later in decoding order and has no motion yet.
    return CalMinTbAddr(p.h, p.ctb, xN, yN) <= CalMinTbAddr(p.h, p.ctb, p.xPb, p.yPb);
}

// Neighbour positions around a unit: A0 is below left, A1 left at the bottom row, B0 above right,
// B1 above at the last column and B2 above left.
enum Nbr { A0, A1, B0, B1, B2 };

// Whether neighbour N of the unit is decoded, in the same slice and tile, and inter.
bool Usable(const PuCtx &p, Nbr n, int xN, int yN)
{
    const CtbRecord *ctb = p.ctb;
    // CtbSizeY is a power of two, so masking with m gives the offset inside the CTB; an offset of
    // 0 means the unit touches the CTB's left or top edge.
    const int m = ctb->CtbSizeY - 1;
    // Away from the CTB edge the left neighbour lies in the same CTB, so the CTB's flag matters
    // just for units in its first column. The next line does the same for the top edge.
    const bool leftOk = ctb->availLeft || (p.xPb & m) != 0;
    const bool aboveOk = ctb->availAbove || (p.yPb & m) != 0;
    bool ok = false;
    switch (n) {
    case A1: ok = leftOk; break;
    // A0 lies one row below the unit, so it can fall under the CTB, where nothing is decoded yet,
    // or into a later block of the same CTB.
    case A0: ok = leftOk && yN < ctb->bottom && IsPredBlockAvailable(p, xN, yN); break;
    case B1: ok = aboveOk; break;
    case B0:
        // The unit ends at the right CTB edge, so B0 belongs to the next CTB column. That is
        // decoded only in the CTB row above, hence the demand that the unit sits at the top of its
        // CTB. With 64x64 CTBs, a 16 wide unit at offset 48 takes this branch.
        if ((p.xPb & m) + p.nPbW == ctb->CtbSizeY) {
            ok = ctb->availAboveRight && (p.yPb & m) == 0;
        } else {
            ok = aboveOk;
        }
        ok = ok && IsPredBlockAvailable(p, xN, yN);
        break;
    case B2:
        // B2 falls into the above-left CTB just when the unit starts at the CTB's corner. In the
        // other cases it lies in the current, left or above CTB, which the two edge tests cover.
        if (((p.xPb | p.yPb) & m) != 0) {
            ok = leftOk && aboveOk;
        } else {
            ok = ctb->availAboveLeft;
        }
        break;
    }
    if (ok) {
        const FrameParam &f = p.h->frame;
        // The bounds are tested before IsInter because that call indexes the mode map with the
        // position.
        ok = xN >= 0 && yN >= 0 && xN < static_cast<int>(f.PicWidthInSamplesY) &&
             yN < static_cast<int>(f.PicHeightInSamplesY) && IsInter(p, xN, yN);
    }
    return ok;
}

// Compares the used lists, reference indices and vectors. Values of an unused list are ignored,
// since they may differ without meaning, and two records that use no list do not count as equal.
bool IsSameMotion(const MotionRecord &a, const MotionRecord &b)
{
    if (a.predFlag[0] != b.predFlag[0] || a.predFlag[1] != b.predFlag[1]) return false;
    if (!a.predFlag[0] && !a.predFlag[1]) return false;
    for (int l = 0; l < 2; ++l) {
        if (a.predFlag[l] && (a.refIdx[l] != b.refIdx[l] || a.mv[l][0] != b.mv[l][0] || a.mv[l][1] != b.mv[l][1])) {
            return false;
        }
    }
    return true;
}

// Scales a vector by the ratio of two picture distances, tb / td, in fixed point where 256 means
// one. For td = 4 and tb = 2, tx is 4096 and dsf is 128, so a component of 10 becomes (1280 + 127)
// >> 8 = 5.
Mv ScaleMv(Mv mv, int32_t td, int32_t tb)
{
    td = Clip3i(-128, 127, td);
    tb = Clip3i(-128, 127, tb);
    // td 0 cannot occur in a conformant stream; scale as if by one.
    const int32_t tx = td == 0 ? 16384 : (16384 + (std::abs(td) >> 1)) / td;
    const int32_t dsf = Clip3i(-4096, 4095, (tb * tx + 32) >> 6);
    auto one = [&](int32_t v) {
        const int32_t prod = dsf * v;
        // Rounding works on the magnitude and the sign is restored afterwards, so 10 and -10 scale
        // to 5 and -5. Shifting the signed product directly would round the two differently.
        const int32_t mag = (std::abs(prod) + 127) >> 8;
        return Clip3i(-32768, 32767, prod >= 0 ? mag : -mag);
    };
    return {one(mv.x), one(mv.y)};
}

// Temporal candidate of list X with reference index refIdx.
bool GetColMv(const PuCtx &p, int X, int refIdx, Mv *out)
{
    H265ReconCtx *h = p.h;
    const SliceHeader &sh = p.sl->sh;
    *out = {0, 0};
    const RpsList *colList = nullptr;
    // B slices choose the list of the collocated picture by flag, P slices use list 0. In the
    // remaining cases colList stays null and there is no temporal candidate.
    if (sh.slice_type == SLICE_B) {
        if (sh.collocated_from_l0_flag == 0) colList = p.list[1];
        else if (sh.collocated_from_l0_flag == 1) colList = p.list[0];
    } else if (sh.slice_type == SLICE_P) {
        colList = p.list[0];
    }
    if (colList == nullptr || sh.collocated_ref_idx < 0 || sh.collocated_ref_idx >= colList->count) return false;
    const DpbEntry *col = &h->dpb[colList->slot[sh.collocated_ref_idx]];
    if (col->motionStore == nullptr) return false;
    // The collocated picture may still be in decoding, so its motion is read only after this wait.
    // The rows of the current CTB row are enough, because both positions tried below lie within
    // them.
    H265D_WaitRef(h, colList->slot[sh.collocated_ref_idx], p.ctb->y, p.ctb->y + p.ctb->CtbSizeY - 1);
    const FrameParam &f = h->frame;
    const ColMotionRecord *store = reinterpret_cast<const ColMotionRecord *>(col->motionStore);

    // Tries one position of the collocated picture and writes *out only on success. It fails when
    // the block there has no motion or when its reference differs in long-term kind from the
    // target.
    auto tryAt = [&](int x, int y) -> bool {
        ColMotionRecord c;
        // Collocated motion is kept per 16x16 block, so the position is rounded down to that grid:
        // (70, 35) reads column 4 of row 2.
        std::memcpy(&c, &store[(y >> 4) * static_cast<int>(f.widthIn16) + (x >> 4)], sizeof(c));
        if (!c.predFlag[0] && !c.predFlag[1]) return false;
        int lc;
        if (!c.predFlag[0]) {
            lc = 1;
        } else if (!c.predFlag[1]) {
            lc = 0;
        } else {
            // With both lists present, the choice depends on the current slice's references. If
            // none of them follows the current picture in output order, the collocated block's
            // list X is taken; otherwise the list numbered by collocated_from_l0_flag.
            bool noBackward = true;
            for (int l = 0; l < 2; ++l)
                for (int i = 0; i < p.list[l]->count; ++i)
                    if (p.list[l]->poc[i] > p.curPoc) noBackward = false;
            lc = noBackward ? X : (sh.collocated_from_l0_flag ? 1 : 0);
        }
        const bool curLt = p.list[X]->isLongTerm[refIdx] != 0;
        // Picture distances mean nothing for long-term references, so a long-term vector may not
        // predict a short-term one or the reverse.
        if (curLt != ((c.ref[lc].isLongTerm & 0xFF) != 0)) return false;
        const Mv mvCol{c.mv[lc][0], c.mv[lc][1]};
        // Distance spanned by the collocated vector, against the distance the current unit needs.
        // If the collocated picture has POC 8 and refers to 4, while the current one has POC 6 and
        // also refers to 4, the distances are 4 and 2 and the vector is halved.
        const int32_t colPocDiff = col->poc - c.ref[lc].poc;
        const int32_t currPocDiff = p.curPoc - p.list[X]->poc[refIdx];
        *out = (curLt || colPocDiff == currPocDiff) ? mvCol : ScaleMv(mvCol, colPocDiff, currPocDiff);
        return true;
    };
    const int L = p.ctb->CtbLog2SizeY;
    const int xBr = p.xPb + p.nPbW, yBr = p.yPb + p.nPbH;
    // The bottom-right position comes first, but not if it crosses into the next CTB row, whose
    // motion the wait above does not cover. With 64x64 CTBs a unit at y = 48 of height 16 has yBr
    // = 64 and goes straight to the centre.
    if ((p.yPb >> L) == (yBr >> L) && yBr < static_cast<int>(f.PicHeightInSamplesY) &&
        xBr < static_cast<int>(f.PicWidthInSamplesY)) {
        if (tryAt(xBr, yBr)) return true;
    }
    *out = {0, 0};
    // The centre is the fallback, both when the bottom-right position was ruled out and when it
    // held no suitable motion.
    if (tryAt(p.xPb + (p.nPbW >> 1), p.yPb + (p.nPbH >> 1))) return true;
    *out = {0, 0};
    return false;
}

// Builds the merge list in its fixed order: A1, B1, B0, A0, B2, temporal, combined, zero. Later
// stages only append, so the function returns as soon as entry mergeIdx exists. A refPic copied
// from a neighbour is not final; PredictInterPu sets it again from refIdx.
void MergeCandidate(const PuCtx &p0, int mergeIdx, MotionRecord *res)
{
    H265ReconCtx *h = p0.h;
    const SliceHeader &sh = p0.sl->sh;
    PuCtx p = p0;
    const int parMrg = static_cast<int>(h->activePps->log2_parallel_merge_level);
    // With a merge level above 4x4, the units of an 8x8 CU share one candidate list, derived as if
    // the CU were a single unit. The copy p is changed for that, and the partition tests below are
    // switched off through this flag.
    const bool single = parMrg > 2 && p.nCbS == 8;
    if (single) {
        p.xPb = p.xCb;
        p.yPb = p.yCb;
        p.nPbW = p.nPbH = p.nCbS;
        p.partIdx = 0;
    }
    const int maxCand = sh.MaxNumMergeCand;
    // Spatial candidates fill at most four entries and the temporal one a fifth. The zero loop
    // fills up to entry mergeIdx, so mergeIdx must be below 6.
    MotionRecord list[6];
    std::memset(list, 0, sizeof(list));
    int num = 0;
    // Neighbours in the same parallel merge region are ignored, so units of one region do not
    // depend on each other. At level 4 (16x16), a unit at x = 24 ignores a left neighbour at x =
    // 23 in the same region row, whereas one at x = 16 may use x = 15.
    auto inMer = [&](int xN, int yN) {
        return (xN >> parMrg) == (p.xPb >> parMrg) && (yN >> parMrg) == (p.yPb >> parMrg);
    };
    const int pm = p.cu->part_mode;
    const MotionRecord *a1 = nullptr, *b1 = nullptr;
    // A1
    {
        const int x = p.xPb - 1, y = p.yPb + p.nPbH - 1;
        // The second unit of a vertical split must not take over the motion of the first, as the
        // result would equal an unsplit CU. B1 is left out of horizontal splits for the same
        // reason.
        const bool skip = !single && p.partIdx == 1 && (pm == PART_Nx2N || pm == PART_nLx2N || pm == PART_nRx2N);
        if (!skip && !inMer(x, y) && Usable(p, A1, x, y)) {
            a1 = RecordAt(p, x, y);
            list[num++] = *a1;
        }
    }
    // B1
    {
        const int x = p.xPb + p.nPbW - 1, y = p.yPb - 1;
        const bool skip = !single && p.partIdx == 1 && (pm == PART_2NxN || pm == PART_2NxnU || pm == PART_2NxnD);
        if (!skip && !inMer(x, y) && Usable(p, B1, x, y)) {
            // B0 and B2 compare with an available B1 even when B1 itself equals A1.
            b1 = RecordAt(p, x, y);
            if (!(a1 && IsSameMotion(*a1, *b1))) {
                list[num++] = *b1;
            }
        }
    }
    // B2 is a substitute, looked at only when the other four positions gave fewer than four
    // entries.
    const int spatialBeforeB2 = 4;
    {
        const int x = p.xPb + p.nPbW, y = p.yPb - 1;
        if (!inMer(x, y) && Usable(p, B0, x, y)) {
            const MotionRecord *r = RecordAt(p, x, y);
            // Duplicate checks cover selected pairs only: B0 against B1, A0 against A1, and B2
            // against both A1 and B1. Testing more pairs would shift the indices and lose step
            // with the bitstream.
            if (!(b1 && IsSameMotion(*b1, *r))) {
                list[num++] = *r;
            }
        }
    }
    {
        const int x = p.xPb - 1, y = p.yPb + p.nPbH;
        if (!inMer(x, y) && Usable(p, A0, x, y)) {
            const MotionRecord *r = RecordAt(p, x, y);
            // Compared with A1 alone; an A0 equal to B1 or B0 still takes an entry.
            if (!(a1 && IsSameMotion(*a1, *r))) {
                list[num++] = *r;
            }
        }
    }
    if (num < spatialBeforeB2) {
        const int x = p.xPb - 1, y = p.yPb - 1;
        if (!inMer(x, y) && Usable(p, B2, x, y)) {
            const MotionRecord *r = RecordAt(p, x, y);
            if (!(a1 && IsSameMotion(*a1, *r)) && !(b1 && IsSameMotion(*b1, *r))) {
                list[num++] = *r;
            }
        }
    }
    // Leaving here avoids the temporal lookup, which may have to wait for another picture.
    if (mergeIdx < num) {
        *res = list[mergeIdx];
        return;
    }
    if (sh.slice_temporal_mvp_enabled_flag && num < maxCand) {
        MotionRecord t{};
        Mv mv;
        bool any = false;
        // The temporal merge candidate refers to index 0 in each list, whatever the neighbours
        // use. In B slices the two lists are tried independently, so one of them can succeed
        // alone.
        if (GetColMv(p, 0, 0, &mv)) {
            t.predFlag[0] = 1;
            t.mv[0][0] = static_cast<int16_t>(mv.x);
            t.mv[0][1] = static_cast<int16_t>(mv.y);
            any = true;
        }
        t.refIdx[1] = -1;
        if (p.isB && GetColMv(p, 1, 0, &mv)) {
            t.predFlag[1] = 1;
            t.refIdx[1] = 0;
            t.mv[1][0] = static_cast<int16_t>(mv.x);
            t.mv[1][1] = static_cast<int16_t>(mv.y);
            any = true;
        }
        // With predFlag[1] at 0 this index has no effect on the prediction, and IsSameMotion skips
        // it too.
        if (!p.isB) t.refIdx[1] = 0;
        if (any) list[num++] = t;
    }
    if (mergeIdx < num) {
        *res = list[mergeIdx];
        return;
    }
    // The count is frozen here so that combined candidates are not used as sources for further
    // ones.
    const int numOrig = num;
    if (p.isB && numOrig > 1 && numOrig < maxCand) {
        for (int comb = 0; comb < numOrig * (numOrig - 1) && num < maxCand; ++comb) {
            const MotionRecord &l0 = list[kCombIdx[comb][0]];
            const MotionRecord &l1 = list[kCombIdx[comb][1]];
            // A pair is useful if its two halves differ. Pictures are compared by POC and not by
            // index, because the same picture can stand at different positions in the two lists.
            if (l0.predFlag[0] && l1.predFlag[1] &&
                (p.list[0]->poc[l0.refIdx[0]] != p.list[1]->poc[l1.refIdx[1]] || l0.mv[0][0] != l1.mv[1][0] ||
                 l0.mv[0][1] != l1.mv[1][1])) {
                MotionRecord c{};
                c.predFlag[0] = c.predFlag[1] = 1;
                c.refIdx[0] = l0.refIdx[0];
                c.refIdx[1] = l1.refIdx[1];
                c.mv[0][0] = l0.mv[0][0];
                c.mv[0][1] = l0.mv[0][1];
                c.mv[1][0] = l1.mv[1][0];
                c.mv[1][1] = l1.mv[1][1];
                list[num++] = c;
            }
        }
    }
    if (mergeIdx < num) {
        *res = list[mergeIdx];
        return;
    }
    const SliceHeader &s = sh;
    // Zero candidates of B slices use one index for both lists, so it is limited by the shorter
    // list.
    const int numRef = p.isB ? (s.num_ref_idx_l0_active < s.num_ref_idx_l1_active ? s.num_ref_idx_l0_active
                                                                                    : s.num_ref_idx_l1_active)
                             : s.num_ref_idx_l0_active;
    // Zero vectors with rising reference indices, filled only as far as entry mergeIdx. With
    // numRef = 2 the indices run 0, 1, 0, 0.
    for (int zero = 0; num <= mergeIdx; ++zero) {
        MotionRecord z{};
        const int8_t r = static_cast<int8_t>(zero < numRef ? zero : 0);
        z.predFlag[0] = 1;
        z.refIdx[0] = r;
        if (p.isB) {
            z.predFlag[1] = 1;
            z.refIdx[1] = r;
        } else {
            z.refIdx[1] = -1;
        }
        list[num++] = z;
    }
    *res = list[mergeIdx];
}

// AMVP predictor of list X for reference index refIdx.
Mv DeriveMvpLx(const PuCtx &p, int X, int refIdx, int mvpFlag)
{
    // One predictor is sought to the left (A) and one above (B). The temporal vector joins when
    // these leave fewer than two different ones, and zero vectors fill the rest, so both values of
    // mvpFlag select a valid entry.
    const int Y = 1 - X;
    const int32_t targetPoc = p.list[X]->poc[refIdx];
    const bool targetLt = p.list[X]->isLongTerm[refIdx] != 0;
    struct Cand {
        Nbr n;
        int x, y;
    };
    // The array order is the search order: A0 before A1, then B0, B1, B2. The first match ends a
    // search, so reordering the entries changes the predictor.
    const Cand as[2] = {{A0, p.xPb - 1, p.yPb + p.nPbH}, {A1, p.xPb - 1, p.yPb + p.nPbH - 1}};
    const Cand bs[3] = {{B0, p.xPb + p.nPbW, p.yPb - 1}, {B1, p.xPb + p.nPbW - 1, p.yPb - 1}, {B2, p.xPb - 1, p.yPb - 1}};
    const MotionRecord *ar[2] = {}, *br[3] = {};
    for (int k = 0; k < 2; ++k)
        if (Usable(p, as[k].n, as[k].x, as[k].y)) ar[k] = RecordAt(p, as[k].x, as[k].y);
    for (int k = 0; k < 3; ++k)
        if (Usable(p, bs[k].n, bs[k].x, bs[k].y)) br[k] = RecordAt(p, bs[k].x, bs[k].y);

    // Same reference picture in either list: the vector as it is.
    auto direct = [&](const MotionRecord *r, Mv *mv) {
        // POCs are compared, so a neighbour with another index, or using the other list, still
        // matches if it points to the target picture.
        if (r->predFlag[X] && p.list[X]->poc[r->refIdx[X]] == targetPoc) {
            *mv = {r->mv[X][0], r->mv[X][1]};
            return true;
        }
        if (r->predFlag[Y] && p.list[Y]->poc[r->refIdx[Y]] == targetPoc) {
            *mv = {r->mv[Y][0], r->mv[Y][1]};
            return true;
        }
        return false;
    };
    // Any reference of the same long-term kind, scaled between short-term pictures.
    auto scaled = [&](const MotionRecord *r, Mv *mv) {
        // List X is tried before list Y. A neighbour whose references are of the other long-term
        // kind yields nothing.
        for (int l : {X, Y}) {
            if (r->predFlag[l] && (p.list[l]->isLongTerm[r->refIdx[l]] != 0) == targetLt) {
                const Mv v{r->mv[l][0], r->mv[l][1]};
                const int32_t refPoc = p.list[l]->poc[r->refIdx[l]];
                const bool lt = targetLt; // both the same kind here
                *mv = lt ? v : ScaleMv(v, p.curPoc - refPoc, p.curPoc - targetPoc);
                return true;
            }
        }
        return false;
    };

    Mv mvA{0, 0}, mvB{0, 0};
    bool availA = false, availB = false;
    // True if either left neighbour is usable at all, even when neither of them gives a vector in
    // the end.
    const bool isScaled = ar[0] || ar[1];
    // Both left positions are searched for an exact reference before either is scaled, so an exact
    // A1 wins over a scaled A0.
    for (int k = 0; k < 2 && !availA; ++k)
        if (ar[k]) availA = direct(ar[k], &mvA);
    for (int k = 0; k < 2 && !availA; ++k)
        if (ar[k]) availA = scaled(ar[k], &mvA);
    for (int k = 0; k < 3 && !availB; ++k)
        if (br[k]) availB = direct(br[k], &mvB);
    // Without left neighbours the vector found above takes the place of A, and B is searched again
    // with scaling allowed. If the second search finds the same vector, the duplicate is dropped
    // below.
    if (!isScaled) {
        if (availB) {
            mvA = mvB;
            availA = true;
        }
        availB = false;
        for (int k = 0; k < 3 && !availB; ++k)
            if (br[k]) availB = scaled(br[k], &mvB);
    }
    Mv cand[3];
    int n = 0;
    if (availA) cand[n++] = mvA;
    if (availB && !(availA && mvA == mvB)) cand[n++] = mvB;
    // The temporal candidate is derived only when a place is free, which also saves the wait
    // inside GetColMv.
    if (n < 2 && !(availA && availB && mvA != mvB) && p.sl->sh.slice_temporal_mvp_enabled_flag) {
        Mv col;
        if (GetColMv(p, X, refIdx, &col)) cand[n++] = col;
    }
    while (n < 2) cand[n++] = {0, 0};
    return cand[mvpFlag ? 1 : 0];
}

// ---- motion compensation ----
template <typename P> P *RefPlane(H265ReconCtx *h, int slot, int c)
{
    // The plane is addressed with picture coordinates from its origin; motion may lead to negative
    // ones, which fall into the border.
    return reinterpret_cast<P *>(h->dpb[slot].origin[c]);
}

// Prediction from one list without weighting, written straight into the current picture.
template <typename P>
void LumaUni(H265ReconCtx *h, int slot, Mv mv, int x, int y, int w, int hgt)
{
    constexpr bool ten = sizeof(P) == 2;
    const int32_t s = PlaneStride(h, 0);
    // The arithmetic shift rounds down and the mask gives the matching positive fraction. For mv.x
    // = -5 these are -2 and 3, and -2 + 3/4 = -1.25 samples.
    const P *src = RefPlane<P>(h, slot, 0) + static_cast<ptrdiff_t>(y + (mv.y >> 2)) * s + x + (mv.x >> 2);
    DspGet<typename DspTypes<P>::QpelUnWp>(h->dsp, (ten ? DSP_QPEL_UNWP10 : DSP_QPEL_UNWP) + 4 * (mv.x & 3) + (mv.y & 3))(
        PlaneAt<P>(h, 0, x, y), s, src, s, w, hgt);
}

// Produces 16-bit intermediates with a stride of 64 for a later weighting or averaging step. The
// kernels form a 4x4 table indexed by the horizontal, then the vertical fraction.
template <typename P>
void LumaInter(H265ReconCtx *h, int16_t *buf, int slot, Mv mv, int x, int y, int w, int hgt, int32_t *bias)
{
    constexpr bool ten = sizeof(P) == 2;
    const int32_t s = PlaneStride(h, 0);
    const P *src = RefPlane<P>(h, slot, 0) + static_cast<ptrdiff_t>(y + (mv.y >> 2)) * s + x + (mv.x >> 2);
    DspGet<typename DspTypes<P>::QpelWp>(h->dsp, (ten ? DSP_QPEL_WP10 : DSP_QPEL_WP) + 4 * (mv.x & 3) + (mv.y & 3))(
        buf, 64, src, s, w, hgt);
    // Set when both fractions are present and never cleared here, so callers start it at 0. The
    // value has to reach the kernel that consumes this buffer.
    if ((mv.x & 3) && (mv.y & 3)) *bias = 1;
}

// Second half of plain bi-prediction: interpolates the other reference, averages it with the
// intermediates from LumaInter and writes the picture. The bias must be the one returned with that
// first block.
template <typename P>
void LumaAvg(H265ReconCtx *h, const int16_t *first, int32_t bias, int slot, Mv mv, int x, int y, int w, int hgt)
{
    constexpr bool ten = sizeof(P) == 2;
    const int32_t s = PlaneStride(h, 0);
    const P *src = RefPlane<P>(h, slot, 0) + static_cast<ptrdiff_t>(y + (mv.y >> 2)) * s + x + (mv.x >> 2);
    DspGet<typename DspTypes<P>::QpelWpAvg>(h->dsp, (ten ? DSP_QPEL_WPAVG10 : DSP_QPEL_WPAVG) + 4 * (mv.x & 3) + (mv.y & 3))(
        PlaneAt<P>(h, 0, x, y), s, src, s, first, w, hgt, bias);
}

// Chroma kinds: 0 samples, 1 intermediates, 2 averaged with a first block.
template <typename P>
void ChromaOne(H265ReconCtx *h, int kind, int c, int slot, Mv mv, int x, int y, int w, int hgt, int16_t *buf)
{
    constexpr bool ten = sizeof(P) == 2;
    using T = DspTypes<P>;
    const int32_t s = PlaneStride(h, c);
    // Chroma has half the luma resolution, so the same vector counts in eighths of a chroma
    // sample. For mv.x = 13, or 3.25 luma samples, this gives 1 whole sample and 5/8.
    const int fx = mv.x & 7, fy = mv.y & 7;
    const P *src = RefPlane<P>(h, slot, c) + static_cast<ptrdiff_t>(y + (mv.y >> 3)) * s + x + (mv.x >> 3);
    P *dst = PlaneAt<P>(h, c, x, y);
    // Kernel choice: 0 copies whole samples, 1 filters horizontally, 2 vertically and 3 both ways.
    // Shapes 1 and 2 take a single fraction, which f1 picks from the direction in use.
    const int shape = (fx ? 1 : 0) + (fy ? 2 : 0);
    const int f1 = fx ? fx : fy;
    if (kind == 0) {
        const int e = (ten ? DSP_EPEL_UNWP10 : DSP_EPEL_UNWP) + shape;
        if (shape == 0) DspGet<typename T::EpelUnWp00>(h->dsp, e)(dst, s, src, s, w, hgt);
        else if (shape < 3) DspGet<typename T::EpelUnWp1>(h->dsp, e)(dst, s, src, s, w, hgt, f1);
        else DspGet<typename T::EpelUnWp2>(h->dsp, e)(dst, s, src, s, w, hgt, fx, fy);
    } else if (kind == 1) {
        const int e = (ten ? DSP_EPEL_WP10 : DSP_EPEL_WP) + shape;
        if (shape == 0) DspGet<typename T::EpelWp00>(h->dsp, e)(buf, 64, src, s, w, hgt);
        else if (shape < 3) DspGet<typename T::EpelWp1>(h->dsp, e)(buf, 64, src, s, w, hgt, f1);
        else DspGet<typename T::EpelWp2>(h->dsp, e)(buf, 64, src, s, w, hgt, fx, fy);
    } else {
        const int e = (ten ? DSP_EPEL_WPAVG10 : DSP_EPEL_WPAVG) + shape;
        if (shape == 0) DspGet<typename T::EpelWpAvg00>(h->dsp, e)(dst, s, src, s, buf, w, hgt);
        else if (shape < 3) DspGet<typename T::EpelWpAvg1>(h->dsp, e)(dst, s, src, s, buf, w, hgt, f1);
        else DspGet<typename T::EpelWpAvg2>(h->dsp, e)(dst, s, src, s, buf, w, hgt, fx, fy);
    }
}

// Predicts luma and both chroma planes of one unit from finished motion data. PY and PC are
// separate because luma and chroma may differ in bit depth. There are four paths: weighted with
// two lists, weighted with one, plain single-list, and averaged.
template <typename PY, typename PC>
void MotionCompensate(H265ReconCtx *h, const SliceState &sl, const MotionRecord &m, int x, int y, int w, int hgt)
{
    const SliceHeader &sh = sl.sh;
    const PpsRecord *pps = h->activePps;
    const bool weighted = sh.slice_type == SLICE_P ? pps->weighted_pred_flag != 0 : pps->weighted_bipred_flag != 0;
    const FrameParam &f = h->frame;
    const int picW = static_cast<int>(f.PicWidthInSamplesY), picH = static_cast<int>(f.PicHeightInSamplesY);
    for (int l = 0; l < 2; ++l) {
        // A reference without planes (never decoded) predicts nothing rather than reading nowhere.
        const DpbEntry &e = h->dpb[m.refPic[l]];
        if (m.predFlag[l] && (e.origin[0] == nullptr || e.origin[1] == nullptr || e.origin[2] == nullptr)) {
            return;
        }
    }
    Mv mv[2];
    for (int l = 0; l < 2; ++l) {
        // Clamped so that every read stays in the replicated border.
        mv[l].x = Clip3i(-4 * x - 284, 4 * (picW - x) + 28, m.mv[l][0]);
        mv[l].y = Clip3i(-4 * y - 284, 4 * (picH - y) + 28, m.mv[l][1]);
        if (m.predFlag[l]) {
            // Luma taps reach 3 rows up and 4 down, chroma 1 and 2 of its own rows.
            H265D_WaitRef(h, m.refPic[l], y + (mv[l].y >> 2) - 8, y + hgt + (mv[l].y >> 2) + 8);
        }
    }
    // Room for four blocks of the largest unit size, 64x64. Weighted bi-prediction of chroma needs
    // all four: two planes from two references.
    alignas(16) int16_t buf[4][64 * 64];
    const int xc = x / 2, yc = y / 2, wc = w / 2, hc = hgt / 2;
    const int ref0 = m.refPic[0], ref1 = m.refPic[1];
    constexpr bool tenY = sizeof(PY) == 2, tenC = sizeof(PC) == 2;
    if (weighted && m.predFlag[0] && m.predFlag[1]) {
        int32_t f0 = 0, f1 = 0;
        LumaInter<PY>(h, buf[0], ref0, mv[0], x, y, w, hgt, &f0);
        LumaInter<PY>(h, buf[1], ref1, mv[1], x, y, w, hgt, &f1);
        const int i0 = m.refIdx[0], i1 = m.refIdx[1];
        DspGet<typename DspTypes<PY>::WeightBi>(h->dsp, DSP_WEIGHT_LUMA + (tenY ? 3 : 2))(
            sh.luma_log2_weight_denom, sh.LumaWeightL0[i0], sh.LumaWeightL1[i1], sh.asLumaOffsetL0[i0],
            sh.asLumaOffsetL1[i1], PlaneAt<PY>(h, 0, x, y), PlaneStride(h, 0), buf[0], buf[1], 64, w, hgt, f0, f1);
        // The luma intermediates are used up by now, so their buffers are free for chroma. Moving
        // these calls before the luma weighting would overwrite its input.
        ChromaOne<PC>(h, 1, 1, ref0, mv[0], xc, yc, wc, hc, buf[0]);
        ChromaOne<PC>(h, 1, 2, ref0, mv[0], xc, yc, wc, hc, buf[1]);
        ChromaOne<PC>(h, 1, 1, ref1, mv[1], xc, yc, wc, hc, buf[2]);
        ChromaOne<PC>(h, 1, 2, ref1, mv[1], xc, yc, wc, hc, buf[3]);
        // Buffers are paired by plane: c - 1 holds the list 0 block and c + 1 the list 1 block, so
        // Cb uses 0 and 2, Cr 1 and 3.
        for (int c = 1; c <= 2; ++c) {
            DspGet<typename DspTypes<PC>::WeightBi>(h->dsp, DSP_WEIGHT_CHROMA + (tenC ? 3 : 2))(
                sh.ChromaLog2WeightDenom, sh.ChromaWeightL0[i0][c - 1], sh.ChromaWeightL1[i1][c - 1],
                sh.ChromaOffsetL0[i0][c - 1], sh.ChromaOffsetL1[i1][c - 1], PlaneAt<PC>(h, c, xc, yc),
                PlaneStride(h, c), buf[c - 1], buf[c + 1], 64, wc, hc, 0, 0);
        }
        return;
    }
    if (weighted) {
        // Weighting with one list: X names it and selects the matching weights and offsets. A
        // record without any list leaves the picture untouched.
        const int X = m.predFlag[0] ? 0 : (m.predFlag[1] ? 1 : -1);
        if (X < 0) return;
        const int ref = m.refPic[X], i = m.refIdx[X];
        int32_t fb = 0;
        LumaInter<PY>(h, buf[0], ref, mv[X], x, y, w, hgt, &fb);
        DspGet<typename DspTypes<PY>::WeightUni>(h->dsp, DSP_WEIGHT_LUMA + (tenY ? 1 : 0))(
            sh.luma_log2_weight_denom, X ? sh.LumaWeightL1[i] : sh.LumaWeightL0[i],
            X ? sh.asLumaOffsetL1[i] : sh.asLumaOffsetL0[i], PlaneAt<PY>(h, 0, x, y), PlaneStride(h, 0), buf[0], 64,
            w, hgt, fb);
        ChromaOne<PC>(h, 1, 1, ref, mv[X], xc, yc, wc, hc, buf[0]);
        ChromaOne<PC>(h, 1, 2, ref, mv[X], xc, yc, wc, hc, buf[1]);
        for (int c = 1; c <= 2; ++c) {
            DspGet<typename DspTypes<PC>::WeightUni>(h->dsp, DSP_WEIGHT_CHROMA + (tenC ? 1 : 0))(
                sh.ChromaLog2WeightDenom, X ? sh.ChromaWeightL1[i][c - 1] : sh.ChromaWeightL0[i][c - 1],
                X ? sh.ChromaOffsetL1[i][c - 1] : sh.ChromaOffsetL0[i][c - 1], PlaneAt<PC>(h, c, xc, yc),
                PlaneStride(h, c), buf[c - 1], 64, wc, hc, 0);
        }
        return;
    }
    // X ends as 0 or 1 for prediction from one list, -1 for real bi-prediction and -2 when no list
    // is used.
    int X = -1;
    if (m.predFlag[0] && m.predFlag[1]) {
        const RpsList &l0 = sl.RefPicList0, &l1 = sl.RefPicList1;
        if (l0.poc[m.refIdx[0]] == l1.poc[m.refIdx[1]] && m.mv[0][0] == m.mv[1][0] && m.mv[0][1] == m.mv[1][1]) {
            X = 0; // identical motion: the bi-prediction equals list 0 alone
        }
    } else {
        X = m.predFlag[0] ? 0 : (m.predFlag[1] ? 1 : -2);
    }
    if (X == -2) return;
    if (X >= 0) {
        LumaUni<PY>(h, m.refPic[X], mv[X], x, y, w, hgt);
        ChromaOne<PC>(h, 0, 1, m.refPic[X], mv[X], xc, yc, wc, hc, nullptr);
        ChromaOne<PC>(h, 0, 2, m.refPic[X], mv[X], xc, yc, wc, hc, nullptr);
        return;
    }
    int32_t b0 = 0;
    // List 0 goes to the intermediates first, then list 1 is averaged in. Chroma follows because
    // it reuses buf[0] once LumaAvg has read it.
    LumaInter<PY>(h, buf[0], ref0, mv[0], x, y, w, hgt, &b0);
    LumaAvg<PY>(h, buf[0], b0, ref1, mv[1], x, y, w, hgt);
    ChromaOne<PC>(h, 1, 1, ref0, mv[0], xc, yc, wc, hc, buf[0]);
    ChromaOne<PC>(h, 1, 2, ref0, mv[0], xc, yc, wc, hc, buf[1]);
    ChromaOne<PC>(h, 2, 1, ref1, mv[1], xc, yc, wc, hc, buf[0]);
    ChromaOne<PC>(h, 2, 2, ref1, mv[1], xc, yc, wc, hc, buf[1]);
}

// Derives the motion of one unit, stores it for later neighbours and then predicts the samples.
// Units of a CU must come in partIdx order, since a later unit may read the record of an earlier
// one.
void PredictInterPu(H265ReconCtx *h, const CtbRecord *ctb, const CuRecord *cu, int xPb, int yPb, int nPbW,
                    int nPbH, int partIdx)
{
    const SliceState &sl = SliceOf(h, ctb);
    PuCtx p{h, &sl, ctb, cu, cu->x, cu->y, 1 << cu->log2CbSize, xPb, yPb, nPbW, nPbH, partIdx,
            {&sl.RefPicList0, &sl.RefPicList1}, h->frame.curPic->poc, sl.sh.slice_type == SLICE_B};
    const int row = yPb >> ctb->CtbLog2SizeY;
    // These counters hold the number of motion records used so far in each CTB row; the next unit
    // takes its slot from there.
    uint32_t *rowCount = h->frame.bandProgress;
    // A row never holds more units than 4x4 blocks; a damaged stream that decodes CTBs twice
    // keeps reusing the last slot instead of running into the next row's region.
    const int32_t k = std::min(static_cast<int32_t>(rowCount[row]), RegionSize(h, ctb) - 1);
    MotionRecord *slot = MotionBase(h) + static_cast<ptrdiff_t>(row) * RegionSize(h, ctb) + k;
    // Cleared here, so no stale motion of an earlier picture can survive.
    MotionRecord m{};
    const PuRecord &pu = cu->pu[partIdx];
    if (pu.merge_flag) {
        MergeCandidate(p, pu.merge_idx, &m);
        // Only 8x4 and 4x8 units have sides adding up to 12. Bi-prediction is not allowed for
        // them, so a merged candidate with two lists keeps list 0.
        if (m.predFlag[0] && m.predFlag[1] && nPbW + nPbH == 12) {
            m.refIdx[1] = -1;
            m.predFlag[1] = 0;
        }
    } else {
        const int idc = pu.inter_pred_idc;
        m.refIdx[0] = m.refIdx[1] = -1;
        for (int X = 0; X < 2; ++X) {
            // Besides PRED_BI, the value of inter_pred_idc is the number of the single list in
            // use. The skipped list keeps index -1 and a cleared flag.
            if (!(idc == PRED_BI || idc == X)) continue;
            const int refIdx = X ? pu.ref_idx_l1 : pu.ref_idx_l0;
            const Mv mvp = DeriveMvpLx(p, X, refIdx, X ? pu.mvp_l1_flag : pu.mvp_l0_flag);
            const int16_t *mvd = X ? pu.MvdL1 : pu.MvdL0;
            m.predFlag[X] = 1;
            m.refIdx[X] = static_cast<int8_t>(refIdx);
            // The sum wraps modulo 2^16, as HEVC demands: 32767 + 1 is stored as -32768. Clamping
            // instead would decode different vectors.
            m.mv[X][0] = static_cast<int16_t>(static_cast<uint16_t>(mvp.x + mvd[0]));
            m.mv[X][1] = static_cast<int16_t>(static_cast<uint16_t>(mvp.y + mvd[1]));
        }
    }
    // A list's picture is looked up only when the list is used.
    m.refPic[0] = m.predFlag[0] ? sl.RefPicList0.slot[m.refIdx[0]] : 0;
    m.refPic[1] = m.predFlag[1] ? sl.RefPicList1.slot[m.refIdx[1]] : 0;
    *slot = m;
    int32_t *map = MotionIndexMap(h);
    const int w4 = static_cast<int>(h->frame.widthIn4);
    // Each 4x4 block of the unit points to the same record; a 16x8 unit fills 4 * 2 = 8 entries.
    for (int j = 0; j < nPbH / 4; ++j)
        for (int i = 0; i < nPbW / 4; ++i) map[((yPb >> 2) + j) * w4 + (xPb >> 2) + i] = k;
    rowCount[row] = static_cast<uint32_t>(k + 1);

    // Depths other than 8 use 16-bit samples, and the sample type in turn selects the kernel set.
    const bool y8 = h->activeSps->BitDepthY == 8, c8 = h->activeSps->BitDepthC == 8;
    if (y8 && c8) MotionCompensate<uint8_t, uint8_t>(h, sl, m, xPb, yPb, nPbW, nPbH);
    else if (!y8 && !c8) MotionCompensate<uint16_t, uint16_t>(h, sl, m, xPb, yPb, nPbW, nPbH);
    else if (y8) MotionCompensate<uint8_t, uint16_t>(h, sl, m, xPb, yPb, nPbW, nPbH);
    else MotionCompensate<uint16_t, uint8_t>(h, sl, m, xPb, yPb, nPbW, nPbH);
}

// Collects the residual settings of one component. The size is passed separately because a chroma
// block is smaller than the transform unit it belongs to, except in the 4x4 case.
ResidualParams InterParams(const CuRecord *cu, const TuRecord *tu, int comp, int log2)
{
    static const uint32_t kText[3] = {0, 2, 3};
    ResidualParams p{};
    p.uiTransquantBypass = cu->cu_transquant_bypass_flag;
    p.ucTransformSkip = tu->transform_skip_flag[comp];
    p.uiPredMode = static_cast<uint32_t>(cu->predMode);
    p.uiTextType = kText[comp];
    p.iQp = comp == 0 ? cu->qpY : (comp == 1 ? cu->qpCb : cu->qpCr);
    p.uiLog2TrafoSize = static_cast<uint32_t>(log2);
    // In HEVC scaling lists 0 to 2 serve intra blocks and 3 to 5 inter blocks, hence the offset of
    // 3.
    p.uiScalingListId = static_cast<uint32_t>(ETTABLE[p.uiTextType]) + 3u;
    p.iCoeffNum = tu->coeffCount[comp];
    p.iColumnNum = tu->colExtent[comp];
    return p;
}

} // namespace

// Predicts every unit of the CU before adding any residual, because a transform block may cover
// several units. The offset and tuIndex locate the CU's first coefficients and transform units
// within the CTB.
void InterPred(H265ReconCtx *h, CtbRecord *ctb, int32_t cuIndex, int32_t coeffOffset, int32_t tuIndex)
{
    const CuRecord *cu = &ctb->cu[cuIndex];
    const int x = cu->x, y = cu->y, S = 1 << cu->log2CbSize;
    // A skipped CU is one merged unit without residual, so its transform units are not looked at.
    if (cu->predMode == PRED_MODE_SKIP) {
        PredictInterPu(h, ctb, cu, x, y, S, S, 0);
        return;
    }
    switch (cu->part_mode) {
    case PART_2Nx2N: PredictInterPu(h, ctb, cu, x, y, S, S, 0); break;
    case PART_2NxN:
        PredictInterPu(h, ctb, cu, x, y, S, S / 2, 0);
        PredictInterPu(h, ctb, cu, x, y + S / 2, S, S / 2, 1);
        break;
    case PART_Nx2N:
        PredictInterPu(h, ctb, cu, x, y, S / 2, S, 0);
        PredictInterPu(h, ctb, cu, x + S / 2, y, S / 2, S, 1);
        break;
    case PART_NxN:
        PredictInterPu(h, ctb, cu, x, y, S / 2, S / 2, 0);
        PredictInterPu(h, ctb, cu, x + S / 2, y, S / 2, S / 2, 1);
        PredictInterPu(h, ctb, cu, x, y + S / 2, S / 2, S / 2, 2);
        PredictInterPu(h, ctb, cu, x + S / 2, y + S / 2, S / 2, S / 2, 3);
        break;
    // Asymmetric splits divide one side 1:3 or 3:1. With S = 32, this case gives units of height 8
    // and 24, the second starting at y + 8.
    case PART_2NxnU:
        PredictInterPu(h, ctb, cu, x, y, S, S / 4, 0);
        PredictInterPu(h, ctb, cu, x, y + S / 4, S, 3 * S / 4, 1);
        break;
    case PART_2NxnD:
        PredictInterPu(h, ctb, cu, x, y, S, 3 * S / 4, 0);
        PredictInterPu(h, ctb, cu, x, y + 3 * S / 4, S, S / 4, 1);
        break;
    case PART_nLx2N:
        PredictInterPu(h, ctb, cu, x, y, S / 4, S, 0);
        PredictInterPu(h, ctb, cu, x + S / 4, y, 3 * S / 4, S, 1);
        break;
    case PART_nRx2N:
        PredictInterPu(h, ctb, cu, x, y, 3 * S / 4, S, 0);
        PredictInterPu(h, ctb, cu, x + 3 * S / 4, y, S / 4, S, 1);
        break;
    default: break;
    }
    // L and C are running positions in the coefficient buffers. Each chroma plane has a quarter of
    // the luma samples, so C starts at a quarter of the luma offset.
    int32_t L = coeffOffset, C = coeffOffset / 4;
    // Counts the 4x4 luma blocks seen in the current group of four, which share one chroma block
    // per plane.
    int g = 0;
    const FrameParam &f = h->frame;
    for (int t = 0; t < cu->tuCount; ++t) {
        const TuRecord *tu = &ctb->tu[tuIndex + t];
        const int log2 = tu->log2TrafoSize, N = 1 << log2;
        if (tu->cbf_luma) {
            // Marks the 4x4 blocks of this transform unit as having luma coefficients; units
            // without any leave the map as it is.
            for (int j = 0; j < N / 4; ++j)
                for (int i = 0; i < N / 4; ++i) f.codingModeMap[((tu->y >> 2) + j) * f.widthIn4 + (tu->x >> 2) + i] = 1;
            const ResidualParams p = InterParams(cu, tu, 0, log2);
            AddResidual(h, &p, 0, ctb->coeffY + L, tu->x, tu->y);
        }
        const TuRecord *ct = nullptr;
        int clog2 = 0;
        if (N > 4) {
            ct = tu;
            clog2 = log2 - 1;
        } else if (g == 3) {
            ct = tu - 3;
            clog2 = 2;
            g = 0;
        } else {
            ++g;
        }
        if (ct != nullptr) {
            if (ct->cbf_cb) {
                const ResidualParams p = InterParams(cu, ct, 1, clog2);
                AddResidual(h, &p, 1, ctb->coeffCb + C, ct->x / 2, ct->y / 2);
            }
            if (ct->cbf_cr) {
                const ResidualParams p = InterParams(cu, ct, 2, clog2);
                AddResidual(h, &p, 2, ctb->coeffCr + C, ct->x / 2, ct->y / 2);
            }
            // The position moves on even if neither chroma flag is set, since uncoded blocks keep
            // their space in the buffers. Four 4x4 luma blocks advance L by 64 and C by 16.
            C += (1 << clog2) * (1 << clog2);
        }
        L += N * N;
    }
}
