// Boundary strengths and the per-CTB deblocking driver. Horizontal edges of a
// CTB's last 8 luma columns wait for the next CTB's vertical edge, so the
// result is that of filtering every vertical edge of the picture first.
#include <algorithm>

#include "recon/kernel_util.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

namespace {

// Decides how strongly the block edges of a CTB are filtered and applies luma and chroma
// deblocking. Strengths compares prediction mode, coefficients and motion across an edge and
// stores one strength per 4-sample unit; DeblockFilter combines these with averaged QPs into beta
// and tc for the kernels. Strengths of the last two columns wait in a per-row strip, so the CTBs
// of a row must come left to right, after those above them. Motion records are kept per CTB row,
// so an index is meaningful only with the base of its own row.
const MotionRecord *RowRecords(H265ReconCtx *h, const CtbRecord *ctb, int row)
{
    const int32_t region = (ctb->CtbSizeY / 4) * static_cast<int32_t>(h->frame.widthIn4);
    return reinterpret_cast<const MotionRecord *>(h->frame.motionMap) + static_cast<ptrdiff_t>(row) * region;
}

// Writes the strengths of a block's top and left edges and, with interior set, of the 8-sample
// grid lines inside it. bsHor is indexed row first and bsVer column first, so in both arrays the
// two units of an 8-sample edge segment lie side by side. Entries not written keep the caller's
// value.
void Strengths(H265ReconCtx *h, CtbRecord *ctb, uint32_t ux, uint32_t uy, int32_t size, uint8_t *bsVer,
               uint8_t *bsHor, bool interior)
{
    const FrameParam &f = h->frame;
    const int x = static_cast<int>(ux), y = static_cast<int>(uy);
    const int w4 = static_cast<int>(f.widthIn4);
    const int W4 = ctb->CtbSizeY / 4;
    const int idx = (y >> 2) * w4 + (x >> 2);
    const int xIn4 = (x - ctb->x) >> 2, yIn4 = (y - ctb->y) >> 2;
    const int row = ctb->y >> ctb->CtbLog2SizeY;
    const MotionRecord *rowBase = RowRecords(h, ctb, row);
    // Neighbours above the CTB's first row belong to the previous CTB row, whose indices refer to
    // that row's own records.
    const MotionRecord *aboveBase = y == ctb->y ? RowRecords(h, ctb, row - 1) : rowBase;
    const int32_t *mimMap = reinterpret_cast<const int32_t *>(f.refMap);
    const int32_t region = (ctb->CtbSizeY / 4) * w4;
    // A block never decoded in this picture (damaged stream) may hold an index of an earlier one.
    auto mim = [&](int i) { return Clip3i(0, region - 1, mimMap[i]); };
    const uint8_t *intra = f.intraModeMap;
    const uint8_t *cbf = f.codingModeMap;
    const CalBsFxn calBs = DspGet<CalBsFxn>(h->dsp, DSP_BOUNDARY_STRENGTH);
    // Both sides in one prediction unit (one motion record: the edges between
    // transform units of a unit, and most interior lines) compare equal
    // without the call.
    auto motionBs = [&](const MotionRecord *a, const MotionRecord *b) -> uint8_t {
        return a == b ? 0 : static_cast<uint8_t>(calBs(a, b));
    };
    // The block has one prediction mode and one coefficient flag, so its first 4x4 unit speaks for
    // all of it. 0xFF marks a block that is not intra.
    const bool curIntra = intra[idx] != 0xFF;
    const bool curCbf = cbf[idx] != 0;
    const bool acrossSlices = SliceOf(h, ctb).sh.slice_loop_filter_across_slices_enabled_flag != 0;
    const bool acrossTiles = h->activePps->loop_filter_across_tiles_enabled_flag != 0;
    const int m = ctb->CtbSizeY - 1;

    // Edges are filtered on the 8x8 grid only, so a block starting at y = 4 gets no top strength,
    // and neither does one at the picture border.
    if (y != 0 && (y & 7) == 0) {
        const bool ctbEdge = (y & m) == 0;
        // Slices and tiles can change only at a CTB border, so edges inside the CTB skip these
        // tests. An excluded edge keeps strength 0.
        const bool excluded = ctbEdge && ((!acrossSlices && ctb->aboveOtherSlice) || (!acrossTiles && ctb->aboveOtherTile));
        if (!excluded) {
            for (int i = 0; 4 * i < size; ++i) {
                const int n = idx - w4 + i;
                uint8_t bs;
                // Intra on either side outranks coefficients, which outrank motion, so motion
                // records are compared only when neither side is intra or has coefficients.
                if (curIntra || intra[n] != 0xFF) bs = 2;
                else if (curCbf || cbf[n]) bs = 1;
                else bs = motionBs(rowBase + mim(idx + i), aboveBase + mim(n));
                bsHor[yIn4 * W4 + xIn4 + i] = bs;
            }
        }
    }
    if (x != 0 && (x & 7) == 0) {
        const bool ctbEdge = (x & m) == 0;
        const bool excluded = ctbEdge && ((!acrossSlices && ctb->leftOtherSlice) || (!acrossTiles && ctb->leftOtherTile));
        if (!excluded) {
            for (int j = 0; 4 * j < size; ++j) {
                const int c = idx + j * w4, n = c - 1;
                uint8_t bs;
                if (curIntra || intra[n] != 0xFF) bs = 2;
                else if (curCbf || cbf[n]) bs = 1;
                else bs = motionBs(rowBase + mim(c), rowBase + mim(n));
                bsVer[xIn4 * W4 + yIn4 + j] = bs;
            }
        }
    }
    // An 8x8 block has no grid line inside, while a 16x16 block has one in each direction, two
    // 4-sample units in.
    if (interior && size > 8 && !curIntra) {
        // Prediction-unit edges on the 8-grid inside the block; within one unit the motion is equal.
        auto inner = [&](int a, int b) { return motionBs(rowBase + mim(a), rowBase + mim(b)); };
        for (int k = 1; 8 * k < size; ++k)
            for (int i = 0; 4 * i < size; ++i) {
                const int c = idx + 2 * k * w4 + i;
                bsHor[(yIn4 + 2 * k) * W4 + xIn4 + i] = inner(c, c - w4);
            }
        for (int j = 0; 4 * j < size; ++j)
            for (int k = 1; 8 * k < size; ++k) {
                const int c = idx + j * w4 + 2 * k;
                bsVer[(xIn4 + 2 * k) * W4 + yIn4 + j] = inner(c, c - 1);
            }
    }
}

// Tells per 8x8 block whether deblocking must leave its samples alone. With the PCM exclusion, any
// mark in bypassMap counts; otherwise only the bit of value 2 does. Positions left of or above the
// picture give false without reading the map.
struct DbCtx {
    H265ReconCtx *h;
    bool anyExcl, pcmExcl;
    int w8;
    bool NoFilter(int bx8, int by8) const
    {
        if (!anyExcl || bx8 < 0 || by8 < 0) return false;
        const uint8_t v = h->frame.bypassMap[by8 * w8 + bx8];
        return pcmExcl ? v != 0 : (v & 2) != 0;
    }
};

template <typename P>
void LumaEdge(const DbCtx &d, int slot, int c, int r, const int32_t *beta, const int32_t *tc, const int32_t *np,
              const int32_t *nq)
{
    DspGet<typename DspTypes<P>::DbLuma>(d.h->dsp, slot)(PlaneAt<P>(d.h, 0, c, r), PlaneStride(d.h, 0), beta, tc, np, nq);
}

// The position is in chroma samples, so callers halve their luma coordinates first.
template <typename P>
void ChromaEdge(const DbCtx &d, int slot, int comp, int cx, int cy, const int32_t *tc, const int32_t *np,
                const int32_t *nq)
{
    DspGet<typename DspTypes<P>::DbChroma>(d.h->dsp, slot)(PlaneAt<P>(d.h, comp, cx, cy), PlaneStride(d.h, comp), tc,
                                                         np, nq);
}

// The index is biased by 12 so that negative QPs down to -12 still have an entry: qPi 30 with a
// zero offset reads entry 42. A qPi of 51 with an offset of 12 reaches the last index, 75;
// anything outside the range uses entry 0. The added 2 is the standard's 2 * (bS - 1) at strength
// 2, the only strength that filters chroma.
int32_t ChromaTc(int qPi, int cQpPicOffset, int tcOffset)
{
    const int i = qPi + cQpPicOffset + 12;
    const int qpc = (i < 0 || i > 75) ? AI_CHROMA_QP[0] : AI_CHROMA_QP[i];
    return I_TC_TABLE[Clip3i(0, 53, qpc + 2 + tcOffset)];
}

} // namespace

void GetBoundaryStrength(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y, int32_t size, uint8_t *bsVer,
                         uint8_t *bsHor)
{
    Strengths(h, ctb, x, y, size, bsVer, bsHor, true);
}

void GetBoundaryStrengthSkip(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y, int32_t size,
                             uint8_t *bsVer, uint8_t *bsHor)
{
    Strengths(h, ctb, x, y, size, bsVer, bsHor, false);
}

// Filters this CTB plus the delayed last 8 columns of its left neighbour's horizontal edges.
// Vertical edges go first because horizontal filtering must see their output. The QP, bypass and
// offset maps must already be filled for this CTB and for its left and upper neighbours.
void DeblockFilter(H265ReconCtx *h, CtbRecord *ctb, uint32_t ux, uint32_t uy, const uint8_t *bsVer,
                   const uint8_t *bsHor)
{
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const FrameParam &f = h->frame;
    const int x = static_cast<int>(ux), y = static_cast<int>(uy);
    const int S = ctb->CtbSizeY, W4 = S / 4, L = ctb->CtbLog2SizeY;
    const int picW = static_cast<int>(f.PicWidthInSamplesY), picH = static_cast<int>(f.PicHeightInSamplesY);
    const int right = std::min(x + S, picW), bottom = std::min(y + S, picH);
    const int addr = (y >> L) * static_cast<int>(f.PicWidthInCtbsY) + (x >> L);
    // Each CTB stores a beta and tc offset pair, so the left CTB's delayed columns are filtered
    // with that CTB's own values.
    const int betaOff = f.ctbDeblockOffsets[2 * addr], tcOff = f.ctbDeblockOffsets[2 * addr + 1];
    const int tcOffLeft = x > 0 ? f.ctbDeblockOffsets[2 * (addr - 1) + 1] : 0;
    const int betaOffLeft = x > 0 ? f.ctbDeblockOffsets[2 * (addr - 1)] : 0;
    // 32 bytes per CTB row: two strengths for each of up to 16 units of 4 rows.
    uint8_t *saved = f.deblockBandState + (y >> L) * 32;

    DbCtx d{h, false, false, static_cast<int>(f.widthIn8)};
    d.pcmExcl = sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag;
    d.anyExcl = d.pcmExcl || pps->transquant_bypass_enabled_flag;

    // QpY of the 8x8 blocks of the CTB plus the row above and the column to the left.
    int8_t qp[9 * 16] = {};
    const int8_t *qpMap = reinterpret_cast<const int8_t *>(f.qpMap);
    const int w4 = static_cast<int>(f.widthIn4);
    // Row 0 and column 0 of the array hold the neighbours: with y = 64, r = 56 lands in row 0. At
    // the top or left picture border they stay zero.
    for (int r = y == 0 ? 0 : y - 8; r < bottom; r += 8)
        for (int c = std::max(x - 8, 0); c < right; c += 8)
            qp[((r - y) / 8 + 1) * W4 + (c - x) / 8 + 1] = qpMap[(r >> 2) * w4 + (c >> 2)];
    auto Q = [&](int row, int col) -> int { return qp[row * W4 + col]; };

    const bool y10 = sps->BitDepthY != 8, c10 = sps->BitDepthC != 8;
    // Slot order within a bit depth is vertical, then horizontal; 2 is added for the kernels used
    // when blocks may be excluded, and 4 for chroma.
    const int lumaBase = (y10 ? DSP_DEBLOCK10 : DSP_DEBLOCK) + (d.anyExcl ? 2 : 0);
    const int chromaBase = (c10 ? DSP_DEBLOCK10 : DSP_DEBLOCK) + 4 + (d.anyExcl ? 2 : 0);
    auto luma = [&](int vertical, int c, int r, int bs0, int bs1, int bOff, int tOff, int qPL, const int32_t *np,
                    const int32_t *nq) {
        // Both table indices carry a bias of 12. With qPL 32, strength 2 and zero offsets, beta
        // comes from entry 44 and tc from entry 32 + 4 + 12 = 48.
        const int32_t beta = I_EXTEND_BETA_TABLE[Clip3i(0, 75, qPL + bOff + 12)];
        int32_t b[2] = {beta, beta};
        int32_t tc[2] = {bs0 ? I_EXTEND_TC_TABLE[Clip3i(0, 79, qPL + 2 * bs0 + 12 + tOff)] : 0,
                         bs1 ? I_EXTEND_TC_TABLE[Clip3i(0, 79, qPL + 2 * bs1 + 12 + tOff)] : 0};
        // A tc of zero allows no sample change, so the kernel call can be skipped.
        if (tc[0] == 0 && tc[1] == 0) return;
        const int slot = lumaBase + (vertical ? 0 : 1);
        if (y10) LumaEdge<uint16_t>(d, slot, c, r, b, tc, np, nq);
        else LumaEdge<uint8_t>(d, slot, c, r, b, tc, np, nq);
    };
    auto chroma = [&](int vertical, int c, int r, const int *qPi, const int *bs, const int *tOffs, const int32_t *np,
                      const int32_t *nq) {
        for (int comp = 1; comp <= 2; ++comp) {
            const int off = comp == 1 ? pps->pps_cb_qp_offset : pps->pps_cr_qp_offset;
            int32_t tc[2];
            for (int k = 0; k < 2; ++k) tc[k] = bs[k] == 2 ? ChromaTc(qPi[k], off, tOffs[k]) : 0;
            if (tc[0] == 0 && tc[1] == 0) continue;
            const int slot = chromaBase + (vertical ? 0 : 1);
            if (c10) ChromaEdge<uint16_t>(d, slot, comp, c / 2, r / 2, tc, np, nq);
            else ChromaEdge<uint8_t>(d, slot, comp, c / 2, r / 2, tc, np, nq);
        }
    };

    // 1. Luma vertical edges.
    for (int r = y; r < bottom; r += 8)
        for (int c = x == 0 ? 8 : x; c < right; c += 8) {
            // Column-first index: in a 64-sample CTB, the edge 16 columns in and 8 rows down uses
            // entries 4 * 16 + 2 = 66 and 67.
            const int bi = ((c - x) / 4) * W4 + (r - y) / 4;
            const int bs0 = bsVer[bi], bs1 = bsVer[bi + 1];
            if (bs0 == 0 && bs1 == 0) continue;
            const int row = (r - y) / 8 + 1;
            // Rounded mean of the QPs on both sides of the edge: 30 and 33 give 32.
            const int qPL = (Q(row, (c - x) / 8) + Q(row, (c - x) / 8 + 1) + 1) >> 1;
            const int32_t p = d.NoFilter(c / 8 - 1, r / 8), q = d.NoFilter(c / 8, r / 8);
            const int32_t np[2] = {p, p}, nq[2] = {q, q};
            luma(1, c, r, bs0, bs1, betaOff, tcOff, qPL, np, nq);
        }
    // 2. Chroma vertical edges on the 8x8 chroma grid.
    for (int r = y; r < bottom; r += 16)
        for (int c = x == 0 ? 16 : x; c < right; c += 16) {
            const int bi = ((c - x) / 4) * W4 + (r - y) / 4;
            // Strength 2 follows the prediction mode, which covers at least 8x8 luma samples, so
            // the first 4-row unit stands for its whole 8-row half. The other half starts two
            // units further on.
            const int bs[2] = {bsVer[bi], (r - y) / 4 + 2 < W4 ? bsVer[bi + 2] : 0};
            if (bs[0] != 2 && bs[1] != 2) continue;
            int qPi[2];
            for (int k = 0; k < 2; ++k) {
                const int row = (r - y) / 8 + 1 + k;
                qPi[k] = (Q(row, (c - x) / 8) + Q(row, (c - x) / 8 + 1) + 1) >> 1;
            }
            const int32_t np[2] = {d.NoFilter(c / 8 - 1, r / 8), d.NoFilter(c / 8 - 1, r / 8 + 1)};
            const int32_t nq[2] = {d.NoFilter(c / 8, r / 8), d.NoFilter(c / 8, r / 8 + 1)};
            const int tOffs[2] = {tcOff, tcOff};
            chroma(1, c, r, qPi, bs, tOffs, np, nq);
        }
    // 3. Luma horizontal edges, from 8 columns left of the CTB; the last 8 wait for the next CTB.
    const int rightH = x + S < picW ? right - 8 : right;
    // The next CTB's left edge can still change samples just left of it. With x = 64, 64-sample
    // CTBs and more picture to the right, this pass covers columns 56 to 119.
    for (int r = y == 0 ? 8 : y; r < bottom; r += 8)
        for (int c = x == 0 ? 0 : x - 8; c < rightH; c += 8) {
            int bs0, bs1, bOff, tOff;
            if (c < x) {
                // Two saved entries per 4-row unit: the edge 8 rows down reads entries 4 and 5.
                bs0 = saved[(r - y) / 2];
                bs1 = saved[(r - y) / 2 + 1];
                bOff = betaOffLeft;
                tOff = tcOffLeft;
            } else {
                const int bi = ((r - y) / 4) * W4 + (c - x) / 4;
                bs0 = bsHor[bi];
                bs1 = bsHor[bi + 1];
                bOff = betaOff;
                tOff = tcOff;
            }
            if (bs0 == 0 && bs1 == 0) continue;
            const int col = (c - x) / 8 + 1;
            const int qPL = (Q((r - y) / 8, col) + Q((r - y) / 8 + 1, col) + 1) >> 1;
            const int32_t p = d.NoFilter(c / 8, r / 8 - 1), q = d.NoFilter(c / 8, r / 8);
            const int32_t np[2] = {p, p}, nq[2] = {q, q};
            luma(0, c, r, bs0, bs1, bOff, tOff, qPL, np, nq);
        }
    // 4. Chroma horizontal edges in units of 16 luma columns.
    for (int r = y == 0 ? 16 : y; r < bottom; r += 16)
        for (int c = x == 0 ? -8 : x - 8; c < rightH; c += 16) {
            // Units straddle the CTB border, so the halves of the first one belong to different
            // CTBs. In the first 64-sample CTB of a wider picture they start at -8, 8, 24 and 40.
            const int row = ((r - y) / 4) * W4;
            int bs[2];
            if (c < 0) {
                // The first half lies left of the picture; strength 0 gives it a tc of zero.
                bs[0] = 0;
                bs[1] = bsHor[row + (c - x) / 4 + 2];
            } else if (c >= rightH - 8) {
                // At the right picture border only the first half is left, as for the unit at 56
                // in a picture 64 wide.
                bs[0] = bsHor[Clip3i(0, 255, row + (c - x) / 4)];
                bs[1] = 0;
            } else {
                bs[1] = bsHor[row + (c - x) / 4 + 2];
                bs[0] = c < x ? saved[(r - y) / 2] : bsHor[row + (c - x) / 4];
            }
            if (bs[0] != 2 && bs[1] != 2) continue;
            int qPi[2];
            for (int k = 0; k < 2; ++k) {
                const int col = (c - x) / 8 + 1 + k;
                qPi[k] = col >= 0 ? (Q((r - y) / 8, col) + Q((r - y) / 8 + 1, col) + 1) >> 1 : 0;
            }
            // Only the first half can lie in the left CTB, and it then takes that CTB's tc offset.
            const int tOffs[2] = {c < x ? tcOffLeft : tcOff, tcOff};
            int32_t np[2], nq[2];
            for (int k = 0; k < 2; ++k) {
                const int col8 = c / 8 + k;
                np[k] = col8 >= 0 ? d.NoFilter(col8, r / 8 - 1) : 0;
                nq[k] = col8 >= 0 ? d.NoFilter(col8, r / 8) : 0;
            }
            chroma(0, c, r, qPi, bs, tOffs, np, nq);
        }
    // 5. The last two strength columns wait for the next CTB of the row.
    for (int yIn4 = 0; yIn4 < W4; ++yIn4) {
        // Saved only now, because steps 3 and 4 still read the left CTB's strengths from the same
        // strip.
        saved[2 * yIn4] = bsHor[yIn4 * W4 + W4 - 2];
        saved[2 * yIn4 + 1] = bsHor[yIn4 * W4 + W4 - 1];
    }
}
