// Dequantisation and inverse transform kernels against the standard's formulas.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_test_util.h"

namespace {

// One entry per qp % 6. Each further six QP steps double the scale, which the callers apply as a
// factor or shift of qp / 6.
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// ---- dequantisation ----
int16_t ModelFlat(int16_t c, int qp, int bitDepth, int log2N)
{
    // Ranges from 5 (8-bit 4x4) to 10 (10-bit 32x32), so the rounding shift by bdShift - 1 stays
    // valid.
    const int bdShift = bitDepth + log2N - 5;
    // The 16 is the flat scaling factor. The product can exceed 32 bits, hence int64_t. At 8-bit
    // 4x4 and QP 0, a level of -1 gives (-640 + 16) >> 5 = -20.
    const int64_t v = int64_t(c) * 16 * kLevelScale[qp % 6] * (int64_t(1) << (qp / 6)) + (int64_t(1) << (bdShift - 1));
    return static_cast<int16_t>(Clip3(-32768, 32767, v >> bdShift));
}

int16_t ModelScaled(int16_t c, int16_t f, int qpPer, int bitDepth, int log2N)
{
    const int bdShift = bitDepth + log2N - 5;
    // The factor f already contains the level scale, so only the power of two is left to apply.
    // With f = 720, qpPer 2 and c = 3 at 8-bit 4x4: (8640 + 16) >> 5 = 270.
    const int64_t v = int64_t(c) * f * (int64_t(1) << qpPer) + (int64_t(1) << (bdShift - 1));
    return static_cast<int16_t>(Clip3(-32768, 32767, v >> bdShift));
}

int16_t RandomLevel(Rng &r)
{
    // One draw in ten is an extreme, three cover the full range and six are small. Without the
    // small ones most results would clip and hide rounding differences.
    const int k = r.Uni(0, 9);
    if (k == 0) return static_cast<int16_t>(r.Chance(50) ? 32767 : -32768);
    if (k < 4) return static_cast<int16_t>(r.Uni(-32768, 32767));
    return static_cast<int16_t>(r.Uni(-64, 64));
}

KERNEL_TABLE_SUITE(Dequant);

TEST_P(Dequant, FlatAndScalingMatchTheStandardOnRandomBlocks)
{
    Rng r(11);
    for (int depth : {8, 10}) {
        for (int log2N = 2; log2N <= 5; ++log2N) {
            const int n2 = 1 << (2 * log2N);
            const int flatSlot = (depth == 8 ? DSP_IQ_FLAT : DSP_IQ_FLAT10) + log2N - 2;
            const int scSlot = (depth == 8 ? DSP_IQ_SCALING : DSP_IQ_SCALING10) + log2N - 2;
            const int qpMax = depth == 8 ? 51 : 63;
            for (int iter = 0; iter < 60; ++iter) {
                // The first two rounds pin the lowest and highest QP; the rest are random.
                const int qp = iter < 2 ? (iter == 0 ? 0 : qpMax) : r.Uni(0, qpMax);
                const int count = r.Uni(1, n2);
                std::vector<int16_t> c(n2), f(n2), orig;
                // Levels from count on are zero. Zero dequantises to zero, so a kernel that works
                // past the count in whole groups still gives the expected block.
                for (int i = 0; i < n2; ++i) c[i] = i < count ? RandomLevel(r) : 0;
                orig = c;
                // The kernel receives level scale and QP shift folded into one number, without the
                // factor 16 of the model. QP 51 gives 57 << 8 = 14592.
                Slot<IQuantFlatFxn>(flatSlot)(count, uint32_t(kLevelScale[qp % 6]) << (qp / 6), c.data());
                for (int i = 0; i < n2; ++i) {
                    const int16_t want = i < count ? ModelFlat(orig[i], qp, depth, log2N) : orig[i];
                    ASSERT_EQ(c[i], want) << "depth " << depth << " N " << (1 << log2N) << " qp " << qp << " i " << i;
                }
                // The largest factor is 255 * 72 = 18360, which still fits int16_t.
                for (int i = 0; i < n2; ++i) f[i] = static_cast<int16_t>(r.Uni(1, 255) * kLevelScale[qp % 6]);
                // The flat kernel worked in place, so the original levels are restored before the
                // scaling kernel runs.
                c = orig;
                Slot<IQuantScalingFxn>(scSlot)(count, f.data(), qp / 6, c.data());
                for (int i = 0; i < n2; ++i) {
                    const int16_t want = i < count ? ModelScaled(orig[i], f[i], qp / 6, depth, log2N) : orig[i];
                    ASSERT_EQ(c[i], want) << "scaling depth " << depth << " N " << (1 << log2N) << " qp " << qp;
                }
            }
        }
    }
}

TEST_P(Dequant, EdgeValues)
{
    struct Case {
        int slot;
        bool scaling;
        // Holds the combined scale for a flat case and qp / 6 for a scaling case.
        uint32_t scaleOrQpPer;
        int16_t factor;
        int16_t in, out;
    };
    // Pairs such as -3 to -67 and 3 to 68 pin the rounding: both are halves (67.5) and go towards
    // plus infinity.
    const Case cases[] = {
        {12, false, 40, 0, -1, -20},       {12, false, 40, 0, 1, 20},          {12, false, 45, 0, -3, -67},
        {12, false, 45, 0, 3, 68},         {15, false, 14592, 0, 32767, 32767}, {15, false, 14592, 0, -32768, -32768},
        {15, false, 288, 0, -7, -126},     {4, true, 0, 640, -1, -20},         {4, true, 0, 640, 1, 20},
        {4, true, 2, 720, 3, 270},         {4, true, 8, 18360, 100, 32767},    {4, true, 8, 912, -5, -32768},
    };
    for (const Case &c : cases) {
        int16_t v[1024] = {};
        v[0] = c.in;
        // Beyond the count the block is zero and stays zero; past the group of
        // eight coefficients that holds the count nothing is touched.
        v[8] = 77;
        if (c.scaling) {
            int16_t f[1024];
            for (auto &x : f) x = c.factor;
            Slot<IQuantScalingFxn>(c.slot)(1, f, static_cast<int32_t>(c.scaleOrQpPer), v);
        } else {
            Slot<IQuantFlatFxn>(c.slot)(1, c.scaleOrQpPer, v);
        }
        EXPECT_EQ(v[0], c.out) << "slot " << c.slot << " in " << c.in;
        EXPECT_EQ(v[1], 0);
        EXPECT_EQ(v[8], 77);
    }
}

// ---- transforms ----
KERNEL_TABLE_SUITE(Transform);

TEST_P(Transform, MatrixRowsAreTheStandardValues)
{
    const int row1[16] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
    const int row3[16] = {90, 82, 67, 46, 22, -4, -31, -54, -73, -85, -90, -88, -78, -61, -38, -13};
    const int row2[16] = {90, 87, 80, 70, 57, 43, 25, 9, -9, -25, -43, -57, -70, -80, -87, -90};
    const int row4[8] = {89, 75, 50, 18, -18, -50, -75, -89};
    // The first index is the frequency and the second the sample position. Only the first half of
    // each row is listed here; the symmetry check below ties the second half to it.
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(AC_TRANSFORM[1][n], row1[n]);
        EXPECT_EQ(AC_TRANSFORM[3][n], row3[n]);
        EXPECT_EQ(AC_TRANSFORM[2][n], row2[n]);
    }
    for (int n = 0; n < 8; ++n) EXPECT_EQ(AC_TRANSFORM[4][n], row4[n]);
    EXPECT_EQ(AC_TRANSFORM[8][0], 83);
    EXPECT_EQ(AC_TRANSFORM[8][1], 36);
    EXPECT_EQ(AC_TRANSFORM[16][0], 64);
    EXPECT_EQ(AC_TRANSFORM[16][1], -64);
    for (int k = 0; k < 32; ++k) {
        for (int n = 0; n < 32; ++n) {
            // Even rows are mirror images about the middle, and odd rows are mirrored with the
            // sign changed.
            EXPECT_EQ(AC_TRANSFORM[k][31 - n], (k % 2 ? -1 : 1) * AC_TRANSFORM[k][n]) << k << "," << n;
        }
        EXPECT_EQ(AC_TRANSFORM[0][k], 64);
    }
}

const int kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// Plain two-stage matrix product of the standard, 64-bit sums.
template <typename P>
void ModelTransform(int N, bool dst, const int16_t *d, P *pic, int stride, int depth)
{
    // A smaller DCT uses every (32 / N)th row of the 32-point matrix and its first N columns. For
    // N = 4 these are rows 0, 8, 16 and 24.
    auto M = [&](int k, int n) -> int64_t { return dst ? kDst[k][n] : AC_TRANSFORM[k * (32 / N)][n]; };
    std::vector<int64_t> g(N * N);
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            int64_t e = 0;
            for (int k = 0; k < N; ++k) e += M(k, y) * d[k * N + x];
            // Columns go first, and their results are rounded and clipped to 16 bits before the
            // row stage. Swapping the stages would change results, because this step is not
            // linear.
            g[y * N + x] = Clip3(-32768, 32767, (e + 64) >> 7);
        }
    // 12 for 8-bit and 10 for 10-bit samples.
    const int bdShift = 20 - depth;
    const int maxVal = (1 << depth) - 1;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            int64_t h = 0;
            for (int k = 0; k < N; ++k) h += M(k, x) * g[y * N + k];
            const int64_t res = Clip3(-32768, 32767, (h + (int64_t(1) << (bdShift - 1))) >> bdShift);
            // The residual is added to what pic holds, so the prediction must be there on entry.
            pic[y * stride + x] = static_cast<P>(Clip3(0, maxVal, pic[y * stride + x] + res));
        }
}

template <typename P> void RandomTransforms(int depth)
{
    Rng r(depth * 7 + 1);
    const int maxVal = (1 << depth) - 1;
    const int base = depth == 8 ? DSP_IT : DSP_IT10;
    struct Kind {
        int slotOff, N;
        bool dst;
    };
    // Offset 0 is the 4x4 DST, and 1 to 4 are the DCTs from 4x4 to 32x32.
    const Kind kinds[] = {{0, 4, true}, {1, 4, false}, {2, 8, false}, {3, 16, false}, {4, 32, false}};
    for (const Kind &k : kinds) {
        for (int iter = 0; iter < 40; ++iter) {
            const int N = k.N, stride = N + 8;
            // The extent is a multiple of 4 that promises zero columns from there on. The filling
            // loop below must keep that promise, or model and kernel would see different input.
            const int extent = N >= 16 ? 4 * r.Uni(1, N / 4) : N;
            std::vector<int16_t> c(N * N, 0);
            const int mode = iter % 4; // sparse, dense small, full range, saturating
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < extent; ++x) {
                    if (mode == 0 && !r.Chance(10)) continue;
                    c[y * N + x] = static_cast<int16_t>(mode == 1   ? r.Uni(-300, 300)
                                                        : mode == 2 ? r.Uni(-32768, 32767)
                                                                    : (r.Chance(50) ? 32767 : -32768));
                }
            std::vector<P> pic(N * stride), want;
            for (auto &s : pic) s = static_cast<P>(r.Uni(0, maxVal));
            // The whole plane is copied, including the eight columns beyond the block, so the
            // comparison also catches writes there.
            want = pic;
            ModelTransform<P>(N, k.dst, c.data(), want.data(), stride, depth);
            Slot<typename DspTypes<P>::ITrans>(base + k.slotOff)(stride, c.data(), pic.data(), extent);
            ASSERT_EQ(pic, want) << "depth " << depth << " N " << N << " dst " << k.dst << " iter " << iter;
        }
    }
}

TEST_P(Transform, RandomBlocksMatchTheMatrixProduct8) { RandomTransforms<uint8_t>(8); }
TEST_P(Transform, RandomBlocksMatchTheMatrixProduct10) { RandomTransforms<uint16_t>(10); }

// Returns the change a block with a lone DC makes to a flat prediction. The prediction should lie
// far enough from both ends of the range that clipping does not hide the residual.
template <typename P> std::vector<int> DeltaOfDc(int slot, int N, int16_t value, int pred, bool atZero = true)
{
    std::vector<int16_t> c(N * N, 0);
    c[0] = atZero ? value : 0;
    std::vector<P> pic(N * N, static_cast<P>(pred));
    Slot<typename DspTypes<P>::ITrans>(slot)(N, c.data(), pic.data(), N);
    std::vector<int> d(N * N);
    for (int i = 0; i < N * N; ++i) d[i] = int(pic[i]) - pred;
    return d;
}

TEST_P(Transform, EdgeValues)
{
    struct Case {
        int depth, slot, N;
        int16_t dc;
        int delta;
    };
    // A DC of 64 becomes 32 after the first stage and (2048 + 2048) >> 12 = 1 after the second;
    // -64 becomes -32 and then exactly 0. At 10 bits the same values give 2 and -2.
    const Case cases[] = {{8, 21, 4, 64, 1},   {8, 21, 4, -64, 0},   {8, 21, 4, -100, -1}, {8, 21, 4, 1000, 8},
                          {10, 27, 4, 64, 2},  {10, 27, 4, -64, -2}, {8, 24, 32, 64, 1}};
    for (const Case &c : cases) {
        const auto d = c.depth == 8 ? DeltaOfDc<uint8_t>(c.slot, c.N, c.dc, 128)
                                    : DeltaOfDc<uint16_t>(c.slot, c.N, c.dc, 512);
        for (int v : d) EXPECT_EQ(v, c.delta) << "slot " << c.slot << " dc " << c.dc;
    }
    // The DST of a lone DC of 64 adds 1 at (2,1) (3,1) (2,2) (3,2) (1,3) (2,3) (3,3).
    const auto d = DeltaOfDc<uint8_t>(20, 4, 64, 100);
    // The first stage leaves 15, 28, 37, 42 in column 0. At (1,3), 55 * 42 + 2048 = 4358 reaches
    // 4096 and gives 1, while at (1,2), 55 * 37 + 2048 = 4083 falls short.
    const std::vector<int> want = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1};
    EXPECT_EQ(d, want);
    // Transform skip: 15 -> 0, 16 -> 1, -17 -> -1; clipping at both ends.
    struct Skip {
        int slot;
        int16_t d;
        int pred, out;
    };
    constexpr int skip8 = DSP_IT + 5, skip10 = DSP_IT10 + 5;
    // The expected 8-bit residual is (d + 16) >> 5 and the 10-bit one (d + 4) >> 3. So 320 and 80
    // both add 10, which overshoots 255 and 1023.
    const Skip skips[] = {{skip8, 15, 100, 100},  {skip8, 16, 100, 101}, {skip8, -17, 100, 99},
                          {skip8, 320, 250, 255}, {skip8, -320, 3, 0},   {skip10, 80, 1020, 1023},
                          {skip10, -80, 3, 0}};
    for (const Skip &s : skips) {
        int16_t c[16];
        for (auto &x : c) x = s.d;
        if (s.slot == skip8) {
            uint8_t pic[16];
            // A byte fill works because these samples are one byte wide; the 16-bit branch has to
            // assign each element.
            std::memset(pic, s.pred, sizeof(pic));
            Slot<DspTypes<uint8_t>::ITrans>(skip8)(4, c, pic, 4);
            for (uint8_t v : pic) EXPECT_EQ(v, s.out) << s.d;
        } else {
            uint16_t pic[16];
            for (auto &v : pic) v = static_cast<uint16_t>(s.pred);
            Slot<DspTypes<uint16_t>::ITrans>(skip10)(4, c, pic, 4);
            for (uint16_t v : pic) EXPECT_EQ(v, s.out) << s.d;
        }
    }
}

TEST_P(Transform, ColumnExtentGivesTheFullTransform)
{
    Rng r(5);
    for (int N : {16, 32}) {
        std::vector<int16_t> a(N * N, 0);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < 4; ++x) a[y * N + x] = static_cast<int16_t>(r.Uni(-2000, 2000));
        // Each run gets its own coefficients, as a kernel may alter them and the second run must
        // not depend on the first.
        std::vector<int16_t> b = a;
        std::vector<uint8_t> p1(N * N, 90), p2(N * N, 90);
        const int slot = DSP_IT + (N == 16 ? 3 : 4); // 16x16, 32x32 DCT
        // The same block is transformed with extent 4 and with the full width. Only the first four
        // columns are nonzero, so the shorter extent may save work but must not change a sample.
        Slot<DspTypes<uint8_t>::ITrans>(slot)(N, a.data(), p1.data(), 4);
        Slot<DspTypes<uint8_t>::ITrans>(slot)(N, b.data(), p2.data(), N);
        EXPECT_EQ(p1, p2);
    }
}

} // namespace
