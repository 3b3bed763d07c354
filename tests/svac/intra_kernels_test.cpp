// Intra predictor kernels against a per-sample evaluator written from the
// formulas, flat references, the listed edge cases, and reads confined to
// the reference arrays (exact-size heap arrays; run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"
#include "recon_test_util.h"

using svactest::RandInt;

namespace {

using AngTFn = void (*)(int32_t, int32_t, const uint8_t *, int32_t, uint8_t *);
using AngTLFn = void (*)(int32_t, int32_t, const uint8_t *, const uint8_t *, int32_t, uint8_t *);
using RefFn = void (*)(const uint8_t *, int32_t, uint8_t *);
using BilFn = void (*)(const uint8_t *, const uint8_t *, int32_t, uint8_t *);

// Each of these tables is indexed by log2(n) - 2, so slot 0 is the 4x4 kernel and slot 3 the 32x32
// one. Predict relies on that order in all of them.
const RefFn kVer[4] = {svac3_intra_verpred4, svac3_intra_verpred8, svac3_intra_verpred16, svac3_intra_verpred32};
const RefFn kHor[4] = {svac3_intra_horpred4, svac3_intra_horpred8, svac3_intra_horpred16, svac3_intra_horpred32};
const BilFn kBil[4] = {svac3_intra_bilpred4, svac3_intra_bilpred8, svac3_intra_bilpred16, svac3_intra_bilpred32};
const AngTFn kAng3[4] = {svac3_intra_ang3pred4, svac3_intra_ang3pred8, svac3_intra_ang3pred16, svac3_intra_ang3pred32};
const AngTFn kAng25[4] = {svac3_intra_ang25pred4, svac3_intra_ang25pred8, svac3_intra_ang25pred16,
                          svac3_intra_ang25pred32};
// These two families take both reference arrays because, within one block, some samples project
// onto the top row and others onto the left column.
const AngTLFn kAng13[4] = {svac3_intra_ang13pred4, svac3_intra_ang13pred8, svac3_intra_ang13pred16,
                           svac3_intra_ang13pred32};
const AngTLFn kAng18[4] = {svac3_intra_ang18pred4, svac3_intra_ang18pred8, svac3_intra_ang18pred16,
                           svac3_intra_ang18pred32};

enum Family { kFamVer, kFamHor, kFamBil, kFamAng3, kFamAng25, kFamAng13, kFamAng18 };

// The ranges are disjoint, so the order of the tests does not matter. Modes 0 and 1 have no kernel
// here and would fall through to the last return, which is why the loops below start at mode 2.
Family FamilyOf(int mode)
{
    if (mode == 2) return kFamBil;
    if (mode == 12) return kFamVer;
    if (mode == 24) return kFamHor;
    if ((mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43)) return kFamAng3;
    if ((mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50)) return kFamAng13;
    if ((mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65)) return kFamAng25;
    return kFamAng18; // 18..23, 33, 51..57
}

// Reference arrays T and L of a block of n, indices -3 .. 2n - 1, each in a
// heap array of exactly that size.
struct Refs {
    int n;
    std::unique_ptr<uint8_t[]> t, l;
    // The arrays start uninitialised, so a test must fill what a kernel may read. For n = 4 each
    // holds 11 bytes, indices -3 to 7.
    explicit Refs(int size) : n(size), t(new uint8_t[2 * size + 3]), l(new uint8_t[2 * size + 3]) {}
    uint8_t *T() { return t.get() + 3; }
    uint8_t *L() { return l.get() + 3; }
    // Makes the two arrays continue into each other around the corner: T[-2] and T[-3] repeat L[0]
    // and L[1], and the reverse for L. Call it after T[-1] and the first two samples of both
    // arrays are set. A reversed filter based at q = -1 reads down to index -3.
    void Link()
    {
        L()[-1] = T()[-1];
        T()[-2] = L()[0];
        T()[-3] = L()[1];
        L()[-2] = T()[0];
        L()[-3] = T()[1];
    }
};

void Predict(int n, int comp, int mode, Refs &r, uint8_t *dst, int stride)
{
    // Any size other than 4, 8 or 16 selects the 32x32 slot, so callers must pass one of the four
    // sizes.
    const int i = n == 4 ? 0 : n == 8 ? 1 : n == 16 ? 2 : 3;
    switch (FamilyOf(mode)) {
    case kFamVer:
        kVer[i](r.T(), stride, dst);
        break;
    case kFamHor:
        kHor[i](r.L(), stride, dst);
        break;
    case kFamBil:
        kBil[i](r.T(), r.L(), stride, dst);
        break;
    case kFamAng3:
        kAng3[i](comp, mode, r.T(), stride, dst);
        break;
    case kFamAng25:
        kAng25[i](comp, mode, r.L(), stride, dst);
        break;
    case kFamAng13:
        kAng13[i](comp, mode, r.T(), r.L(), stride, dst);
        break;
    case kFamAng18:
        kAng18[i](comp, mode, r.T(), r.L(), stride, dst);
        break;
    }
}

// ---- the evaluator, one sample at a time ----
int Clip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Type by (size, chroma, near line): the table of the filter choice.
int TypeOf(int n, bool chroma, int line)
{
    // Chroma treats the first two lines as near, luma just the first.
    const bool near = chroma ? line <= 1 : line == 0;
    if (n == 4) return near ? 2 : 1;
    if (n == 8) return chroma ? (near ? 1 : 0) : (near ? 2 : 1);
    return near ? 1 : 0;
}

int Filter(const uint8_t *d, int n, int q, int type, int phase, bool reverse)
{
    // Type 2 taps are scaled to 64 and the other two banks to 128, hence the differing shift
    // below.
    const int16_t *taps = type == 2   ? s_intra_pred_adi_add[phase]
                          : type == 1 ? s_intra_pred_adi[2][phase]
                                      : s_intra_pred_adi[1][phase];
    const int shift = type == 2 ? 6 : 7;
    // Only the upper end is clamped: for n = 4, index 9 reads d[7]. Low indices are used as they
    // are and rely on the three entries before d[0].
    const auto rd = [&](int i) { return int(d[std::min(i, 2 * n - 1)]); };
    int sum = 1 << (shift - 1);
    // Forward reads run from q - 1 up to q + 2; reversed reads run from q + 1 down to q - 2, with
    // the taps in the same order.
    for (int k = 0; k < 4; ++k) sum += taps[k] * rd(reverse ? q + 1 - k : q - 1 + k);
    return Clip(sum >> shift);
}

int EvalSample(int n, int comp, int mode, const uint8_t *T, const uint8_t *L, int u, int v)
{
    const int dx = I_INTRA_PRED_DX_DY[mode][0];
    const int dy = I_INTRA_PRED_DX_DY[mode][1];
    const bool chroma = comp != 0;
    int k = 0;
    while ((1 << k) < n) ++k;
    switch (FamilyOf(mode)) {
    case kFamVer:
        return T[u];
    case kFamHor:
        return L[v];
    case kFamBil: {
        const int a = T[n - 1], b = L[n - 1];
        // w is 1 only when a + b is odd, and then adds u * v to the numerator.
        const int w = ((a + b) & 1);
        const int X = L[v] * n + (u + 1) * (a - L[v]);
        const int Y = T[u] * n + (v + 1) * (b - T[u]);
        // X and Y are the horizontal and vertical interpolations, each scaled by n; n * n rounds
        // the division by 2 * n * n. With n = 4, all references 100 except b = 101, sample (3, 3)
        // has X = 400 and Y = 404, giving (3216 + 9 + 16) / 32 = 101.
        return Clip((X * n + Y * n + u * v * w + n * n) / (2 * n * n) - ((X * n + Y * n + u * v * w + n * n) < 0));
    }
    case kFamAng3: {
        // The displacement is in 1/1024 sample: p >> 10 is the whole part and the next five bits
        // are the phase in 1/32. For example, p = 1600 gives base 1 and phase 18.
        const int p = (v + 1) * dx;
        return Filter(T, n, (p >> 10) + u, TypeOf(n, chroma, v), (p >> 5) & 31, false);
    }
    case kFamAng25: {
        const int p = (u + 1) * dy;
        return Filter(L, n, (p >> 10) + v, TypeOf(n, chroma, u), (p >> 5) & 31, false);
    }
    default: {
        // The filter type follows the row for one family and the column for the other, whichever
        // array is read below.
        const int type = TypeOf(n, chroma, FamilyOf(mode) == kFamAng13 ? v : u);
        // A sample whose projection passes above the corner reads T. With dy = 2048 and u = 0 the
        // offset is 2, so rows 0 and 1 read T and row 2 reads L at q = 0.
        if (v < (((u + 1) * dy) >> 10)) {
            return Filter(T, n, u - (((v + 1) * dx) >> 10), type, (((v + 1) * dx) >> 5) & 31, true);
        }
        return Filter(L, n, v - (((u + 1) * dy) >> 10), type, (((u + 1) * dy) >> 5) & 31, true);
    }
    }
}

TEST(SvacIntraKernels, FlatReferencesGiveFlatBlocks)
{
    for (int n : {4, 8, 16, 32}) {
        for (int comp = 0; comp < 2; ++comp) {
            for (int mode = 2; mode < 66; ++mode) {
                for (int value : {0, 77, 255}) {
                    Refs r(n);
                    // Filling the whole allocation also covers the corner entries, so Link is not
                    // needed.
                    std::fill(r.t.get(), r.t.get() + 2 * n + 3, uint8_t(value));
                    std::fill(r.l.get(), r.l.get() + 2 * n + 3, uint8_t(value));
                    // The initial 1 differs from all three tested values, so a sample left
                    // unwritten fails.
                    std::vector<uint8_t> dst(n * n, 1);
                    Predict(n, comp, mode, r, dst.data(), n);
                    for (uint8_t s : dst) ASSERT_EQ(s, value) << "n " << n << " mode " << mode << " comp " << comp;
                }
            }
        }
    }
}

TEST(SvacIntraKernels, RandomReferencesMatchTheEvaluator)
{
    for (int n : {4, 8, 16, 32}) {
        for (int comp = 0; comp < 3; ++comp) {
            for (int mode = 2; mode < 66; ++mode) {
                for (int rep = 0; rep < 3; ++rep) {
                    Refs r(n);
                    const bool extreme = rep == 2; // alternating 0 / 255 overshoots
                    for (int i = -1; i < 2 * n; ++i) {
                        // T and L alternate in opposite phase: T[0] is 0 while L[0] is 255.
                        r.T()[i] = extreme ? uint8_t((i & 1) * 255) : uint8_t(RandInt(0, 255));
                        r.L()[i] = extreme ? uint8_t(((i + 1) & 1) * 255) : uint8_t(RandInt(0, 255));
                    }
                    // Must follow the fill, since it overwrites L[-1] and sets the entries at -2
                    // and -3.
                    r.Link();
                    // The five extra columns hold 0xEE and are checked too, which catches writes
                    // beyond the block width.
                    const int stride = n + 5;
                    std::vector<uint8_t> dst(stride * n, 0xEE);
                    Predict(n, comp, mode, r, dst.data(), stride);
                    for (int v = 0; v < n; ++v) {
                        for (int u = 0; u < stride; ++u) {
                            const int want = u < n ? EvalSample(n, comp, mode, r.T(), r.L(), u, v) : 0xEE;
                            ASSERT_EQ(dst[v * stride + u], want)
                                << "n " << n << " comp " << comp << " mode " << mode << " at " << u << "," << v;
                        }
                    }
                }
            }
        }
    }
}

TEST(SvacIntraKernels, ListedEdgeCases)
{
    // Mode 6 in a luma 8x8: row 0 copies T[u + 1]; row 1 smooths at a whole position.
    {
        Refs r(8);
        // A ramp with T[0] = 30, so neighbouring samples differ by 10 and a wrong base index shows
        // up.
        for (int i = -3; i < 16; ++i) r.T()[i] = uint8_t(10 * (i + 3)), r.L()[i] = 0;
        uint8_t d[64];
        svac3_intra_ang3pred8(0, 6, r.T(), 8, d);
        for (int u = 0; u < 8; ++u) EXPECT_EQ(d[u], r.T()[u + 1]);
        const int q = 2 + 0; // row 1: base 2
        // On the ramp this is (440 + 5300 + 720 - 70 + 64) >> 7 = 50, equal to T[2].
        EXPECT_EQ(d[8], Clip((11 * r.T()[q - 1] + 106 * r.T()[q] + 12 * r.T()[q + 1] - r.T()[q + 2] + 64) >> 7));
    }
    // Mode 18 luma: (0, 0) is the corner.
    {
        Refs r(4);
        for (int i = -3; i < 8; ++i) r.T()[i] = uint8_t(RandInt(0, 255)), r.L()[i] = uint8_t(RandInt(0, 255));
        // Set after the random fill and before Link, which copies the corner into L[-1].
        r.T()[-1] = 42;
        r.Link();
        uint8_t d[16];
        svac3_intra_ang18pred4(0, 18, r.T(), r.L(), 4, d);
        EXPECT_EQ(d[0], 42);
    }
    // PCM keeps the low 8 bits.
    {
        // The remaining entries are zero. -1 becomes 255 and 1000 becomes 232, so values wrap and
        // are not clamped.
        int16_t pcm[16] = {256, 257, -1, 255, 511, 0, 128, 1000};
        uint8_t d[16];
        GetRecFromPcm4x4(4, pcm, d);
        EXPECT_EQ(d[0], 0);
        EXPECT_EQ(d[1], 1);
        EXPECT_EQ(d[2], 255);
        EXPECT_EQ(d[3], 255);
        EXPECT_EQ(d[4], 255);
        EXPECT_EQ(d[7], 1000 & 255);
    }
    // Bilinear: a + b odd adds u * v; even adds nothing.
    for (int odd = 0; odd < 2; ++odd) {
        Refs r(4);
        std::fill(r.t.get(), r.t.get() + 11, uint8_t(100));
        std::fill(r.l.get(), r.l.get() + 11, uint8_t(100));
        // L[3] is the b of the formula for n = 4, so a + b is 200 or 201.
        r.L()[3] = uint8_t(100 + odd);
        uint8_t d[16];
        svac3_intra_bilpred4(r.T(), r.L(), 4, d);
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u) EXPECT_EQ(d[v * 4 + u], EvalSample(4, 0, 2, r.T(), r.L(), u, v));
    }
}

} // namespace
