// Portable intra predictors: PCM copy, vertical, horizontal, bilinear and the
// four angular families, each for blocks of 4, 8, 16 and 32 samples.
#include <algorithm>
#include <cstdlib>

#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"

namespace {

// Builds predicted blocks from the samples above and to the left and writes them directly into the
// picture as 8-bit values. Square sizes are templates published as function pointers by a macro;
// the w x h versions repeat the same arithmetic with run-time sides. The angular predictors
// multiply a row or column number by a step from I_INTRA_PRED_DX_DY, split the product into a
// whole offset and a phase of 1/32 sample, and apply a four-tap filter chosen by TapsOf. No state
// is kept between calls, but the reference pointers must also be readable before index 0.
inline uint8_t Clip8(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Anything other than 4, 8 or 16 gives 5, so the templates hold for sides of 4 to 32 only.
template <int N> constexpr int Log2()
{
    return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
}

template <int N> void Pcm(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    for (int v = 0; v < N; ++v) {
        for (int u = 0; u < N; ++u) {
            // Samples are packed with N per row, whatever the picture stride. The low byte is
            // kept, not clamped: 300 would become 44.
            dst[static_cast<intptr_t>(v) * stride + u] = static_cast<uint8_t>(pcm[v * N + u] & 0xff);
        }
    }
}

template <int N> void Ver(const uint8_t *top, int32_t stride, uint8_t *dst)
{
    for (int v = 0; v < N; ++v) {
        std::copy(top, top + N, dst + static_cast<intptr_t>(v) * stride);
    }
}

template <int N> void Hor(const uint8_t *left, int32_t stride, uint8_t *dst)
{
    for (int v = 0; v < N; ++v) {
        std::fill(dst + static_cast<intptr_t>(v) * stride, dst + static_cast<intptr_t>(v) * stride + N, left[v]);
    }
}

template <int N> void Bil(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    constexpr int k = Log2<N>();
    const int32_t a = top[N - 1];
    const int32_t b = left[N - 1];
    // Twice the rounded mean of the two far corners minus their sum: 0 for an even sum and 1 for
    // an odd one. With 100 and 101 it is 202 - 201 = 1.
    const int32_t w = 2 * ((a + b + 1) >> 1) - a - b;
    for (int v = 0; v < N; ++v) {
        for (int u = 0; u < N; ++u) {
            // x runs along the row from the left sample to the top-right one, y down the column
            // from the top sample to the bottom-left one, both scaled by N. In the last column x
            // is exactly N times a.
            const int32_t x = (left[v] << k) + (u + 1) * (a - left[v]);
            const int32_t y = (top[u] << k) + (v + 1) * (b - top[u]);
            // Both terms are raised to the scale N x N and added, hence the shift by 2k + 1 with
            // half of the divisor for rounding. A flat area of 100 with N = 4 gives (1600 + 1600 +
            // 16) >> 5 = 100.
            dst[static_cast<intptr_t>(v) * stride + u] =
                Clip8(((x << k) + (y << k) + u * v * w + (1 << (2 * k))) >> (2 * k + 1));
        }
    }
}

// Filter type of line `line` (counted from the reference the family runs from).
template <int N> int FilterType(int comp, int line)
{
    const bool chroma = comp != 0;
    const bool near = line < (chroma ? 2 : 1);
    if (N == 4 || (N == 8 && !chroma)) {
        return near ? 2 : 1;
    }
    return near ? 1 : 0;
}

// One row of four filter taps with its scaling. The rounding term is half of the divisor, so round
// and shift have to change together with the table.
struct Taps {
    const int16_t *t;
    int32_t round;
    int32_t shift;
};

// The phase must be 0 to 31; callers mask it. Type numbers and table indices differ: type 1 reads
// s_intra_pred_adi[2] and type 0 reads s_intra_pred_adi[1].
inline Taps TapsOf(int type, int phase)
{
    switch (type) {
    case 2: return {s_intra_pred_adi_add[phase], 32, 6};
    case 1: return {s_intra_pred_adi[2][phase], 64, 7};
    default: return {s_intra_pred_adi[1][phase], 64, 7};
    }
}

template <int N> inline int32_t At(const uint8_t *d, int i)
{
    // The reference holds 2N samples from index 0 and its last one is repeated beyond that: with N
    // = 4, index 9 reads sample 7. Low indices are not limited.
    return d[std::min(i, 2 * N - 1)];
}

// Filters between samples q and q + 1, with one more tap on each side, so q = 0 reads index -1.
template <int N> uint8_t Forward(const uint8_t *d, int q, const Taps &f)
{
    return Clip8((f.t[0] * At<N>(d, q - 1) + f.t[1] * At<N>(d, q) + f.t[2] * At<N>(d, q + 1) +
                  f.t[3] * At<N>(d, q + 2) + f.round) >> f.shift);
}

// Mirror image of Forward for projections that run back towards the corner: the position is q
// minus the phase, and the taps go from q + 1 down to q - 2.
template <int N> uint8_t Reverse(const uint8_t *d, int q, const Taps &f)
{
    return Clip8((f.t[0] * At<N>(d, q + 1) + f.t[1] * At<N>(d, q) + f.t[2] * At<N>(d, q - 1) +
                  f.t[3] * At<N>(d, q - 2) + f.round) >> f.shift);
}

template <int N> void Ang3(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst)
{
    const int32_t dx = I_INTRA_PRED_DX_DY[mode][0];
    for (int v = 0; v < N; ++v) {
        // Positions have 10 fractional bits, of which the upper 5 form the phase. A step of 1536,
        // for instance, puts row 0 at offset 1 with phase 16 and row 1 at offset 3 with phase 0.
        // The phase is the same along a row, so the taps are fetched once per row.
        const int32_t p = (v + 1) * dx;
        const Taps f = TapsOf(FilterType<N>(comp, v), (p >> 5) & 31);
        for (int u = 0; u < N; ++u) {
            dst[static_cast<intptr_t>(v) * stride + u] = Forward<N>(top, (p >> 10) + u, f);
        }
    }
}

template <int N> void Ang25(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    const int32_t dy = I_INTRA_PRED_DX_DY[mode][1];
    for (int u = 0; u < N; ++u) {
        // Ang3 with the axes exchanged: the offset depends on the column and runs down the left
        // reference, so the block is filled column by column.
        const int32_t p = (u + 1) * dy;
        const Taps f = TapsOf(FilterType<N>(comp, u), (p >> 5) & 31);
        for (int v = 0; v < N; ++v) {
            dst[static_cast<intptr_t>(v) * stride + u] = Forward<N>(left, (p >> 10) + v, f);
        }
    }
}

// ang13 takes its filter type by row, ang18 by column; the projection is shared.
template <int N, bool ByRow>
void TwoSided(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    const int32_t dx = I_INTRA_PRED_DX_DY[mode][0];
    const int32_t dy = I_INTRA_PRED_DX_DY[mode][1];
    int32_t rowP[N];
    int32_t colP[N];
    for (int i = 0; i < N; ++i) {
        rowP[i] = (i + 1) * dx; // per row v
        colP[i] = (i + 1) * dy; // per column u
    }
    for (int v = 0; v < N; ++v) {
        for (int u = 0; u < N; ++u) {
            const int type = FilterType<N>(comp, ByRow ? v : u);
            uint8_t s;
            // Column u moves the projection up the left reference by colP[u] >> 10. If that is
            // more than v, it passes the corner and the sample comes from the top reference
            // instead; otherwise the left index is at least 0. Even an index of 0 makes Reverse
            // read down to -2.
            if (v < (colP[u] >> 10)) {
                s = Reverse<N>(top, u - (rowP[v] >> 10), TapsOf(type, (rowP[v] >> 5) & 31));
            } else {
                s = Reverse<N>(left, v - (colP[u] >> 10), TapsOf(type, (colP[u] >> 5) & 31));
            }
            dst[static_cast<intptr_t>(v) * stride + u] = s;
        }
    }
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern makes these pointers
// visible to other source files while the templates stay private.
#define SVAC3_DEFINE_INTRA(n)                                                                                  \
    extern const Svac3PcmFxn GetRecFromPcm##n##x##n = Pcm<n>;                                                  \
    extern const Svac3IntraOneRefFxn svac3_intra_verpred##n = Ver<n>;                                          \
    extern const Svac3IntraOneRefFxn svac3_intra_horpred##n = Hor<n>;                                          \
    extern const Svac3IntraTwoRefFxn svac3_intra_bilpred##n = Bil<n>;                                          \
    extern const Svac3IntraAngOneRefFxn svac3_intra_ang3pred##n = Ang3<n>;                                     \
    extern const Svac3IntraAngOneRefFxn svac3_intra_ang25pred##n = Ang25<n>;                                   \
    extern const Svac3IntraAngTwoRefFxn svac3_intra_ang13pred##n = TwoSided<n, true>;                          \
    extern const Svac3IntraAngTwoRefFxn svac3_intra_ang18pred##n = TwoSided<n, false>;
SVAC3_SQUARE_SIZES(SVAC3_DEFINE_INTRA)

// ---- Blocks of w x h (sides 4..32, w != h in practice) ----
namespace {

// MIPF filter type for a block of w x h: the small/large split goes by area.
inline int RectFilterType(int comp, int w, int h, int line)
{
    const bool chroma = comp != 0;
    const bool small = w * h <= (chroma ? 32 : 64);
    const bool near = line < (chroma ? 2 : 1);
    return near ? (small ? 2 : 1) : (small ? 1 : 0);
}

// last is 2w - 1 for the top reference and 2h - 1 for the left one, so each side is padded by its
// own length.
inline int32_t AtMax(const uint8_t *d, int i, int last)
{
    return d[std::min(i, last)];
}

inline uint8_t ForwardR(const uint8_t *d, int q, int last, const Taps &f)
{
    return Clip8((f.t[0] * AtMax(d, q - 1, last) + f.t[1] * AtMax(d, q, last) + f.t[2] * AtMax(d, q + 1, last) +
                  f.t[3] * AtMax(d, q + 2, last) + f.round) >> f.shift);
}

inline uint8_t ReverseR(const uint8_t *d, int q, int last, const Taps &f)
{
    return Clip8((f.t[0] * AtMax(d, q + 1, last) + f.t[1] * AtMax(d, q, last) + f.t[2] * AtMax(d, q - 1, last) +
                  f.t[3] * AtMax(d, q - 2, last) + f.round) >> f.shift);
}

int Log2Of(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

} // namespace

void GetRecFromPcmRect(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w, int32_t h)
{
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            // Rows of the PCM buffer are w samples apart.
            dst[static_cast<intptr_t>(v) * stride + u] = static_cast<uint8_t>(pcm[v * w + u] & 0xff);
        }
    }
}

void svac3_intra_verpred_rect(const uint8_t *top, int32_t stride, uint8_t *dst, int32_t w, int32_t h)
{
    for (int v = 0; v < h; ++v) {
        std::copy(top, top + w, dst + static_cast<intptr_t>(v) * stride);
    }
}

void svac3_intra_horpred_rect(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w, int32_t h)
{
    for (int v = 0; v < h; ++v) {
        std::fill(dst + static_cast<intptr_t>(v) * stride, dst + static_cast<intptr_t>(v) * stride + w, left[v]);
    }
}

void svac3_intra_bilpred_rect(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w,
                              int32_t h)
{
    // Indexed by the difference d of the side logarithms: 64 / (2^d + 1), rounded, for example 64
    // / 3 = 21 and 64 / 5 = 13. Entry 0 is a placeholder, since equal sides take the plain mean.
    static const int kWeight[6] = {-1, 21, 13, 7, 4, 2};
    const int kw = Log2Of(w), kh = Log2Of(h);
    const int m = std::min(kw, kh);
    const int32_t a = top[w - 1];
    const int32_t b = left[h - 1];
    // Approximates (a x w + b x h) / (w + h) without a division. For 8 x 4 with a = 100 and b =
    // 40: (960 x 21 + 128) >> 8 = 79, where the exact value is 80.
    const int32_t c = kw == kh ? (a + b + 1) >> 1
                               : (((a << kw) + (b << kh)) * kWeight[std::abs(kw - kh)] + (1 << (m + 5))) >> (m + 6);
    const int32_t wt = 2 * c - a - b;
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const int32_t x = (left[v] << kw) + (u + 1) * (a - left[v]);
            const int32_t y = (top[u] << kh) + (v + 1) * (b - top[u]);
            // x is scaled by w and y by h, so each is shifted by the other side's logarithm to
            // reach the common scale w x h before they are added.
            dst[static_cast<intptr_t>(v) * stride + u] =
                Clip8(((x << kh) + (y << kw) + u * v * wt + (1 << (kw + kh))) >> (kw + kh + 1));
        }
    }
}

void svac3_intra_ang3pred_rect(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst,
                               int32_t w, int32_t h)
{
    const int32_t dx = I_INTRA_PRED_DX_DY[mode][0];
    for (int v = 0; v < h; ++v) {
        const int32_t p = (v + 1) * dx;
        const Taps f = TapsOf(RectFilterType(comp, w, h, v), (p >> 5) & 31);
        for (int u = 0; u < w; ++u) {
            // The top reference must supply 2w samples, whatever the height; longer projections
            // repeat the last one.
            dst[static_cast<intptr_t>(v) * stride + u] = ForwardR(top, (p >> 10) + u, 2 * w - 1, f);
        }
    }
}

void svac3_intra_ang25pred_rect(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst,
                                int32_t w, int32_t h)
{
    const int32_t dy = I_INTRA_PRED_DX_DY[mode][1];
    for (int u = 0; u < w; ++u) {
        const int32_t p = (u + 1) * dy;
        const Taps f = TapsOf(RectFilterType(comp, w, h, u), (p >> 5) & 31);
        for (int v = 0; v < h; ++v) {
            // Here the limit follows the height: 2h samples of the left reference.
            dst[static_cast<intptr_t>(v) * stride + u] = ForwardR(left, (p >> 10) + v, 2 * h - 1, f);
        }
    }
}

namespace {

// ang13 takes its filter type by row, ang18 by column.
template <bool byRow>
void TwoSidedRect(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst,
                  int32_t w, int32_t h)
{
    const int32_t dx = I_INTRA_PRED_DX_DY[mode][0];
    const int32_t dy = I_INTRA_PRED_DX_DY[mode][1];
    for (int v = 0; v < h; ++v) {
        const int32_t rowP = (v + 1) * dx;
        for (int u = 0; u < w; ++u) {
            const int32_t colP = (u + 1) * dy;
            const int type = RectFilterType(comp, w, h, byRow ? v : u);
            uint8_t s;
            // Same choice of side as in TwoSided: the top reference serves the samples whose
            // projection on the left one would pass the corner. The end limits differ, 2w - 1 for
            // the top and 2h - 1 for the left.
            if (v < (colP >> 10)) {
                s = ReverseR(top, u - (rowP >> 10), 2 * w - 1, TapsOf(type, (rowP >> 5) & 31));
            } else {
                s = ReverseR(left, v - (colP >> 10), 2 * h - 1, TapsOf(type, (colP >> 5) & 31));
            }
            dst[static_cast<intptr_t>(v) * stride + u] = s;
        }
    }
}

} // namespace

// The template argument is the only difference between the two modes: true picks the filter type
// by row, false by column.
extern const Svac3IntraRectAngTwoRefFxn svac3_intra_ang13pred_rect = TwoSidedRect<true>;
extern const Svac3IntraRectAngTwoRefFxn svac3_intra_ang18pred_rect = TwoSidedRect<false>;
