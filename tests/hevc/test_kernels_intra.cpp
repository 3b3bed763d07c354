// Intra predictors, reference smoothing and PCM against per-sample models of the standard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "kernel_test_util.h"

namespace {

// Indexed by prediction mode. The value is the shift along the reference in 1/32 sample per row
// (modes 18 and up) or per column (below 18). Entries 0 and 1 are fillers, because planar and DC
// return before the lookup.
const int kAngle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26,
                        -32, -26, -21, -17, -13, -9,  -5,  -2, 0,  2,  5,  9,  13, 17, 21,  26,  32};
// Nonzero just for modes 11 to 25, the ones with a negative angle. It converts a step along the
// extended reference into a step along the other side in 1/256 sample; at mode 18, -256 maps one
// to one.
const int kInvAngle[35] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, -1638, -910, -630, -482, -390, -315,
                           -256, -315, -390, -482, -630, -910, -1638, -4096, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Reference arrays with the room the kernels own: indices -(n+1)..69.
template <typename P> struct Refs {
    // The pointers sit 40 elements in, so indices -40 to 79 are valid. That covers the lowest
    // index a 32x32 block needs, -33, and the highest, 69.
    P topBuf[120], leftBuf[120];
    // These point into the object's own buffers. A plain copy of Refs would still point at the
    // source's arrays, so pass it by reference.
    P *top = topBuf + 40;
    P *left = leftBuf + 40;
};

// p(x, y) of the standard for x = -1 or y = -1.
template <typename P> struct Nbr {
    const P *top, *left;
    // The corner is taken from top[-1] and left[-1] is not read, so a caller that also runs a
    // kernel must store the same corner in both arrays.
    int operator()(int x, int y) const { return y == -1 ? (x == -1 ? top[-1] : top[x]) : left[y]; }
};

// Returns the nT x nT block row by row. The arrays are only read here, while a kernel may write
// into its reference arrays, so the model has to run first.
template <typename P>
std::vector<int> ModelPredict(int mode, int nT, bool luma, int depth, const P *top, const P *left)
{
    Nbr<P> p{top, left};
    const int maxVal = (1 << depth) - 1;
    std::vector<int> pred(nT * nT);
    int log2 = 0;
    while ((1 << log2) < nT) ++log2;
    auto at = [&](int x, int y) -> int & { return pred[y * nT + x]; };
    if (mode == 0) {
        // The horizontal weights sum to nT and so do the vertical ones, hence the division by 2 *
        // nT with nT as rounding. A flat 512 at nT = 4 gives (8 * 512 + 4) >> 3 = 512.
        for (int y = 0; y < nT; ++y)
            for (int x = 0; x < nT; ++x)
                at(x, y) = ((nT - 1 - x) * p(-1, y) + (x + 1) * p(nT, -1) + (nT - 1 - y) * p(x, -1) +
                            (y + 1) * p(-1, nT) + nT) >> (log2 + 1);
        return pred;
    }
    if (mode == 1) {
        // Starting at nT rounds the mean of 2 * nT samples to nearest.
        int sum = nT;
        for (int i = 0; i < nT; ++i) sum += p(i, -1) + p(-1, i);
        const int dc = sum >> (log2 + 1);
        for (auto &v : pred) v = dc;
        // Luma blocks below 32x32 blend their first row and column with the neighbours. The corner
        // sample touches both sides and weighs them 1:2:1 with the DC value; the others use 1:3.
        if (luma && nT < 32) {
            at(0, 0) = (p(-1, 0) + 2 * dc + p(0, -1) + 2) >> 2;
            for (int x = 1; x < nT; ++x) at(x, 0) = (p(x, -1) + 3 * dc + 2) >> 2;
            for (int y = 1; y < nT; ++y) at(0, y) = (p(-1, y) + 3 * dc + 2) >> 2;
        }
        return pred;
    }
    const int angle = kAngle[mode];
    // Negative angles reach down to ref[-32] and positive ones up to ref[64], so the origin is
    // placed in the middle of the buffer.
    int refBuf[200];
    int *ref = refBuf + 100;
    // Modes from 18 up take the row above as main reference. The other branch is the same
    // procedure with x and y exchanged, so a change to one needs its mirror in the other.
    if (mode >= 18) {
        for (int x = 0; x <= nT; ++x) ref[x] = p(-1 + x, -1);
        if (angle < 0) {
            // Projection is needed only when some row reads below ref[0]. For angle -2 the bound
            // is -1 at nT = 16, where ref[0] suffices, and -2 at nT = 32, where ref[-2] and
            // ref[-1] are filled from the left column.
            if (((nT * angle) >> 5) < -1)
                for (int x = (nT * angle) >> 5; x <= -1; ++x) ref[x] = p(-1, -1 + ((x * kInvAngle[mode] + 128) >> 8));
        } else {
            for (int x = nT + 1; x <= 2 * nT; ++x) ref[x] = p(-1 + x, -1);
        }
        for (int y = 0; y < nT; ++y) {
            // The shift floors and the mask keeps a fraction of 0 to 31, so the pair also works
            // for negative angles: -5 gives idx -1 and f 27, as -32 + 27 = -5.
            const int idx = ((y + 1) * angle) >> 5, f = ((y + 1) * angle) & 31;
            // A zero fraction must copy, not interpolate: in mode 34 the last sample would
            // otherwise read ref[2 * nT + 1], which was not filled.
            for (int x = 0; x < nT; ++x)
                at(x, y) = f ? ((32 - f) * ref[x + idx + 1] + f * ref[x + idx + 2] + 16) >> 5 : ref[x + idx + 1];
        }
        // Pure vertical prediction adds half the left column's gradient to the first column. The
        // sum can leave the sample range, hence the clamp.
        if (mode == 26 && luma && nT < 32)
            for (int y = 0; y < nT; ++y)
                at(0, y) = std::clamp(p(0, -1) + ((p(-1, y) - p(-1, -1)) >> 1), 0, maxVal);
    } else {
        for (int x = 0; x <= nT; ++x) ref[x] = p(-1, -1 + x);
        if (angle < 0) {
            if (((nT * angle) >> 5) < -1)
                for (int x = (nT * angle) >> 5; x <= -1; ++x) ref[x] = p(-1 + ((x * kInvAngle[mode] + 128) >> 8), -1);
        } else {
            for (int x = nT + 1; x <= 2 * nT; ++x) ref[x] = p(-1, -1 + x);
        }
        // Here the displacement depends on the column and the position along the reference on the
        // row, the reverse of the branch above.
        for (int x = 0; x < nT; ++x) {
            const int idx = ((x + 1) * angle) >> 5, f = ((x + 1) * angle) & 31;
            for (int y = 0; y < nT; ++y)
                at(x, y) = f ? ((32 - f) * ref[y + idx + 1] + f * ref[y + idx + 2] + 16) >> 5 : ref[y + idx + 1];
        }
        if (mode == 10 && luma && nT < 32)
            for (int x = 0; x < nT; ++x)
                at(x, 0) = std::clamp(p(-1, 0) + ((p(x, -1) - p(-1, -1)) >> 1), 0, maxVal);
    }
    return pred;
}

// Five directional modes plus planar and DC have slots of their own; the rest share DSP_ANGULAR.
// CallPredictor compares against that result to choose the call signature.
int SlotBase(int mode)
{
    switch (mode) {
    case 0: return DSP_PLANAR;
    case 1: return DSP_DC;
    case 2: return DSP_ANGLE2;
    case 10: return DSP_HOR;
    case 18: return DSP_ANGLE18;
    case 26: return DSP_VER;
    case 34: return DSP_ANGLE34;
    default: return DSP_ANGULAR;
    }
}

template <typename P> void CallPredictor(int mode, int log2, int flag, Refs<P> &r, P *dst, int stride)
{
    using T = DspTypes<P>;
    // Each base is followed by four 8-bit sizes and then four 10-bit ones. A 10-bit 16x16 block
    // therefore lands at base + 4 + 2.
    const int slot = SlotBase(mode) + (sizeof(P) == 2 ? 4 : 0) + log2 - 2;
    if (mode == 0) {
        Slot<typename T::Planar>(slot)(r.top, r.left, stride, dst);
    } else if (SlotBase(mode) == DSP_ANGULAR) {
        // The shared angular kernel needs the mode as an argument, whereas for the single-mode
        // kernels the slot already fixes it.
        Slot<typename T::Angular>(slot)(flag, mode, r.top, r.left, stride, dst);
    } else {
        Slot<typename T::Intra>(slot)(flag, r.top, r.left, stride, dst);
    }
}

template <typename P> void AllModes(int depth)
{
    Rng rng(depth);
    const int maxVal = (1 << depth) - 1;
    for (int log2 = 2; log2 <= 5; ++log2) {
        // The five spare columns per row hold a marker that shows writes to the right of the
        // block.
        const int n = 1 << log2, stride = n + 5;
        for (int mode = 0; mode < 35; ++mode) {
            // Flag 0 asks for the luma edge filters. For 1 and 2 the model expects unfiltered
            // output.
            for (int flag : {0, 1, 2}) {
                for (int iter = 0; iter < 6; ++iter) {
                    Refs<P> r;
                    // Extremes now and then, so the edge filters clip.
                    auto sample = [&] {
                        return static_cast<P>(iter == 0 ? (rng.Chance(50) ? 0 : maxVal) : rng.Uni(0, maxVal));
                    };
                    for (auto &v : r.topBuf) v = sample();
                    for (auto &v : r.leftBuf) v = sample();
                    // The two arrays were filled independently, so the shared corner has to be
                    // made equal before either side reads it.
                    r.left[-1] = r.top[-1];
                    const std::vector<int> want = ModelPredict<P>(mode, n, flag == 0, depth, r.top, r.left);
                    std::vector<P> pic(n * stride, 0x55);
                    CallPredictor<P>(mode, log2, flag, r, pic.data(), stride);
                    for (int y = 0; y < n; ++y) {
                        for (int x = 0; x < n; ++x)
                            ASSERT_EQ(pic[y * stride + x], want[y * n + x])
                                << "depth " << depth << " n " << n << " mode " << mode << " flag " << flag << " ("
                                << x << "," << y << ")";
                        for (int x = n; x < stride; ++x) ASSERT_EQ(pic[y * stride + x], 0x55) << "outside";
                    }
                }
            }
        }
    }
}

KERNEL_TABLE_SUITE(IntraPredictors);

TEST_P(IntraPredictors, AllModesSizesAndFlagsMatchTheStandard8) { AllModes<uint8_t>(8); }
TEST_P(IntraPredictors, AllModesSizesAndFlagsMatchTheStandard10) { AllModes<uint16_t>(10); }

TEST_P(IntraPredictors, EdgeCases)
{
    // Vertical with a bright left column clips the first column; 32x32 has no filter.
    Refs<uint8_t> r;
    for (auto &v : r.topBuf) v = 250;
    for (auto &v : r.leftBuf) v = 255;
    r.top[-1] = r.left[-1] = 100;
    uint8_t pic[32 * 32];
    Slot<DspTypes<uint8_t>::Intra>(DSP_VER)(0, r.top, r.left, 4, pic);
    // The filter computes 250 + ((255 - 100) >> 1) = 327, which clips to 255.
    EXPECT_EQ(pic[0], 255);
    EXPECT_EQ(pic[1], 250);
    Slot<DspTypes<uint8_t>::Intra>(DSP_VER + 3)(0, r.top, r.left, 32, pic);
    EXPECT_EQ(pic[0], 250);
    // Mode 11 at 32x32 projects exactly two side samples (main[-3], main[-2]); none at 16x16.
    for (int log2 : {4, 5}) {
        Refs<uint8_t> a;
        for (auto &v : a.topBuf) v = 7;
        for (auto &v : a.leftBuf) v = 9;
        Slot<DspTypes<uint8_t>::Angular>(DSP_ANGULAR + log2 - 2)(0, 11, a.top, a.left, 1 << log2, pic);
        // The top array holds 7 and the left one 9, so a projected sample shows up as a value
        // other than 9. The bound (32 * -2) >> 5 = -2 calls for two samples; at 16x16 it is -1 and
        // calls for none.
        EXPECT_EQ(a.left[-2] != 9, log2 == 5);
        EXPECT_EQ(a.left[-3] != 9, log2 == 5);
        EXPECT_EQ(a.left[-4], 9);
    }
    // Nothing available: every reference at mid-grey gives mid-grey in planar and DC.
    Refs<uint16_t> g;
    for (auto &v : g.topBuf) v = 512;
    for (auto &v : g.leftBuf) v = 512;
    uint16_t p10[16 * 16];
    Slot<DspTypes<uint16_t>::Planar>(DSP_PLANAR + 4 + 2)(g.top, g.left, 16, p10);
    for (uint16_t v : p10) EXPECT_EQ(v, 512);
    Slot<DspTypes<uint16_t>::Intra>(DSP_DC + 4 + 2)(0, g.top, g.left, 16, p10);
    for (uint16_t v : p10) EXPECT_EQ(v, 512);
}

// ---- reference smoothing ----
bool StandardFilterFlag(int mode, int nT)
{
    if (mode == 1 || nT == 4) return false;
    // Distance to the nearer of pure horizontal and pure vertical. Planar gets 10 and so passes
    // every threshold. At 8x8 the only directional modes to pass are 2, 18 and 34, with distance
    // 8.
    const int d = std::min(std::abs(mode - 26), std::abs(mode - 10));
    const int thres = nT == 8 ? 7 : (nT == 16 ? 1 : 0);
    return d > thres;
}

KERNEL_TABLE_SUITE(FilterRefPixel);

TEST_P(FilterRefPixel, TableMatchesTheStandardFilterDecision)
{
    for (int mode = 0; mode < 35; ++mode)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ((AUC_INTRA_PRED_FILTER[mode] >> k) & 1, StandardFilterFlag(mode, 4 << k) ? 1 : 0)
                << "mode " << mode << " size " << (4 << k);
}

template <typename P> void SmoothingCases(int depth)
{
    Rng rng(100 + depth);
    const int maxVal = (1 << depth) - 1;
    for (int log2 = 3; log2 <= 5; ++log2) {
        const int n = 1 << log2;
        for (int mode = 0; mode < 35; ++mode) {
            // Modes the table does not select at this size are skipped, so the kernels run just on
            // the pairs they are selected for.
            if (((AUC_INTRA_PRED_FILTER[mode] >> (log2 - 2)) & 1) == 0) continue;
            for (int strong : {0, 1}) {
                for (int iter = 0; iter < 8; ++iter) {
                    Refs<P> r;
                    const bool ramp = iter % 2 == 1;
                    const int a = rng.Uni(0, maxVal), b = rng.Uni(0, maxVal), c = rng.Uni(0, maxVal);
                    // At i = -1 both ramps equal a, and at 2n - 1 they reach b and c exactly.
                    for (int i = -1; i < 2 * n; ++i) {
                        // Ramps (flat second differences) pass the strong test, noise fails it.
                        r.top[i] = static_cast<P>(ramp ? a + (b - a) * (i + 1) / (2 * n) : rng.Uni(0, maxVal));
                        r.left[i] = static_cast<P>(ramp ? a + (c - a) * (i + 1) / (2 * n) : rng.Uni(0, maxVal));
                    }
                    r.left[-1] = r.top[-1];
                    // Model from the standard on the original samples.
                    std::vector<int> wt(2 * n + 1), wl(2 * n + 1); // index i + 1
                    const int thr = 1 << (depth - 5);
                    // The test looks at the corner, middle and far end of each side, and both
                    // sides must pass or both get the ordinary filter. The limit is 8 at 8 bits
                    // and 32 at 10.
                    const bool useStrong =
                        strong && n == 32 && std::abs(r.left[-1] + r.top[63] - 2 * r.top[31]) < thr &&
                        std::abs(r.left[-1] + r.left[63] - 2 * r.left[31]) < thr;
                    for (int i = -1; i < 2 * n; ++i) {
                        if (useStrong) {
                            wt[i + 1] = (i == -1 || i == 63) ? r.top[i] : ((63 - i) * r.top[-1] + (i + 1) * r.top[63] + 32) >> 6;
                            wl[i + 1] = (i == -1 || i == 63) ? r.left[i] : ((63 - i) * r.left[-1] + (i + 1) * r.left[63] + 32) >> 6;
                        } else if (i == -1) {
                            // The corner is smoothed across both arrays, and each must receive the
                            // same result.
                            wt[0] = wl[0] = (r.left[0] + 2 * r.left[-1] + r.top[0] + 2) >> 2;
                        } else if (i == 2 * n - 1) {
                            // The far end has no next neighbour and stays as it was.
                            wt[i + 1] = r.top[i];
                            wl[i + 1] = r.left[i];
                        } else {
                            wt[i + 1] = (r.top[i + 1] + 2 * r.top[i] + r.top[i - 1] + 2) >> 2;
                            wl[i + 1] = (r.left[i + 1] + 2 * r.left[i] + r.left[i - 1] + 2) >> 2;
                        }
                    }
                    const int slot = (depth == 8 ? DSP_FILTER_REF : DSP_FILTER_REF10) + log2 - 3;
                    // This kernel takes left before top, the opposite of the predictors, and
                    // overwrites both arrays. The expected values therefore had to be computed
                    // beforehand.
                    Slot<typename DspTypes<P>::FilterRef>(slot)(strong, mode, r.left, r.top);
                    for (int i = -1; i < 2 * n; ++i) {
                        ASSERT_EQ(r.top[i], wt[i + 1]) << "n " << n << " mode " << mode << " strong " << strong << " top " << i;
                        ASSERT_EQ(r.left[i], wl[i + 1]) << "n " << n << " mode " << mode << " left " << i;
                    }
                }
            }
        }
    }
}

TEST_P(FilterRefPixel, SmoothingMatchesTheStandard8) { SmoothingCases<uint8_t>(8); }
TEST_P(FilterRefPixel, SmoothingMatchesTheStandard10) { SmoothingCases<uint16_t>(10); }

KERNEL_TABLE_SUITE(Pcm);

TEST_P(Pcm, CopiesSamplesIntoThePlane)
{
    for (int log2 = 2; log2 <= 5; ++log2) {
        const int n = 1 << log2, stride = n + 3;
        std::vector<int16_t> pcm(n * n);
        // Since 37 is odd, the products are distinct modulo 1024. Even the 1024 samples of a 32x32
        // block all differ, so a misplaced one is noticed.
        for (int i = 0; i < n * n; ++i) pcm[i] = static_cast<int16_t>((i * 37) & 1023);
        std::vector<uint16_t> p10(n * stride, 0xEEEE);
        Slot<DspTypes<uint16_t>::Pcm>(DSP_PCM10 + log2 - 2)(stride, pcm.data(), p10.data());
        std::vector<uint8_t> p8(n * stride, 0xEE);
        // Cut to 8 bits only after the 10-bit kernel has used the full values.
        for (auto &v : pcm) v &= 255;
        Slot<DspTypes<uint8_t>::Pcm>(DSP_PCM + log2 - 2)(stride, pcm.data(), p8.data());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < stride; ++x) {
                EXPECT_EQ(p10[y * stride + x], x < n ? ((y * n + x) * 37) & 1023 : 0xEEEE);
                EXPECT_EQ(p8[y * stride + x], x < n ? ((y * n + x) * 37) & 255 : 0xEE);
            }
    }
}

} // namespace
