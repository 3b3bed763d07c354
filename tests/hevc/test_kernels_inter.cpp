// Interpolation and weighted-prediction kernels against the standard's formulas.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace {

// The row is the fraction in quarter samples, and tap 3 sits on the sample at the integer
// position. Each row adds up to 64.
const int kLumaTaps[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0}, {-1, 4, -10, 58, 17, -5, 1, 0}, {-1, 4, -11, 40, 40, -11, 4, -1}, {0, 1, -5, 17, 58, -10, 4, -1}};
// The row is the fraction in eighths, with tap 1 on the integer position; these rows add up to 64
// as well.
const int kChromaTaps[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
                               {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};

// A padded plane with its block origin well inside.
template <typename P> struct Plane {
    // The origin leaves room for the worst read. A start 5 samples early plus 3 taps before it
    // reaches position 4, and a start 5 late with a 64-sample block and 4 taps after it reaches
    // 84, still inside 96.
    static constexpr int kStride = 96, kRows = 96, kOrg = 12;
    std::vector<P> buf = std::vector<P>(kStride * kRows);
    // Negative coordinates are allowed and land in the padding, which the tests use to look at the
    // samples just outside a block.
    P *at(int x, int y) { return buf.data() + (kOrg + y) * kStride + kOrg + x; }
};

// Predicted sample at 14-bit precision (8.5.3.3.3), luma or chroma.
template <typename P> int ModelSample(const P *ref, int stride, int x, int y, int fx, int fy, bool luma, int depth)
{
    // These bring all cases to one 14-bit scale. The taps already multiply by 64, so an 8-bit sum
    // needs no shift and a 10-bit sum drops 2 bits, while a plain copy is shifted up by 6 or 4.
    const int shift1 = depth - 8, shift3 = 14 - depth;
    const int taps = luma ? 8 : 4, before = luma ? 3 : 1;
    auto c = [&](int f, int i) { return luma ? kLumaTaps[f][i] : kChromaTaps[f][i]; };
    auto s = [&](int xx, int yy) { return int(ref[yy * stride + xx]); };
    if (fx == 0 && fy == 0) return s(x, y) << shift3;
    if (fy == 0) {
        int sum = 0;
        for (int i = 0; i < taps; ++i) sum += c(fx, i) * s(x + i - before, y);
        return sum >> shift1;
    }
    if (fx == 0) {
        int sum = 0;
        for (int i = 0; i < taps; ++i) sum += c(fy, i) * s(x, y + i - before);
        return sum >> shift1;
    }
    // Rows are filtered first and shifted down before the column filter runs. At 10 bits that
    // shift discards bits, so filtering columns first could round differently and would not be a
    // valid model.
    int sum = 0;
    for (int n = 0; n < taps; ++n) {
        int t = 0;
        for (int i = 0; i < taps; ++i) t += c(fx, i) * s(x + i - before, y + n - before);
        sum += c(fy, n) * (t >> shift1);
    }
    // Removes the gain of 64 from the second filter; the gain of the first one is what lifts the
    // result to 14 bits.
    return sum >> 6;
}

const int kLumaSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
// Half of each luma size, which is what a luma block becomes with chroma subsampled by two.
const int kChromaSizes[] = {2, 4, 6, 8, 12, 16, 24, 32};

template <typename P> void FillPlane(Plane<P> &pl, Rng &r, int maxVal, bool extremes)
{
    // Extreme content uses only 0 and the maximum, driving the filter sums far beyond the legal
    // sample range so that clipping and 16-bit headroom are exercised.
    for (auto &v : pl.buf) v = static_cast<P>(extremes ? (r.Chance(50) ? 0 : maxVal) : r.Uni(0, maxVal));
}

// For each of the 16 fraction pairs the model is computed once at 14 bits, then three kernel
// families are checked against it: rounded to samples, kept as intermediates, and averaged with a
// first prediction.
template <typename P> void LumaKernels(int depth)
{
    using T = DspTypes<P>;
    Rng r(depth + 3);
    const int maxVal = (1 << depth) - 1;
    const bool ten = depth == 10;
    for (int fx = 0; fx < 4; ++fx)
        for (int fy = 0; fy < 4; ++fy)
            for (int iter = 0; iter < 6; ++iter) {
                // Width and height are drawn independently, so shapes that are no real prediction
                // block are tested too.
                const int w = kLumaSizes[r.Uni(0, 7)], h = kLumaSizes[r.Uni(0, 7)];
                Plane<P> src;
                FillPlane(src, r, maxVal, iter == 0);
                const int sx = r.Uni(-4, 4), sy = r.Uni(-4, 4);
                const P *s = src.at(sx, sy);
                const int ss = Plane<P>::kStride;
                std::vector<int> model(w * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) model[y * w + x] = ModelSample<P>(s, ss, x, y, fx, fy, true, depth);
                // The kernels are laid out with the horizontal fraction first: fx 2 with fy 1 is
                // entry 9.
                const int k = 4 * fx + fy;
                // With half-sample taps both ways, 8-bit extremes can reach 33150, more than an
                // int16_t holds. Subtracting 8192 brings that to 24958, which is why such
                // intermediates are stored biased and their users have to be told.
                const bool twoD = fx && fy;
                // To samples: default uni-prediction.
                Plane<P> dst;
                // A fill of 77 makes any write in the ring around the block visible.
                std::fill(dst.buf.begin(), dst.buf.end(), static_cast<P>(77));
                Slot<typename T::QpelUnWp>((ten ? DSP_QPEL_UNWP10 : DSP_QPEL_UNWP) + k)(dst.at(0, 0), ss, s, ss, w, h);
                // Going from 14 bits back to samples with rounding: a flat 100 at 8 bits is 6400,
                // and (6400 + 32) >> 6 returns 100.
                const int sh1 = 14 - depth;
                for (int y = -1; y <= h; ++y)
                    for (int x = -1; x <= w; ++x) {
                        const int got = *dst.at(x, y);
                        const bool in = x >= 0 && y >= 0 && x < w && y < h;
                        const int want = in ? int(Clip3(0, maxVal, (model[y * w + x] + (1 << (sh1 - 1))) >> sh1)) : 77;
                        ASSERT_EQ(got, want) << "UnWp " << fx << fy << " (" << x << "," << y << ") w " << w << " h " << h;
                    }
                // To intermediates, biased by -8192 when both fractions are set.
                std::vector<int16_t> inter(64 * 65, 1234);
                // The check after this call reads all 64 columns of each row, so a kernel that
                // writes past the width is caught as well.
                Slot<typename T::QpelWp>((ten ? DSP_QPEL_WP10 : DSP_QPEL_WP) + k)(inter.data(), 64, s, ss, w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < 64; ++x)
                        ASSERT_EQ(inter[y * 64 + x], x < w ? model[y * w + x] - (twoD ? 8192 : 0) : 1234)
                            << "Wp " << fx << fy;
                // Averaged with a first prediction from another position, biased or not.
                const int ofx = r.Uni(0, 3), ofy = r.Uni(0, 3);
                // The first prediction is passed both plain and biased, with the flag saying
                // which. The expected samples are the same, so the kernel has to undo that bias
                // separately from any bias of its own.
                for (int firstBias : {0, 1}) {
                    std::vector<int16_t> first(64 * 64);
                    std::vector<int> firstModel(w * h);
                    // A different start and separate fractions make the two predictions differ;
                    // averaging a block with itself would hide a kernel that used one of them
                    // twice.
                    const P *s2 = src.at(sx + 1, sy - 1);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            firstModel[y * w + x] = ModelSample<P>(s2, ss, x, y, ofx, ofy, true, depth);
                            first[y * 64 + x] = static_cast<int16_t>(firstModel[y * w + x] - (firstBias ? 8192 : 0));
                        }
                    Slot<typename T::QpelWpAvg>((ten ? DSP_QPEL_WPAVG10 : DSP_QPEL_WPAVG) + k)(
                        dst.at(0, 0), ss, s, ss, first.data(), w, h, firstBias);
                    // Two 14-bit values make a 15-bit sum, so the shift is one more than for a
                    // single prediction. At 8 bits, 100 and 103 give (6400 + 6592 + 64) >> 7 =
                    // 102.
                    const int sh2 = 15 - depth;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            ASSERT_EQ(int(*dst.at(x, y)),
                                      int(Clip3(0, maxVal, (model[y * w + x] + firstModel[y * w + x] + (1 << (sh2 - 1))) >> sh2)))
                                << "WpAvg " << fx << fy << " bias " << firstBias;
                }
            }
}

KERNEL_TABLE_SUITE(Interpolation);

TEST_P(Interpolation, LumaKernelsMatchTheStandard8) { LumaKernels<uint8_t>(8); }
TEST_P(Interpolation, LumaKernelsMatchTheStandard10) { LumaKernels<uint16_t>(10); }

template <typename P> void ChromaKernels(int depth)
{
    using T = DspTypes<P>;
    Rng r(depth + 30);
    const int maxVal = (1 << depth) - 1;
    const bool ten = depth == 10;
    const int ss = Plane<P>::kStride;
    for (int fx = 0; fx < 8; ++fx)
        for (int fy = 0; fy < 8; ++fy)
            for (int iter = 0; iter < 3; ++iter) {
                const int w = kChromaSizes[r.Uni(0, 7)], h = kChromaSizes[r.Uni(0, 7)];
                Plane<P> src;
                FillPlane(src, r, maxVal, iter == 0);
                const P *s = src.at(r.Uni(-2, 2), r.Uni(-2, 2));
                std::vector<int> model(w * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) model[y * w + x] = ModelSample<P>(s, ss, x, y, fx, fy, false, depth);
                // Chroma kernels are chosen only by which fractions are nonzero. The fraction
                // itself is an argument, unlike luma, where each pair has a kernel of its own.
                const int shape = (fx ? 1 : 0) + (fy ? 2 : 0); // 0: 00, 1: X0, 2: 0y, 3: Xy
                Plane<P> dst;
                std::fill(dst.buf.begin(), dst.buf.end(), static_cast<P>(77));
                std::vector<int16_t> inter(64 * 64, 999);
                const int ub = (ten ? DSP_EPEL_UNWP10 : DSP_EPEL_UNWP) + shape;
                const int wb = (ten ? DSP_EPEL_WP10 : DSP_EPEL_WP) + shape;
                // The function types differ by the number of fractions they take: none, one or
                // two. A slot must be called through the type matching its shape.
                switch (shape) {
                case 0:
                    Slot<typename T::EpelUnWp00>(ub)(dst.at(0, 0), ss, s, ss, w, h);
                    Slot<typename T::EpelWp00>(wb)(inter.data(), 64, s, ss, w, h);
                    break;
                case 1:
                case 2:
                    // Exactly one fraction is nonzero here, and the slot already fixes the
                    // direction, so just that one is passed.
                    Slot<typename T::EpelUnWp1>(ub)(dst.at(0, 0), ss, s, ss, w, h, fx ? fx : fy);
                    Slot<typename T::EpelWp1>(wb)(inter.data(), 64, s, ss, w, h, fx ? fx : fy);
                    break;
                default:
                    Slot<typename T::EpelUnWp2>(ub)(dst.at(0, 0), ss, s, ss, w, h, fx, fy);
                    Slot<typename T::EpelWp2>(wb)(inter.data(), 64, s, ss, w, h, fx, fy);
                }
                const int sh1 = 14 - depth, sh2 = 15 - depth;
                for (int y = -1; y <= h; ++y)
                    for (int x = -1; x <= w; ++x) {
                        const bool in = x >= 0 && y >= 0 && x < w && y < h;
                        ASSERT_EQ(int(*dst.at(x, y)),
                                  in ? int(Clip3(0, maxVal, (model[y * w + x] + (1 << (sh1 - 1))) >> sh1)) : 77)
                            << "chroma UnWp " << fx << fy;
                        if (in) {
                            // Chroma intermediates are not biased, even with both fractions set:
                            // the largest 8-bit result of these taps is 22216, which fits an
                            // int16_t.
                            ASSERT_EQ(inter[y * 64 + x], model[y * w + x]) << "chroma Wp " << fx << fy;
                        }
                    }
                std::vector<int16_t> first(64 * 64);
                // The first prediction is random rather than filtered, which is enough because the
                // averaging kernel only adds it. It is unbiased, as there is no flag to say
                // otherwise.
                for (auto &v : first) v = static_cast<int16_t>(r.Uni(-2000, 16000));
                const int ab = (ten ? DSP_EPEL_WPAVG10 : DSP_EPEL_WPAVG) + shape;
                switch (shape) {
                case 0: Slot<typename T::EpelWpAvg00>(ab)(dst.at(0, 0), ss, s, ss, first.data(), w, h); break;
                case 1:
                case 2: Slot<typename T::EpelWpAvg1>(ab)(dst.at(0, 0), ss, s, ss, first.data(), w, h, fx ? fx : fy); break;
                default: Slot<typename T::EpelWpAvg2>(ab)(dst.at(0, 0), ss, s, ss, first.data(), w, h, fx, fy);
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(int(*dst.at(x, y)),
                                  int(Clip3(0, maxVal, (model[y * w + x] + first[y * 64 + x] + (1 << (sh2 - 1))) >> sh2)))
                            << "chroma WpAvg " << fx << fy;
            }
}

TEST_P(Interpolation, ChromaKernelsMatchTheStandard8) { ChromaKernels<uint8_t>(8); }
TEST_P(Interpolation, ChromaKernelsMatchTheStandard10) { ChromaKernels<uint16_t>(10); }

TEST_P(Interpolation, WidthAndHeightOneAndEmptyBlocks)
{
    Plane<uint8_t> src, dst;
    for (size_t i = 0; i < src.buf.size(); ++i) src.buf[i] = static_cast<uint8_t>(i * 7);
    std::fill(dst.buf.begin(), dst.buf.end(), 5);
    const int ss = Plane<uint8_t>::kStride;
    // Entry 10 is the half-sample position in both directions. A single sample is narrower than
    // any vector, so the neighbours to the right and below show whether the kernel wrote a wider
    // piece.
    Slot<DspTypes<uint8_t>::QpelUnWp>(DSP_QPEL_UNWP + 4 * 2 + 2)(dst.at(0, 0), ss, src.at(0, 0), ss, 1, 1);
    EXPECT_EQ(int(*dst.at(0, 0)), int(Clip3(0, 255, (ModelSample<uint8_t>(src.at(0, 0), ss, 0, 0, 2, 2, true, 8) + 32) >> 6)));
    EXPECT_EQ(*dst.at(1, 0), 5);
    EXPECT_EQ(*dst.at(0, 1), 5);
    // Width 0 with height 4 must write nothing. The sample checked is in the second row, since the
    // call before has already changed the first one.
    Slot<DspTypes<uint8_t>::QpelUnWp>(DSP_QPEL_UNWP + 5)(dst.at(0, 0), ss, src.at(0, 0), ss, 0, 4);
    EXPECT_EQ(*dst.at(0, 1), 5);
}

// ---- explicit weighting (8.5.3.3.4.3) ----
template <typename P> void Weighting(int depth)
{
    using T = DspTypes<P>;
    // Checks the one-list and two-list weighting kernels against the formulas in 64-bit
    // arithmetic, then repeats the calls with biased inputs.
    Rng r(depth + 50);
    const int maxVal = (1 << depth) - 1;
    const bool ten = depth == 10;
    const int widths[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    // Both groups share one layout: offsets 0 and 1 are the one-list kernels for 8 and 10 bits, 2
    // and 3 the two-list ones.
    for (int base : {DSP_WEIGHT_LUMA, DSP_WEIGHT_CHROMA}) {
        for (int iter = 0; iter < 200; ++iter) {
            const int w = widths[r.Uni(0, 9)], h = r.Uni(1, 8) * 2;
            // A weight is 1 << d plus a signed 8-bit difference, so with d up to 7 it can reach
            // 128 + 127 = 255, which no longer fits a signed byte.
            const int d = r.Uni(0, 7), w0 = r.Uni(-128, 255), w1 = r.Uni(-128, 255);
            const int o0 = r.Uni(-128, 127), o1 = r.Uni(-128, 127);
            const bool fullRange = iter % 3 == 0;
            std::vector<int16_t> s0(64 * 64), s1(64 * 64);
            for (auto &v : s0) v = static_cast<int16_t>(fullRange ? r.Uni(-32768, 32767) : r.Uni(-2000, 17000));
            for (auto &v : s1) v = static_cast<int16_t>(fullRange ? r.Uni(-32768, 32767) : r.Uni(-2000, 17000));
            // This is at least 4 at these depths, so the rounding term 1 << (log2WD - 1) is
            // defined even when d is 0.
            const int log2WD = d + 14 - depth;
            // Offsets are given in 8-bit units and grow by 4 at 10 bits. The scaling multiplies
            // because the offsets may be negative.
            const int O0 = o0 * (1 << (depth - 8)), O1 = o1 * (1 << (depth - 8));
            std::vector<P> out(64 * 64, 3);
            Slot<typename T::WeightUni>(base + (ten ? 1 : 0))(d, w0, o0, out.data(), 64, s0.data(), 64, w, h, 0);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int64_t p = s0[y * 64 + x];
                    const int want = (x < w && y < h)
                                         ? int(Clip3(0, maxVal, ((p * w0 + (int64_t(1) << (log2WD - 1))) >> log2WD) + O0))
                                         : 3;
                    ASSERT_EQ(int(out[y * 64 + x]), want) << "uni d " << d << " w " << w0 << " o " << o0;
                }
            Slot<typename T::WeightBi>(base + (ten ? 3 : 2))(d, w0, w1, o0, o1, out.data(), 64, s0.data(), s1.data(),
                                                             64, w, h, 0, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rounding and both offsets are folded into one term before the shift. With d
                    // 0, weights 1 and offsets 0 at 8 bits, 6400 and 6592 give (12992 + 64) >> 7 =
                    // 102, the same as the plain average.
                    const int64_t v = (int64_t(s0[y * 64 + x]) * w0 + int64_t(s1[y * 64 + x]) * w1 +
                                       int64_t(O0 + O1 + 1) * (int64_t(1) << log2WD)) >> (log2WD + 1);
                    ASSERT_EQ(int(out[y * 64 + x]), int(Clip3(0, maxVal, v))) << "bi";
                }
            // Full-range input is left out because subtracting 8192 from anything below -24576
            // would wrap in 16 bits and no longer describe the same value.
            if (!fullRange) {
                // Biased blocks with their flags give the unbiased result.
                std::vector<int16_t> b0(s0), b1(s1);
                for (auto &v : b0) v = static_cast<int16_t>(v - 8192);
                for (auto &v : b1) v = static_cast<int16_t>(v - 8192);
                std::vector<P> ref(out), got(64 * 64, 3), got2(64 * 64, 3);
                // One input is biased at a time, here the first and in the next call the second,
                // so a kernel that mixes up the two flags fails.
                Slot<typename T::WeightBi>(base + (ten ? 3 : 2))(d, w0, w1, o0, o1, got.data(), 64, b0.data(),
                                                                 s1.data(), 64, w, h, 1, 0);
                Slot<typename T::WeightBi>(base + (ten ? 3 : 2))(d, w0, w1, o0, o1, got2.data(), 64, s0.data(),
                                                                 b1.data(), 64, w, h, 0, 1);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        ASSERT_EQ(got[y * 64 + x], ref[y * 64 + x]);
                        ASSERT_EQ(got2[y * 64 + x], ref[y * 64 + x]);
                    }
                std::vector<P> u0(64 * 64), u1(64 * 64);
                Slot<typename T::WeightUni>(base + (ten ? 1 : 0))(d, w0, o0, u0.data(), 64, s0.data(), 64, w, h, 0);
                Slot<typename T::WeightUni>(base + (ten ? 1 : 0))(d, w0, o0, u1.data(), 64, b0.data(), 64, w, h, 1);
                // Both buffers start at zero and are compared in full, including the samples
                // outside the block.
                ASSERT_EQ(u0, u1);
            }
        }
    }
}

KERNEL_TABLE_SUITE(WeightedPrediction);

TEST_P(WeightedPrediction, ExplicitWeightsMatchTheStandard8) { Weighting<uint8_t>(8); }
TEST_P(WeightedPrediction, ExplicitWeightsMatchTheStandard10) { Weighting<uint16_t>(10); }

} // namespace
