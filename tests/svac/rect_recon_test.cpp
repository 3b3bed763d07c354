// Blocks of binary splits (w x h, sides 4..32, ratio up to 8): the w x h
// intra kernels against a per-sample evaluator of the rectangle rules, the
// same kernels at square shapes against the square kernels, DC and plane of
// the driver, and the w x h dequantisation and transform against a matrix
// model. Reference arrays are exact-size heap arrays (T of 2w, L of 2h plus
// three), so a read past the clamps shows under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "codec_common/cpu_probe.h"
#include "recon/intra_pred.h"
#include "recon/iqit.h"
#include "recon/recon_drivers.h"
#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"
#include "svac_recon_fixture.h"
#include "recon_test_util.h"

using svactest::RandInt;
using svactest::ReconPicture;

namespace {

struct Shape {
    int w, h;
};

// Every non-square shape with sides 4..32 and ratio up to 8.
std::vector<Shape> RectShapes()
{
    std::vector<Shape> s;
    // Four sides give 16 pairs, of which the four squares drop out. 4x32 and 32x4 sit exactly on
    // the ratio limit and stay, which leaves twelve shapes.
    for (int w = 4; w <= 32; w *= 2)
        for (int h = 4; h <= 32; h *= 2)
            if (w != h && w <= 8 * h && h <= 8 * w) s.push_back({w, h});
    return s;
}

// The loop finds the smallest k with 1 << k >= n. That is the exact logarithm for the power-of-two
// sides used here; another n would be rounded up, 5 giving 3.
int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

int Clip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Reference samples for one block, with three entries before index 0 of each side. The arrays come
// from new without initial values, so Random() must run before a predictor reads them.
struct Refs {
    int w, h;
    std::unique_ptr<uint8_t[]> t, l;
    Refs(int w_, int h_) : w(w_), h(h_), t(new uint8_t[2 * w_ + 3]), l(new uint8_t[2 * h_ + 3]) {}
    uint8_t *T() { return t.get() + 3; }
    uint8_t *L() { return l.get() + 3; }
    void Random(bool extreme)
    {
        // The extreme pattern alternates 0 and 255 along the whole edge, also round the corner:
        // L[1] = 0, L[0] = 255, corner 255, T[0] = 0, T[1] = 255. Only the corner repeats its
        // neighbour.
        for (int i = -1; i < 2 * w; ++i) T()[i] = extreme ? uint8_t((i & 1) * 255) : uint8_t(RandInt(0, 255));
        for (int i = 0; i < 2 * h; ++i) L()[i] = extreme ? uint8_t(((i + 1) & 1) * 255) : uint8_t(RandInt(0, 255));
        // The entries before index 0 continue each side round the corner into the other one, so
        // both share the corner and T reads L[1], L[0], corner, T[0] from index -3 on. These
        // copies must follow the two loops, which produce their sources. A reversed four-tap read
        // at position -1 reaches down to -3.
        L()[-1] = T()[-1];
        T()[-2] = L()[0];
        T()[-3] = L()[1];
        L()[-2] = T()[0];
        L()[-3] = T()[1];
    }
};

// The angular families differ in what they read: kTop uses the row above, kLeft the left column,
// and kByRow and kByCol both. The last two differ in whether the row or the column of a sample
// picks its filter.
enum Family { kVer, kHor, kBil, kTop, kLeft, kByRow, kByCol };

Family FamilyOf(int mode)
{
    if (mode == 2) return kBil;
    if (mode == 12) return kVer;
    if (mode == 24) return kHor;
    if ((mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43)) return kTop;
    if ((mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65)) return kLeft;
    if ((mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50)) return kByRow;
    // What remains is 18 to 23 and 51 to 57. Mode 33 lands here too: the evaluator test skips it,
    // while the square test sends it through this family on both sides of the comparison. Modes 0
    // and 1 are not meant to reach this function.
    return kByCol;
}

// Calls the w x h kernel of the mode's family. Only the angular kernels take comp and mode,
// because their filter and angle depend on them.
void PredictRect(int w, int h, int comp, int mode, Refs &r, uint8_t *dst, int stride)
{
    switch (FamilyOf(mode)) {
    case kVer: svac3_intra_verpred_rect(r.T(), stride, dst, w, h); break;
    case kHor: svac3_intra_horpred_rect(r.L(), stride, dst, w, h); break;
    case kBil: svac3_intra_bilpred_rect(r.T(), r.L(), stride, dst, w, h); break;
    case kTop: svac3_intra_ang3pred_rect(comp, mode, r.T(), stride, dst, w, h); break;
    case kLeft: svac3_intra_ang25pred_rect(comp, mode, r.L(), stride, dst, w, h); break;
    case kByRow: svac3_intra_ang13pred_rect(comp, mode, r.T(), r.L(), stride, dst, w, h); break;
    case kByCol: svac3_intra_ang18pred_rect(comp, mode, r.T(), r.L(), stride, dst, w, h); break;
    }
}

// The shapes whose blocks take the sharper filters (the list of the rules).
bool Small(int w, int h, bool chroma)
{
    // Membership is by exact shape and depends on the component: 8x8 and 4x16 count as small for
    // luma but not for chroma, and 4x32 for neither.
    static const std::set<std::pair<int, int>> luma = {{4, 4}, {8, 8}, {4, 8}, {8, 4}, {4, 16}, {16, 4}};
    static const std::set<std::pair<int, int>> chr = {{4, 4}, {4, 8}, {8, 4}};
    return (chroma ? chr : luma).count({w, h}) != 0;
}

// Applies one four-tap filter around position q. Type 2 takes its taps from a table scaled to 64,
// types 1 and 0 from tables scaled to 128, hence the shifts of 6 and 7. The sum starts at half the
// divisor for rounding.
int Filter(const uint8_t *d, int last, int q, int type, int phase, bool reverse)
{
    const int16_t *taps = type == 2   ? s_intra_pred_adi_add[phase]
                          : type == 1 ? s_intra_pred_adi[2][phase]
                                      : s_intra_pred_adi[1][phase];
    const int shift = type == 2 ? 6 : 7;
    // Only the far end is clamped: with last = 7, a read at 9 gives d[7]. Negative indices pass
    // through and use the entries in front of the array.
    const auto rd = [&](int i) { return int(d[std::min(i, last)]); };
    int sum = 1 << (shift - 1);
    // Forward the taps cover q - 1 to q + 2. Reversed they run from q + 1 down to q - 2, for
    // directions whose position moves towards lower indices.
    for (int k = 0; k < 4; ++k) sum += taps[k] * rd(reverse ? q + 1 - k : q - 1 + k);
    return Clip(sum >> shift);
}

// Computes one predicted sample straight from the rules, independent of how a kernel walks the
// block. Positions along an edge are in 1/1024 sample: the bits from 10 up are the whole step, the
// five below select one of 32 phases. A product of 1536 means one whole sample and phase 16.
int EvalSample(int w, int h, int comp, int mode, const uint8_t *T, const uint8_t *L, int u, int v)
{
    const int dx = I_INTRA_PRED_DX_DY[mode][0], dy = I_INTRA_PRED_DX_DY[mode][1];
    const bool chroma = comp != 0;
    const bool small = Small(w, h, chroma);
    // The line nearest the reference edge, or the nearest two for chroma, takes a filter type one
    // higher than the rest. A small block uses types 2 and 1, a larger one 1 and 0.
    const auto type = [&](int line) {
        const bool near = chroma ? line <= 1 : line == 0;
        return near ? (small ? 2 : 1) : (small ? 1 : 0);
    };
    const int kw = Log2(w), kh = Log2(h);
    switch (FamilyOf(mode)) {
    case kVer: return T[u];
    case kHor: return L[v];
    case kBil: {
        // c from the weight of the side ratio (21, 13, 7 for 2, 4, 8).
        const int a = T[w - 1], b = L[h - 1];
        const int ratio = std::max(w, h) / std::min(w, h);
        const int wc = ratio == 2 ? 21 : ratio == 4 ? 13 : 7;
        const int m = std::min(kw, kh);
        // For 8x4 with a = b = 100, m is 2 and c = (1200 * 21 + 128) >> 8 = 98. The weight 21/64
        // is a little under a third, so even equal ends leave a correction term of 2 * 98 - 200 =
        // -4.
        const int c = (((a << kw) + (b << kh)) * wc + (1 << (m + 5))) >> (m + 6);
        // X runs from the left sample to a and is scaled by w; in the last column it equals a * w.
        // Y does the same downwards to b, scaled by h. Multiplying each by the other side brings
        // both to the common scale w * h.
        const int X = L[v] * w + (u + 1) * (a - L[v]);
        const int Y = T[u] * h + (v + 1) * (b - T[u]);
        const int num = X * h + Y * w + u * v * (2 * c - a - b) + w * h;
        // Division in C++ truncates towards zero, so the negative branch rounds down explicitly,
        // as an arithmetic right shift would. For 8x4 the divisor is 64 and num = -1 gives -1
        // instead of 0.
        return Clip(num >= 0 ? num / (2 * w * h) : -((-num + 2 * w * h - 1) / (2 * w * h)));
    }
    case kTop: {
        // Row v lies v + 1 lines below the reference row, so the offset grows with v and is the
        // same for every sample of the row. kLeft is the transposed case.
        const int p = (v + 1) * dx;
        return Filter(T, 2 * w - 1, (p >> 10) + u, type(v), (p >> 5) & 31, false);
    }
    case kLeft: {
        const int p = (u + 1) * dy;
        return Filter(L, 2 * h - 1, (p >> 10) + v, type(u), (p >> 5) & 31, false);
    }
    default: {
        const int t = type(FamilyOf(mode) == kByRow ? v : u);
        // Decides which edge the direction meets first. If (u + 1) * dy amounts to two whole rows,
        // rows 0 and 1 of that column read the top edge and row 2 onwards the left one.
        if (v < (((u + 1) * dy) >> 10)) {
            return Filter(T, 2 * w - 1, u - (((v + 1) * dx) >> 10), t, (((v + 1) * dx) >> 5) & 31, true);
        }
        return Filter(L, 2 * h - 1, v - (((u + 1) * dy) >> 10), t, (((u + 1) * dy) >> 5) & 31, true);
    }
    }
}

TEST(SvacRectKernels, IntraMatchesTheEvaluatorAtEveryShape)
{
    for (const Shape s : RectShapes()) {
        // Components 0 and 1 suffice for the evaluator, which only asks whether comp is nonzero.
        for (int comp = 0; comp < 2; ++comp) {
            for (int mode = 2; mode < 66; ++mode) {
                if (mode == 33) continue;  // PCM in a block of its own
                for (int rep = 0; rep < 3; ++rep) {
                    Refs r(s.w, s.h);
                    r.Random(rep == 2);
                    // The stride leaves five bytes after each row. They start as 0xEE and must
                    // still hold it afterwards, so a write beyond the width is caught in the same
                    // loop that compares the samples.
                    const int stride = s.w + 5;
                    std::vector<uint8_t> dst(size_t(stride) * s.h, 0xEE);
                    PredictRect(s.w, s.h, comp, mode, r, dst.data(), stride);
                    for (int v = 0; v < s.h; ++v)
                        for (int u = 0; u < stride; ++u) {
                            const int want = u < s.w ? EvalSample(s.w, s.h, comp, mode, r.T(), r.L(), u, v) : 0xEE;
                            ASSERT_EQ(dst[v * stride + u], want) << s.w << "x" << s.h << " comp " << comp << " mode "
                                                                 << mode << " at " << u << "," << v;
                        }
                }
            }
        }
    }
}

TEST(SvacRectKernels, SquareShapesGiveTheSquareKernels)
{
    using SqT = void (*)(int32_t, int32_t, const uint8_t *, int32_t, uint8_t *);
    using SqTL = void (*)(int32_t, int32_t, const uint8_t *, const uint8_t *, int32_t, uint8_t *);
    using SqR = void (*)(const uint8_t *, int32_t, uint8_t *);
    using SqB = void (*)(const uint8_t *, const uint8_t *, int32_t, uint8_t *);
    const SqR ver[4] = {svac3_intra_verpred4, svac3_intra_verpred8, svac3_intra_verpred16, svac3_intra_verpred32};
    const SqR hor[4] = {svac3_intra_horpred4, svac3_intra_horpred8, svac3_intra_horpred16, svac3_intra_horpred32};
    const SqB bil[4] = {svac3_intra_bilpred4, svac3_intra_bilpred8, svac3_intra_bilpred16, svac3_intra_bilpred32};
    const SqT top[4] = {svac3_intra_ang3pred4, svac3_intra_ang3pred8, svac3_intra_ang3pred16, svac3_intra_ang3pred32};
    const SqT left[4] = {svac3_intra_ang25pred4, svac3_intra_ang25pred8, svac3_intra_ang25pred16,
                         svac3_intra_ang25pred32};
    const SqTL row[4] = {svac3_intra_ang13pred4, svac3_intra_ang13pred8, svac3_intra_ang13pred16,
                         svac3_intra_ang13pred32};
    const SqTL col[4] = {svac3_intra_ang18pred4, svac3_intra_ang18pred8, svac3_intra_ang18pred16,
                         svac3_intra_ang18pred32};
    for (int i = 0; i < 4; ++i) {
        const int n = 4 << i;
        // All three component numbers run here because the square kernels receive comp directly
        // and may not treat 1 and 2 alike.
        for (int comp = 0; comp < 3; ++comp)
            for (int mode = 2; mode < 66; ++mode) {
                Refs r(n, n);
                // Odd modes get the alternating extreme edges, even modes random ones.
                r.Random(mode & 1);
                std::vector<uint8_t> a(n * n), b(n * n);
                PredictRect(n, n, comp, mode, r, a.data(), n);
                switch (FamilyOf(mode)) {
                case kVer: ver[i](r.T(), n, b.data()); break;
                case kHor: hor[i](r.L(), n, b.data()); break;
                case kBil: bil[i](r.T(), r.L(), n, b.data()); break;
                case kTop: top[i](comp, mode, r.T(), n, b.data()); break;
                case kLeft: left[i](comp, mode, r.L(), n, b.data()); break;
                case kByRow: row[i](comp, mode, r.T(), r.L(), n, b.data()); break;
                case kByCol: col[i](comp, mode, r.T(), r.L(), n, b.data()); break;
                }
                ASSERT_EQ(a, b) << n << " comp " << comp << " mode " << mode;
            }
        // PCM and the transform at the square size.
        std::vector<int16_t> pcm(n * n), c1(n * n), c2(n * n);
        // The range goes beyond 0 to 255 on both sides, so the conversion of out-of-range samples
        // is compared too.
        for (auto &v : pcm) v = int16_t(RandInt(-600, 600));
        std::vector<uint8_t> a(n * n, 9), b(n * n, 9);
        GetRecFromPcmRect(n, pcm.data(), a.data(), n, n);
        const Svac3PcmFxn sqPcm[4] = {GetRecFromPcm4x4, GetRecFromPcm8x8, GetRecFromPcm16x16, GetRecFromPcm32x32};
        sqPcm[i](n, pcm.data(), b.data());
        ASSERT_EQ(a, b) << n;
        // Each transform gets its own copy of the coefficients, since it receives a writable
        // pointer. The first call could otherwise change the input of the second.
        for (int k = 0; k < n * n; ++k) c1[k] = c2[k] = int16_t(RandInt(0, 3) ? 0 : RandInt(-4000, 4000));
        for (int k = 0; k < n * n; ++k) a[k] = b[k] = uint8_t(RandInt(0, 255));
        svac3_itrans_rect(n, c1.data(), a.data(), i + 2, i + 2);
        const Svac3ITransFxn sq[4] = {svac3_itrans4, svac3_itrans8, svac3_itrans16, svac3_itrans32};
        sq[i](n, c2.data(), b.data());
        ASSERT_EQ(a, b) << n;
    }
}

// ---- the w x h residual against a model from the matrix rule ----

int Basis(int n, int k, int x)
{
    // The entries from 1 on follow the falling quarter of a cosine. Entry 0 is not reached: k *
    // (32 / n) stays between 1 and 31 and is multiplied by an odd number, so m cannot be 0, 32 or
    // 64. That also keeps the index 64 - m below 32.
    static const int A[32] = {0,  45, 45, 45, 44, 44, 43, 43, 42, 41, 40, 39, 38, 36, 35, 34,
                              32, 30, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9,  7,  4,  2};
    if (k == 0) return 32;
    int m = ((2 * x + 1) * k * (32 / n)) % 128;
    // A cosine is symmetric about half its period, so the upper half folds back. For n = 4, k = 1,
    // x = 3, m is 56 and the result is -A[8] = -42; x = 0 gives +42.
    if (m > 64) m = 128 - m;
    return m < 32 ? A[m] : -A[64 - m];
}

// Dequantisation (with the 181 / 256 step for an odd log2 sum), the h-point
// pass down the columns and the w-point pass along the rows.
std::vector<int> ModelResidual(int w, int h, int qp, const std::vector<int16_t> &coef)
{
    const int kw = Log2(w), kh = Log2(h);
    // For an odd log2 sum the halving rounds down and loses half a power of two. The later factor
    // 181 / 256, close to 1 / sqrt(2), makes up for it.
    const int shift = DEQUANT_SHIFT_TAB[qp] + ((kw + kh) >> 1) - 6;
    std::vector<int64_t> c(w * h);
    for (int i = 0; i < w * h; ++i) {
        // Saturation to 16 bits comes before the 181 / 256 step. Swapping them would let a large
        // coefficient exceed the limit that step should start from.
        int64_t v = std::clamp<int64_t>((int64_t(coef[i]) * DEQUANT_SCALE_TAB[qp] + (1 << (shift - 1))) >> shift,
                                        -32768, 32767);
        if ((kw + kh) & 1) v = (v * 181 + 128) >> 8;
        c[i] = v;
    }
    std::vector<int64_t> t(w * h);
    for (int y = 0; y < h; ++y)
        for (int u = 0; u < w; ++u) {
            int64_t s = 0;
            // Rows of c hold vertical frequencies, so this sum walks down a column. Rounding and
            // clamping to 16 bits follow each pass, hence the passes cannot be exchanged without
            // changing results.
            for (int v = 0; v < h; ++v) s += Basis(h, v, y) * c[v * w + u];
            t[y * w + u] = std::clamp<int64_t>((s + 16) >> 5, -32768, 32767);
        }
    std::vector<int> e(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int64_t s = 0;
            for (int u = 0; u < w; ++u) s += Basis(w, u, x) * t[y * w + u];
            // The final shift of 12 sets the sample scale. A DC of 1448 stays 1448 after the first
            // pass, and (1448 * 32 + 2048) >> 12 gives 11.
            e[y * w + x] = int(std::clamp<int64_t>((s + 2048) >> 12, -256, 255));
        }
    return e;
}

TEST(SvacRectKernels, ResidualKnownAnswers)
{
    ReconPicture pic(64, 64);
    const Rozo3RivHandle *h = pic.handle();
    // DC 64 at QP 0: an 8x4 block (odd log2 sum) dequantises to 2048, then
    // 1448 after the 181 / 256 step, and adds 11; a 16x4 block (even) 1024,
    // adds 8; a 32x16 block (odd) 512, 362, adds 3.
    struct {
        int w, h, want;
    } cases[] = {{8, 4, 11}, {4, 8, 11}, {16, 4, 8}, {4, 16, 8}, {32, 16, 3}};
    for (const auto &k : cases) {
        std::vector<int16_t> coef(k.w * k.h, 0);
        coef[0] = 64;
        // A base of 100 keeps the sums away from both clipping limits, so the added value is seen
        // unaltered.
        std::vector<uint8_t> dst(k.w * k.h, 100);
        iqit_block(h, 0, Log2(k.w), Log2(k.h), k.w, coef.data(), dst.data());
        for (uint8_t s : dst) ASSERT_EQ(s, 100 + k.want) << k.w << "x" << k.h;
    }
    // Orientation: coefficient (v 0, u 1) varies along x only, (v 1, u 0) along y only.
    for (int which = 0; which < 2; ++which) {
        std::vector<int16_t> coef(8 * 4, 0);
        // In a block 8 wide, index 1 is the second coefficient of the first row and index 8 the
        // first of the second row. Exchanged width and height, or a transposed pass, would make
        // the output vary along the wrong axis.
        coef[which ? 8 : 1] = 64;
        std::vector<uint8_t> dst(8 * 4, 128);
        iqit_block(h, 0, 3, 2, 8, coef.data(), dst.data());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // A pattern that varies along y only must repeat the first sample of its row, and
                // one that varies along x only the first sample of its column.
                const uint8_t ref = which ? dst[y * 8] : dst[x];
                ASSERT_EQ(dst[y * 8 + x], ref) << which << " " << x << "," << y;
            }
    }
}

TEST(SvacRectKernels, ResidualMatchesTheMatrixModelAtEveryShapeAndQp)
{
    // The first round runs with no CPU flags, the second with the SSE4.1 flag where the processor
    // has it, so both are held to the same model.
    for (uint32_t flags : {0u, uint32_t(CVX_CPU_SSE41)}) {
        if (flags && !__builtin_cpu_supports("sse4.1")) continue;
        ReconPicture pic(64, 64, flags);
        for (const Shape s : RectShapes()) {
            for (int qp = 0; qp < 64; qp += 3) {
                std::vector<int16_t> coef(s.w * s.h);
                // About two thirds of the levels are zero and most others small, as in sparse
                // blocks. Roughly one in thirty spans the full 16-bit range and drives the clamps
                // of the model.
                for (auto &v : coef) v = int16_t(RandInt(0, 2) ? 0 : RandInt(0, 9) ? RandInt(-60, 60) : RandInt(-32768, 32767));
                const std::vector<int> e = ModelResidual(s.w, s.h, qp, coef);
                std::vector<uint8_t> dst(s.w * s.h);
                for (auto &v : dst) v = uint8_t(RandInt(0, 255));
                // iqit_block adds the residual in place, so the prediction must be saved before
                // the call.
                const std::vector<uint8_t> pred = dst;
                iqit_block(pic.handle(), qp, Log2(s.w), Log2(s.h), s.w, coef.data(), dst.data());
                for (int i = 0; i < s.w * s.h; ++i)
                    ASSERT_EQ(dst[i], Clip(pred[i] + e[i])) << s.w << "x" << s.h << " qp " << qp << " at " << i;
            }
        }
    }
}

// ---- DC and plane of the driver, from a picture ----

TEST(SvacRectIntra, DcAndPlaneOfEveryShape)
{
    for (const Shape s : RectShapes()) {
        ReconPicture pic(64, 96);
        Svac3CtuRecord &ctu = pic.handle()->ctu;
        pic.SetupCtu(ctu, 0, 1);
        const int x0 = 32, y0 = 32;
        // Row above and column to the left.
        for (int i = -1; i < 2 * s.w && x0 + i < 64; ++i) *pic.at(0, x0 + i, y0 - 1) = uint8_t(RandInt(0, 255));
        for (int i = 0; i < 2 * s.h && y0 + i < 96; ++i) *pic.at(0, x0 - 1, y0 + i) = uint8_t(RandInt(0, 255));
        // The CTU row above is read through the line buffer at a CTU top.
        Svac3FrameState &f = pic.frame();
        // The line buffer is shifted by one: entry x + 1 holds picture column x. It must be filled
        // after the random row above, or the driver and the expected values would use different
        // samples.
        for (int x = 0; x < 64; ++x) f.intra_line[0][x + 1] = *pic.at(0, x, y0 - 1);
        Svac3IntraAvail a{0, 1, 1, 1, 0};
        std::vector<int> T(s.w), L(s.h);
        for (int i = 0; i < s.w; ++i) T[i] = *pic.at(0, x0 + i, y0 - 1);
        for (int i = 0; i < s.h; ++i) L[i] = *pic.at(0, x0 - 1, y0 + i);
        const int corner = *pic.at(0, x0 - 1, y0 - 1);
        int sum = 0;
        for (int v : T) sum += v;
        for (int v : L) sum += v;
        // DC: the sum times floor(4096 / (w + h)), shifted by 12.
        const int mult = 4096 / (s.w + s.h);
        // For 8x4 the multiplier is 4096 / 12 = 341. With every neighbour at 100, (1200 + 6) * 341
        // >> 12 gives 100 again.
        const int dc = ((sum + (s.w + s.h) / 2) * mult) >> 12;
        intra_pred_block(pic.handle(), &ctu, x0, y0, s.w, s.h, 0, 0, &a, pic.stride(0), pic.at(0, x0, y0));
        for (int v = 0; v < s.h; ++v)
            for (int u = 0; u < s.w; ++u) ASSERT_EQ(*pic.at(0, x0 + u, y0 + v), dc) << s.w << "x" << s.h;
        // Plane: the horizontal slope with the pair of the width, the vertical one with that of the height.
        const int M[6] = {0, 0, 13, 17, 5, 11}, R[6] = {0, 0, 7, 10, 11, 15};
        // Index -1 occurs once in each slope sum, at the largest j, and stands for the shared
        // corner sample.
        const auto TT = [&](int i) { return i < 0 ? corner : T[i]; };
        const auto LL = [&](int i) { return i < 0 ? corner : L[i]; };
        int ch = 0, cv = 0;
        // Differences are taken symmetrically about index w / 2 - 1 and weighted by their
        // distance. For w = 8 and an edge that rises by 1 per sample, ch = 2 + 8 + 18 + 32 = 60.
        for (int j = 1; j <= s.w / 2; ++j) ch += j * (TT(s.w / 2 - 1 + j) - TT(s.w / 2 - 1 - j));
        for (int j = 1; j <= s.h / 2; ++j) cv += j * (LL(s.h / 2 - 1 + j) - LL(s.h / 2 - 1 - j));
        const int kw = Log2(s.w), kh = Log2(s.h);
        // Turns the weighted sum into a slope in 1/32 sample. With ch = 60 and width 8, (60 * 32 *
        // 17 + 512) >> 10 = 32, exactly one sample per step.
        const int B = (ch * 32 * M[kw] + (1 << (R[kw] - 1))) >> R[kw];
        const int C = (cv * 32 * M[kh] + (1 << (R[kh] - 1))) >> R[kh];
        const int A = (L[s.h - 1] + T[s.w - 1]) << 4;
        intra_pred_block(pic.handle(), &ctu, x0, y0, s.w, s.h, 0, 1, &a, pic.stride(0), pic.at(0, x0, y0));
        // At u = w / 2 - 1 and v = h / 2 - 1 both slope terms cancel, leaving (A + 16) >> 5, the
        // rounded mean of the two end samples. Away from that point the plane can leave the 8-bit
        // range, hence the clip.
        for (int v = 0; v < s.h; ++v)
            for (int u = 0; u < s.w; ++u)
                ASSERT_EQ(*pic.at(0, x0 + u, y0 + v),
                          Clip((A - (s.h / 2 - 1) * C - (s.w / 2 - 1) * B + 16 + u * B + v * C) >> 5))
                    << s.w << "x" << s.h << " at " << u << "," << v;
    }
}


// ---- a PCM luma CU whose chroma mode is not the derived one ----

// Chroma prediction of a cw x ch block by the chroma modes DC (0), horizontal
// (24), vertical (12) and bilinear (2), from the row above and the column to
// the left (both available).
int ChromaPred(int mode, const std::vector<int> &T, const std::vector<int> &L, int u, int v)
{
    // The block size is taken from the vectors, so T and L must hold exactly one entry per column
    // and per row.
    const int cw = int(T.size()), ch = int(L.size());
    const int kw = Log2(cw), kh = Log2(ch);
    if (mode == 24) return L[v];
    if (mode == 12) return T[u];
    if (mode == 0) {
        int sum = 0;
        for (int t : T) sum += t;
        for (int l : L) sum += l;
        // In a square block the number of neighbours is a power of two and a rounded shift divides
        // exactly. Other shapes use the multiplier 4096 / (cw + ch).
        return cw == ch ? (sum + cw) >> (kw + 1) : ((sum + (cw + ch) / 2) * (4096 / (cw + ch))) >> 12;
    }
    const int a = T[cw - 1], b = L[ch - 1];
    const int m = std::min(kw, kh), d = std::abs(kw - kh);
    static const int kWc[4] = {0, 21, 13, 7};
    // A square block takes the rounded mean of the two ends: 100 and 101 give 101, and wt becomes
    // 1. Other shapes use the weight for their side ratio, indexed by the difference of the
    // logarithms.
    const int c = d == 0 ? (a + b + 1) >> 1 : (((a << kw) + (b << kh)) * kWc[d] + (1 << (m + 5))) >> (m + 6);
    const int wt = 2 * c - a - b;
    const int X = (L[v] << kw) + (u + 1) * (a - L[v]);
    const int Y = (T[u] << kh) + (v + 1) * (b - T[u]);
    // The right shift rounds negative values down, which agrees with the explicit division in
    // EvalSample.
    return Clip(((X << kh) + (Y << kw) + u * v * wt + (1 << (kw + kh))) >> (kw + kh + 1));
}

// Luma PCM samples are copied; the chroma is predicted with the chroma mode
// and its coded residual added (the chroma levels are not samples). The same
// for a group of luma-only PCM blocks, whose chroma unit keeps its flags in
// a record of its own.
TEST(SvacPcmChroma, PcmLumaWithAnotherChromaModePredictsTheChroma)
{
    struct {
        int w, h, mode, cbfCb, cbfCr, split;
    } cases[] = {{8, 8, 0, 1, 1, 0},   {16, 16, 24, 1, 0, 0}, {32, 32, 12, 0, 1, 0}, {16, 16, 2, 1, 1, 0},
                 {8, 8, 2, 0, 0, 0},   {16, 8, 0, 1, 1, 0},   {8, 32, 2, 1, 1, 0},   {32, 8, 24, 1, 1, 0},
                 {8, 16, 12, 1, 0, 0}, {32, 16, 2, 0, 1, 0},  {16, 32, 0, 1, 1, 0},  {32, 32, 2, 1, 1, 0},
                 {8, 8, 0, 1, 1, SVAC3_GROUP_QUAD},  {8, 16, 2, 1, 1, SVAC3_GROUP_VER},
                 {32, 8, 24, 1, 0, SVAC3_GROUP_HOR}, {8, 32, 12, 0, 1, SVAC3_GROUP_VER}};
    for (uint32_t flags : {0u, uint32_t(CVX_CPU_SSE41)}) {
        if (flags && !__builtin_cpu_supports("sse4.1")) continue;
        for (const auto &k : cases) {
            const std::string at = std::to_string(k.w) + "x" + std::to_string(k.h) + " mode " +
                                   std::to_string(k.mode) + " split " + std::to_string(k.split) + " flags " +
                                   std::to_string(flags);
            ReconPicture pic(96, 96, flags);
            Svac3CtuRecord &ctu = pic.handle()->ctu;
            std::fill(std::begin(ctu.coef), std::end(ctu.coef), int16_t(0));
            pic.SetupCtu(ctu, 1, 1);
            // At the CTU's top row: the row above comes from the line buffer.
            const int x0 = 32, y0 = 32, cw = k.w / 2, ch = k.h / 2;
            Svac3FrameState &f = pic.frame();
            for (int c = 0; c < 3; ++c) {
                // Chroma planes have half the luma width and height, so coordinates are shifted by
                // s: the 96-sample side becomes 48 and the block starts at 16.
                const int s = c ? 1 : 0, n = 96 >> s;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        if (x < x0 >> s || y < y0 >> s) *pic.at(c, x, y) = uint8_t(RandInt(0, 255));
                for (int x = 0; x < n; ++x) f.intra_line[c][x + 1] = *pic.at(c, x, (y0 >> s) - 1);
            }
            Svac3CuRecord cu{};
            cu.x0 = x0;
            cu.y0 = y0;
            cu.log2_size = uint8_t(Log2(k.w));
            cu.log2_height = uint8_t(Log2(k.h));
            for (int &m : cu.intra_luma_mode) m = SVAC3D_INTRA_PCM;
            cu.intra_chroma_mode = k.mode;
            cu.pcm_flag = 1;
            cu.pcm_cbf_cb = uint8_t(k.cbfCb);
            cu.pcm_cbf_cr = uint8_t(k.cbfCr);
            // For a group the CU's own PCM and chroma flags are cleared and the coded flags go to
            // ctu.tu[3] alone. A driver that read them from the CU would leave out the chroma
            // residual and fail the comparison below.
            if (k.split) {
                cu.group_split = uint8_t(k.split);
                cu.part_type = k.w == 8 ? 3 : 0;
                cu.pcm_flag = 0;
                cu.pcm_cbf_cb = cu.pcm_cbf_cr = 0;
                cu.iTUIdx = 1;
                for (int b = 0; b < 4; ++b) {
                    cu.sub_tu[b] = -1;
                    cu.sub_qp[b] = 30;
                }
                ctu.tu[3] = Svac3TuRecord{};
                ctu.tu[3].x0 = x0;
                ctu.tu[3].y0 = y0;
                ctu.tu[3].log2_size = cu.log2_size;
                ctu.tu[3].log2_height = cu.log2_height;
                ctu.tu[3].cbf_cb = uint8_t(k.cbfCb);
                ctu.tu[3].cbf_cr = uint8_t(k.cbfCr);
            }
            // Three different QPs make a mix-up of luma, Cb and Cr visible. The model below must
            // use the same 27 and 33.
            cu.iQPLuma = 30;
            cu.iQpCb = 27;
            cu.iQpCr = 33;
            // A 32x32 CU fills the 1024 luma positions and starts at 0. The smaller ones start at
            // 64 to exercise a nonzero offset, which becomes off / 4 = 16 in the chroma areas
            // because these hold a quarter as many samples.
            const int off = k.w * k.h == 1024 ? 0 : 64;  // the CU's luma coefficient offset
            for (int i = 0; i < k.w * k.h; ++i) ctu.coef[off + i] = int16_t(RandInt(0, 255));
            std::vector<int16_t> levels[2];
            for (int c = 0; c < 2; ++c) {
                levels[c].resize(cw * ch);
                for (auto &v : levels[c]) v = int16_t(RandInt(0, 2) ? 0 : RandInt(-50, 50));
                // A fixed nonzero DC keeps the block from being empty and differs between Cb and
                // Cr. Levels are stored even when the coded flag is 0, so a residual added by
                // mistake would show.
                levels[c][0] = int16_t(40 + c);
                std::copy(levels[c].begin(), levels[c].end(), ctu.coef + (c ? SVAC3_COEF_CR_OFFSET : SVAC3_COEF_CB_OFFSET) + off / 4);
            }
            // The expected samples are saved first because intra_pred receives the record by a
            // writable pointer.
            const std::vector<int16_t> lumaPcm(ctu.coef + off, ctu.coef + off + k.w * k.h);
            ctu.cu[1] = cu;
            pic.MarkCu(0, 0, 96, 0);
            pic.MarkCu(x0, y0, 32, 5);
            // The 1 and the 3 match the slots of ctu.cu and ctu.tu filled above, so they have to
            // change together.
            intra_pred(pic.handle(), &ctu, 1, off, 3);

            // A group's blocks keep their samples one block after another.
            const int bw = k.split == SVAC3_GROUP_VER || k.split == SVAC3_GROUP_QUAD ? k.w / 2 : k.w;
            const int bh = k.split == SVAC3_GROUP_HOR || k.split == SVAC3_GROUP_QUAD ? k.h / 2 : k.h;
            for (int v = 0; v < k.h; ++v)
                for (int u = 0; u < k.w; ++u) {
                    // Blocks are numbered row by row. In an 8x8 quad group with 4x4 blocks, sample
                    // (5, 6) lies in block 3 at row 2, column 1, which is index 48 + 8 + 1 = 57.
                    // Without a split there is one block and the index is plain raster order.
                    const int block = (v / bh) * (k.w / bw) + u / bw;
                    ASSERT_EQ(*pic.at(0, x0 + u, y0 + v), lumaPcm[block * bw * bh + (v % bh) * bw + u % bw] & 255)
                        << at;
                }
            for (int c = 0; c < 2; ++c) {
                std::vector<int> T(cw), L(ch);
                // The extra 1 is the offset of the line buffer. The left column can still be read
                // from the picture after the call, since it lies outside the predicted block.
                for (int i = 0; i < cw; ++i) T[i] = f.intra_line[c + 1][x0 / 2 + i + 1];
                for (int i = 0; i < ch; ++i) L[i] = *pic.at(c + 1, x0 / 2 - 1, y0 / 2 + i);
                const bool coded = c ? k.cbfCr : k.cbfCb;
                // The chroma is modelled as one cw x ch block even when the luma is split. The
                // residual is computed for an uncoded plane too and simply not added.
                const std::vector<int> e = ModelResidual(cw, ch, c ? 33 : 27, levels[c]);
                for (int v = 0; v < ch; ++v)
                    for (int u = 0; u < cw; ++u)
                        ASSERT_EQ(*pic.at(c + 1, x0 / 2 + u, y0 / 2 + v),
                                  Clip(ChromaPred(k.mode, T, L, u, v) + (coded ? e[v * cw + u] : 0)))
                            << at << " comp " << c + 1 << " at " << u << "," << v;
            }
        }
    }
}

}  // namespace
