// Interpolation kernels: the listed cases, a direct 2-D model over every
// fraction pair and width, SSE4.1 twins equal to the portable kernels, write
// allowances checked with canaries, reads checked with a guard page, and
// the first-list + averaging identity with uni-prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "interp/interp_kernels.h"
#include "recon_test_util.h"

using svactest::GuardedBuffer;
using svactest::RandInt;

namespace {

using UniFn = void (*)(uint8_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t);
using WpFn = void (*)(int16_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t);
using AvgFn = void (*)(uint8_t *, int32_t, const uint8_t *, int32_t, const int16_t *, int32_t, int32_t, int32_t);

// One row per quarter-sample fraction pair (fx horizontal, fy vertical). It pairs each portable
// kernel with its SSE4.1 twin for the three operations: direct 8-bit prediction, 16-bit first-list
// output, and the average of a stored first list with a second prediction. Each pair shares a
// function pointer type, so a test can pick either with a conditional expression.
struct LumaKernels {
    int fx, fy;
    UniFn uni, uniSse;
    WpFn wp, wpSse;
    AvgFn avg, avgSse;
};

// The two digits in f are pasted into seven of the kernel names. The portable 16-bit kernel is
// passed in whole because its spelling varies between Wp and wp, which token pasting cannot
// follow. The expansion ends in a comma, so rows are listed without separators.
#define LUMA_ROW(f, x, y, wpName)                                                                                      \
    {x,                                                                                                                \
     y,                                                                                                                \
     QuarterPelUnWp##f,                                                                                                \
     QuarterPelUnWP##f##Sse,                                                                                           \
     wpName,                                                                                                           \
     QuarterPelWP##f##Sse,                                                                                             \
     QuarterPelWpAvg##f,                                                                                               \
     QuarterPelWpAvg##f##Sse},
// The order matters: entry 4 * fx + fy holds the pair (fx, fy), and tests index the table that
// way. For example kLuma[4 * f] is purely horizontal, kLuma[f] purely vertical, and kLuma[10] is
// (2, 2).
const LumaKernels kLuma[16] = {
    LUMA_ROW(00, 0, 0, QuarterPelWp00) LUMA_ROW(01, 0, 1, QuarterPelWp01) LUMA_ROW(02, 0, 2, QuarterPelWp02)
        LUMA_ROW(03, 0, 3, QuarterPelWp03) LUMA_ROW(10, 1, 0, QuarterPelWp10) LUMA_ROW(11, 1, 1, QuarterPelwp11)
            LUMA_ROW(12, 1, 2, QuarterPelwp12) LUMA_ROW(13, 1, 3, QuarterPelwp13) LUMA_ROW(20, 2, 0, QuarterPelWp20)
                LUMA_ROW(21, 2, 1, QuarterPelWp21) LUMA_ROW(22, 2, 2, QuarterPelWp22) LUMA_ROW(23, 2, 3, QuarterPelWp23)
                    LUMA_ROW(30, 3, 0, QuarterPelwp30) LUMA_ROW(31, 3, 1, QuarterPelwp31)
                        LUMA_ROW(32, 3, 2, QuarterPelwp32) LUMA_ROW(33, 3, 3, QuarterPelwp33)};

// Chroma kernels behind one signature: fractions 0 pick the kernel without that direction.
void ChromaUni(bool sse, uint8_t *d, int ds, const uint8_t *s, int ss, int w, int h, int fx, int fy)
{
    // A one-direction kernel takes only its own fraction and the whole-sample kernel takes none,
    // so the argument lists differ by branch. Fractions (4, 0) reach the X0 kernel with 4, and (0,
    // 4) reach the 0y kernel with 4.
    if (fx && fy)
        (sse ? EighthPelUnWPxySse : EighthPelUnWPXy)(d, ds, s, ss, w, h, fx, fy);
    else if (fx)
        (sse ? EighthPelUnWPx0Sse : EighthPelUnWpX0)(d, ds, s, ss, w, h, fx);
    else if (fy)
        (sse ? EighthPelUnWP0ySse : EighthPelUnWp0y)(d, ds, s, ss, w, h, fy);
    else
        (sse ? EighthPelUnWP00Sse : EighthPelUnWp00)(d, ds, s, ss, w, h);
}
void ChromaWp(bool sse, int16_t *d, int ds, const uint8_t *s, int ss, int w, int h, int fx, int fy)
{
    // The same choice as in ChromaUni, but the result stays at 16 bits on the sample x 64 scale,
    // ready to be handed to ChromaAvg as p0.
    if (fx && fy)
        (sse ? EighthPelWPxySse : EighthPelWPXy)(d, ds, s, ss, w, h, fx, fy);
    else if (fx)
        (sse ? EighthPelWPx0Sse : EighthPelWPX0)(d, ds, s, ss, w, h, fx);
    else if (fy)
        (sse ? EighthPelWP0ySse : EighthPelWp0y)(d, ds, s, ss, w, h, fy);
    else
        (sse ? EighthPelWP00Sse : EighthPelWp00)(d, ds, s, ss, w, h);
}
void ChromaAvg(bool sse, uint8_t *d, int ds, const uint8_t *s, int ss, const int16_t *p0, int w, int h, int fx, int fy)
{
    // Unlike the luma averaging kernels, these take no bias flag: chroma first-list values carry
    // no offset in any fraction case. p0 comes without a stride; the tests lay it out with 64
    // entries per row.
    if (fx && fy)
        (sse ? EighthPelWpAvgxySse : EighthPelWpAvgXy)(d, ds, s, ss, p0, w, h, fx, fy);
    else if (fx)
        (sse ? EighthPelWpAvgx0Sse : EighthPelWpAvgX0)(d, ds, s, ss, p0, w, h, fx);
    else if (fy)
        (sse ? EighthPelWpAvg0ySse : EighthPelWpAvg0y)(d, ds, s, ss, p0, w, h, fy);
    else
        (sse ? EighthPelWpAvg00Sse : EighthPelWpAvg00)(d, ds, s, ss, p0, w, h);
}

// Asked at run time, so on a processor without SSE4.1 the loops over both variants shrink to the
// portable pass and the twin comparison is skipped instead of executing an unsupported
// instruction.
bool HasSse41() { return __builtin_cpu_supports("sse4.1"); }

// ---- the direct model: the 2-D sum of tap products, no intermediate ----
int Clip(int v) { return std::clamp(v, 0, 255); }

// A random w x h picture with m extra samples on every side, so filters can reach past the block.
// An 8-tap filter needs 3 samples before and 4 after, which the margin of 8 used here covers. Keep
// stride declared before buf: members are initialised in declaration order and the size of buf is
// computed from stride.
struct Ref {
    int margin, w, h, stride;
    std::vector<uint8_t> buf;
    Ref(int width, int height, int m)
        : margin(m), w(width), h(height), stride(width + 2 * m), buf(size_t(stride) * (height + 2 * m))
    {
        for (auto &b : buf) b = uint8_t(RandInt(0, 255));
    }
    // Coordinates may be negative down to -margin; (0, 0) is the first sample inside the margin.
    const uint8_t *at(int x, int y) const { return buf.data() + size_t(y + margin) * stride + x + margin; }
};

// Value on the sample x 64 scale (2-D: the t of the second pass, without bias).
int ModelValue(const uint8_t *s, int ss, int r, int c, const int *tx, const int *ty, int nt)
{
    // Number of taps before the current sample: 3 for eight taps (offsets -3..4), 1 for four taps
    // (offsets -1..2).
    const int R = nt / 2 - 1;
    const auto S = [&](int rr, int cc) { return int(s[rr * ss + cc]); };
    // An unfiltered sample is multiplied by 64 to match the filtered cases, whose taps sum to 64.
    // A sample of 100 becomes 6400, and (6400 + 32) >> 6 gives 100 back.
    if (!tx && !ty) return 64 * S(r, c);
    long sum = 0;
    if (tx && ty) {
        for (int j = 0; j < nt; ++j)
            for (int k = 0; k < nt; ++k) sum += long(tx[j]) * ty[k] * S(r + k - R, c + j - R);
        // Products of two tap sets are on a 64 x 64 scale, so one shift by 6 returns to sample x
        // 64. Shifting once, after the full sum, means nothing is rounded away between the
        // directions; a kernel that dropped bits in its first pass would differ from this value.
        return int(sum >> 6);
    }
    for (int k = 0; k < nt; ++k) sum += (tx ? tx[k] * S(r, c + k - R) : ty[k] * S(r + k - R, c));
    return int(sum);
}

// The tables have no row for fraction 0, so fraction f is found in row f - 1, and a null pointer
// tells ModelValue that this direction is not filtered.
const int *LumaTaps(int f) { return f ? I_QPEL_COEFF[f - 1] : nullptr; }
const int *ChromaTaps(int f) { return f ? I_EPEL_COEFF[f - 1] : nullptr; }

TEST(SvacInterp, TapTablesSumAndMirror)
{
    // A sum of 64 keeps flat areas unchanged after the final shift by 6. The mirror checks express
    // that fraction f seen from the left is the complementary fraction seen from the right: luma 1
    // pairs with 3, while 2 is its own mirror.
    for (int f = 0; f < 3; ++f) {
        int s = 0;
        for (int k = 0; k < 8; ++k) s += I_QPEL_COEFF[f][k];
        EXPECT_EQ(s, 64);
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(I_QPEL_COEFF[0][k], I_QPEL_COEFF[2][7 - k]);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(I_QPEL_COEFF[1][k], I_QPEL_COEFF[1][7 - k]);
    for (int f = 0; f < 7; ++f) {
        int s = 0;
        for (int k = 0; k < 4; ++k) {
            s += I_EPEL_COEFF[f][k];
            // Row f holds fraction f + 1, so row 6 - f holds the complement: fractions 1 and 7
            // mirror each other, and row 3 (fraction 4) must be symmetric.
            EXPECT_EQ(I_EPEL_COEFF[f][k], I_EPEL_COEFF[6 - f][3 - k]);
        }
        EXPECT_EQ(s, 64);
    }
    // Fractions 1..7 use rows 0..6; the last row belongs to no fraction and must remain zero.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(I_EPEL_COEFF[7][k], 0);
}

TEST(SvacInterp, ListedCases)
{
    // Step edge: 0 at offsets <= 0, 255 at >= 1.
    std::vector<uint8_t> edge(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) edge[y * 16 + x] = x >= 8 ? 255 : 0;
    std::vector<uint8_t> edgeV(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) edgeV[y * 16 + x] = y >= 8 ? 255 : 0;
    // With the edge between offsets 0 and 1, the result is 255 times the sum of the last four
    // taps, rounded. At fraction 2, symmetry makes that sum 32: (32 * 255 + 32) >> 6 = 128. Sums
    // of 14 and 50 give the other two: (3570 + 32) >> 6 = 56 and (12750 + 32) >> 6 = 199.
    const int want[3] = {56, 128, 199};
    // Pass 0 runs the portable kernels and pass 1 the twins against the same expected numbers, so
    // a mistake shared by both would still show here.
    for (int sse = 0; sse < (HasSse41() ? 2 : 1); ++sse) {
        for (int f = 1; f <= 3; ++f) {
            uint8_t d[8 * 8];
            (sse ? kLuma[4 * f].uniSse : kLuma[4 * f].uni)(d, 8, &edge[7 * 16 + 7], 16, 1, 1);
            EXPECT_EQ(d[0], want[f - 1]) << "hor " << f;
            (sse ? kLuma[f].uniSse : kLuma[f].uni)(d, 8, &edgeV[7 * 16 + 7], 16, 1, 1);
            EXPECT_EQ(d[0], want[f - 1]) << "ver " << f;
        }
        // Chroma fraction 4 across 0 / 64 gives 32.
        std::vector<uint8_t> c(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) c[y * 16 + x] = x >= 8 ? 64 : 0;
        // Eight bytes are enough for a 1 x 1 block even with a twin, which may fill the row up to
        // the width rounded up to 8.
        uint8_t d[8];
        // Half of the symmetric fraction 4 filter lies on the 64 side, so its taps sum to 32: (32
        // * 64 + 32) >> 6 = 32.
        ChromaUni(sse, d, 8, &c[7 * 16 + 7], 16, 1, 1, 4, 0);
        EXPECT_EQ(d[0], 32);
        // (2, 2) impulse: 255 gives 100 (the first pass unrounded), 1 gives 0.
        for (int v : {255, 1}) {
            std::vector<uint8_t> imp(16 * 16, 0);
            imp[8 * 16 + 8] = uint8_t(v);
            (sse ? kLuma[10].uniSse : kLuma[10].uni)(d, 8, &imp[8 * 16 + 8], 16, 1, 1);
            EXPECT_EQ(d[0], v == 255 ? 100 : 0);
        }
        // (2, 2) where every positive tap product meets 255: t passes 32767, the sample is 255.
        std::vector<uint8_t> peak(16 * 16, 0);
        // The pattern starts at row and column 5 because the filter at (8, 8) begins three samples
        // earlier. Putting 255 under positive products and 0 under negative ones gives the largest
        // value a (2, 2) kernel can meet.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                peak[(r + 5) * 16 + c + 5] = I_QPEL_COEFF[1][r] * I_QPEL_COEFF[1][c] > 0 ? 255 : 0;
        int64_t sum = 0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                sum += int64_t(I_QPEL_COEFF[1][r]) * I_QPEL_COEFF[1][c] * peak[(r + 5) * 16 + c + 5];
        // Confirms that the input really leaves the signed 16-bit range before the kernel result
        // is checked; otherwise the case would prove nothing about overflow in the second pass.
        EXPECT_GT(sum >> 6, 32767);
        (sse ? kLuma[10].uniSse : kLuma[10].uni)(d, 8, &peak[8 * 16 + 8], 16, 1, 1);
        EXPECT_EQ(d[0], 255);
    }
}

// Every fraction pair and width 1..64 (heights varied): portable = model.
TEST(SvacInterp, PortableKernelsMatchTheDirectModel)
{
    Ref ref(64, 64, 8);
    for (int w = 1; w <= 64; ++w) {
        // 37 is odd, so w * 37 modulo 64 takes a different value for each of the 64 widths, and
        // each height from 1 to 64 occurs once. Width 1 gets height 38, width 2 gets height 11.
        const int h = 1 + (w * 37) % 64;
        for (const auto &k : kLuma) {
            std::vector<uint8_t> d(64 * 64);
            std::vector<int16_t> p(64 * 64);
            k.uni(d.data(), 64, ref.at(0, 0), ref.stride, w, h);
            k.wp(p.data(), 64, ref.at(0, 0), ref.stride, w, h);
            const bool twoD = k.fx && k.fy;
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const int v = ModelValue(ref.at(0, 0), ref.stride, r, c, LumaTaps(k.fx), LumaTaps(k.fy), 8);
                    // Adding 32 rounds to nearest before dividing by 64. The clip is needed
                    // because taps of both signs can push the value below 0 or above 255 next to
                    // strong edges.
                    ASSERT_EQ(d[r * 64 + c], Clip((v + 32) >> 6)) << k.fx << k.fy << " w " << w;
                    // Luma kernels with both fractions set store the value minus 8192, which makes
                    // room in int16_t for values above 32767. The other luma cases store it
                    // unchanged, so whoever consumes p must know which kind produced it.
                    ASSERT_EQ(p[r * 64 + c], v - (twoD ? 8192 : 0)) << k.fx << k.fy << " w " << w;
                }
        }
        for (int fx = 0; fx < 8; ++fx)
            for (int fy = 0; fy < 8; ++fy) {
                std::vector<uint8_t> d(64 * 64);
                std::vector<int16_t> p(64 * 64);
                ChromaUni(false, d.data(), 64, ref.at(0, 0), ref.stride, w, h, fx, fy);
                ChromaWp(false, p.data(), 64, ref.at(0, 0), ref.stride, w, h, fx, fy);
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) {
                        const int v = ModelValue(ref.at(0, 0), ref.stride, r, c, ChromaTaps(fx), ChromaTaps(fy), 4);
                        ASSERT_EQ(d[r * 64 + c], Clip((v + 32) >> 6)) << fx << fy << " w " << w;
                        // Chroma stores the plain value even when both directions are filtered,
                        // hence no offset here.
                        ASSERT_EQ(p[r * 64 + c], v) << fx << fy << " w " << w;
                    }
            }
    }
}

TEST(SvacInterp, AveragingMatchesTheModel)
{
    Ref ref(64, 64, 8);
    for (int rep = 0; rep < 40; ++rep) {
        const int w = RandInt(1, 64), h = RandInt(1, 64), flag = rep & 1;
        std::vector<int16_t> p0(64 * 64);
        // The range goes somewhat below 0 and above 64 * 255 = 16320, as filter overshoot does.
        // With the flag set, values are lowered by 8192 to look like the output of a two-direction
        // luma kernel. The flag is independent of the second kernel's fractions, so mixed pairs
        // are covered too.
        for (auto &v : p0) v = int16_t(RandInt(-1000, 17000) - (flag ? 8192 : 0));
        for (const auto &k : kLuma) {
            std::vector<uint8_t> d(64 * 64);
            k.avg(d.data(), 64, ref.at(0, 0), ref.stride, p0.data(), w, h, flag);
            const bool twoD = k.fx && k.fy;
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const int l1 = ModelValue(ref.at(0, 0), ref.stride, r, c, LumaTaps(k.fx), LumaTaps(k.fy), 8) -
                                   (twoD ? 8192 : 0);
                    // 64 rounds the division by 128 (64 for the scale, 2 for the two lists), and
                    // each biased input gets its 8192 back. For two samples of 100, both biased,
                    // each input is 6400 - 8192 = -1792, and (-3584 + 64 + 16384) >> 7 = 100.
                    const int off = 64 + (twoD ? 8192 : 0) + (flag ? 8192 : 0);
                    ASSERT_EQ(d[r * 64 + c], Clip((p0[r * 64 + c] + l1 + off) >> 7)) << k.fx << k.fy;
                }
        }
        const int fx = RandInt(0, 7), fy = RandInt(0, 7);
        std::vector<uint8_t> d(64 * 64);
        // p0 is reused as it stands, lowered by 8192 in every second round. Chroma has no flag to
        // undo that, so the expectation adds only the rounding 64 and low sums clip to 0.
        ChromaAvg(false, d.data(), 64, ref.at(0, 0), ref.stride, p0.data(), w, h, fx, fy);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int l1 = ModelValue(ref.at(0, 0), ref.stride, r, c, ChromaTaps(fx), ChromaTaps(fy), 4);
                ASSERT_EQ(d[r * 64 + c], Clip((p0[r * 64 + c] + l1 + 64) >> 7)) << fx << fy;
            }
    }
}

// The same reference and vector for both lists averages back to uni-prediction.
TEST(SvacInterp, FirstListThenAveragingEqualsUniPrediction)
{
    Ref ref(64, 64, 8);
    for (int sse = 0; sse < (HasSse41() ? 2 : 1); ++sse) {
        for (const auto &k : kLuma) {
            // The identity is exact, not approximate: two equal values v give (2v + 64) >> 7,
            // which equals (v + 32) >> 6. The flag passed to the averaging kernel must be fx &&
            // fy, since exactly those first-list kernels subtract 8192.
            const int w = RandInt(1, 32), h = RandInt(1, 32);
            std::vector<int16_t> p0(64 * 64);
            std::vector<uint8_t> a(64 * 64), b(64 * 64);
            (sse ? k.wpSse : k.wp)(p0.data(), 64, ref.at(0, 0), ref.stride, w, h);
            (sse ? k.avgSse : k.avg)(a.data(), 64, ref.at(0, 0), ref.stride, p0.data(), w, h, k.fx && k.fy);
            (sse ? k.uniSse : k.uni)(b.data(), 64, ref.at(0, 0), ref.stride, w, h);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) ASSERT_EQ(a[r * 64 + c], b[r * 64 + c]) << k.fx << k.fy;
        }
        for (int fx = 0; fx < 8; ++fx)
            for (int fy = 0; fy < 8; ++fy) {
                const int w = RandInt(1, 16), h = RandInt(1, 16);
                std::vector<int16_t> p0(64 * 64);
                std::vector<uint8_t> a(64 * 64), b(64 * 64);
                // Both steps use the same variant, so a twin's 16-bit output is checked as input
                // to its own averaging partner.
                ChromaWp(sse, p0.data(), 64, ref.at(0, 0), ref.stride, w, h, fx, fy);
                ChromaAvg(sse, a.data(), 64, ref.at(0, 0), ref.stride, p0.data(), w, h, fx, fy);
                ChromaUni(sse, b.data(), 64, ref.at(0, 0), ref.stride, w, h, fx, fy);
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) ASSERT_EQ(a[r * 64 + c], b[r * 64 + c]) << fx << fy;
            }
    }
}

// A source of exactly the rows and columns a twin may read, ending at a
// guard page: columns -R .. W8 + R, rows -R .. h + R (R = 3 luma, 1 chroma).
struct GuardedSource {
    // stride has to stay declared before mem, whose size is computed from it. For width 5 in luma,
    // W8 is 8 and a row has 8 + 2 * 3 + 1 = 15 bytes, columns -3..11. Rows are packed without
    // padding, so the last byte of the last row is also the last byte of the buffer.
    int R, stride;
    GuardedBuffer mem;
    GuardedSource(int w, int h, int r, bool extreme)
        : R(r), stride(((w + 7) & ~7) + 2 * r + 1), mem(size_t(stride) * (h + 2 * r + 1))
    {
        // The extreme variant holds only 0 and 255, which drives intermediate sums and clipping
        // far harder than evenly spread values.
        for (size_t i = 0; i < mem.size(); ++i)
            mem.data()[i] = extreme ? uint8_t(RandInt(0, 1) * 255) : uint8_t(RandInt(0, 255));
    }
    const uint8_t *origin() { return mem.data() + size_t(R) * stride + R; }
};

// Twins equal the portable kernels inside the block and write nothing past
// W8 (or outside the block's rows); portable kernels write exactly the block.
TEST(SvacInterp, TwinsEqualPortableWithinTheirAllowances)
{
    if (!HasSse41()) GTEST_SKIP() << "no SSE4.1";
    constexpr uint8_t kCanary = 0x5A;
    for (int w = 1; w <= 64; ++w) {
        // As 13 is odd, the 64 widths again get 64 different heights, starting with 14 for width
        // 1.
        const int h = 1 + (w * 13) % 64;
        const int w8 = (w + 7) & ~7;
        for (int nt : {8, 4}) {
            const int nf = nt == 8 ? 16 : 64;
            for (int i = 0; i < nf; ++i) {
                // Luma fractions come from the table row. For chroma, i runs over all 64 pairs
                // with fx as the high digit: i = 35 is (4, 3).
                const int fx = nt == 8 ? kLuma[i].fx : i / 8, fy = nt == 8 ? kLuma[i].fy : i % 8;
                GuardedSource src(w, h, nt / 2 - 1, (w + i) % 5 == 0);
                // Wider than the largest W8 of 64, so at least 16 canary columns follow every row.
                const int ds = 80;
                // The two extra rows are canaries above and below. Kernels are handed the address
                // of row 1, which the check loop counts as r = 0.
                std::vector<uint8_t> dp((h + 2) * ds, kCanary), dt((h + 2) * ds, kCanary);
                std::vector<int16_t> wp((h + 2) * 64, -1), wt((h + 2) * 64, -1);
                std::vector<int16_t> p0(64 * 64);
                for (auto &v : p0) v = int16_t(RandInt(-8000, 16000));
                std::vector<uint8_t> ap((h + 2) * ds, kCanary), at((h + 2) * ds, kCanary);
                // Need not agree with how p0 was produced: both variants receive the same p0 and
                // flag, and only their agreement is tested.
                const int flag = i & 1;
                if (nt == 8) {
                    kLuma[i].uni(&dp[ds], ds, src.origin(), src.stride, w, h);
                    kLuma[i].uniSse(&dt[ds], ds, src.origin(), src.stride, w, h);
                    kLuma[i].wp(&wp[64], 64, src.origin(), src.stride, w, h);
                    kLuma[i].wpSse(&wt[64], 64, src.origin(), src.stride, w, h);
                    kLuma[i].avg(&ap[ds], ds, src.origin(), src.stride, p0.data(), w, h, flag);
                    kLuma[i].avgSse(&at[ds], ds, src.origin(), src.stride, p0.data(), w, h, flag);
                } else {
                    ChromaUni(false, &dp[ds], ds, src.origin(), src.stride, w, h, fx, fy);
                    ChromaUni(true, &dt[ds], ds, src.origin(), src.stride, w, h, fx, fy);
                    ChromaWp(false, &wp[64], 64, src.origin(), src.stride, w, h, fx, fy);
                    ChromaWp(true, &wt[64], 64, src.origin(), src.stride, w, h, fx, fy);
                    ChromaAvg(false, &ap[ds], ds, src.origin(), src.stride, p0.data(), w, h, fx, fy);
                    ChromaAvg(true, &at[ds], ds, src.origin(), src.stride, p0.data(), w, h, fx, fy);
                }
                // Rows -1 and h are the canary rows. Within the block the two variants must agree.
                // For width 5, columns 5..7 must be untouched by the portable kernel but may hold
                // anything from the twin, and from column 8 on both must leave the canary.
                for (int r = -1; r <= h; ++r)
                    for (int c = 0; c < ds; ++c) {
                        const bool inBlock = r >= 0 && r < h && c < w;
                        const bool inW8 = r >= 0 && r < h && c < w8;
                        const size_t at8 = size_t(r + 1) * ds + c;
                        if (inBlock) {
                            ASSERT_EQ(dp[at8], dt[at8])
                                << nt << " " << fx << fy << " w " << w << " at " << c << "," << r;
                            ASSERT_EQ(ap[at8], at[at8]) << "avg " << nt << " " << fx << fy << " w " << w;
                        } else {
                            ASSERT_EQ(dp[at8], kCanary) << "portable wrote outside";
                            ASSERT_EQ(ap[at8], kCanary) << "portable avg wrote outside";
                            if (!inW8) {
                                ASSERT_EQ(dt[at8], kCanary) << "twin wrote past W8 " << nt << " w " << w;
                                ASSERT_EQ(at[at8], kCanary) << "avg twin wrote past W8";
                            }
                        }
                        // The 16-bit buffers are only 64 entries wide, unlike the 80-byte rows of
                        // the 8-bit ones, so columns 64 and up have no counterpart and are left
                        // out.
                        if (c < 64) {
                            const size_t a16 = size_t(r + 1) * 64 + c;
                            if (inBlock) {
                                ASSERT_EQ(wp[a16], wt[a16]) << "wp " << nt << " " << fx << fy << " w " << w;
                            } else {
                                ASSERT_EQ(wp[a16], -1);
                                if (!inW8) {
                                    ASSERT_EQ(wt[a16], -1);
                                }
                            }
                        }
                    }
            }
        }
    }
}

TEST(SvacInterp, EmptyBlocksWriteNothing)
{
    Ref ref(16, 16, 8);
    // Filled with 7 so that a stray write shows up as a changed byte. A zero width or a zero
    // height must each end the kernel before it stores anything; for the twins this means a width
    // of 0 must not round up to a first group of eight.
    std::vector<uint8_t> d(64, 7);
    for (const auto &k : kLuma) {
        k.uni(d.data(), 8, ref.at(0, 0), ref.stride, 0, 4);
        k.uni(d.data(), 8, ref.at(0, 0), ref.stride, 4, 0);
        if (HasSse41()) k.uniSse(d.data(), 8, ref.at(0, 0), ref.stride, 0, 4);
    }
    ChromaUni(false, d.data(), 8, ref.at(0, 0), ref.stride, 0, 3, 3, 3);
    for (uint8_t v : d) EXPECT_EQ(v, 7);
}

} // namespace
