// Every SIMD kernel against its portable twin, slot by slot, walking the kernel
// registry: the installers must replace exactly the expected slots, and every
// replaced slot must give its twin's results over random inputs from the
// kernel's valid domain, writing nothing outside its documented reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TwinHarness.h"
#include "codec_common/cpu_probe.h"
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"
#include "simd/interp_sse41_tables.h"
#include "simd/transform_sse41_tables.h"

namespace {

using twin::GuardedArray;
using twin::GuardedPlane;
using twin::Random;
using twin::Rect;
using twin::SlotSet;

// ---- the slots each flag word replaces ----
const SlotSet kSse41Slots = twin::Ranges(
    {{0, 3}, {12, 31}, {32, 47}, {51, 51}, {55, 55}, {56, 101}, {110, 229}, {230, 237}, {238, 239}, {246, 247}});
const SlotSet kSse2Slots = twin::Ranges({{DSP_COPY, DSP_EXTEND_BORDER10}});
const SlotSet kAvxSlots = twin::Ranges({{DSP_COPY, DSP_COPY10}, {DSP_EXTEND_BORDER, DSP_EXTEND_BORDER10}});
const SlotSet kAvx2Slots = twin::Ranges(
    {{0, 3}, {12, 19}, {23, 24}, {29, 30}, {DSP_QPEL_UNWP, DSP_WEIGHT_LUMA - 1}, {230, 237}});

SlotSet ExpectedSlots(uint32_t flags)
{
    SlotSet s;
    if (flags & CVX_CPU_SSE2) s = twin::Union(s, kSse2Slots);
    if (flags & CVX_CPU_SSE41) s = twin::Union(s, kSse41Slots);
    if (flags & CVX_CPU_AVX) s = twin::Union(s, kAvxSlots);
    if (flags & CVX_CPU_AVX2) s = twin::Union(s, kAvx2Slots);
    return s;
}

const uint32_t kFlagWords[] = {0x20, 0x8, 0x800, 0x828, 0x8000, 0x8828};

DspFxnTable TableFor(uint32_t flags)
{
    DspFxnTable t;
    H265D_BuildDspTable(&t, flags);
    return t;
}

TEST(KernelTwins, InstallersReplaceExactlyTheExpectedSlots)
{
    DspFxnTable portable;
    H265D_FillPortableTable(&portable);
    for (uint32_t flags : {0u, 0x20u, 0x8u, 0x800u, 0x828u, 0x8000u, 0x8828u}) {
        const DspFxnTable t = TableFor(flags);
        EXPECT_TRUE(twin::SameSlots(twin::ChangedSlots(portable.slot, t.slot, DSP_SLOT_COUNT), ExpectedSlots(flags)))
            << "flags 0x" << std::hex << flags;
    }
    // The full map: every planned SIMD slot is built.
    EXPECT_EQ(twin::ChangedSlots(portable.slot, TableFor(0x828).slot, DSP_SLOT_COUNT).size(), 226u);
    EXPECT_EQ(ExpectedSlots(0x828).size(), 226u);
    // AVX2 forms stand in the interpolation slots: the twin walk under 0x8000 reaches them.
    const DspFxnTable avx2 = TableFor(0x8828);
    for (int s = 110; s <= 229; ++s) {
        EXPECT_EQ(avx2.slot[s], H265D_DspRegistry()[s].avx2) << "slot " << s;
        EXPECT_NE(avx2.slot[s], H265D_DspRegistry()[s].sse41) << "slot " << s;
    }
}

// The SSE4.1 transform tables hold the matrix entries their layout names.
TEST(KernelTwins, TransformTablesFollowTheMatrix)
{
    auto m = [](int n, int k, int x) { return static_cast<int>(AC_TRANSFORM[k * (32 / n)][x]); };
    auto pairIs = [](const int16_t *v, int a, int b) {
        for (int i = 0; i < 8; i += 2) {
            if (v[i] != a || v[i + 1] != b) return false;
        }
        return true;
    };
    const int dst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_TRUE(pairIs(TRANSFORM4X4_LUMA_TAB[2 * x], dst[0][x], dst[2][x])) << x;
        EXPECT_TRUE(pairIs(TRANSFORM4X4_LUMA_TAB[2 * x + 1], dst[1][x], dst[3][x])) << x;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(pairIs(TRANSFORM4X4_TAB[k], m(4, 0, k), m(4, 2, k)));
        EXPECT_TRUE(pairIs(TRANSFORM4X4_TAB[2 + k], m(4, 1, k), m(4, 3, k)));
        EXPECT_TRUE(pairIs(TRANSFORM8X8_TAB[8 + k], m(4, 0, k), m(4, 2, k)));
        EXPECT_TRUE(pairIs(TRANSFORM8X8_TAB[10 + k], m(4, 1, k), m(4, 3, k)));
        EXPECT_TRUE(pairIs(TRANSFORM16X16_TAB3[k], m(16, 4, k), m(16, 12, k)));
        EXPECT_TRUE(pairIs(TRANSFORM16X16_TAB3[2 + k], m(16, 0, k), m(16, 8, k)));
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(pairIs(TRANSFORM8X8_TAB[2 * k], m(8, 1, k), m(8, 3, k)));
        EXPECT_TRUE(pairIs(TRANSFORM8X8_TAB[2 * k + 1], m(8, 5, k), m(8, 7, k)));
        EXPECT_TRUE(pairIs(TRANSFORM16X16_TAB2[k], m(16, 2, k), m(16, 6, k)));
        EXPECT_TRUE(pairIs(TRANSFORM16X16_TAB2[4 + k], m(16, 10, k), m(16, 14, k)));
    }
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 8; ++k)
            EXPECT_TRUE(pairIs(TRANSFORM16X16_TAB1[8 * p + k], m(16, 4 * p + 1, k), m(16, 4 * p + 3, k)));
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE(pairIs(TRANSFORM32X32_TAB[16 * p + k], m(32, 4 * p + 1, k), m(32, 4 * p + 3, k)));
}

// The interpolation vectors repeat the portable filters' tap pairs, aligned for
// the kernels' aligned loads.
TEST(KernelTwins, InterpolationTablesFollowTheFilters)
{
    auto aligned = [](const void *v) { return reinterpret_cast<uintptr_t>(v) % 16 == 0; };
    EXPECT_TRUE(aligned(AC_QPEL_COEFF) && aligned(AS_QPEL_COEFF) && aligned(AC_EPEL_COEFF) && aligned(AS_EPEL_COEFF));
    EXPECT_TRUE(aligned(AS_QPEL_BIAS) && aligned(AS_ROUND_SHIFT6));
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(AC_QPEL_COEFF[4 * f + k][i], I_QPEL_COEFF[f][2 * k + i % 2]) << f << " " << k;
                if (i < 8) {
                    EXPECT_EQ(AS_QPEL_COEFF[4 * f + k][i], I_QPEL_COEFF[f][2 * k + i % 2]) << f << " " << k;
                }
            }
    for (int f = 0; f < 7; ++f)
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(AC_EPEL_COEFF[2 * f + k][i], I_EPEL_COEFF[f][2 * k + i % 2]) << f << " " << k;
                if (i < 8) {
                    EXPECT_EQ(AS_EPEL_COEFF[2 * f + k][i], I_EPEL_COEFF[f][2 * k + i % 2]) << f << " " << k;
                }
            }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(AS_QPEL_BIAS[i], -8192);
        EXPECT_EQ(AS_ROUND_SHIFT6[i], 512);
    }
}

// ---- reach beyond the block ----

bool IsInterpolation(DspFamily f)
{
    switch (f) {
    case DSP_FAM_QPEL_UNWP_8: case DSP_FAM_QPEL_UNWP_10: case DSP_FAM_QPEL_WP_8: case DSP_FAM_QPEL_WP_10:
    case DSP_FAM_QPEL_WPAVG_8: case DSP_FAM_QPEL_WPAVG_10: case DSP_FAM_EPEL_UNWP0_8: case DSP_FAM_EPEL_UNWP0_10:
    case DSP_FAM_EPEL_UNWP1_8: case DSP_FAM_EPEL_UNWP1_10: case DSP_FAM_EPEL_UNWP2_8: case DSP_FAM_EPEL_UNWP2_10:
    case DSP_FAM_EPEL_WP0_8: case DSP_FAM_EPEL_WP0_10: case DSP_FAM_EPEL_WP1_8: case DSP_FAM_EPEL_WP1_10:
    case DSP_FAM_EPEL_WP2_8: case DSP_FAM_EPEL_WP2_10: case DSP_FAM_EPEL_WPAVG0_8: case DSP_FAM_EPEL_WPAVG0_10:
    case DSP_FAM_EPEL_WPAVG1_8: case DSP_FAM_EPEL_WPAVG1_10: case DSP_FAM_EPEL_WPAVG2_8: case DSP_FAM_EPEL_WPAVG2_10:
        return true;
    default:
        return false;
    }
}

int RoundUp(int w, int m)
{
    return (w + m - 1) / m * m;
}

// The columns right of a w x h destination block a SIMD kernel of this row may
// write, and nothing more: a blanket allowance would pass an overrun. None
// outside interpolation (the intra kernels' reference arrays are checked on
// their own); interpolation W8 - w, the 8-bit luma copy W16 - w, the 8-bit
// chroma copy 8 - w up to w = 8 and W16 - w above.
std::vector<Rect> ExtraColumns(const DspSlotRow &row, int w, int h)
{
    if (!IsInterpolation(row.family)) {
        return {};
    }
    int reach = RoundUp(w, 8);
    if (row.slot == DSP_QPEL_UNWP) {
        reach = RoundUp(w, 16);
    } else if (row.slot == DSP_EPEL_UNWP) {
        reach = w <= 8 ? 8 : RoundUp(w, 16);
    }
    return {Rect{w, 0, reach, h}};
}

// ---- one comparison per family ----

constexpr int kCases = 160; // random cases per slot

template <typename F> F As(DspFxn f)
{
    return reinterpret_cast<F>(f);
}

int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

constexpr int32_t kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Flat dequantisation: counts 1..N^2 with zeros after, scales of every QP of the depth.
void TwinIQuantFlat(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    const int n = row.blockSize, total = n * n;
    const bool ten = row.family == DSP_FAM_IQ_FLAT_10;
    for (int c = 0; c < kCases; ++c) {
        const int q = rng.Uni(0, ten ? 63 : 51);
        const uint32_t scale = static_cast<uint32_t>(kLevelScale[q % 6]) << (q / 6);
        const int count = rng.Chance(20) ? rng.Pick({1, 8, 9, total}) : rng.Uni(1, total);
        // Any level: the largest scale of the depth, 57 << 10, keeps 32768 x scale below 2^31.
        GuardedPlane<int16_t> a(total, 1, 16, rng.Uni(1, 1 << 30), 16), b(total, 1, 16, 1, 16);
        a.FillBlock([&](int x, int) { return x < count ? rng.Extreme(-32768, 32767, 10) : 0; });
        b.CopyFrom(a);
        As<IQuantFlatSig *>(portable)(count, scale, a.Origin());
        As<IQuantFlatSig *>(simd)(count, scale, b.Origin());
        ASSERT_EQ(b.DiffBlock(a), "") << "count " << count << " q " << q;
        ASSERT_EQ(b.ChangedOutside(a), "") << "count " << count;
    }
}

// Inverse transforms: any int16 coefficients (extremes included), zero columns
// from the extent on, 16-byte aligned destination rows.
template <typename P> void TwinITrans(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::ITrans *;
    const int n = row.blockSize;
    const int maxVal = sizeof(P) == 1 ? 255 : 1023;
    for (int c = 0; c < kCases; ++c) {
        const int extent = 4 * rng.Uni(1, n / 4);
        // small levels, full range, saturating extremes, the DC coefficient alone or
        // with one more small one
        const int style = rng.Uni(0, 3);
        const int stray = rng.Chance(50) ? rng.Uni(1, n * n - 1) : 0;
        GuardedPlane<int16_t> ca(n * n, 1, 16, 7, 16), cb(n * n, 1, 16, 7, 16);
        ca.FillBlock([&](int i, int) -> int {
            if (i % n >= extent) return 0;
            if (style == 3) return i == 0 ? rng.Extreme(-32768, 32767, 30) : (i == stray ? rng.Uni(-9, 9) : 0);
            if (style == 0) return rng.Chance(60) ? 0 : rng.Uni(-300, 300);
            if (style == 1) return rng.Uni(-32768, 32767);
            return rng.Extreme(-32768, 32767, 70);
        });
        cb.CopyFrom(ca);
        GuardedPlane<P> da(n, n, 16, rng.Uni(1, 1 << 30), 16), db(n, n, 16, 1, 16);
        const int flat = rng.Chance(20) ? rng.Pick({0, maxVal}) : -1;
        da.FillBlock([&](int, int) { return flat >= 0 ? flat : rng.Uni(0, maxVal); });
        db.CopyFrom(da);
        As<Fn>(portable)(da.Stride(), ca.Origin(), da.Origin(), extent);
        As<Fn>(simd)(db.Stride(), cb.Origin(), db.Origin(), extent);
        ASSERT_EQ(db.DiffBlock(da), "") << "extent " << extent << " style " << style;
        ASSERT_EQ(db.ChangedOutside(da, ExtraColumns(row, n, n)), "");
        // The coefficient block's contents are unspecified afterwards, its surroundings are not.
        ASSERT_EQ(cb.ChangedOutside(ca), "");
    }
}

// Intra predictors: fresh arrays per call, indices -(n+1)..69 random, one
// corner value in both arrays, flag 0 and 1, angular modes without a kernel
// of their own. Writes: the block, the arrays' elements -(n+1)..2n-1.
template <typename P> void TwinIntra(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    const int n = row.blockSize;
    const int maxVal = sizeof(P) == 1 ? 255 : 1023;
    static const int kAngular[] = {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17,
                                   19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33};
    for (int c = 0; c < kCases; ++c) {
        const int flag = rng.Uni(0, 1);
        const int mode = kAngular[rng.Uni(0, 27)];
        GuardedArray<P> ta(-(n + 1), 70, 16, 3), la(-(n + 1), 70, 16, 5);
        const int flat = rng.Chance(10) ? rng.Pick({0, maxVal}) : -1;
        for (int i = -(n + 1); i < 70; ++i) {
            ta[i] = static_cast<P>(flat >= 0 ? flat : rng.Uni(0, maxVal));
            la[i] = static_cast<P>(flat >= 0 ? flat : rng.Uni(0, maxVal));
        }
        la[-1] = ta[-1];
        GuardedArray<P> tb(-(n + 1), 70, 16, 3), lb(-(n + 1), 70, 16, 5), t0(-(n + 1), 70, 16, 3),
            l0(-(n + 1), 70, 16, 5);
        tb.CopyFrom(ta);
        lb.CopyFrom(la);
        t0.CopyFrom(ta);
        l0.CopyFrom(la);
        const uint32_t seed = static_cast<uint32_t>(rng.Uni(1, 1 << 30));
        GuardedPlane<P> da(n, n, 16, seed), db(n, n, 16, seed);
        const int stride = da.Stride();
        switch (row.family) {
        case DSP_FAM_PLANAR_8:
        case DSP_FAM_PLANAR_10:
            As<typename DspSig<P>::Planar *>(portable)(ta.Zero(), la.Zero(), stride, da.Origin());
            As<typename DspSig<P>::Planar *>(simd)(tb.Zero(), lb.Zero(), stride, db.Origin());
            break;
        case DSP_FAM_ANGULAR_8:
        case DSP_FAM_ANGULAR_10:
            As<typename DspSig<P>::Angular *>(portable)(flag, mode, ta.Zero(), la.Zero(), stride, da.Origin());
            As<typename DspSig<P>::Angular *>(simd)(flag, mode, tb.Zero(), lb.Zero(), stride, db.Origin());
            break;
        default:
            As<typename DspSig<P>::Intra *>(portable)(flag, ta.Zero(), la.Zero(), stride, da.Origin());
            As<typename DspSig<P>::Intra *>(simd)(flag, tb.Zero(), lb.Zero(), stride, db.Origin());
            break;
        }
        const bool angular = row.family == DSP_FAM_ANGULAR_8 || row.family == DSP_FAM_ANGULAR_10;
        ASSERT_EQ(db.DiffBlock(da), "") << "flag " << flag << (angular ? " mode " + std::to_string(mode) : "");
        ASSERT_EQ(da.GuardViolation(), "") << "portable";
        ASSERT_EQ(db.GuardViolation(ExtraColumns(row, n, n)), "");
        const std::vector<Rect> reach = {ta.Span(-(n + 1), 2 * n)};
        ASSERT_EQ(tb.ChangedExcept(t0, reach), "") << "top array";
        ASSERT_EQ(lb.ChangedExcept(l0, reach), "") << "left array";
    }
}

// Reference smoothing, only for the (size, mode) pairs the filter table selects;
// strong flag 0 and 1 over random and ramp inputs. Elements -1..2n-1 compared,
// element -2 is scratch.
template <typename P> void TwinFilterRef(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::FilterRef *;
    const int n = row.blockSize;
    const int maxVal = sizeof(P) == 1 ? 255 : 1023;
    std::vector<int> modes;
    for (int m = 0; m < 35; ++m) {
        if ((AUC_INTRA_PRED_FILTER[m] >> (Log2(n) - 2)) & 1) modes.push_back(m);
    }
    ASSERT_FALSE(modes.empty());
    for (int c = 0; c < kCases; ++c) {
        const int mode = modes[rng.Uni(0, static_cast<int>(modes.size()) - 1)];
        const int strong = rng.Uni(0, 1);
        GuardedArray<P> la(-(n + 1), 70, 16, 3), ta(-(n + 1), 70, 16, 5);
        const bool ramp = rng.Chance(50);
        const int corner = rng.Uni(0, maxVal);
        const int endL = rng.Uni(0, maxVal), endT = rng.Uni(0, maxVal);
        const int noise = rng.Pick({0, 1, 3, 20});
        for (int i = -(n + 1); i < 70; ++i) {
            auto val = [&](int end) {
                if (!ramp) return rng.Uni(0, maxVal);
                const int v = corner + (end - corner) * (i + 1) / (2 * n) + rng.Uni(-noise, noise);
                return v < 0 ? 0 : (v > maxVal ? maxVal : v);
            };
            la[i] = static_cast<P>(val(endL));
            ta[i] = static_cast<P>(val(endT));
        }
        la[-1] = ta[-1];
        GuardedArray<P> lb(-(n + 1), 70, 16, 3), tb(-(n + 1), 70, 16, 5), l0(-(n + 1), 70, 16, 3),
            t0(-(n + 1), 70, 16, 5);
        lb.CopyFrom(la);
        tb.CopyFrom(ta);
        l0.CopyFrom(la);
        t0.CopyFrom(ta);
        As<Fn>(portable)(strong, mode, la.Zero(), ta.Zero());
        As<Fn>(simd)(strong, mode, lb.Zero(), tb.Zero());
        ASSERT_EQ(lb.DiffSpan(la, -1, 2 * n), "") << "left, mode " << mode << " strong " << strong;
        ASSERT_EQ(tb.DiffSpan(ta, -1, 2 * n), "") << "top, mode " << mode << " strong " << strong;
        const std::vector<Rect> reach = {la.Span(-2, 2 * n)};
        ASSERT_EQ(lb.ChangedExcept(l0, reach), "") << "left array";
        ASSERT_EQ(tb.ChangedExcept(t0, reach), "") << "top array";
    }
}

// Explicit weighting: d 0..7, w -128..255, o -128..127, any int16
// intermediates in rows of 64; destination rows 16-byte aligned.
template <typename P> void TwinWeight(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    const bool bi = row.family == DSP_FAM_WEIGHT_BI_8 || row.family == DSP_FAM_WEIGHT_BI_10;
    for (int c = 0; c < kCases; ++c) {
        const int w = rng.Pick({2, 4, 6, 8, 12, 16, 24, 32, 48, 64});
        const int h = rng.Pick({1, 2, 3, 4, 6, 8, 12, 16, 32, 64});
        const int d = rng.Uni(0, 7), w0 = rng.Uni(-128, 255), w1 = rng.Uni(-128, 255);
        const int o0 = rng.Uni(-128, 127), o1 = rng.Uni(-128, 127);
        const int b0 = rng.Uni(0, 1), b1 = rng.Uni(0, 1);
        GuardedPlane<int16_t> s0(64, h, 0, 11, 16), s1(64, h, 0, 13, 16);
        const int style = rng.Uni(0, 1);
        auto gen = [&](int, int) { return style ? rng.Uni(-32768, 32767) : rng.Uni(-9000, 9000); };
        s0.FillBlock(gen);
        s1.FillBlock(gen);
        GuardedPlane<P> da(w, h, 16, rng.Uni(1, 1 << 30), 16), db(w, h, 16, 1, 16);
        db.CopyFrom(da);
        if (bi) {
            using Fn = typename DspSig<P>::WeightBi *;
            As<Fn>(portable)(d, w0, w1, o0, o1, da.Origin(), da.Stride(), s0.Origin(), s1.Origin(), 64, w, h, b0, b1);
            As<Fn>(simd)(d, w0, w1, o0, o1, db.Origin(), db.Stride(), s0.Origin(), s1.Origin(), 64, w, h, b0, b1);
        } else {
            using Fn = typename DspSig<P>::WeightUni *;
            As<Fn>(portable)(d, w0, o0, da.Origin(), da.Stride(), s0.Origin(), 64, w, h, b0);
            As<Fn>(simd)(d, w0, o0, db.Origin(), db.Stride(), s0.Origin(), 64, w, h, b0);
        }
        ASSERT_EQ(db.DiffBlock(da), "") << w << "x" << h << " d " << d << " w " << w0 << "," << w1 << " o " << o0
                                        << "," << o1 << " bias " << b0 << b1;
        ASSERT_EQ(db.ChangedOutside(da, ExtraColumns(row, w, h)), "") << w << "x" << h;
    }
}

// ---- loop filters and plane kernels ----

template <typename P> constexpr int MaxOf()
{
    return sizeof(P) == 1 ? 255 : 1023;
}

SaoParams RandomSao(Random &rng, bool ten)
{
    SaoParams sao{};
    const int lim = ten ? 31 : 7;
    for (int c = 0; c < 3; ++c) {
        sao.type[c] = 0;
        sao.eoClass[c] = static_cast<uint8_t>(rng.Uni(0, 3));
        sao.bandPosition[c] = static_cast<uint8_t>(rng.Chance(25) ? rng.Pick({0, 28, 29, 30, 31}) : rng.Uni(0, 31));
        sao.offset[c][0] = 0;
        for (int k = 1; k < 5; ++k) {
            sao.offset[c][k] = static_cast<int8_t>(rng.Extreme(-lim, lim, 30));
        }
    }
    return sao;
}

// Sample generator of a SAO block: full range, a few neighbouring values (so
// flat areas and every edge category occur), or values at the ends.
template <typename P> std::function<int(int, int)> SaoSamples(Random &rng)
{
    const int style = rng.Uni(0, 2);
    const int base = rng.Uni(0, MaxOf<P>() - 3);
    return [&rng, style, base](int, int) {
        if (style == 0) return rng.Uni(0, MaxOf<P>());
        if (style == 1) return base + rng.Uni(0, 2);
        return rng.Extreme(0, MaxOf<P>(), 60);
    };
}

int SaoWidth(Random &rng)
{
    // Multiples of 4: vector widths, chroma blocks at the right picture edge, and the rest.
    return rng.Chance(40) ? rng.Pick({4, 8, 12, 16, 20, 32, 36, 48, 64}) : 4 * rng.Uni(1, 17);
}

// Band offset in place: every band position (wrapping ones included), offsets
// at the saturating ends, widths any multiple of 4.
template <typename P> void TwinSaoBand(const DspSlotRow &, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::SaoBand *;
    for (int c = 0; c < kCases; ++c) {
        const int w = SaoWidth(rng), h = rng.Uni(1, 40), plane = rng.Uni(0, 2);
        const SaoParams sao = RandomSao(rng, sizeof(P) == 2);
        GuardedPlane<P> a(w, h, 16, rng.Uni(1, 1 << 30), 16), b(w, h, 16, 1, 16);
        a.FillBlock(SaoSamples<P>(rng));
        b.CopyFrom(a);
        As<Fn>(portable)(a.Origin(), a.Stride(), &sao, w, h, plane);
        As<Fn>(simd)(b.Origin(), b.Stride(), &sao, w, h, plane);
        ASSERT_EQ(b.DiffBlock(a), "") << w << "x" << h << " band " << +sao.bandPosition[plane];
        ASSERT_EQ(b.ChangedOutside(a), "") << w << "x" << h;
    }
}

// Edge offset from src to dst: every class, every combination of the four
// picture-edge flags, neighbours one sample around the block.
template <typename P> void TwinSaoEdge(const DspSlotRow &, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::SaoEdge *;
    for (int c = 0; c < kCases; ++c) {
        const int w = SaoWidth(rng), h = rng.Uni(1, 40), plane = rng.Uni(0, 2);
        SaoParams sao = RandomSao(rng, sizeof(P) == 2);
        sao.eoClass[plane] = static_cast<uint8_t>(c % 4);
        const int32_t edges[4] = {(c >> 2) & 1, (c >> 3) & 1, (c >> 4) & 1, (c >> 5) & 1};
        GuardedPlane<P> src(w, h, 16, 9, 16), da(w, h, 16, rng.Uni(1, 1 << 30), 16), db(w, h, 16, 1, 16);
        src.FillRect(src.Everything(), SaoSamples<P>(rng));
        db.CopyFrom(da);
        As<Fn>(portable)(da.Origin(), src.Origin(), src.Stride(), &sao, edges, w, h, plane);
        As<Fn>(simd)(db.Origin(), src.Origin(), src.Stride(), &sao, edges, w, h, plane);
        ASSERT_EQ(db.DiffBlock(da), "") << w << "x" << h << " class " << (c % 4) << " edges " << edges[0] << edges[1]
                                        << edges[2] << edges[3];
        ASSERT_EQ(db.ChangedOutside(da), "") << w << "x" << h;
    }
}

// Luma edges of 8 lines: each line a ramp across the edge plus a step at the
// edge plus noise, so segments fall into the strong, the weak and the
// no-filter branch; equal betas, no excluded samples (what these slots get).
// Each branch must be reached.
template <typename P> void TwinDbLuma(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::DbLuma *;
    const bool ver = row.variant == 0;
    const int scale = sizeof(P) == 1 ? 1 : 4;
    int strong = 0, weak = 0, none = 0;
    const int32_t noFilter[2] = {0, 0};
    for (int c = 0; c < 16 * kCases; ++c) {
        const int32_t beta[2] = {rng.Uni(0, 64), 0};
        const int32_t betaBoth[2] = {beta[0], beta[0]};
        const int32_t tc[2] = {rng.Chance(10) ? 0 : rng.Uni(0, 24), rng.Chance(10) ? 0 : rng.Uni(0, 24)};
        int base[2], slope[2], step[2], noise[2];
        for (int k = 0; k < 2; ++k) {
            base[k] = rng.Chance(20) ? rng.Pick({0, MaxOf<P>()}) : rng.Uni(0, MaxOf<P>());
            slope[k] = rng.Uni(-3, 3) * scale;
            // Steps near 2.5 tc bring strong-filter results to the +-2tc clip.
            const int mag = rng.Chance(50) ? rng.Pick({0, 1, 2, 4, 8, 16, 40, 120}) * scale
                                           : (2 * tc[k] + rng.Uni(0, tc[k] / 2)) * scale;
            step[k] = mag * (rng.Chance(50) ? 1 : -1);
            noise[k] = rng.Pick({0, 0, 1, 2, 5}) * scale;
        }
        GuardedPlane<P> a(8, 8, 8, rng.Uni(1, 1 << 30), 16), b(8, 8, 8, 1, 16);
        a.FillBlock([&](int x, int y) {
            const int pos = (ver ? x : y) - 4, line = ver ? y : x, k = line / 4;
            const int v = base[k] + slope[k] * pos + (pos >= 0 ? step[k] : 0) + rng.Uni(-noise[k], noise[k]);
            return v < 0 ? 0 : (v > MaxOf<P>() ? MaxOf<P>() : v);
        });
        b.CopyFrom(a);
        GuardedPlane<P> in(8, 8, 8, 1, 16);
        in.CopyFrom(a);
        P *pa = ver ? &a.At(4, 0) : &a.At(0, 4);
        P *pb = ver ? &b.At(4, 0) : &b.At(0, 4);
        const int ra = As<Fn>(portable)(pa, a.Stride(), betaBoth, tc, noFilter, noFilter);
        const int rb = As<Fn>(simd)(pb, b.Stride(), betaBoth, tc, noFilter, noFilter);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(b.DiffBlock(a), "") << "beta " << beta[0] << " tc " << tc[0] << "," << tc[1] << " step " << step[0]
                                      << "," << step[1];
        ASSERT_EQ(b.ChangedOutside(a), "");
        // Which branch each segment took, from the portable output: only the
        // strong filter moves p2 or q2, any filter moves p0 or q0.
        for (int k = 0; k < 2; ++k) {
            bool p2 = false, p0 = false;
            for (int line = 4 * k; line < 4 * k + 4; ++line) {
                auto at = [&](GuardedPlane<P> &pl, int pos) -> P & { return ver ? pl.At(4 + pos, line) : pl.At(line, 4 + pos); };
                p2 |= at(a, -3) != at(in, -3) || at(a, 2) != at(in, 2);
                p0 |= at(a, -1) != at(in, -1) || at(a, 0) != at(in, 0);
            }
            (p2 ? strong : (p0 ? weak : none))++;
        }
    }
    EXPECT_GT(strong, 0) << "strong filter never reached";
    EXPECT_GT(weak, 0) << "weak filter never reached";
    EXPECT_GT(none, 0) << "no-filter branch never reached";
}

// 2-D copies, widths 0..97: slots 255/256 get 32-byte aligned rows, 257/258
// (variant 1) aligned rows and rows at odd offsets, source and destination
// independently.
template <typename P> void TwinCopy(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::Copy *;
    const bool unaligned = row.variant == 1;
    for (int c = 0; c < kCases; ++c) {
        const int w = c < 98 ? c : rng.Uni(0, 97), h = rng.Uni(1, 9);
        const int shiftS = unaligned && rng.Chance(75) ? rng.Uni(1, 15) : 0;
        const int shiftD = unaligned && rng.Chance(75) ? rng.Uni(1, 15) : 0;
        const uint32_t seed = static_cast<uint32_t>(rng.Uni(1, 1 << 30));
        ASSERT_TRUE(twin::CopyTwinAgrees<P>(As<Fn>(portable), As<Fn>(simd),
                                            twin::CopyCase{w, h, w, h, 32, 32, shiftS, shiftD, seed}, rng));
    }
}

// Border extension over the whole buffer: the callers' pads (128 luma, 64
// chroma) and others, both modes, any row and picture width.
template <typename P> void TwinBorder(const DspSlotRow &, DspFxn portable, DspFxn simd, Random &rng)
{
    using Fn = typename DspSig<P>::Border *;
    constexpr int kMargin = 128;
    for (int c = 0; c < kCases / 2; ++c) {
        const int w = rng.Uni(1, 48), h = rng.Uni(1, 12);
        const int mx = rng.Chance(60) ? rng.Pick({128, 64, 32, 16}) : rng.Uni(0, kMargin);
        const int my = rng.Chance(60) ? rng.Pick({128, 64, 4}) : rng.Uni(0, kMargin);
        const int mode = rng.Uni(0, 2);
        const uint32_t seed = static_cast<uint32_t>(rng.Uni(1, 1 << 30));
        ASSERT_TRUE(twin::BorderTwinAgrees<P>(As<Fn>(portable), As<Fn>(simd),
                                              twin::BorderCase{w, h, mx, my, mode, false, kMargin, seed}, rng));
        GuardedPlane<P> a(w, h, kMargin, seed, 16);
        ASSERT_EQ(As<Fn>(portable)(mode, a.Origin(), w, h, a.Stride(), mx, my), 0);
    }
}

// ---- interpolation ----

enum class InterpKind { UnWp, Wp, Avg };

struct InterpFamily {
    bool luma;
    InterpKind kind;
    int fracs; // fraction arguments of a chroma kernel (0, 1 or 2)
};

InterpFamily InterpFamilyOf(DspFamily f)
{
    switch (f) {
    case DSP_FAM_QPEL_UNWP_8: case DSP_FAM_QPEL_UNWP_10: return {true, InterpKind::UnWp, 0};
    case DSP_FAM_QPEL_WP_8: case DSP_FAM_QPEL_WP_10: return {true, InterpKind::Wp, 0};
    case DSP_FAM_QPEL_WPAVG_8: case DSP_FAM_QPEL_WPAVG_10: return {true, InterpKind::Avg, 0};
    case DSP_FAM_EPEL_UNWP0_8: case DSP_FAM_EPEL_UNWP0_10: return {false, InterpKind::UnWp, 0};
    case DSP_FAM_EPEL_UNWP1_8: case DSP_FAM_EPEL_UNWP1_10: return {false, InterpKind::UnWp, 1};
    case DSP_FAM_EPEL_UNWP2_8: case DSP_FAM_EPEL_UNWP2_10: return {false, InterpKind::UnWp, 2};
    case DSP_FAM_EPEL_WP0_8: case DSP_FAM_EPEL_WP0_10: return {false, InterpKind::Wp, 0};
    case DSP_FAM_EPEL_WP1_8: case DSP_FAM_EPEL_WP1_10: return {false, InterpKind::Wp, 1};
    case DSP_FAM_EPEL_WP2_8: case DSP_FAM_EPEL_WP2_10: return {false, InterpKind::Wp, 2};
    case DSP_FAM_EPEL_WPAVG0_8: case DSP_FAM_EPEL_WPAVG0_10: return {false, InterpKind::Avg, 0};
    case DSP_FAM_EPEL_WPAVG1_8: case DSP_FAM_EPEL_WPAVG1_10: return {false, InterpKind::Avg, 1};
    default: return {false, InterpKind::Avg, 2};
    }
}

// Runs the kernel of an interpolation row on one block. dst holds samples (P)
// or intermediates (int16_t) as the kind says; fx, fy are the chroma fractions
// of the shape (ignored where the kernel takes none).
template <typename P>
void CallInterp(const DspSlotRow &row, DspFxn fn, void *dst, int ds, const P *src, int ss, const int16_t *first,
                int w, int h, int bias, int fx, int fy)
{
    using S = DspSig<P>;
    const InterpFamily fam = InterpFamilyOf(row.family);
    auto *dp = static_cast<P *>(dst);
    auto *di = static_cast<int16_t *>(dst);
    // The one fraction of an x0 or 0y chroma kernel is the one its shape filters.
    const int f1 = row.variant == 1 ? fx : fy;
    if (fam.luma) {
        if (fam.kind == InterpKind::UnWp) As<typename S::QpelUnWp *>(fn)(dp, ds, src, ss, w, h);
        if (fam.kind == InterpKind::Wp) As<typename S::QpelWp *>(fn)(di, ds, src, ss, w, h);
        if (fam.kind == InterpKind::Avg) As<typename S::QpelWpAvg *>(fn)(dp, ds, src, ss, first, w, h, bias);
        return;
    }
    switch (fam.kind) {
    case InterpKind::UnWp:
        if (fam.fracs == 0) As<typename S::EpelUnWp00 *>(fn)(dp, ds, src, ss, w, h);
        if (fam.fracs == 1) As<typename S::EpelUnWp1 *>(fn)(dp, ds, src, ss, w, h, f1);
        if (fam.fracs == 2) As<typename S::EpelUnWp2 *>(fn)(dp, ds, src, ss, w, h, fx, fy);
        break;
    case InterpKind::Wp:
        if (fam.fracs == 0) As<typename S::EpelWp00 *>(fn)(di, ds, src, ss, w, h);
        if (fam.fracs == 1) As<typename S::EpelWp1 *>(fn)(di, ds, src, ss, w, h, f1);
        if (fam.fracs == 2) As<typename S::EpelWp2 *>(fn)(di, ds, src, ss, w, h, fx, fy);
        break;
    case InterpKind::Avg:
        if (fam.fracs == 0) As<typename S::EpelWpAvg00 *>(fn)(dp, ds, src, ss, first, w, h);
        if (fam.fracs == 1) As<typename S::EpelWpAvg1 *>(fn)(dp, ds, src, ss, first, w, h, f1);
        if (fam.fracs == 2) As<typename S::EpelWpAvg2 *>(fn)(dp, ds, src, ss, first, w, h, fx, fy);
        break;
    }
}

// Both kernels of a row on one block: the same source, first prediction and
// destination contents; the block must match and nothing beyond the allowed
// extra columns may change. D is the destination element type.
template <typename P, typename D>
::testing::AssertionResult SameInterp(const DspSlotRow &row, DspFxn portable, DspFxn simd, const GuardedPlane<P> &src,
                                      const GuardedPlane<int16_t> &first, int w, int h, int bias, int fx, int fy,
                                      uint32_t seed)
{
    GuardedPlane<D> da(w, h, 16, seed), db(w, h, 16, seed);
    CallInterp<P>(row, portable, da.Origin(), da.Stride(), src.Origin(), src.Stride(), first.Origin(), w, h, bias, fx,
                  fy);
    CallInterp<P>(row, simd, db.Origin(), db.Stride(), src.Origin(), src.Stride(), first.Origin(), w, h, bias, fx, fy);
    std::string e = db.DiffBlock(da);
    if (e.empty()) e = da.GuardViolation().empty() ? db.GuardViolation(ExtraColumns(row, w, h)) : "portable overran";
    // Stricter than the allowance: these kernels keep to the block, so a
    // neighbour that another worker reconstructs is never written.
    if (e.empty() && !db.GuardViolation().empty()) e = "wrote right of the block: " + db.GuardViolation();
    if (e.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << e;
}

// Interpolation: luma sizes 4..64, chroma 2..32 with even heights, every
// fraction; samples in range, and any 16-bit content where the kernel is
// claimed for it (the 10-bit kernels to intermediates and the 10-bit luma
// averaging kernels); any int16 first prediction; luma bias flags 0, 1, 5.
template <typename P> void TwinInterp(const DspSlotRow &row, DspFxn portable, DspFxn simd, Random &rng)
{
    const InterpFamily fam = InterpFamilyOf(row.family);
    const int maxVal = sizeof(P) == 1 ? 255 : 1023;
    const bool anyContent =
        sizeof(P) == 2 && (fam.kind == InterpKind::Wp || (fam.luma && fam.kind == InterpKind::Avg));
    for (int c = 0; c < kCases; ++c) {
        const int w = fam.luma ? rng.Pick({4, 8, 12, 16, 24, 32, 48, 64}) : rng.Pick({2, 4, 6, 8, 12, 16, 24, 32});
        const int h = fam.luma ? rng.Pick({4, 8, 12, 16, 24, 32, 48, 64}) : rng.Pick({2, 4, 6, 8, 12, 16, 24, 32});
        const int fx = rng.Uni(1, 7), fy = rng.Uni(1, 7);
        const int bias = rng.Pick({0, 1, 5});
        // Styles: random, both ends only, flat, smooth ramp, any 16-bit content.
        const int style = rng.Uni(0, anyContent ? 4 : 3);
        const int flat = rng.Uni(0, maxVal);
        GuardedPlane<P> src(w, h, 16, 9);
        src.FillRect(src.Everything(), [&](int x, int y) -> int {
            switch (style) {
            case 0: return rng.Uni(0, maxVal);
            case 1: return rng.Chance(50) ? 0 : maxVal;
            case 2: return flat;
            case 3: return (flat + 7 * (x + 16) + 3 * (y + 16) + rng.Uni(0, 2)) % (maxVal + 1);
            default: return rng.Chance(20) ? rng.Pick({0, 32767, 32768, 65535}) : rng.Uni(0, 65535);
            }
        });
        GuardedPlane<int16_t> first(64, h, 0, 3);
        const int fstyle = rng.Uni(0, 2);
        first.FillBlock([&](int, int) {
            if (fstyle == 0) return rng.Uni(-8192, 130 * 255);
            if (fstyle == 1) return rng.Extreme(-32768, 32767, 40);
            return rng.Uni(-32768, 32767);
        });
        const uint32_t seed = static_cast<uint32_t>(rng.Uni(1, 1 << 30));
        const auto r = fam.kind == InterpKind::Wp
                           ? SameInterp<P, int16_t>(row, portable, simd, src, first, w, h, bias, fx, fy, seed)
                           : SameInterp<P, P>(row, portable, simd, src, first, w, h, bias, fx, fy, seed);
        ASSERT_TRUE(r) << w << "x" << h << " fx " << fx << " fy " << fy << " bias " << bias << " style " << style
                       << " first " << fstyle;
    }
}

// ---- interpolation: the extreme patterns, portable and SIMD alike ----

// Rows of eight samples at columns -3..+4 (luma) or -1..+2 (chroma, first four).
constexpr int kRowA[8] = {0, 1, 0, 1, 1, 0, 1, 0}; // maximises the half-sample sum
constexpr int kRowB[8] = {1, 0, 1, 0, 0, 1, 0, 1}; // minimises it

enum class Pattern {
    Flat,      // every sample `level`
    MaxHalf2D, // rows -2, 0, +1, +3: A; rows -3, -1, +2, +4: B (V = 130 x level at 22 for 8-bit)
    MinHalf2D, // the same with A and B swapped
    RowA,      // row 0 holds A at columns -3..+4, level elsewhere 0
    RowB,
    Edge4,     // chroma: level at columns -1 and +2, 0 at 0 and +1
    Mid4,      // chroma: 0 at -1 and +2, level at 0 and +1
    LeftTaps,  // luma: level at columns -3 and -1, 0 elsewhere
};

struct ExtremeCase {
    int slot;
    Pattern pattern;
    int level;
    int frac; // chroma fractions (both, where two are taken)
    int first;
    int bias;
    int want; // at (0, 0), or everywhere for Pattern::Flat
};

int PatternAt(Pattern p, int level, int x, int y)
{
    const bool inRow = x >= -3 && x <= 4;
    switch (p) {
    case Pattern::Flat: return level;
    case Pattern::MaxHalf2D:
    case Pattern::MinHalf2D: {
        if (!inRow || y < -3 || y > 4) return 0;
        const bool rowIsA = y == -2 || y == 0 || y == 1 || y == 3;
        const bool a = (p == Pattern::MaxHalf2D) == rowIsA;
        return level * (a ? kRowA[x + 3] : kRowB[x + 3]);
    }
    case Pattern::RowA: return inRow ? level * kRowA[x + 3] : 0;
    case Pattern::RowB: return inRow ? level * kRowB[x + 3] : 0;
    case Pattern::Edge4: return x == -1 || x == 2 ? level : 0;
    case Pattern::Mid4: return x == 0 || x == 1 ? level : 0;
    default: return x == -3 || x == -1 ? level : 0;
    }
}

bool TenBitInterpSlot(int s)
{
    return (s >= 126 && s <= 141) || (s >= 146 && s <= 149) || (s >= 166 && s <= 181) || (s >= 198 && s <= 213) ||
           (s >= 218 && s <= 221) || (s >= 226 && s <= 229);
}

// w 8 and 16: one 128-bit group, and one 256-bit group of the AVX2 forms.
template <typename P> std::string RunExtreme(const DspSlotRow &row, DspFxn fn, const ExtremeCase &c, int w)
{
    const bool wp = InterpFamilyOf(row.family).kind == InterpKind::Wp;
    const int h = 8;
    GuardedPlane<P> src(w + 8, h + 8, 16, 5);
    src.FillRect(src.Everything(), [&](int x, int y) { return PatternAt(c.pattern, c.level, x - 4, y - 4); });
    GuardedPlane<int16_t> first(64, h, 0, 3);
    first.FillBlock([&](int, int) { return c.first; });
    std::ostringstream err;
    auto check = [&](auto &dst) {
        CallInterp<P>(row, fn, dst.Origin(), dst.Stride(), &src.At(4, 4), src.Stride(), first.Origin(), w, h, c.bias,
                      c.frac, c.frac);
        const int ys = c.pattern == Pattern::Flat ? h : 1, xs = c.pattern == Pattern::Flat ? w : 1;
        for (int y = 0; y < ys; ++y)
            for (int x = 0; x < xs; ++x)
                if (+dst.At(x, y) != c.want) {
                    err << "(" << x << "," << y << ") is " << +dst.At(x, y) << ", want " << c.want;
                    return;
                }
    };
    if (wp) {
        GuardedPlane<int16_t> d(w, h, 16, 1);
        check(d);
    } else {
        GuardedPlane<P> d(w, h, 16, 1);
        check(d);
    }
    return err.str();
}

TEST(KernelTwins, InterpolationExtremePatterns)
{
    const ExtremeCase cases[] = {
        // 8-bit luma at 22: V = 130 x 255 and -66 x 255, the biased intermediate never saturated.
        {120, Pattern::MaxHalf2D, 255, 0, 0, 0, 255},
        {160, Pattern::MaxHalf2D, 255, 0, 0, 0, 130 * 255 - 8192},
        {192, Pattern::MaxHalf2D, 255, 0, 0, 0, 255},
        {120, Pattern::MinHalf2D, 255, 0, 0, 0, 0},
        {160, Pattern::MinHalf2D, 255, 0, 0, 0, -66 * 255 - 8192},
        // 8-bit luma half-sample rows: S = -24 x 255 and 88 x 255.
        {118, Pattern::RowB, 255, 0, 0, 0, 0},
        {158, Pattern::RowB, 255, 0, 0, 0, -24 * 255},
        {118, Pattern::RowA, 255, 0, 0, 0, 255},
        {158, Pattern::RowA, 255, 0, 0, 0, 88 * 255},
        // Flat blocks: samples unchanged, 64 s, 64 s - 8192 at two-dimensional positions.
        {125, Pattern::Flat, 255, 0, 0, 0, 255},
        {155, Pattern::Flat, 255, 0, 0, 0, 8128},
        {153, Pattern::Flat, 100, 0, 0, 0, 6400},
        // Averaging sums formed in 32 bits: the first prediction's extremes clip, never wrap.
        {182, Pattern::Flat, 200, 0, -32768, 0, 0},
        {182, Pattern::Flat, 200, 0, 32767, 1, 255},
        {192, Pattern::Flat, 200, 0, 32767, 0, 255},
        {197, Pattern::Flat, 0, 0, -32768, 5, 0},
        {187, Pattern::Flat, 100, 0, 64 * 50 - 8192, 1, 75}, // (50 + 100 + 1) >> 1
        // 8-bit chroma at fraction 4: S = -2040 and 18360.
        {143, Pattern::Edge4, 255, 4, 0, 0, 0},
        {215, Pattern::Edge4, 255, 4, 0, 0, -2040},
        {143, Pattern::Mid4, 255, 4, 0, 0, 255},
        {215, Pattern::Mid4, 255, 4, 0, 0, 18360},
        {225, Pattern::Flat, 90, 7, 64 * 31, 0, 61}, // (90 + 31 + 1) >> 1
        {225, Pattern::Flat, 90, 3, -32768, 0, 0},
        {222, Pattern::Flat, 90, 0, 32767, 0, 255},
        // 10-bit chroma: a flat 777 gives 777, 12432, and with a first prediction of 4800, 539.
        {149, Pattern::Flat, 777, 5, 0, 0, 777},
        {221, Pattern::Flat, 777, 5, 0, 0, 12432},
        {229, Pattern::Flat, 777, 5, 4800, 0, 539},
        {226, Pattern::Flat, 777, 0, 32767, 0, 1023},
        {226, Pattern::Flat, 777, 0, -32768, 0, 0},
        {147, Pattern::Edge4, 1023, 4, 0, 0, 0},
        // 10-bit luma: S = -11 x 1023 at fraction 1; V above 32767 at 22.
        {130, Pattern::LeftTaps, 1023, 0, 0, 0, 0},
        {202, Pattern::LeftTaps, 1023, 0, 0, 0, 0},
        {136, Pattern::MaxHalf2D, 1023, 0, 0, 0, 1023},
        {176, Pattern::MaxHalf2D, 1023, 0, 0, 0, 33247 - 8192},
        {208, Pattern::MaxHalf2D, 1023, 0, 0, 0, 1023},
        {198, Pattern::Flat, 1023, 0, 16 * 1023, 0, 1023},
        {213, Pattern::Flat, 0, 0, -8192, 1, 0},
    };
    const DspSlotRow *rows = H265D_DspRegistry();
    const uint32_t cpu = H265D_DetectCpu();
    const bool sse41 = (cpu & CVX_CPU_SSE41) != 0, avx2 = (cpu & CVX_CPU_AVX2) != 0;
    for (const ExtremeCase &c : cases) {
        const DspSlotRow &row = rows[c.slot];
        SCOPED_TRACE(std::string(row.name) + " (slot " + std::to_string(c.slot) + ")");
        ASSERT_NE(row.sse41, nullptr);
        ASSERT_NE(row.avx2, nullptr);
        const bool ten = TenBitInterpSlot(c.slot);
        const struct {
            const char *name;
            DspFxn fn;
            bool run;
        } forms[] = {{"portable", row.portable, true}, {"SSE4.1", row.sse41, sse41}, {"AVX2", row.avx2, avx2}};
        for (const auto &f : forms) {
            if (!f.run) continue;
            for (int w : {8, 16}) {
                const std::string e =
                    ten ? RunExtreme<uint16_t>(row, f.fn, c, w) : RunExtreme<uint8_t>(row, f.fn, c, w);
                EXPECT_EQ(e, "") << f.name << " width " << w;
            }
        }
    }
}

using Checker = std::function<void(const DspSlotRow &, DspFxn, DspFxn, Random &)>;

// The input generator of each family.
const std::map<DspFamily, Checker> &Checkers()
{
    static const std::map<DspFamily, Checker> m = {
        {DSP_FAM_IQ_FLAT_8, TwinIQuantFlat},
        {DSP_FAM_IQ_FLAT_10, TwinIQuantFlat},
        {DSP_FAM_ITRANS_8, TwinITrans<uint8_t>},
        {DSP_FAM_ITRANS_10, TwinITrans<uint16_t>},
        {DSP_FAM_PLANAR_8, TwinIntra<uint8_t>},
        {DSP_FAM_PLANAR_10, TwinIntra<uint16_t>},
        {DSP_FAM_INTRA_8, TwinIntra<uint8_t>},
        {DSP_FAM_INTRA_10, TwinIntra<uint16_t>},
        {DSP_FAM_ANGULAR_8, TwinIntra<uint8_t>},
        {DSP_FAM_ANGULAR_10, TwinIntra<uint16_t>},
        {DSP_FAM_FILTER_REF_8, TwinFilterRef<uint8_t>},
        {DSP_FAM_FILTER_REF_10, TwinFilterRef<uint16_t>},
        {DSP_FAM_WEIGHT_UNI_8, TwinWeight<uint8_t>},
        {DSP_FAM_WEIGHT_UNI_10, TwinWeight<uint16_t>},
        {DSP_FAM_WEIGHT_BI_8, TwinWeight<uint8_t>},
        {DSP_FAM_WEIGHT_BI_10, TwinWeight<uint16_t>},
        {DSP_FAM_SAO_BAND_8, TwinSaoBand<uint8_t>},
        {DSP_FAM_SAO_BAND_10, TwinSaoBand<uint16_t>},
        {DSP_FAM_SAO_EDGE_8, TwinSaoEdge<uint8_t>},
        {DSP_FAM_SAO_EDGE_10, TwinSaoEdge<uint16_t>},
        {DSP_FAM_DB_LUMA_8, TwinDbLuma<uint8_t>},
        {DSP_FAM_DB_LUMA_10, TwinDbLuma<uint16_t>},
        {DSP_FAM_COPY_8, TwinCopy<uint8_t>},
        {DSP_FAM_COPY_10, TwinCopy<uint16_t>},
        {DSP_FAM_BORDER_8, TwinBorder<uint8_t>},
        {DSP_FAM_BORDER_10, TwinBorder<uint16_t>},
        {DSP_FAM_QPEL_UNWP_8, TwinInterp<uint8_t>},
        {DSP_FAM_QPEL_WP_8, TwinInterp<uint8_t>},
        {DSP_FAM_QPEL_WPAVG_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_UNWP0_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_UNWP1_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_UNWP2_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WP0_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WP1_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WP2_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WPAVG0_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WPAVG1_8, TwinInterp<uint8_t>},
        {DSP_FAM_EPEL_WPAVG2_8, TwinInterp<uint8_t>},
        {DSP_FAM_QPEL_UNWP_10, TwinInterp<uint16_t>},
        {DSP_FAM_QPEL_WP_10, TwinInterp<uint16_t>},
        {DSP_FAM_QPEL_WPAVG_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_UNWP0_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_UNWP1_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_UNWP2_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WP0_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WP1_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WP2_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WPAVG0_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WPAVG1_10, TwinInterp<uint16_t>},
        {DSP_FAM_EPEL_WPAVG2_10, TwinInterp<uint16_t>},
    };
    return m;
}

class KernelTwinsPerFlagWord : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KernelTwinsPerFlagWord, EveryReplacedSlotEqualsItsPortableTwin)
{
    const uint32_t flags = GetParam();
    if ((H265D_DetectCpu() & flags) != flags) {
        GTEST_SKIP() << "this processor lacks part of flag word 0x" << std::hex << flags;
    }
    DspFxnTable portable;
    H265D_FillPortableTable(&portable);
    const DspFxnTable simd = TableFor(flags);
    const SlotSet changed = twin::ChangedSlots(portable.slot, simd.slot, DSP_SLOT_COUNT);
    const DspSlotRow *rows = H265D_DspRegistry();
    const size_t visited = twin::WalkChangedRows(
        rows, DSP_SLOT_COUNT, changed, [](const DspSlotRow &r) { return static_cast<int>(r.slot); },
        [&](const DspSlotRow &r) {
            SCOPED_TRACE(r.name);
            const auto it = Checkers().find(r.family);
            ASSERT_NE(it, Checkers().end()) << "no input generator for the family of " << r.name;
            Random rng(0x5EED0000u + static_cast<uint32_t>(r.slot));
            it->second(r, portable.slot[r.slot], simd.slot[r.slot], rng);
        });
    EXPECT_EQ(visited, changed.size());
}

INSTANTIATE_TEST_SUITE_P(Flags, KernelTwinsPerFlagWord, ::testing::ValuesIn(kFlagWords),
                         [](const ::testing::TestParamInfo<uint32_t> &i) {
                             char b[16];
                             std::snprintf(b, sizeof(b), "x%X", i.param);
                             return std::string(b);
                         });

} // namespace
