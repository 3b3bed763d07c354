// Deblocking edge kernels, SAO kernels, boundary strength and plane copy
// against plain models of the standard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel_test_util.h"

namespace {

// ---- deblocking (8.7.2.5.3 decisions, 8.7.2.5.7 / 8.7.2.5.8 filters) ----
struct Line {
    // Index 0 is the sample touching the edge and the index grows away from it, so p[3] and q[3]
    // are the outermost of the eight samples the luma filter reads.
    int p[4], q[4];
};

void ModelLumaSegment(Line *l, int beta, int tc, bool noP, bool noQ, int maxVal)
{
    // A second difference, zero on a flat or evenly sloping side: samples 10, 12, 14 give |14 - 24
    // + 10| = 0. A step across the edge adds nothing here, since each side is measured by itself.
    auto dp = [&](int i) { return std::abs(l[i].p[2] - 2 * l[i].p[1] + l[i].p[0]); };
    auto dq = [&](int i) { return std::abs(l[i].q[2] - 2 * l[i].q[1] + l[i].q[0]); };
    const int dpq0 = dp(0) + dq(0), dpq3 = dp(3) + dq(3);
    // Too much texture on the two outer lines leaves the whole segment as it was. The test is >=,
    // so beta 0 switches the filter off even on flat content.
    if (dpq0 + dpq3 >= beta) return;
    // One outer line votes for the strong filter when its texture, its spread out to sample 3 and
    // its step at the edge are all small. With beta 64 and tc 4 the limits are 16, 8 and 10, each
    // of them exclusive.
    auto dSam = [&](int i, int dpq) {
        return 2 * dpq < (beta >> 2) && std::abs(l[i].p[3] - l[i].p[0]) + std::abs(l[i].q[0] - l[i].q[3]) < (beta >> 3) &&
               std::abs(l[i].p[0] - l[i].q[0]) < ((5 * tc + 1) >> 1);
    };
    // Both outer lines must agree before the strong filter (2) is used; otherwise the segment
    // takes the weak one (1).
    const int dE = dSam(0, dpq0) && dSam(3, dpq3) ? 2 : 1;
    // Decides for each side separately whether the weak filter may also move the second sample.
    // With beta 64 the limit is (64 + 32) >> 3 = 12, compared with the texture of that side only.
    const bool dEp = dp(0) + dp(3) < ((beta + (beta >> 1)) >> 3);
    const bool dEq = dq(0) + dq(3) < ((beta + (beta >> 1)) >> 3);
    for (int i = 0; i < 4; ++i) {
        // All formulas read the untouched copy o and write to n. Filtering in place would feed the
        // new p[0] into the sums for p[1] and p[2].
        const Line o = l[i];
        Line n = o;
        const int *p = o.p, *q = o.q;
        if (dE == 2) {
            // The weights add up to 8, 4 and 8, so each result is an average of legal samples, and
            // limiting it to 2 * tc around the old value keeps it legal. That is why the strong
            // branch has no clip to maxVal.
            n.p[0] = Clip3(p[0] - 2 * tc, p[0] + 2 * tc, (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3);
            n.p[1] = Clip3(p[1] - 2 * tc, p[1] + 2 * tc, (p[2] + p[1] + p[0] + q[0] + 2) >> 2);
            n.p[2] = Clip3(p[2] - 2 * tc, p[2] + 2 * tc, (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3);
            n.q[0] = Clip3(q[0] - 2 * tc, q[0] + 2 * tc, (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3);
            n.q[1] = Clip3(q[1] - 2 * tc, q[1] + 2 * tc, (p[0] + q[0] + q[1] + q[2] + 2) >> 2);
            n.q[2] = Clip3(q[2] - 2 * tc, q[2] + 2 * tc, (p[0] + q[0] + q[1] + 3 * q[2] + 2 * q[3] + 4) >> 3);
        } else {
            // For 100, 100 | 108, 108 this is (72 - 24 + 8) >> 4 = 3; with tc 2 it is limited to
            // 2, giving 102 and 106 next to the edge. The test against 10 * tc must come before
            // the limiting, because it is there to leave large steps alone as real picture
            // content. With tc 0 it fails and the line stays unchanged.
            int delta = (9 * (q[0] - p[0]) - 3 * (q[1] - p[1]) + 8) >> 4;
            if (std::abs(delta) < tc * 10) {
                delta = Clip3(-tc, tc, delta);
                n.p[0] = Clip3(0, maxVal, p[0] + delta);
                n.q[0] = Clip3(0, maxVal, q[0] - delta);
                // The second sample moves by at most half of tc and uses the delta already limited
                // above. In the example, with a flat side of 100, it becomes 100 + ((100 - 100 +
                // 2) >> 1) = 101.
                if (dEp) n.p[1] = Clip3(0, maxVal, p[1] + Clip3(-(tc >> 1), tc >> 1, (((p[2] + p[0] + 1) >> 1) - p[1] + delta) >> 1));
                if (dEq) n.q[1] = Clip3(0, maxVal, q[1] + Clip3(-(tc >> 1), tc >> 1, (((q[2] + q[0] + 1) >> 1) - q[1] - delta) >> 1));
            }
        }
        for (int k = 0; k < 4; ++k) {
            // An excluded side keeps its samples but has still taken part in the decisions and in
            // the other side's sums, so exclusion is applied only at the write back.
            if (!noP) l[i].p[k] = n.p[k];
            if (!noQ) l[i].q[k] = n.q[k];
        }
    }
}

// Chroma has no texture decision and changes only the sample next to the edge on each side; p[1]
// and q[1] are just read. For 100, 100 | 108, 108 the delta is (32 - 8 + 4) >> 3 = 3 before
// limiting to tc.
void ModelChromaSegment(Line *l, int tc, bool noP, bool noQ, int maxVal)
{
    for (int i = 0; i < 4; ++i) {
        const int *p = l[i].p, *q = l[i].q;
        const int delta = Clip3(-tc, tc, ((((q[0] - p[0]) * 4) + p[1] - q[1] + 4) >> 3));
        const int np0 = Clip3(0, maxVal, p[0] + delta), nq0 = Clip3(0, maxVal, q[0] - delta);
        if (!noP) l[i].p[0] = np0;
        if (!noQ) l[i].q[0] = nq0;
    }
}

// Builds a random block per iteration, predicts the result by running the model on eight lines
// lifted out of it, then lets the kernel filter the block in place and compares all 256 samples.
// The seed depends on the depth only, so a failing iteration number can be reproduced.
template <typename P> void DeblockKernels(int depth)
{
    using T = DspTypes<P>;
    Rng r(depth + 77);
    // The kernels receive beta and tc in 8-bit units and must scale them themselves. The model
    // gets them multiplied by scale, which is 1 for 8 bits and 4 for 10 bits.
    const int maxVal = (1 << depth) - 1, scale = 1 << (depth - 8);
    const int base = depth == 8 ? DSP_DEBLOCK : DSP_DEBLOCK10;
    // Counts luma segments by outcome: 0 unchanged, 1 weak, 2 strong. Half of the 3000 iterations
    // are luma with two segments each, so 3000 segments are sorted here, and the checks at the end
    // fail if the random content stops reaching one of the outcomes.
    int branch[3] = {};
    for (int iter = 0; iter < 3000; ++iter) {
        // The three flags have periods 2, 4 and 8, so any eight iterations in a row visit all
        // eight kernel variants once.
        const bool vertical = iter % 2 == 0;
        const bool chroma = iter % 4 >= 2;
        const bool excl = iter % 8 >= 4;
        constexpr int S = 16; // 16x16 block, edge between columns / rows 7 and 8
        std::vector<P> blk(S * S);
        // Ramp + step + noise reaches the strong, weak and untouched branches.
        const int slope = r.Uni(-3, 3) * scale, step = r.Uni(0, 3) == 0 ? r.Uni(-60, 60) * scale : r.Uni(-8, 8) * scale;
        const int noise = r.Uni(0, 3) * scale, basev = r.Uni(0, maxVal);
        for (int a = 0; a < S; ++a)
            for (int b = 0; b < S; ++b) {
                const int across = vertical ? b : a;
                const int v = basev + slope * across + (across >= 8 ? step : 0) + r.Uni(-noise, noise);
                blk[a * S + b] = static_cast<P>(Clip3(0, maxVal, iter % 97 == 0 ? r.Uni(0, maxVal) : v));
            }
        // Both segments share beta but draw their own tc, which may be 0 for one and not for the
        // other. This catches a kernel that applies the first segment's tc to all eight lines.
        const int betaP = r.Uni(6, 64);
        int32_t beta[2] = {betaP, betaP}, tc[2] = {r.Uni(0, 24), r.Uni(0, 24)};
        int32_t noP[2] = {0, 0}, noQ[2] = {0, 0};
        if (excl) {
            // The nonzero values differ on purpose: 1, 2 and 3 must each exclude a side, while
            // 0x100 has a zero low byte and must leave it filtered. A kernel testing the full
            // integer or one fixed bit would fail.
            noP[0] = r.Chance(30) ? 1 : 0;
            noP[1] = r.Chance(30) ? 3 : 0;
            noQ[0] = r.Chance(30) ? 2 : 0;
            noQ[1] = r.Chance(30) ? 0x100 : 0; // only the low byte counts
        }
        // Model on lines across the edge.
        Line lines[8];
        // Turns a line number and a signed distance from the edge into a sample of the block, for
        // either direction: -1 is the nearest P sample, 0 the nearest Q sample.
        auto sample = [&](int line, int off) -> P & {
            const int along = line, across = 8 + off;
            return vertical ? blk[along * S + across] : blk[across * S + along];
        };
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) {
                // The eight lines are numbers 4 to 11 of the block, leaving four lines on either
                // side of them that no kernel may change.
                lines[i].p[k] = sample(4 + i, -(k + 1));
                lines[i].q[k] = sample(4 + i, k);
            }
        // Starting from the full block makes the samples outside the filtered lines part of the
        // expectation, so a stray write shows up in the comparison.
        std::vector<P> want = blk;
        for (int seg = 0; seg < 2; ++seg) {
            if (chroma) {
                if (tc[seg] > 0) ModelChromaSegment(lines + 4 * seg, tc[seg] * scale, noP[seg] & 0xFF, noQ[seg] & 0xFF, maxVal);
            } else {
                Line before[4];
                std::copy(lines + 4 * seg, lines + 4 * seg + 4, before);
                ModelLumaSegment(lines + 4 * seg, beta[seg] * scale, tc[seg] * scale, noP[seg] & 0xFF,
                                 noQ[seg] & 0xFF, maxVal);
                // Only the strong filter moves p[2], so a change there marks outcome 2, and any
                // other change counts as 1.
                branch[std::memcmp(before, lines + 4 * seg, sizeof(before)) == 0 ? 0 : (lines[4 * seg].p[2] != before[0].p[2] ? 2 : 1)]++;
            }
        }
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) {
                const int along = 4 + i;
                auto idx = [&](int off) { return vertical ? along * S + 8 + off : (8 + off) * S + along; };
                want[idx(-(k + 1))] = static_cast<P>(lines[i].p[k]);
                want[idx(k)] = static_cast<P>(lines[i].q[k]);
            }
        P *q0 = vertical ? &blk[4 * S + 8] : &blk[8 * S + 4];
        // The variant is a sum of three choices: 4 for chroma, 2 for side exclusion, 1 for a
        // horizontal edge. A horizontal chroma edge with exclusion is therefore base + 7.
        const int slot = base + (chroma ? 4 : 0) + (excl ? 2 : 0) + (vertical ? 0 : 1);
        if (chroma) {
            Slot<typename T::DbChroma>(slot)(q0, S, tc, noP, noQ);
        } else {
            Slot<typename T::DbLuma>(slot)(q0, S, beta, tc, noP, noQ);
        }
        ASSERT_EQ(blk, want) << "iter " << iter << " vertical " << vertical << " chroma " << chroma;
    }
    // Each luma branch was reached.
    EXPECT_GT(branch[0], 50);
    EXPECT_GT(branch[1], 50);
    EXPECT_GT(branch[2], 50);
}

KERNEL_TABLE_SUITE(Deblocking);

TEST_P(Deblocking, EdgeKernelsMatchTheStandard8) { DeblockKernels<uint8_t>(8); }
TEST_P(Deblocking, EdgeKernelsMatchTheStandard10) { DeblockKernels<uint16_t>(10); }

TEST_P(Deblocking, ChromaSegmentWithZeroTcIsNotTouched)
{
    // At the picture's left edge the chroma kernel gets a pointer left of the
    // picture with tc 0 for that segment: nothing of it may be read or written.
    uint8_t blk[8 * 8];
    // The values run from 0 to 189 without repeating, so moved or blended samples differ from what
    // was there.
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<uint8_t>(i * 3);
    uint8_t want[64];
    std::memcpy(want, blk, 64);
    int32_t tc[2] = {0, 0}, no[2] = {0, 0};
    // Offset 5 is 4 for chroma plus 1 for a horizontal edge, the same sum as in DeblockKernels.
    Slot<DspTypes<uint8_t>::DbChroma>(DSP_DEBLOCK + 5)(blk + 4, 1, tc, no, no);
    EXPECT_EQ(std::memcmp(blk, want, 64), 0);
}

// ---- SAO ----
template <typename P> void SaoKernels(int depth)
{
    using T = DspTypes<P>;
    Rng r(depth + 9);
    // The offset limit is (1 << (depth - 5)) - 1 at these two depths: 7 for 8 bits and 31 for 10
    // bits.
    const int maxVal = (1 << depth) - 1, lim = depth == 8 ? 7 : 31;
    // The margin of 16 gives the edge kernel real neighbours outside the block and gives the
    // checks room to look for writes beyond it. The block is at most 64 wide, hence a row of 96.
    constexpr int M = 16, W = 64 + 2 * M;
    for (int iter = 0; iter < 400; ++iter) {
        const int w = 4 * r.Uni(1, 16), h = r.Uni(1, 64), plane = r.Uni(0, 2);
        SaoParams sao{};
        sao.eoClass[plane] = static_cast<uint8_t>(iter % 4);
        sao.bandPosition[plane] = static_cast<uint8_t>(r.Uni(0, 31));
        // Index 0 keeps the zero from the initialiser. Both models use it for samples that get no
        // offset, so it has to stay 0.
        for (int k = 1; k < 5; ++k) sao.offset[plane][k] = static_cast<int8_t>(r.Uni(-lim, lim));
        std::vector<P> src(W * (64 + 2 * M));
        // Every fifth iteration holds only 0 and the maximum, where adding an offset has to be
        // clipped at both ends of the range.
        for (auto &v : src) v = static_cast<P>(iter % 5 == 0 ? (r.Chance(50) ? 0 : maxVal) : r.Uni(0, maxVal));
        const int stride = W;
        P *s0 = src.data() + M * stride + M;
        // Band: in place.
        {
            std::vector<P> buf(src);
            P *b0 = buf.data() + M * stride + M;
            Slot<typename T::SaoBand>(depth == 8 ? DSP_SAO_BAND : DSP_SAO_BAND10)(b0, stride, &sao, w, h, plane);
            int table[32] = {};
            // Four bands in a row get offsets 1 to 4, wrapping after band 31: position 30 covers
            // bands 30, 31, 0 and 1. A sample's band is its top five bits, so 200 at 8 bits is in
            // band 25.
            for (int k = 0; k < 4; ++k) table[(k + sao.bandPosition[plane]) & 31] = k + 1;
            // Starting at -1 and ending at w and h includes a ring one sample wide around the
            // block, which must keep its old values.
            for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x) {
                    const int s = s0[y * stride + x];
                    const bool in = x >= 0 && y >= 0 && x < w && y < h;
                    const int want = in ? int(Clip3(0, maxVal, s + sao.offset[plane][table[s >> (depth - 5)]])) : s;
                    ASSERT_EQ(int(b0[y * stride + x]), want) << "band (" << x << "," << y << ")";
                }
        }
        // Edge: from the unfiltered copy into the destination, all picture-edge masks.
        const int mask = iter % 16;
        // The order is left, top, right, bottom, as the test for outside neighbours below reads
        // it.
        const int32_t edges[4] = {mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1};
        std::vector<P> dst(src.size(), static_cast<P>(1));
        P *d0 = dst.data() + M * stride + M;
        Slot<typename T::SaoEdge>(depth == 8 ? DSP_SAO_EDGE : DSP_SAO_EDGE10)(d0, s0, stride, &sao, edges, w, h, plane);
        // The two neighbours compared for each class: left and right, above and below, then the
        // two diagonals, falling and rising.
        static const int dx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}}, dy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
        const int c = sao.eoClass[plane];
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (int y = -1; y <= h; ++y)
            for (int x = -1; x <= w; ++x) {
                const bool in = x >= 0 && y >= 0 && x < w && y < h;
                int want = 1;
                if (in) {
                    const int s = s0[y * stride + x];
                    want = s;
                    // A neighbour outside the picture leaves the sample as it is.
                    bool outside = false;
                    for (int k = 0; k < 2; ++k) {
                        const int nx = x + dx[c][k], ny = y + dy[c][k];
                        outside |= (nx < 0 && edges[0]) || (ny < 0 && edges[1]) || (nx >= w && edges[2]) ||
                                   (ny >= h && edges[3]);
                    }
                    if (!outside) {
                        // The signs give 0 to 4, and the next line renumbers them so that 2,
                        // neither valley nor peak, selects the zero offset: 0, 1, 2, 3, 4 become
                        // 1, 2, 0, 3, 4. A sample of 10 between two of 12 gives 0 and so takes
                        // offset 1. Neighbours come from the unfiltered source, so the order of
                        // filtering cannot matter.
                        int e = 2 + sign(s - s0[(y + dy[c][0]) * stride + x + dx[c][0]]) +
                                sign(s - s0[(y + dy[c][1]) * stride + x + dx[c][1]]);
                        if (e <= 2) e = e == 2 ? 0 : e + 1;
                        want = int(Clip3(0, maxVal, s + sao.offset[plane][e]));
                    }
                }
                ASSERT_EQ(int(d0[y * stride + x]), want) << "edge class " << c << " mask " << mask << " (" << x << "," << y << ")";
            }
    }
}

KERNEL_TABLE_SUITE(Sao);

TEST_P(Sao, BandAndEdgeKernelsMatchTheStandard8) { SaoKernels<uint8_t>(8); }
TEST_P(Sao, BandAndEdgeKernelsMatchTheStandard10) { SaoKernels<uint16_t>(10); }

// ---- boundary strength between two inter blocks ----
MotionRecord Mv(int pf0, int pf1, int ref0, int ref1, int x0, int y0, int x1, int y1)
{
    MotionRecord m{};
    m.predFlag[0] = static_cast<uint8_t>(pf0);
    m.predFlag[1] = static_cast<uint8_t>(pf1);
    m.refPic[0] = static_cast<uint8_t>(ref0);
    m.refPic[1] = static_cast<uint8_t>(ref1);
    m.mv[0][0] = static_cast<int16_t>(x0);
    m.mv[0][1] = static_cast<int16_t>(y0);
    m.mv[1][0] = static_cast<int16_t>(x1);
    m.mv[1][1] = static_cast<int16_t>(y1);
    return m;
}

KERNEL_TABLE_SUITE(BoundaryStrength);

// The expected strength is 0 only when both blocks use the same pictures and some valid pairing
// keeps each vector component within 3 of its partner; a difference of 4 gives 1.
TEST_P(BoundaryStrength, MotionComparisonCases)
{
    struct Case {
        const char *name;
        MotionRecord p, q;
        int bs;
    };
    // Entries of an unused list carry misleading values, such as picture 9 and vector (9, 7) in
    // the L0 against L1 case, to prove they are ignored. When both vectors point into one picture,
    // either pairing may match: swapped vectors of 0 and 40 differ by 40 straight but by 0
    // crossed, so the result is 0.
    const Case cases[] = {
        {"uni same ref, diff 3", Mv(1, 0, 2, 0, 0, 0, 0, 0), Mv(1, 0, 2, 0, 3, -3, 0, 0), 0},
        {"uni same ref, diff 4", Mv(1, 0, 2, 0, 0, 0, 0, 0), Mv(1, 0, 2, 0, 4, 0, 0, 0), 1},
        {"uni different refs", Mv(1, 0, 2, 0, 0, 0, 0, 0), Mv(1, 0, 3, 0, 0, 0, 0, 0), 1},
        {"uni L0 vs L1 same picture", Mv(1, 0, 5, 9, 8, 8, 0, 0), Mv(0, 1, 9, 5, 0, 0, 9, 7), 0},
        {"one vs two vectors", Mv(1, 0, 2, 0, 0, 0, 0, 0), Mv(1, 1, 2, 2, 0, 0, 0, 0), 1},
        {"bi same refs, straight close", Mv(1, 1, 1, 2, 0, 0, 10, 10), Mv(1, 1, 1, 2, 3, 3, 13, 7), 0},
        {"bi same refs, straight far", Mv(1, 1, 1, 2, 0, 0, 10, 10), Mv(1, 1, 1, 2, 4, 0, 10, 10), 1},
        {"bi swapped refs, cross close", Mv(1, 1, 1, 2, 0, 0, 10, 10), Mv(1, 1, 2, 1, 10, 10, 0, 0), 0},
        {"bi swapped refs, cross far", Mv(1, 1, 1, 2, 0, 0, 10, 10), Mv(1, 1, 2, 1, 10, 14, 0, 0), 1},
        {"bi one picture twice, swapped vectors", Mv(1, 1, 4, 4, 0, 0, 40, 40), Mv(1, 1, 4, 4, 40, 40, 0, 0), 0},
        {"bi one picture twice, straight close", Mv(1, 1, 4, 4, 0, 0, 40, 40), Mv(1, 1, 4, 4, 1, 1, 41, 41), 0},
        {"bi one picture twice, both far", Mv(1, 1, 4, 4, 0, 0, 40, 40), Mv(1, 1, 4, 4, 20, 0, 20, 0), 1},
        {"bi different pictures", Mv(1, 1, 1, 2, 0, 0, 0, 0), Mv(1, 1, 1, 3, 0, 0, 0, 0), 1},
    };
    const CalBsFxn bs = Slot<CalBsFxn>(DSP_BOUNDARY_STRENGTH);
    for (const Case &c : cases) {
        EXPECT_EQ(bs(&c.p, &c.q), c.bs) << c.name;
        // Strength belongs to the edge, so exchanging the two blocks must not change it.
        EXPECT_EQ(bs(&c.q, &c.p), c.bs) << c.name << " (reversed)";
    }
}

// ---- plane copy ----
KERNEL_TABLE_SUITE(PlaneCopy);

TEST_P(PlaneCopy, CopiesExactlyTheRectangle)
{
    for (int slot : {DSP_COPY, DSP_COPY_UNALIGNED}) {
        // Widths run 0 to 10 one by one and then in steps of 13 up to 88, which covers the empty
        // copy, sizes below one vector and various leftovers after full vectors.
        for (int width = 0; width <= 97; width += (width < 10 ? 1 : 13)) {
            const int stride = 128, rows = 5;
            std::vector<uint8_t> src(stride * (rows + 1)), dst(stride * (rows + 1), 0xAB);
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13 + 1);
            // Starting three samples into the row makes the pointers unaligned for both slots. The
            // extra sixth row and the rest of each row hold a fill value that must survive.
            Slot<DspTypes<uint8_t>::Copy>(slot)(src.data() + 3, dst.data() + 3, width, rows, stride);
            std::vector<uint16_t> s16(stride * (rows + 1)), d16(stride * (rows + 1), 0xABCD);
            for (size_t i = 0; i < s16.size(); ++i) s16[i] = static_cast<uint16_t>(i * 13 + 1);
            // The following slot holds the 16-bit form. Its width and stride count samples, not
            // bytes.
            Slot<DspTypes<uint16_t>::Copy>(slot + 1)(s16.data() + 3, d16.data() + 3, width, rows, stride);
            for (int y = 0; y <= rows; ++y)
                for (int x = 0; x < stride; ++x) {
                    const bool in = y < rows && x >= 3 && x < 3 + width;
                    ASSERT_EQ(dst[y * stride + x], in ? src[y * stride + x] : 0xAB) << width;
                    ASSERT_EQ(d16[y * stride + x], in ? s16[y * stride + x] : 0xABCD) << width;
                }
        }
    }
}

// ---- tables against the rules that generate them ----
TEST(Tables, DeblockingAndChromaQpTablesFollowTheirRules)
{
    const int beta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                          8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                          34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
    // The table is stored with a bias of 12 so that a negative sum of QP and offset can index it
    // directly; entries outside 0 to 51 must repeat the nearest end.
    for (int q = -12; q < 64; ++q) {
        EXPECT_EQ(I_EXTEND_BETA_TABLE[q + 12], beta[std::clamp(q, 0, 51)]) << q;
    }
    for (int q = -14; q < 66; ++q) {
        EXPECT_EQ(I_EXTEND_TC_TABLE[q + 14], I_TC_TABLE[std::clamp(q, 0, 53)]) << q;
    }
    // tC' grows by at most 2 per step, starts at Q 18 and ends at 24.
    EXPECT_EQ(I_TC_TABLE[17], 0);
    EXPECT_EQ(I_TC_TABLE[18], 1);
    EXPECT_EQ(I_TC_TABLE[53], 24);
    for (int q = 1; q < 54; ++q) EXPECT_LE(I_TC_TABLE[q] - I_TC_TABLE[q - 1], 2);
    const int mid[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    for (int qpi = -12; qpi < 64; ++qpi) {
        // Below 30 the value is unchanged and above 43 it is 6 less; the list covers the bend
        // between. The pieces join without a jump: 43 gives 37 and 44 gives 38.
        const int want = qpi < 30 ? qpi : (qpi > 43 ? qpi - 6 : mid[qpi - 30]);
        EXPECT_EQ(AI_CHROMA_QP[qpi + 12], want) << qpi;
    }
}

TEST(Tables, IntraAnglesAndTapsFollowTheirRules)
{
    // Modes 11 to 25 are the ones with a negative angle, so only they need an inverse. An angle of
    // -26 gives 8192 / 26 = 315.08, stored as -315.
    for (int mode = 11; mode <= 25; ++mode) {
        const int a = I_INTRA_PRED_ANGLE[mode - 2];
        ASSERT_LT(a, 0);
        // invAngle = round(256 * 32 / angle), negative.
        EXPECT_EQ(I_INV_ANGLE[mode - 11], -static_cast<int>(8192.0 / -a + 0.5)) << mode;
    }
    // The vertical family mirrors the horizontal one about mode 18.
    for (int mode = 2; mode <= 34; ++mode) EXPECT_EQ(I_INTRA_PRED_ANGLE[mode - 2], I_INTRA_PRED_ANGLE[34 - mode]) << mode;
    // A sum of 64 means a flat area keeps its level once the filter result is divided by 64.
    for (const auto &row : I_QPEL_COEFF) {
        int sum = 0;
        for (int v : row) sum += v;
        EXPECT_EQ(sum, 64);
    }
    for (int f = 0; f < 7; ++f) {
        EXPECT_EQ(I_EPEL_COEFF[f][0] + I_EPEL_COEFF[f][1] + I_EPEL_COEFF[f][2] + I_EPEL_COEFF[f][3], 64);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(I_EPEL_COEFF[f][k], I_EPEL_COEFF[6 - f][3 - k]); // mirrored fractions
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(I_QPEL_COEFF[0][k], I_QPEL_COEFF[2][7 - k]);
    EXPECT_EQ(ETTABLE[0], 0);
    EXPECT_EQ(ETTABLE[2], 1);
    EXPECT_EQ(ETTABLE[3], 2);
}

} // namespace
