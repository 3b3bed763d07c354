// AVX2 interpolation kernels for 8-bit pictures: luma quarter-sample and
// chroma eighth-sample, each the twin of the portable kernel of the same slot
// and of its SSE4.1 form, sixteen outputs per step.
#include "simd/interp_avx2.h"
#include "simd/simd_kernels.h"

namespace {

// Provides the 8-bit prediction kernels as thin entries over one filter template, chosen by tap
// count, output kind and shape. Luma has a separate function for each fraction pair, fixed at
// compile time, while chroma receives its fractions at run time. Both go through Run8, which
// prepares the coefficient vectors and calls Interp8Avx2. Integer positions without averaging skip
// the filter and use the two row-copy helpers. The averaging entries also take an intermediate
// block f, whose bias must match the offset passed on.
template <int FX, int FY> constexpr int ShapeOf()
{
    return FX == 0 && FY == 0 ? SHAPE_COPY : FY == 0 ? SHAPE_H : FX == 0 ? SHAPE_V : SHAPE_HV;
}

// The coefficient vectors of a luma (T 8) or chroma (T 4) fraction pair.
template <int T> struct Filters8 {
    // Only the vectors of the given fractions are set (and only those are
    // read): zeroing the whole record cost more than the filtering of a small
    // block.
    Coef8 c;
    // These stay null for a direction whose fraction is 0.
    const __m128i *x = nullptr, *y = nullptr, *y16 = nullptr;
    Filters8(int fx, int fy)
    {
        const int8_t(*bytes)[16] = T == 8 ? AC_QPEL_COEFF : AC_EPEL_COEFF;
        const int16_t(*words)[8] = T == 8 ? AS_QPEL_COEFF : AS_EPEL_COEFF;
        // Each fraction owns T / 2 consecutive table rows, and fraction 0 has none, hence the fx -
        // 1 and fy - 1. Luma fraction 3 starts at row 4 * 2 = 8, chroma fraction 7 at row 2 * 6 =
        // 12.
        constexpr int per = T / 2;
        for (int k = 0; k < per; ++k) {
            if (fx) c.x[k] = Bcast(bytes[per * (fx - 1) + k]);
            if (fy) {
                c.y[k] = Bcast(bytes[per * (fy - 1) + k]);
                c.y16[k] = Bcast(words[per * (fy - 1) + k]);
            }
        }
        if (fx) x = Vec(bytes[per * (fx - 1)]);
        if (fy) {
            y = Vec(bytes[per * (fy - 1)]);
            y16 = Vec(words[per * (fy - 1)]);
        }
    }
};

template <int T, int K, int S>
void Run8(void *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int fx, int fy,
          bool biased, int32_t offset)
{
    // A direction the shape does not filter gets fraction 0, so its coefficients are not loaded. A
    // direction it does filter needs a nonzero fraction, otherwise its vectors would be left
    // unset.
    const Filters8<T> c(S == SHAPE_H || S == SHAPE_HV ? fx : 0, S == SHAPE_V || S == SHAPE_HV ? fy : 0);
    if constexpr (S != SHAPE_COPY) PrefetchReach<T, S>(s, ss, w, h);
    Interp8Avx2<T, K, S>(d, ds, s, ss, f, w, h, c.c, c.x, c.y, c.y16, biased, offset);
}

// Row copy of 8-bit samples, 32 at a time.
void CopyRows8Avx2(uint8_t *dst, int32_t ds, const uint8_t *src, int32_t ss, int32_t w, int32_t h)
{
    // Widths that are not a multiple of 32 take the other copy, so the loop below needs no tail
    // and never writes past w: 48 goes there, 64 takes two stores per row.
    if ((w & 31) != 0) {
        CopyRows8(dst, ds, src, ss, w, h);
        return;
    }
    for (int y = 0; y < h; ++y, dst += ds, src += ss) {
        for (int x = 0; x < w; x += 32) Avx2Store(dst + x, Avx2Load(src + x));
    }
}

// Integer-position intermediates (s << 6), sixteen at a time.
void WpCopy8Avx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    // A width of 24 or an empty height is left to WpCopy8; the loop below handles whole groups of
    // 16 only.
    if ((w & 15) != 0 || h <= 0) {
        WpCopy8(d, ds, s, ss, w, h);
        return;
    }
    for (int y = 0; y < h; ++y, d += ds, s += ss) {
        // The samples are widened before the shift; the largest result, 255 << 6 = 16320, fits
        // int16_t.
        for (int x = 0; x < w; x += 16) Avx2Store(d + x, _mm256_slli_epi16(_mm256_cvtepu8_epi16(Sse41Load(s + x)), 6));
    }
}

// Writes final samples, so there is no second block and no bias; the integer position is a plain
// copy.
template <int FX, int FY> void QUnWp(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        CopyRows8Avx2(d, ds, s, ss, w, h);
    } else {
        Run8<8, KIND_UNWP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, FX, FY, false, 0);
    }
}

template <int FX, int FY> void QWp(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        WpCopy8Avx2(d, ds, s, ss, w, h);
    } else {
        // The output is biased only when both fractions are nonzero. A later QAvg that reads this
        // block must be told so through its bias argument.
        Run8<8, KIND_WP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, FX, FY, FX != 0 && FY != 0, 0);
    }
}

// Both biases come back through the offset: the first block's when flagged,
// the own one's at two-dimensional positions.
template <int FX, int FY>
void QAvg(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t bias)
{
    // Unlike the two kernels above, the integer position has no branch of its own: ShapeOf gives
    // SHAPE_COPY and Run8 does the averaging.
    constexpr bool two = FX != 0 && FY != 0;
    // Two intermediates at 64 per sample level add up to 128 per level, so 64 rounds by half a
    // level. Each bias adds 8192, which is 64 levels at that scale, so a wrong flag shifts the
    // whole block visibly. With both present the offset is 64 + 8192 + 8192 = 16448.
    const int32_t o = 64 + (bias ? 8192 : 0) + (two ? 8192 : 0);
    Run8<8, KIND_AVG, ShapeOf<FX, FY>()>(d, ds, s, ss, f, w, h, FX, FY, two, o);
}

} // namespace

// Defines the three luma kernels of one fraction pair. The digits pasted into the name are the
// horizontal and then the vertical fraction, so QuarterPelWP13Avx2 filters with x = 1 and y = 3.
#define H265_QPEL8(x, y)                                                                                          \
    void QuarterPelUnWP##x##y##Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)   \
    {                                                                                                             \
        QUnWp<x, y>(d, ds, s, ss, w, h);                                                                          \
    }                                                                                                             \
    void QuarterPelWP##x##y##Avx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)     \
    {                                                                                                             \
        QWp<x, y>(d, ds, s, ss, w, h);                                                                            \
    }                                                                                                             \
    void QuarterPelWpAvg##x##y##Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f,      \
                                     int32_t w, int32_t h, int32_t bias)                                          \
    {                                                                                                             \
        QAvg<x, y>(d, ds, s, ss, f, w, h, bias);                                                                  \
    }
// All sixteen pairs are listed, giving 48 functions.
H265_QPEL8(0, 0)
H265_QPEL8(0, 1)
H265_QPEL8(0, 2)
H265_QPEL8(0, 3)
H265_QPEL8(1, 0)
H265_QPEL8(1, 1)
H265_QPEL8(1, 2)
H265_QPEL8(1, 3)
H265_QPEL8(2, 0)
H265_QPEL8(2, 1)
H265_QPEL8(2, 2)
H265_QPEL8(2, 3)
H265_QPEL8(3, 0)
H265_QPEL8(3, 1)
H265_QPEL8(3, 2)
H265_QPEL8(3, 3)
#undef H265_QPEL8

// ---- chroma ----

void EighthPelUnWP00Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    CopyRows8Avx2(d, ds, s, ss, w, h);
}
// fx is a run-time value here and must not be 0, since it indexes the coefficient table as fx - 1.
// The same holds for fx and fy in the other chroma entries that filter.
void EighthPelUnWPx0Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    Run8<4, KIND_UNWP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, fx, 0, false, 0);
}
void EighthPelUnWP0yAvx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    Run8<4, KIND_UNWP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, 0, fy, false, 0);
}
void EighthPelUnWPxyAvx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx,
                         int32_t fy)
{
    Run8<4, KIND_UNWP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, fx, fy, false, 0);
}

// Same scale as the filtered intermediates it may be averaged with, 64 per sample level.
void EighthPelWP00Avx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    WpCopy8Avx2(d, ds, s, ss, w, h);
}
void EighthPelWPx0Avx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    Run8<4, KIND_WP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, fx, 0, false, 0);
}
void EighthPelWP0yAvx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    Run8<4, KIND_WP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, 0, fy, false, 0);
}
// Chroma intermediates are stored without bias even at two-dimensional positions, unlike luma.
void EighthPelWPxyAvx2(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx,
                       int32_t fy)
{
    Run8<4, KIND_WP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, fx, fy, false, 0);
}

// As no chroma intermediate carries a bias, these averaging entries have no bias argument and pass
// the bare rounding offset 64. f must therefore come from an unbiased kernel.
void EighthPelWpAvg00Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                          int32_t h)
{
    Run8<4, KIND_AVG, SHAPE_COPY>(d, ds, s, ss, f, w, h, 0, 0, false, 64);
}
void EighthPelWpAvgx0Avx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                          int32_t h, int32_t fx)
{
    Run8<4, KIND_AVG, SHAPE_H>(d, ds, s, ss, f, w, h, fx, 0, false, 64);
}
void EighthPelWpAvg0yAvx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                          int32_t h, int32_t fy)
{
    Run8<4, KIND_AVG, SHAPE_V>(d, ds, s, ss, f, w, h, 0, fy, false, 64);
}
// Both fractions are nonzero here, yet biased stays false and the offset 64, to agree with
// EighthPelWPxyAvx2.
void EighthPelWpAvgxyAvx2(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                          int32_t h, int32_t fx, int32_t fy)
{
    Run8<4, KIND_AVG, SHAPE_HV>(d, ds, s, ss, f, w, h, fx, fy, false, 64);
}
