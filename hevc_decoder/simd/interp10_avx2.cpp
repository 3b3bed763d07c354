// AVX2 interpolation kernels for 10-bit pictures: luma quarter-sample and
// chroma eighth-sample, each the twin of the portable kernel of the same slot
// and of its SSE4.1 form, sixteen outputs per step. Every filter sum is exact
// in 32 bits for any 16-bit sample content, as in the SSE4.1 forms.
#include "simd/interp_avx2.h"
#include "simd/simd_kernels.h"

namespace {

template <int FX, int FY> constexpr int ShapeOf()
{
    return FX == 0 && FY == 0 ? SHAPE_COPY : FY == 0 ? SHAPE_H : FX == 0 ? SHAPE_V : SHAPE_HV;
}

// The 16-bit pair vectors of a luma (T 8) or chroma (T 4) fraction pair.
template <int T> struct Filters10 {
    // Only the vectors of the given fractions are set (and only those are read).
    __m256i x[4], y[4];
    const __m128i *x128 = nullptr, *y128 = nullptr;
    Filters10(int fx, int fy)
    {
        const int16_t(*words)[8] = T == 8 ? AS_QPEL_COEFF : AS_EPEL_COEFF;
        constexpr int per = T / 2;
        for (int k = 0; k < per; ++k) {
            if (fx) x[k] = Bcast(words[per * (fx - 1) + k]);
            if (fy) y[k] = Bcast(words[per * (fy - 1) + k]);
        }
        if (fx) x128 = Vec(words[per * (fx - 1)]);
        if (fy) y128 = Vec(words[per * (fy - 1)]);
    }
};

template <int T, int K, int S>
void Run10(void *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int fx, int fy,
           int32_t bias, int32_t offset)
{
    const Filters10<T> c(S == SHAPE_H || S == SHAPE_HV ? fx : 0, S == SHAPE_V || S == SHAPE_HV ? fy : 0);
    if constexpr (S != SHAPE_COPY) {
        PrefetchReach<T, S>(s, ss, w, h);
    }
    Interp10Avx2<T, K, S>(d, ds, s, ss, f, w, h, c.x, c.y, c.x128, c.y128, bias, offset);
}

// Row copy of 16-bit samples, sixteen at a time.
void CopyRows10Avx2(uint16_t *dst, int32_t ds, const uint16_t *src, int32_t ss, int32_t w, int32_t h)
{
    if ((w & 15) != 0) {
        CopyRows10(dst, ds, src, ss, w, h);
        return;
    }
    for (int y = 0; y < h; ++y, dst += ds, src += ss) {
        for (int x = 0; x < w; x += 16) Avx2Store(dst + x, Avx2Load(src + x));
    }
}

// Integer-position intermediates (s << 4 in 16 bits), sixteen at a time.
void WpCopy10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if ((w & 15) != 0 || h <= 0) {
        WpCopy10(d, ds, s, ss, w, h);
        return;
    }
    for (int y = 0; y < h; ++y, d += ds, s += ss) {
        for (int x = 0; x < w; x += 16) Avx2Store(d + x, _mm256_slli_epi16(Avx2Load(s + x), 4));
    }
}

template <int FX, int FY>
void QUnWp(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        CopyRows10Avx2(d, ds, s, ss, w, h);
    } else {
        Run10<8, KIND_UNWP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, FX, FY, 0, 0);
    }
}

template <int FX, int FY> void QWp(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        WpCopy10Avx2(d, ds, s, ss, w, h);
    } else {
        Run10<8, KIND_WP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, FX, FY, FX != 0 && FY != 0 ? 8192 : 0, 0);
    }
}

template <int FX, int FY>
void QAvg(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h,
          int32_t bias)
{
    constexpr bool two = FX != 0 && FY != 0;
    const int32_t o = 16 + (bias ? 8192 : 0) + (two ? 8192 : 0);
    Run10<8, KIND_AVG, ShapeOf<FX, FY>()>(d, ds, s, ss, f, w, h, FX, FY, two ? 8192 : 0, o);
}

} // namespace

#define H265_QPEL10(x, y)                                                                                         \
    void QuarterPelUnWP##x##y##Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w,       \
                                         int32_t h)                                                               \
    {                                                                                                             \
        QUnWp<x, y>(d, ds, s, ss, w, h);                                                                          \
    }                                                                                                             \
    void QuarterPelWP##x##y##Bit10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w,          \
                                       int32_t h)                                                                 \
    {                                                                                                             \
        QWp<x, y>(d, ds, s, ss, w, h);                                                                            \
    }                                                                                                             \
    void QuarterPelWpAvg##x##y##Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss,                 \
                                          const int16_t *f, int32_t w, int32_t h, int32_t bias)                   \
    {                                                                                                             \
        QAvg<x, y>(d, ds, s, ss, f, w, h, bias);                                                                  \
    }
H265_QPEL10(0, 0)
H265_QPEL10(0, 1)
H265_QPEL10(0, 2)
H265_QPEL10(0, 3)
H265_QPEL10(1, 0)
H265_QPEL10(1, 1)
H265_QPEL10(1, 2)
H265_QPEL10(1, 3)
H265_QPEL10(2, 0)
H265_QPEL10(2, 1)
H265_QPEL10(2, 2)
H265_QPEL10(2, 3)
H265_QPEL10(3, 0)
H265_QPEL10(3, 1)
H265_QPEL10(3, 2)
H265_QPEL10(3, 3)
#undef H265_QPEL10

// ---- chroma ----

void EighthPelUnWP00Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    CopyRows10Avx2(d, ds, s, ss, w, h);
}
void EighthPelUnWPx0Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                              int32_t fx)
{
    Run10<4, KIND_UNWP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, fx, 0, 0, 0);
}
void EighthPelUnWP0yBit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                              int32_t fy)
{
    Run10<4, KIND_UNWP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, 0, fy, 0, 0);
}
void EighthPelUnWPxyBit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                              int32_t fx, int32_t fy)
{
    Run10<4, KIND_UNWP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, fx, fy, 0, 0);
}

void EighthPelWP00Bit10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    WpCopy10Avx2(d, ds, s, ss, w, h);
}
void EighthPelWPx0Bit10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                            int32_t fx)
{
    Run10<4, KIND_WP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, fx, 0, 0, 0);
}
void EighthPelWP0yBit10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                            int32_t fy)
{
    Run10<4, KIND_WP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, 0, fy, 0, 0);
}
void EighthPelWPxyBit10Avx2(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                            int32_t fx, int32_t fy)
{
    Run10<4, KIND_WP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, fx, fy, 0, 0);
}

void EighthPelWpAvg00Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                               int32_t h)
{
    Run10<4, KIND_AVG, SHAPE_COPY>(d, ds, s, ss, f, w, h, 0, 0, 0, 16);
}
void EighthPelWpAvgx0Bit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                               int32_t h, int32_t fx)
{
    Run10<4, KIND_AVG, SHAPE_H>(d, ds, s, ss, f, w, h, fx, 0, 0, 16);
}
void EighthPelWpAvg0yBit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                               int32_t h, int32_t fy)
{
    Run10<4, KIND_AVG, SHAPE_V>(d, ds, s, ss, f, w, h, 0, fy, 0, 16);
}
void EighthPelWpAvgxyBit10Avx2(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                               int32_t h, int32_t fx, int32_t fy)
{
    Run10<4, KIND_AVG, SHAPE_HV>(d, ds, s, ss, f, w, h, fx, fy, 0, 16);
}
