// Fractional-sample interpolation and weighted prediction kernels (portable).
#include <cstddef>
#include <utility>

#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"


namespace {

// Taps of one filter: T taps starting T/2 - 1 samples before the position.
template <int T> inline const int32_t *Taps(int frac)
{
    // Row 0 of each coefficient table belongs to fraction 1, so frac must be at least 1; a zero
    // would index before the table. Interp keeps to this by building taps for a direction only
    // after it has found that direction's fraction to be non-zero.
    if constexpr (T == 8) {
        return I_QPEL_COEFF[frac - 1];
    } else {
        // Any T other than 8 lands on this 4-tap table, so a new filter length would need its own
        // branch.
        return I_EPEL_COEFF[frac - 1];
    }
}

// T-tap sums written out tap by tap (a loop over the taps stays a loop at -O2
// and costs more than the multiplications).
template <typename S, int T, size_t... K>
inline int32_t FilterTaps(const S *s, int32_t step, const int32_t *c, std::index_sequence<K...>)
{
    // The fold expands to T products at compile time. K is unsigned, so it is cast before the
    // centre offset is subtracted; without the cast the leading taps would get huge positive
    // indices instead of negative ones. For T = 8 the offsets run from -3 to 4, for T = 4 from -1
    // to 2, each multiplied by step.
    return ((c[K] * static_cast<int32_t>(s[(static_cast<int32_t>(K) - (T / 2 - 1)) * step])) + ...);
}

// Builds the index pack 0 to T - 1 that FilterTaps unfolds. A step of 1 filters along a row and a
// step equal to the stride filters down a column. The samples from s - (T/2 - 1) * step to s +
// (T/2) * step must be readable, as nothing here handles picture edges.
template <typename P, int T> inline int32_t Filter(const P *s, int32_t step, const int32_t *c)
{
    return FilterTaps<P, T>(s, step, c, std::make_index_sequence<T>{});
}

// Second-pass variant, for rows that already went through the horizontal filter. These are signed,
// since the first pass can go below zero and may also have had the bias subtracted.
template <int T> inline int32_t FilterI16(const int16_t *s, int32_t step, const int32_t *c)
{
    return FilterTaps<int16_t, T>(s, step, c, std::make_index_sequence<T>{});
}

// The taps of a fraction in a local copy, so that stores to the block (bytes
// may alias anything) do not force them to be read again for every sample.
template <int T> struct LocalTaps {
    int32_t c[T];
    // Takes a fraction of 1 or more, because Taps subtracts one to find the row. The copy lives on
    // the caller's stack for the length of one block.
    explicit LocalTaps(int frac)
    {
        const int32_t *t = Taps<T>(frac);
        for (int k = 0; k < T; ++k) c[k] = t[k];
    }
};

// The intermediate (14-bit precision) of every block sample, handed to emit(x, y, v).
// With biased set, the two-dimensional case yields the value minus 8192.
template <typename P, int T, typename Emit>
inline void Interp(const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy, bool biased, Emit emit)
{
    // First-stage shift. The sample type alone decides the depth: uint8_t means 8 bits and any
    // wider type is treated as 10 bits. Filtering 10-bit samples gives values two bits larger, and
    // dropping those bits here puts both depths on the same 14-bit scale.
    constexpr int sh1 = sizeof(P) == 1 ? 0 : 2;
    // Whole positions skip the filter, so they need its gain of 64 supplied by a shift, less the
    // two bits that 10-bit samples already have. The largest samples come out nearly alike: 255 <<
    // 6 is 16320 and 1023 << 4 is 16368.
    constexpr int up = sizeof(P) == 1 ? 6 : 4;
    // Whole-sample position: no taps are fetched and no neighbours are read. The biased flag has
    // no effect here or in the two one-dimensional cases below, so their values are always the
    // plain ones.
    if (fx == 0 && fy == 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) emit(x, y, src[y * ss + x] << up);
        return;
    }
    // Horizontal only. The HEVC taps sum to 64, so a flat 8-bit area of 100 yields 6400, the same
    // as 100 << 6 on the whole-sample path. Blocks made by different paths can therefore be
    // averaged together.
    if (fy == 0) {
        const LocalTaps<T> t(fx);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) emit(x, y, Filter<P, T>(src + y * ss + x, 1, t.c) >> sh1);
        return;
    }
    // Vertical only: the same sum with the source stride as step, so it reads T/2 - 1 rows above
    // the block and T/2 rows below it.
    if (fx == 0) {
        const LocalTaps<T> t(fy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) emit(x, y, Filter<P, T>(src + y * ss + x, ss, t.c) >> sh1);
        return;
    }
    // Two passes: horizontal into a 16-bit array over the rows the vertical taps reach.
    constexpr int before = T / 2 - 1;
    // Fixed 64-column layout with room for 64 block rows plus the T - 1 extra rows the vertical
    // taps touch: 71 rows for luma and 67 for chroma. This is what limits w and h to 64 in the
    // two-dimensional case; a larger block would write past the array.
    int16_t tmp[(64 + T - 1) * 64];
    const LocalTaps<T> tx(fx), ty(fy);
    const int32_t *cx = tx.c, *cy = ty.c;
    // Subtracting 8192 before the vertical pass lowers the final value by exactly 8192 too: the
    // taps sum to 64, so the bias grows to 8192 * 64 and the closing shift by 6 brings it back
    // without a remainder. Whoever consumes the block has to add it back.
    const int32_t bias = biased ? 8192 : 0;
    // Starts above the block and ends below it, giving h + T - 1 rows. For T = 8 and h = 8 that is
    // rows -3 to 11, or 15 rows, with row -3 stored as row 0 of tmp.
    for (int y = -before; y < h + T / 2; ++y)
        for (int x = 0; x < w; ++x)
            tmp[(y + before) * 64 + x] = static_cast<int16_t>((Filter<P, T>(src + y * ss + x, 1, cx) >> sh1) - bias);
    // Adding before to y undoes the row offset used when tmp was filled, so the centre tap falls
    // on block row y. The step is 64, the row length of tmp, and not w or the source stride. The
    // shift by 6 removes the gain of the second filter with no rounding; rounding is left to the
    // final stage.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) emit(x, y, FilterI16<T>(tmp + (y + before) * 64 + x, 64, cy) >> 6);
}

// Uni-directional prediction without weights: interpolates and goes straight to output samples.
// Output is written while the source is still being read, so dst must not overlap the source area,
// including the neighbours used by the taps.
template <typename P, int T> void UnWp(P *dst, int32_t ds, const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy)
{
    // Empty or negative sizes leave dst untouched.
    if (w <= 0 || h <= 0) return;
    // The exact inverse of the scale that Interp puts on its values: 14 bits back down to 8 or 10.
    constexpr int sh = sizeof(P) == 1 ? 6 : 4;
    // Half of the divisor is added so the shift rounds to nearest. A whole-position 8-bit sample
    // of 200 becomes 12800, then (12800 + 32) >> 6 = 200, so plain copies are lossless. Filtered
    // values can fall outside the sample range because some taps are negative, hence ClipPel.
    // Biased values were not requested, so there is nothing to add back.
    Interp<P, T>(src, ss, w, h, fx, fy, false,
                 [&](int x, int y, int32_t v) { dst[y * ds + x] = ClipPel<P>((v + (1 << (sh - 1))) >> sh); });
}

// Stores the 14-bit intermediates for a later averaging or weighting step. With kLuma set, a block
// with both fractions non-zero is stored minus 8192, and nothing in the block records this; the
// caller must pass the matching bias flag to the later step. To serve as the first block of WpAvg,
// the output has to be written with a stride of 64.
template <typename P, int T, bool kLuma>
void Wp(int16_t *dst, int32_t ds, const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy)
{
    if (w <= 0 || h <= 0) return;
    Interp<P, T>(src, ss, w, h, fx, fy, kLuma,
                 [&](int x, int y, int32_t v) { dst[y * ds + x] = static_cast<int16_t>(v); });
}

// Second half of bi-prediction: interpolates the second block and averages it on the fly with the
// stored first one, so the second block needs no intermediate buffer. The bias argument describes
// only the first block; the bias of the second is worked out here.
template <typename P, int T, bool kLuma>
void WpAvg(P *dst, int32_t ds, const P *src, int32_t ss, const int16_t *first, int32_t w, int32_t h, int32_t bias,
           int fx, int fy)
{
    if (w <= 0 || h <= 0) return;
    // One more than the shift for a single block, because the sum of two blocks is also halved.
    constexpr int sh = sizeof(P) == 1 ? 7 : 5;
    // Must name the same case in which Wp stores biased luma, and in which Interp honours the
    // flag: both fractions non-zero. If the two conditions drifted apart, the result would be off
    // by half of 8192 on the 14-bit scale.
    const bool ownBiased = kLuma && fx != 0 && fy != 0;
    // Both biases are added back: the first block's when flagged, the own one's when two-dimensional.
    const int32_t add = (1 << (sh - 1)) + (bias ? 8192 : 0) + (ownBiased ? 8192 : 0);
    // The first block is read with a fixed stride of 64, whatever ds and w are. Example for two
    // flat 8-bit blocks of 100, both biased: each holds 6400 - 8192 = -1792, add is 64 + 8192 +
    // 8192 = 16448, and (-3584 + 16448) >> 7 = 100. Unbiased, 6400 + 6400 + 64 gives the same
    // 12864 before the shift.
    Interp<P, T>(src, ss, w, h, fx, fy, ownBiased, [&](int x, int y, int32_t v) {
        dst[y * ds + x] = ClipPel<P>((static_cast<int16_t>(v) + first[y * 64 + x] + add) >> sh);
    });
}

// Luma kernels at fixed quarter positions.
template <typename P, int FX, int FY> void QpelUnWpK(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    // FX and FY are compile-time constants, so each instantiation can keep just the one path of
    // Interp that its position needs.
    UnWp<P, 8>(d, ds, s, ss, w, h, FX, FY);
}
template <typename P, int FX, int FY>
void QpelWpK(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    // The true argument turns on the bias, which takes effect only when FX and FY are both
    // non-zero.
    Wp<P, 8, true>(d, ds, s, ss, w, h, FX, FY);
}
// The bias flag must tell whether f came from a two-dimensional luma position; FX and FY say
// nothing about it, as the two blocks may sit at different fractions.
template <typename P, int FX, int FY>
void QpelWpAvgK(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t bias)
{
    WpAvg<P, 8, true>(d, ds, s, ss, f, w, h, bias, FX, FY);
}

// Chroma kernels: 00, X0, 0y and Xy shapes.
template <typename P> void EpelUnWp00K(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    // With both fractions zero the tap count plays no part, and the block is a plain copy that
    // passes through the 14-bit scale and back.
    UnWp<P, 4>(d, ds, s, ss, w, h, 0, 0);
}
template <typename P> void EpelUnWpX0K(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    UnWp<P, 4>(d, ds, s, ss, w, h, fx, 0);
}
template <typename P> void EpelUnWp0yK(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    UnWp<P, 4>(d, ds, s, ss, w, h, 0, fy);
}
// General chroma form. A zero in either fraction is still handled, because Interp chooses its path
// from the run-time values.
template <typename P>
void EpelUnWpXyK(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    UnWp<P, 4>(d, ds, s, ss, w, h, fx, fy);
}
template <typename P> void EpelWp00K(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    // Chroma intermediates are stored without bias in every shape, which is why the false argument
    // is repeated in all the chroma kernels that follow.
    Wp<P, 4, false>(d, ds, s, ss, w, h, 0, 0);
}
template <typename P>
void EpelWpX0K(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    Wp<P, 4, false>(d, ds, s, ss, w, h, fx, 0);
}
template <typename P>
void EpelWp0yK(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    Wp<P, 4, false>(d, ds, s, ss, w, h, 0, fy);
}
template <typename P>
void EpelWpXyK(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    Wp<P, 4, false>(d, ds, s, ss, w, h, fx, fy);
}
// Has no bias parameter and passes a constant 0, so f must hold unbiased intermediates such as the
// chroma Wp kernels write. A biased luma block here would come out too dark.
template <typename P>
void EpelWpAvg00K(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h)
{
    WpAvg<P, 4, false>(d, ds, s, ss, f, w, h, 0, 0, 0);
}
template <typename P>
void EpelWpAvgX0K(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t fx)
{
    WpAvg<P, 4, false>(d, ds, s, ss, f, w, h, 0, fx, 0);
}
template <typename P>
void EpelWpAvg0yK(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t fy)
{
    WpAvg<P, 4, false>(d, ds, s, ss, f, w, h, 0, 0, fy);
}
template <typename P>
void EpelWpAvgXyK(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t fx,
                  int32_t fy)
{
    WpAvg<P, 4, false>(d, ds, s, ss, f, w, h, 0, fx, fy);
}

// Explicit weighting of intermediates.
template <typename P>
void WeightUniK(int32_t d, int32_t w, int32_t o, P *dst, int32_t ds, const int16_t *src, int32_t ss, int32_t width,
                int32_t height, int32_t bias)
{
    // Distance from the 14-bit intermediate scale down to the sample depth; it is added to the
    // weight's own denominator d so that a single shift removes both.
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    // W is at least 4 as long as d is not negative, so the rounding term 1 << (W - 1) needs no
    // special case for a zero shift.
    const int32_t W = d + base;
    // Offsets are given in 8-bit units and scaled by four for 10-bit samples, so an offset of 10
    // moves a 10-bit sample by 40.
    const int32_t O = sizeof(P) == 1 ? o : o * 4;
    // The bias was subtracted before the multiplication, so it has to be restored multiplied by
    // the weight: (v - 8192) * w + 8192 * w = v * w.
    const int32_t b = bias ? w * 8192 : 0;
    // The offset is added after the shift, in whole output samples, and clipping comes last. For 8
    // bits with d = 6, w = 64, o = 5 and an intermediate of 6400: W is 12, (409600 + 2048) >> 12 =
    // 100, and the result is 105. A biased input of -1792 with b = 524288 gives the same 409600.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * ds + x] = ClipPel<P>(((src[y * ss + x] * w + (1 << (W - 1)) + b) >> W) + O);
}

// Weighted sum of two stored blocks, both read with the same stride ss. Each block has its own
// bias flag, since one may come from a two-dimensional luma position and the other not.
template <typename P>
void WeightBiK(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t ds, const int16_t *s0,
               const int16_t *s1, int32_t ss, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int32_t W = d + base;
    const int32_t O0 = sizeof(P) == 1 ? o0 : o0 * 4;
    const int32_t O1 = sizeof(P) == 1 ? o1 : o1 * 4;
    // Offsets and rounding are folded into one constant placed before the final shift by W + 1,
    // which halves them: the offsets contribute their average and the extra 1 becomes the rounding
    // half. The factor is multiplied by 1 << W instead of shifted because the offset sum can be
    // negative, and shifting a negative value left was undefined before C++20.
    const int32_t add = (bias0 ? w0 * 8192 : 0) + (bias1 ? w1 * 8192 : 0) + (O0 + O1 + 1) * (1 << W);
    // For 8 bits with d = 6, both weights 64, both intermediates 6400 and offsets 4 and 2: W is
    // 12, add is 7 * 4096 = 28672, and (819200 + 28672) >> 13 = 103, that is 100 plus the mean
    // offset of 3.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * ds + x] = ClipPel<P>((s0[y * ss + x] * w0 + s1[y * ss + x] * w1 + add) >> (W + 1));
}

} // namespace

// The kernels by name.
void QuarterPelUnWp00(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    // In these names the first digit is the horizontal quarter and the second the vertical one,
    // matching the order of FX and FY.
    QpelUnWpK<uint8_t, 0, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp00(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 0, 0>(dst, dstStride, src, srcStride, w, h);
}

// The bias argument still matters at this whole position: it belongs to the first block, which may
// have been made at any other position.
void QuarterPelWpAvg00(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 0, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

// Vertical filtering only, so three rows above and four rows below the block must be readable, but
// no extra columns.
void QuarterPelUnWp01(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 0, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp01(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 0, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg01(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 0, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp02(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 0, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp02(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 0, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg02(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 0, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp03(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 0, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp03(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 0, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg03(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 0, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

// Horizontal filtering only: three columns to the left and four to the right of the block must be
// readable, but no extra rows.
void QuarterPelUnWp10(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 1, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp10(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 1, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg10(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 1, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

// First of the two-dimensional positions, which read both margins, an area of w + 7 by h + 7
// samples, and are limited to blocks of 64 by 64.
void QuarterPelUnWp11(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 1, 1>(dst, dstStride, src, srcStride, w, h);
}

// The output is stored minus 8192, so it must reach WpAvg or weighted prediction with a non-zero
// bias flag. The lower-case wp is part of the linked name, and callers have to spell it that way.
void QuarterPelwp11(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 1, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg11(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 1, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp12(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 1, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp12(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 1, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg12(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 1, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp13(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 1, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp13(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 1, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg13(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 1, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp20(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 2, 0>(dst, dstStride, src, srcStride, w, h);
}

// Luma, yet unbiased, because only one fraction is set; its consumer must be given a bias of 0.
void QuarterPelWp20(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 2, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg20(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 2, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp21(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 2, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp21(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 2, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg21(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 2, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp22(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 2, 2>(dst, dstStride, src, srcStride, w, h);
}

// Shows why the bias exists. The positive HEVC half-sample taps sum to 88 and the negative ones to
// -24, so two passes over 8-bit samples can reach 33150, beyond the int16_t limit of 32767. Stored
// minus 8192, the peak is 24958 and fits.
void QuarterPelWp22(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 2, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg22(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 2, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp23(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 2, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp23(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 2, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg23(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 2, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp30(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 3, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp30(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 3, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg30(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 3, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp31(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 3, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp31(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 3, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg31(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 3, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp32(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 3, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp32(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 3, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg32(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 3, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp33(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint8_t, 3, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelwp33(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint8_t, 3, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg33(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint8_t, 3, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void EighthPelUnWp00(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    EpelUnWp00K<uint8_t>(dst, dstStride, src, srcStride, w, h);
}

// Safe for the chroma averaging kernels only when dstStride is 64, the stride with which they read
// their first block.
void EighthPelWp00(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    EpelWp00K<uint8_t>(dst, dstStride, src, srcStride, w, h);
}

void EighthPelWpAvg00(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h)
{
    EpelWpAvg00K<uint8_t>(dst, dstStride, src, srcStride, first, w, h);
}

// frac selects the horizontal chroma taps; the 4-tap filter needs one column to the left of the
// block and two to its right.
void EighthPelUnWpX0(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelUnWpX0K<uint8_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWPX0(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelWpX0K<uint8_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWpAvgX0(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t frac)
{
    EpelWpAvgX0K<uint8_t>(dst, dstStride, src, srcStride, first, w, h, frac);
}

// Same arguments as the horizontal form, but frac is the vertical fraction here, so the margin is
// one row above and two rows below.
void EighthPelUnWp0y(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelUnWp0yK<uint8_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWp0y(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelWp0yK<uint8_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWpAvg0y(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t frac)
{
    EpelWpAvg0yK<uint8_t>(dst, dstStride, src, srcStride, first, w, h, frac);
}

void EighthPelUnWPXy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelUnWpXyK<uint8_t>(dst, dstStride, src, srcStride, w, h, fx, fy);
}

// Unlike the two-dimensional luma kernels, this one stores its values without subtracting 8192.
// The smaller negative taps of the HEVC chroma filters keep the result within 16 bits.
void EighthPelWPXy(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelWpXyK<uint8_t>(dst, dstStride, src, srcStride, w, h, fx, fy);
}

void EighthPelWpAvgXy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelWpAvgXyK<uint8_t>(dst, dstStride, src, srcStride, first, w, h, fx, fy);
}

// Pass a non-zero bias exactly when src was written by a luma kernel with both fractions non-zero.
// A width or height of zero or less writes nothing.
void CoeffWeightedPred(int32_t d, int32_t w, int32_t o, uint8_t *dst, int32_t dstStride, const int16_t *src, int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    WeightUniK<uint8_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
}

// bias0 belongs to src0 and bias1 to src1. A block from QuarterPelwp11 paired with one from
// QuarterPelWp00 needs the flags 1 and 0.
void CoeffWeightedPredAvg(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint8_t *dst, int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    WeightBiK<uint8_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
}

// From here on uint16_t samples select the 10-bit constants throughout the templates. Strides
// still count samples, not bytes, since they are used in typed pointer arithmetic.
void QuarterPelUnWp00Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 0, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp00Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 0, 0>(dst, dstStride, src, srcStride, w, h);
}

// Works with a final shift of 5: two flat blocks of 400 hold 6400 each, and (12800 + 16) >> 5 =
// 400.
void QuarterPelWpAvg_00Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 0, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp01Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 0, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp01Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 0, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_01Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 0, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp02Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 0, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp02Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 0, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_02Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 0, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp03Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 0, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp03Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 0, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_03Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 0, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp10Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 1, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp10Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 1, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_10Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 1, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp11Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 1, 1>(dst, dstStride, src, srcStride, w, h);
}

// The first pass drops two bits before storing into the 16-bit array. Without that, a half-sample
// peak of 88 * 1023 = 90024 would not fit; shifted it is 22506, close to the 8-bit peak. The
// output carries the same 8192 bias as the 8-bit kernel.
void QuarterPelWp11Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 1, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_11Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 1, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp12Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 1, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp12Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 1, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_12Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 1, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp13Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 1, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp13Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 1, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_13Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 1, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp20Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 2, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp20Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 2, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_20Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 2, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp21Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 2, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp21Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 2, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_21Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 2, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp22Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 2, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp22Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 2, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_22Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 2, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp23Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 2, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp23Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 2, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_23Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 2, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp30Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 3, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp30Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 3, 0>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_30Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 3, 0>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp31Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 3, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp31Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 3, 1>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_31Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 3, 1>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp32Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 3, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp32Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 3, 2>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWpAvg_32Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 3, 2>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void QuarterPelUnWp33Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelUnWpK<uint16_t, 3, 3>(dst, dstStride, src, srcStride, w, h);
}

void QuarterPelWp33Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    QpelWpK<uint16_t, 3, 3>(dst, dstStride, src, srcStride, w, h);
}

// Its own two-dimensional bias is compensated inside; the argument covers only the first block.
void QuarterPelWpAvg_33Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t bias)
{
    QpelWpAvgK<uint16_t, 3, 3>(dst, dstStride, src, srcStride, first, w, h, bias);
}

void EighthPelUnWp00Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    // Borrowing the luma kernel is correct here because a whole-sample copy never touches the
    // taps, so 4-tap and 8-tap instantiations give the same samples.
    QuarterPelUnWp00Bit10(dst, dstStride, src, srcStride, w, h);
}

void EighthPelWp00Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h)
{
    EpelWp00K<uint16_t>(dst, dstStride, src, srcStride, w, h);
}

// As for 8 bits, the missing bias parameter means that first must come from an unbiased kernel and
// be laid out with a stride of 64.
void EighthPelWpAvg_00Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h)
{
    EpelWpAvg00K<uint16_t>(dst, dstStride, src, srcStride, first, w, h);
}

void EighthPelUnWpX0Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelUnWpX0K<uint16_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWpX0Bit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelWpX0K<uint16_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWpAvg_x0Bit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t frac)
{
    EpelWpAvgX0K<uint16_t>(dst, dstStride, src, srcStride, first, w, h, frac);
}

// frac is vertical in the 0y kernels and horizontal in the X0 ones; the parameter name does not
// tell them apart.
void EighthPelUnWp0yBit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelUnWp0yK<uint16_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWp0yBit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t frac)
{
    EpelWp0yK<uint16_t>(dst, dstStride, src, srcStride, w, h, frac);
}

void EighthPelWpAvg_0yBit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t frac)
{
    EpelWpAvg0yK<uint16_t>(dst, dstStride, src, srcStride, first, w, h, frac);
}

void EighthPelUnWpXyBit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelUnWpXyK<uint16_t>(dst, dstStride, src, srcStride, w, h, fx, fy);
}

// fx comes before fy, and the result is unbiased, so a later weighting step takes a bias of 0 for
// it.
void EighthPelWpXyBit10(int16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelWpXyK<uint16_t>(dst, dstStride, src, srcStride, w, h, fx, fy);
}

void EighthPelWpAvg_xyBit10(uint16_t *dst, int32_t dstStride, const uint16_t *src, int32_t srcStride, const int16_t *first, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    EpelWpAvgXyK<uint16_t>(dst, dstStride, src, srcStride, first, w, h, fx, fy);
}

// The offset o stays in 8-bit units, as in the 8-bit kernel; the scaling by four happens inside,
// so callers must not scale it first.
void CoeffWeightedPredBit10(int32_t d, int32_t w, int32_t o, uint16_t *dst, int32_t dstStride, const int16_t *src, int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    WeightUniK<uint16_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
}

// Both offsets are likewise scaled inside, and both source blocks must share srcStride. The bias
// flags are independent of each other.
void CoeffWeightedPredAvgBit10(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint16_t *dst, int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    WeightBiK<uint16_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
}
