// SSE4.1 interpolation kernels for 10-bit pictures: luma quarter-sample (to
// samples, to intermediates, averaged with a first prediction) and chroma
// eighth-sample, each the twin of the portable kernel of the same slot. Every
// filter sum is exact in 32 bits for any 16-bit sample content, so the kernels
// to intermediates and the averaging kernels match their twins on any input.
#include "simd/interp_sse41.h"
#include "simd/simd_kernels.h"

namespace {

template <int FX, int FY> constexpr int ShapeOf()
{
    return FX == 0 && FY == 0 ? SHAPE_COPY : FY == 0 ? SHAPE_H : FX == 0 ? SHAPE_V : SHAPE_HV;
}

inline const __m128i *QWords(int f)
{
    return f ? Vec(AS_QPEL_COEFF[4 * (f - 1)]) : nullptr;
}
inline const __m128i *EWords(int f)
{
    return Vec(AS_EPEL_COEFF[2 * (f - 1)]);
}

const __m128i kZero = {};

template <int FX, int FY>
void QUnWp(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        CopyRows10(d, ds, s, ss, w, h);
    } else {
        Interp10<8, KIND_UNWP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, QWords(FX), QWords(FY), 0, kZero);
    }
}

template <int FX, int FY> void QWp(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        WpCopy10(d, ds, s, ss, w, h);
    } else {
        Interp10<8, KIND_WP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, QWords(FX), QWords(FY),
                                                FX != 0 && FY != 0 ? 8192 : 0, kZero);
    }
}

template <int FX, int FY>
void QAvg(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h,
          int32_t bias)
{
    constexpr bool two = FX != 0 && FY != 0;
    const int32_t o = 16 + (bias ? 8192 : 0) + (two ? 8192 : 0);
    Interp10<8, KIND_AVG, ShapeOf<FX, FY>()>(d, ds, s, ss, f, w, h, QWords(FX), QWords(FY), two ? 8192 : 0,
                                             _mm_set1_epi32(o));
}

} // namespace

#define H265_QPEL10(x, y)                                                                                         \
    void QuarterPelUnWP##x##y##Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w,        \
                                        int32_t h)                                                                \
    {                                                                                                             \
        QUnWp<x, y>(d, ds, s, ss, w, h);                                                                          \
    }                                                                                                             \
    void QuarterPelWP##x##y##Bit10Sse(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w,           \
                                      int32_t h)                                                                  \
    {                                                                                                             \
        QWp<x, y>(d, ds, s, ss, w, h);                                                                            \
    }                                                                                                             \
    void QuarterPelWpAvg##x##y##Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss,                  \
                                         const int16_t *f, int32_t w, int32_t h, int32_t bias)                    \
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

void EighthPelUnWP00Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    CopyRows10(d, ds, s, ss, w, h);
}
void EighthPelUnWPx0Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                             int32_t fx)
{
    Interp10<4, KIND_UNWP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, EWords(fx), nullptr, 0, kZero);
}
void EighthPelUnWP0yBit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                             int32_t fy)
{
    Interp10<4, KIND_UNWP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, nullptr, EWords(fy), 0, kZero);
}
void EighthPelUnWPxyBit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                             int32_t fx, int32_t fy)
{
    Interp10<4, KIND_UNWP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, EWords(fx), EWords(fy), 0, kZero);
}

void EighthPelWP00Bit10Sse(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    WpCopy10(d, ds, s, ss, w, h);
}
void EighthPelWPx0Bit10Sse(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                           int32_t fx)
{
    Interp10<4, KIND_WP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, EWords(fx), nullptr, 0, kZero);
}
void EighthPelWP0yBit10Sse(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                           int32_t fy)
{
    Interp10<4, KIND_WP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, nullptr, EWords(fy), 0, kZero);
}
void EighthPelWPxyBit10Sse(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h,
                           int32_t fx, int32_t fy)
{
    Interp10<4, KIND_WP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, EWords(fx), EWords(fy), 0, kZero);
}

void EighthPelWpAvg00Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                              int32_t h)
{
    Interp10<4, KIND_AVG, SHAPE_COPY>(d, ds, s, ss, f, w, h, nullptr, nullptr, 0, _mm_set1_epi32(16));
}
void EighthPelWpAvgx0Bit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                              int32_t h, int32_t fx)
{
    Interp10<4, KIND_AVG, SHAPE_H>(d, ds, s, ss, f, w, h, EWords(fx), nullptr, 0, _mm_set1_epi32(16));
}
void EighthPelWpAvg0yBit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                              int32_t h, int32_t fy)
{
    Interp10<4, KIND_AVG, SHAPE_V>(d, ds, s, ss, f, w, h, nullptr, EWords(fy), 0, _mm_set1_epi32(16));
}
void EighthPelWpAvgxyBit10Sse(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w,
                              int32_t h, int32_t fx, int32_t fy)
{
    Interp10<4, KIND_AVG, SHAPE_HV>(d, ds, s, ss, f, w, h, EWords(fx), EWords(fy), 0, _mm_set1_epi32(16));
}
