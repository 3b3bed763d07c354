// Deblocking edge kernels, SAO kernels, boundary strength and plane copy (portable).
#include <cstdlib>

#include "bounded.h"
#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"


namespace {

// Filters eight lines of a luma edge as two segments of four, each with its own beta, tc and side
// flags. s points at the first sample on the Q side; across steps over the edge and along follows
// it, so one body serves both directions.
template <typename P>
void LumaEdge(P *s, int32_t across, int32_t along, const int32_t *betaIn, const int32_t *tcIn, const int32_t *noP,
              const int32_t *noQ)
{
    // Thresholds arrive on the 8-bit scale; 10-bit samples are four times as large, so a beta of
    // 64 becomes 256.
    constexpr int scale = sizeof(P) == 1 ? 1 : 4;
    for (int k = 0; k < 2; ++k) {
        P *seg = s + 4 * k * along;
        const int32_t beta = betaIn[k] * scale;
        const int32_t tc = tcIn[k] * scale;
        // Only the low byte of the flag counts; a nonzero one leaves that side unwritten, though
        // its samples still feed the decisions.
        const bool fp = (noP[k] & 0xFF) == 0;
        const bool fq = (noQ[k] & 0xFF) == 0;
        auto P_ = [&](int line, int i) -> int32_t { return seg[line * along - (i + 1) * across]; };
        auto Q_ = [&](int line, int i) -> int32_t { return seg[line * along + i * across]; };
        const int32_t dp0 = std::abs(P_(0, 2) - 2 * P_(0, 1) + P_(0, 0));
        const int32_t dp3 = std::abs(P_(3, 2) - 2 * P_(3, 1) + P_(3, 0));
        const int32_t dq0 = std::abs(Q_(0, 2) - 2 * Q_(0, 1) + Q_(0, 0));
        const int32_t dq3 = std::abs(Q_(3, 2) - 2 * Q_(3, 1) + Q_(3, 0));
        const int32_t dpq0 = dp0 + dq0;
        const int32_t dpq3 = dp3 + dq3;
        // A beta of 0 always ends here, since the sum cannot be negative.
        if (dpq0 + dpq3 >= beta) {
            continue;
        }
        // Strong filtering needs little texture, flat outer samples and a small step. With beta 64
        // and tc 4 the limits are 2 * dpq below 16, flatness below 8 and a step below 10.
        auto strongLine = [&](int line, int32_t dpq) {
            return 2 * dpq < (beta >> 2) &&
                   std::abs(P_(line, 3) - P_(line, 0)) + std::abs(Q_(line, 0) - Q_(line, 3)) < (beta >> 3) &&
                   std::abs(P_(line, 0) - Q_(line, 0)) < ((5 * tc + 1) >> 1);
        };
        const bool strong = strongLine(0, dpq0) && strongLine(3, dpq3);
        // The limit is 3/16 of beta, for example 12 for beta 64. It decides for each side whether
        // the second sample is also changed by the normal filter.
        const bool dEp = (dp0 + dp3) < ((beta + (beta >> 1)) >> 3);
        const bool dEq = (dq0 + dq3) < ((beta + (beta >> 1)) >> 3);
        for (int line = 0; line < 4; ++line) {
            P *q = seg + line * along;
            // All eight samples are read before any write, because the strong filter overwrites
            // samples that later formulas still need.
            const int32_t p0 = q[-across], p1 = q[-2 * across], p2 = q[-3 * across], p3 = q[-4 * across];
            const int32_t q0 = q[0], q1 = q[across], q2 = q[2 * across], q3 = q[3 * across];
            if (strong) {
                if (fp) {
                    // The result lies between the old sample and a weighted mean of samples, so it
                    // stays in the pixel range without ClipPel.
                    q[-across] = static_cast<P>(Clip3i(p0 - 2 * tc, p0 + 2 * tc, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
                    q[-2 * across] = static_cast<P>(Clip3i(p1 - 2 * tc, p1 + 2 * tc, (p2 + p1 + p0 + q0 + 2) >> 2));
                    q[-3 * across] =
                        static_cast<P>(Clip3i(p2 - 2 * tc, p2 + 2 * tc, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
                }
                if (fq) {
                    q[0] = static_cast<P>(Clip3i(q0 - 2 * tc, q0 + 2 * tc, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
                    q[across] = static_cast<P>(Clip3i(q1 - 2 * tc, q1 + 2 * tc, (p0 + q0 + q1 + q2 + 2) >> 2));
                    q[2 * across] =
                        static_cast<P>(Clip3i(q2 - 2 * tc, q2 + 2 * tc, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
                }
            } else {
                // For a flat step from 100 to 108 this gives (72 - 24 + 8) >> 4 = 3, so with tc of
                // at least 3 the edge samples become 103 and 105.
                int32_t delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
                // A large delta is taken as real picture content and the line is left alone. A tc
                // of 0 also ends here for every line.
                if (std::abs(delta) >= tc * 10) {
                    continue;
                }
                delta = Clip3i(-tc, tc, delta);
                if (fp) {
                    q[-across] = ClipPel<P>(p0 + delta);
                    if (dEp) {
                        // Moves the second sample by about half as much. In the flat example with
                        // delta 3 the change is 3 >> 1 = 1, so p1 goes from 100 to 101.
                        const int32_t dP = Clip3i(-(tc >> 1), tc >> 1, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1);
                        q[-2 * across] = ClipPel<P>(p1 + dP);
                    }
                }
                if (fq) {
                    q[0] = ClipPel<P>(q0 - delta);
                    if (dEq) {
                        const int32_t dQ = Clip3i(-(tc >> 1), tc >> 1, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1);
                        q[across] = ClipPel<P>(q1 + dQ);
                    }
                }
            }
        }
    }
}

// Same layout as the luma edge, but it reads two samples and changes at most one on each side,
// with no texture test.
template <typename P>
void ChromaEdge(P *s, int32_t across, int32_t along, const int32_t *tcIn, const int32_t *noP, const int32_t *noQ)
{
    constexpr int scale = sizeof(P) == 1 ? 1 : 4;
    for (int k = 0; k < 2; ++k) {
        if (tcIn[k] <= 0) {
            continue;
        }
        const int32_t tc = tcIn[k] * scale;
        for (int line = 0; line < 4; ++line) {
            P *q = s + (4 * k + line) * along;
            const int32_t p0 = q[-across], p1 = q[-2 * across], q0 = q[0], q1 = q[across];
            // A flat step from 100 to 108 gives (32 + 100 - 108 + 4) >> 3 = 3 before the clip to
            // tc.
            const int32_t delta = Clip3i(-tc, tc, ((((q0 - p0) * 4) + p1 - q1 + 4) >> 3));
            if ((noP[k] & 0xFF) == 0) q[-across] = ClipPel<P>(p0 + delta);
            if ((noQ[k] & 0xFF) == 0) q[0] = ClipPel<P>(q0 - delta);
        }
    }
}

// Across a vertical edge the neighbours are one sample apart and the lines one stride apart; the
// horizontal version swaps the two steps. The stride counts samples, not bytes.
template <typename P>
int32_t LumaVer(P *s, int32_t stride, const int32_t *b, const int32_t *tc, const int32_t *np, const int32_t *nq)
{
    LumaEdge<P>(s, 1, stride, b, tc, np, nq);
    return 0;
}
template <typename P>
int32_t LumaHor(P *s, int32_t stride, const int32_t *b, const int32_t *tc, const int32_t *np, const int32_t *nq)
{
    LumaEdge<P>(s, stride, 1, b, tc, np, nq);
    return 0;
}
template <typename P> int32_t ChromaVer(P *s, int32_t stride, const int32_t *tc, const int32_t *np, const int32_t *nq)
{
    ChromaEdge<P>(s, 1, stride, tc, np, nq);
    return 0;
}
template <typename P> int32_t ChromaHor(P *s, int32_t stride, const int32_t *tc, const int32_t *np, const int32_t *nq)
{
    ChromaEdge<P>(s, stride, 1, tc, np, nq);
    return 0;
}

template <typename P>
void SaoBand(P *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    // Splits the sample range into 32 bands, 8 values wide for 8 bits and 32 wide for 10 bits.
    constexpr int shift = sizeof(P) == 1 ? 3 : 5;
    int8_t table[32] = {};
    // Marks four consecutive bands, wrapping at 32: position 30 selects bands 30, 31, 0 and 1.
    // Every other band keeps index 0 and so gets off[0].
    for (int k = 0; k < 4; ++k) {
        table[(k + sao->bandPosition[plane]) & 31] = static_cast<int8_t>(k + 1);
    }
    const int8_t *off = sao->offset[plane];
    for (int y = 0; y < h; ++y) {
        P *row = s + y * stride;
        for (int x = 0; x < w; ++x) {
            row[x] = ClipPel<P>(row[x] + off[table[row[x] >> shift]]);
        }
    }
}

inline int32_t Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// Compares each source sample with two opposite neighbours in the direction of the class. Source
// and destination are separate so that the comparisons see samples this pass has not changed.
template <typename P>
void SaoEdge(P *dst, const P *src, int32_t stride, const SaoParams *sao, const int32_t *edges, int32_t w, int32_t h,
             int32_t plane)
{
    static const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    // Turns the sum of the two signs, shifted to 0..4, into an offset index. A sum of zero maps to
    // offset 0, a local minimum to 1 and a local maximum to 4.
    static const int kMap[5] = {1, 2, 0, 3, 4};
    const int cls = sao->eoClass[plane];
    const int8_t *off = sao->offset[plane];
    // A set flag in edges (left, top, right, bottom) keeps that border out of the comparison.
    // Where it is clear, the neighbour outside the block is read and must be valid. Class 0 needs
    // no rows above or below, class 1 no columns beside.
    const int x0 = (cls != 1 && edges[0]) ? 1 : 0;
    const int x1 = (cls != 1 && edges[2]) ? w - 1 : w;
    const int y0 = (cls != 0 && edges[1]) ? 1 : 0;
    const int y1 = (cls != 0 && edges[3]) ? h - 1 : h;
    const int32_t oa = kDy[cls][0] * stride + kDx[cls][0];
    const int32_t ob = kDy[cls][1] * stride + kDx[cls][1];
    // The offsets by edge index in locals: sample stores may alias the
    // parameter record, which would be read again for every sample.
    int32_t eo[5];
    for (int e = 0; e < 5; ++e) eo[e] = off[kMap[e]];
    const int32_t o0 = off[0];
    for (int y = 0; y < h; ++y) {
        const P *sr = src + y * stride;
        P *dr = dst + y * stride;
        const bool rowOn = y >= y0 && y < y1;
        // In a row that is switched off both limits become w, so the first loop handles the entire
        // row.
        const int xa = rowOn ? x0 : w, xb = rowOn ? x1 : w;
        int x = 0;
        for (; x < xa; ++x) dr[x] = ClipPel<P>(sr[x] + o0);
        for (; x < xb; ++x) {
            const int32_t v = sr[x];
            // A sample of 50 between 52 and 55 gives 2 - 1 - 1 = 0 and so receives off[1].
            dr[x] = ClipPel<P>(v + eo[2 + Sign(v - sr[x + oa]) + Sign(v - sr[x + ob])]);
        }
        for (; x < w; ++x) dr[x] = ClipPel<P>(sr[x] + o0);
    }
}

// HEVC vectors count quarter samples, so a difference of 4, one whole sample, is far and 3 is not.
inline bool MvFar(const int16_t *a, const int16_t *b)
{
    return std::abs(a[0] - b[0]) > 3 || std::abs(a[1] - b[1]) > 3;
}

// Returns 1 when the motion of the two blocks differs enough to filter, otherwise 0. Swapping the
// two records does not change the result.
int32_t CalBs(const MotionRecord *p, const MotionRecord *q)
{
    const int np = p->predFlag[0] + p->predFlag[1];
    const int nq = q->predFlag[0] + q->predFlag[1];
    if (np != nq) {
        return 1;
    }
    if (np == 2) {
        const bool straight = MvFar(q->mv[0], p->mv[0]) || MvFar(q->mv[1], p->mv[1]);
        const bool cross = MvFar(q->mv[1], p->mv[0]) || MvFar(q->mv[0], p->mv[1]);
        // With all four references equal, the lists can be paired either way, so the edge counts
        // only if both pairings are far apart.
        if (q->refPic[0] == p->refPic[0] && p->refPic[0] == q->refPic[1] && q->refPic[1] == p->refPic[1]) {
            return straight && cross ? 1 : 0;
        }
        if (q->refPic[0] == p->refPic[0] && q->refPic[1] == p->refPic[1]) {
            return straight ? 1 : 0;
        }
        // The same two pictures sit in opposite lists, so the vectors are compared crosswise.
        if (q->refPic[1] == p->refPic[0] && q->refPic[0] == p->refPic[1]) {
            return cross ? 1 : 0;
        }
        return 1;
    }
    // With one prediction each, the blocks may use different lists; what matters is the picture
    // referred to, not the list number.
    const int lp = p->predFlag[0] ? 0 : 1;
    const int lq = q->predFlag[0] ? 0 : 1;
    if (p->refPic[lp] != q->refPic[lq]) {
        return 1;
    }
    return MvFar(p->mv[lp], q->mv[lq]) ? 1 : 0;
}

} // namespace

int32_t CalBoundaryStrength(const MotionRecord *cur, const MotionRecord *nbr)
{
    return CalBs(cur, nbr);
}

void SaoBandFilterCurrBlk(uint8_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    SaoBand<uint8_t>(s, stride, sao, w, h, plane);
}
void SaoBandFilterCurrBlkBit10(uint16_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    SaoBand<uint16_t>(s, stride, sao, w, h, plane);
}
void SaoEdgeFilterCurrBlk(uint8_t *dst, const uint8_t *src, int32_t stride, const SaoParams *sao,
                          const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    SaoEdge<uint8_t>(dst, src, stride, sao, edges, w, h, plane);
}
void SaoEdgeFilterCurrBlkBit10(uint16_t *dst, const uint16_t *src, int32_t stride, const SaoParams *sao,
                               const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    SaoEdge<uint16_t>(dst, src, stride, sao, edges, w, h, plane);
}

// s is the first sample right of the edge; four samples on both sides must be readable, and up to
// three are changed.
int32_t DeblockingFilterLumaVer(uint8_t *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return LumaVer<uint8_t>(s, stride, beta, tc, noP, noQ);
}

int32_t DeblockingFilterLumaHor(uint8_t *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return LumaHor<uint8_t>(s, stride, beta, tc, noP, noQ);
}

int32_t DeblockingFilterChromaVer(uint8_t *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return ChromaVer<uint8_t>(s, stride, tc, noP, noQ);
}

int32_t DeblockingFilterChromaHor(uint8_t *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return ChromaHor<uint8_t>(s, stride, tc, noP, noQ);
}

// Beta and tc are passed unscaled, as for 8 bits; the shared edge code multiplies them by 4.
int32_t DeblockingFilterLumaVerBit10(uint16_t *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return LumaVer<uint16_t>(s, stride, beta, tc, noP, noQ);
}

int32_t DeblockingFilterLumaHorBit10(uint16_t *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return LumaHor<uint16_t>(s, stride, beta, tc, noP, noQ);
}

int32_t DeblockingFilterChromaVerBit10(uint16_t *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return ChromaVer<uint16_t>(s, stride, tc, noP, noQ);
}

int32_t DeblockingFilterChromaHorBit10(uint16_t *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ)
{
    return ChromaHor<uint16_t>(s, stride, tc, noP, noQ);
}
