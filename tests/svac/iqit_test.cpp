// Dequantisation and inverse transforms against the worked examples and a
// direct matrix-product model built here from the basis rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"
#include "recon_test_util.h"

using svactest::Plane;
using svactest::RandInt;

namespace {

using ITransFn = void (*)(int32_t, int16_t *, uint8_t *);
// Indexed by log2 of the block size minus 2, so 4x4 comes first and 32x32 last; RunIqit relies on
// this order.
const ITransFn kITrans[4] = {svac3_itrans4, svac3_itrans8, svac3_itrans16, svac3_itrans32};

// The basis from its rule: A[m] = round(32 sqrt2 cos(m pi / 64)).
int Basis(int N, int k, int n)
{
    // The DC row is flat at 32. The cosine rule would give round(32 sqrt2) = 45 here, so it holds
    // only for k > 0.
    if (k == 0) return 32;
    // Angles count in steps of pi/64, so 128 steps make a full turn, and 32 / N spreads the
    // smaller sizes over the 32-point grid. For N = 4 and k = 1 the samples give m = 8, 24, 40,
    // 56, hence 42, 17, -17, -42.
    int m = ((2 * n + 1) * k * (32 / N)) % 128;
    if (m > 64) m = 128 - m;
    const auto a = [](int i) { return int(std::lround(32.0 * std::sqrt(2.0) * std::cos(i * M_PI / 64.0))); };
    // Past a quarter turn the value is the negated mirror, so both sides round to the same
    // magnitude: m = 40 gives -a(24) = -17.
    return m < 32 ? a(m) : -a(64 - m);
}

// Dequantise, then the two passes as plain sums, then add and clip.
void ModelIqit(int qp, int log2n, const int16_t *coef, const uint8_t *pred, int pstride, uint8_t *out)
{
    const int N = 1 << log2n;
    // Each doubling of the block size adds one to the shift and halves the result: 64 at QP 0
    // becomes 2048 in a 4x4 block but 256 in a 32x32 one. The shift must be at least 1 for the
    // rounding term below.
    const int shift = DEQUANT_SHIFT_TAB[qp] + log2n - 6;
    std::vector<int64_t> c(N * N), t(N * N);
    for (int i = 0; i < N * N; ++i) {
        const int64_t v = (int64_t(coef[i]) * DEQUANT_SCALE_TAB[qp] + (int64_t(1) << (shift - 1))) >> shift;
        c[i] = std::clamp<int64_t>(v, -32768, 32767);
    }
    // The first pass runs down the columns: v picks the row of c, while u is only carried along
    // for the second pass.
    for (int y = 0; y < N; ++y)
        for (int u = 0; u < N; ++u) {
            int64_t s = 0;
            for (int v = 0; v < N; ++v) s += Basis(N, v, y) * c[v * N + u];
            t[y * N + u] = std::clamp<int64_t>((s + 16) >> 5, -32768, 32767);
        }
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            int64_t s = 0;
            for (int u = 0; u < N; ++u) s += Basis(N, u, x) * t[y * N + u];
            // The residual is held to nine signed bits before it meets the prediction. A
            // dequantised DC of 2048 is still 2048 after the first pass and ends as (32 * 2048 +
            // 2048) >> 12 = 16.
            const int64_t e = std::clamp<int64_t>((s + 2048) >> 12, -256, 255);
            out[y * N + x] = uint8_t(std::clamp<int64_t>(pred[y * pstride + x] + e, 0, 255));
        }
}

// What iqit does with the table kernels (slot 2 then the transform slot).
void RunIqit(int qp, int log2n, int16_t *coef, uint8_t *dst, int stride)
{
    const int N = 1 << log2n;
    // Dequantises in place, so coef no longer holds the input levels afterwards. The transform
    // then adds to dst, which must already contain the prediction.
    inv_quant_common(N * N, DEQUANT_SCALE_TAB[qp], DEQUANT_SHIFT_TAB[qp] + LOG2_TAB[N] - 6, coef);
    kITrans[log2n - 2](stride, coef, dst);
}

struct Example {
    const char *name;
    int qp, log2n;
    int coefIndex, coefValue;
    int pred;
    std::vector<int> firstRow; // expected first row (all rows equal unless columnwise)
    bool columnwise;
};

TEST(SvacIqit, WorkedExamples)
{
    // In "u1" the level 64 becomes 2048, and the row adds 21, 9, -8 and -21 to 128: halves round
    // upwards, so 8.5 gives 9 and -8.5 gives -8. Index 4 starts the second row of a 4x4 block,
    // which turns the same ramp into "v1".
    const Example cases[] = {
        {"dc64", 0, 2, 0, 64, 100, {116, 116, 116, 116}, false},
        {"u1", 0, 2, 1, 64, 128, {149, 137, 120, 107}, false},
        {"v1", 0, 2, 4, 64, 128, {149, 137, 120, 107}, true},
        {"8x8 qp32", 32, 3, 0, 10, 100, std::vector<int>(8, 120), false},
        {"32x32 qp0", 0, 5, 0, 64, 100, std::vector<int>(32, 102), false},
        {"dc-1", 0, 2, 0, -1, 100, {100, 100, 100, 100}, false},
        {"qp63 saturate", 63, 2, 0, 32767, 128, {255, 255, 255, 255}, false},
    };
    for (const auto &c : cases) {
        const int N = 1 << c.log2n;
        std::vector<int16_t> coef(N * N, 0);
        coef[c.coefIndex] = int16_t(c.coefValue);
        Plane p(N, N);
        for (int y = 0; y < N; ++y) std::fill(p.at(0, y), p.at(N, y), uint8_t(c.pred));
        RunIqit(c.qp, c.log2n, coef.data(), p.at(0, 0), p.stride);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const int want = c.columnwise ? c.firstRow[y] : c.firstRow[x];
                ASSERT_EQ(p.get(x, y), want) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(SvacIqit, DequantisationExamples)
{
    // The 4x4 rows show the step doubling every 8 QPs: a level of 1 gives 32 at QP 0, 64 at QP 8
    // and 256 at QP 24.
    struct {
        int qp, log2n, in, out;
    } cases[] = {{0, 2, 64, 2048},   {0, 2, 1, 32},     {8, 2, 1, 64},   {24, 2, 1, 256},       {63, 2, 1, 7512},
                 {40, 2, -5, -5120}, {32, 3, 10, 2560}, {0, 5, 64, 256}, {63, 2, 32767, 32767}, {0, 2, -1, -32}};
    for (const auto &c : cases) {
        int16_t v = int16_t(c.in);
        // One coefficient is enough, because the block size enters only through the shift.
        inv_quant_common(1, DEQUANT_SCALE_TAB[c.qp], DEQUANT_SHIFT_TAB[c.qp] + c.log2n - 6, &v);
        EXPECT_EQ(v, c.out) << c.qp << " " << c.in;
    }
    // A count of zero must leave the buffer alone, whatever the scale and shift.
    int16_t untouched = 7;
    inv_quant_common(0, 65535, 3, &untouched);
    EXPECT_EQ(untouched, 7);
}

// Random blocks at every QP and size, values from small residuals to the
// 16-bit extremes, against the model; the bytes round the block stay put.
TEST(SvacIqit, RandomBlocksMatchMatrixModelAtEveryQp)
{
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int N = 1 << log2n;
        for (int qp = 0; qp < 64; ++qp) {
            for (int rep = 0; rep < 2; ++rep) {
                std::vector<int16_t> coef(N * N);
                const int range = (qp + rep) % 3 == 0 ? 32767 : (rep ? 300 : 40);
                // A level is nonzero only when the first draw is 0, which keeps blocks sparse. The
                // extra subtraction lets the full range reach -32768.
                for (auto &v : coef) v = int16_t(RandInt(0, 3) ? 0 : RandInt(-range - (range == 32767), range));
                Plane p(N, N, 16);
                for (int y = 0; y < N; ++y)
                    for (int x = 0; x < N; ++x) *p.at(x, y) = uint8_t(RandInt(0, 255));
                Plane before = p;
                std::vector<uint8_t> want(N * N);
                // The model has to run first, since RunIqit overwrites both the levels and the
                // prediction it reads.
                ModelIqit(qp, log2n, coef.data(), p.at(0, 0), p.stride, want.data());
                RunIqit(qp, log2n, coef.data(), p.at(0, 0), p.stride);
                for (int y = -16; y < N + 16; ++y)
                    for (int x = -16; x < N + 16; ++x) {
                        const bool in = x >= 0 && y >= 0 && x < N && y < N;
                        ASSERT_EQ(p.get(x, y), in ? want[y * N + x] : before.get(x, y))
                            << "N " << N << " qp " << qp << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(SvacIqit, DcFamilyKnownAnswers)
{
    // DC d at QP q: every sample is pred + ((32 * ((32 * dq + 16) >> 5) + 2048) >> 12).
    for (int qp = 0; qp < 64; qp += 7) {
        for (int d : {-50, -3, 1, 9, 200}) {
            int16_t coef[16] = {int16_t(d)};
            int16_t dq = int16_t(d);
            inv_quant_common(1, DEQUANT_SCALE_TAB[qp], DEQUANT_SHIFT_TAB[qp] - 4, &dq);
            // The dequantised value comes from the kernel itself, so this checks the transform and
            // the final add. At QP 0 a level of 9 gives dq = 288 and a residual of 11264 >> 12 =
            // 2, so each sample is 130.
            const int res = std::clamp((32 * std::clamp((32 * dq + 16) >> 5, -32768, 32767) + 2048) >> 12, -256, 255);
            uint8_t blk[16];
            std::fill(blk, blk + 16, 128);
            RunIqit(qp, 2, coef, blk, 4);
            for (uint8_t s : blk) ASSERT_EQ(s, std::clamp(128 + res, 0, 255)) << qp << " " << d;
        }
    }
}

} // namespace
