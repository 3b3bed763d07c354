// SSE4.1 interpolation kernels for 8-bit pictures: luma quarter-sample (to
// samples, to intermediates, averaged with a first prediction) and chroma
// eighth-sample, each the twin of the portable kernel of the same slot.
#include "simd/interp_sse41.h"
#include "simd/simd_kernels.h"

namespace {

template <int FX, int FY> constexpr int ShapeOf()
{
    return FX == 0 && FY == 0 ? SHAPE_COPY : FY == 0 ? SHAPE_H : FX == 0 ? SHAPE_V : SHAPE_HV;
}

inline const __m128i *QBytes(int f)
{
    return f ? Vec(AC_QPEL_COEFF[4 * (f - 1)]) : nullptr;
}
inline const __m128i *QWords(int f)
{
    return f ? Vec(AS_QPEL_COEFF[4 * (f - 1)]) : nullptr;
}
inline const __m128i *EBytes(int f)
{
    return Vec(AC_EPEL_COEFF[2 * (f - 1)]);
}
inline const __m128i *EWords(int f)
{
    return Vec(AS_EPEL_COEFF[2 * (f - 1)]);
}

template <int FX, int FY> void QUnWp(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        CopyRows8(d, ds, s, ss, w, h);
    } else {
        Interp8<8, KIND_UNWP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, QBytes(FX), QBytes(FY), QWords(FY),
                                                 false, _mm_setzero_si128());
    }
}

template <int FX, int FY> void QWp(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        WpCopy8(d, ds, s, ss, w, h);
    } else {
        Interp8<8, KIND_WP, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, QBytes(FX), QBytes(FY), QWords(FY),
                                               FX != 0 && FY != 0, _mm_setzero_si128());
    }
}

// Both biases come back through the offset: the first block's when flagged,
// the own one's at two-dimensional positions.
template <int FX, int FY>
void QAvg(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t bias)
{
    constexpr bool two = FX != 0 && FY != 0;
    const int32_t o = 64 + (bias ? 8192 : 0) + (two ? 8192 : 0);
    Interp8<8, KIND_AVG, ShapeOf<FX, FY>()>(d, ds, s, ss, f, w, h, QBytes(FX), QBytes(FY), QWords(FY), two,
                                            _mm_set1_epi32(o));
}

const __m128i kZero = {};

} // namespace

#define H265_QPEL8(x, y, wpName)                                                                                  \
    void QuarterPelUnWP##x##y##Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)    \
    {                                                                                                             \
        QUnWp<x, y>(d, ds, s, ss, w, h);                                                                          \
    }                                                                                                             \
    void wpName(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)                       \
    {                                                                                                             \
        QWp<x, y>(d, ds, s, ss, w, h);                                                                            \
    }                                                                                                             \
    void QuarterPelWpAvg##x##y##Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f,       \
                                    int32_t w, int32_t h, int32_t bias)                                           \
    {                                                                                                             \
        QAvg<x, y>(d, ds, s, ss, f, w, h, bias);                                                                  \
    }
H265_QPEL8(0, 0, QuarterPelWP00Sse)
H265_QPEL8(0, 1, QuarterPelWP01Sse)
H265_QPEL8(0, 2, QuarterPelWP02Sse)
H265_QPEL8(0, 3, QuarterPelWP03Sse)
H265_QPEL8(1, 0, QuarterPelWP10Sse)
H265_QPEL8(1, 1, QuarterPelWP11Sse)
H265_QPEL8(1, 2, QuarterPelWP12Sse)
H265_QPEL8(1, 3, QuarterPelWP13Sse)
H265_QPEL8(2, 0, QuarterPelWP20Sse)
H265_QPEL8(2, 1, QuarterPelWP21Sse)
H265_QPEL8(2, 2, QuarterPelWP22Sse)
H265_QPEL8(2, 3, QuarterPelWP23Sse)
H265_QPEL8(3, 0, QuarterPelWP30Sse)
H265_QPEL8(3, 1, QuarterPelWP31Sse)
H265_QPEL8(3, 2, QuarterPelWP32Sse)
H265_QPEL8(3, 3, QuarterPelWP33Sse)
#undef H265_QPEL8

// ---- chroma ----

void EighthPelUnWP00Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    CopyRows8(d, ds, s, ss, w, h);
}
void EighthPelUnWPx0Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    Interp8<4, KIND_UNWP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, EBytes(fx), nullptr, nullptr, false, kZero);
}
void EighthPelUnWP0ySse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    Interp8<4, KIND_UNWP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, nullptr, EBytes(fy), nullptr, false, kZero);
}
void EighthPelUnWPxySse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx,
                        int32_t fy)
{
    Interp8<4, KIND_UNWP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, EBytes(fx), nullptr, EWords(fy), false, kZero);
}

void EighthPelWP00Sse(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    WpCopy8(d, ds, s, ss, w, h);
}
void EighthPelWPx0Sse(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx)
{
    Interp8<4, KIND_WP, SHAPE_H>(d, ds, s, ss, nullptr, w, h, EBytes(fx), nullptr, nullptr, false, kZero);
}
void EighthPelWP0ySse(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fy)
{
    Interp8<4, KIND_WP, SHAPE_V>(d, ds, s, ss, nullptr, w, h, nullptr, EBytes(fy), nullptr, false, kZero);
}
void EighthPelWPxySse(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, int32_t fx,
                      int32_t fy)
{
    Interp8<4, KIND_WP, SHAPE_HV>(d, ds, s, ss, nullptr, w, h, EBytes(fx), nullptr, EWords(fy), false, kZero);
}

void EighthPelWpAvg00Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                         int32_t h)
{
    Interp8<4, KIND_AVG, SHAPE_COPY>(d, ds, s, ss, f, w, h, nullptr, nullptr, nullptr, false, _mm_set1_epi32(64));
}
void EighthPelWpAvgx0Sse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                         int32_t h, int32_t fx)
{
    Interp8<4, KIND_AVG, SHAPE_H>(d, ds, s, ss, f, w, h, EBytes(fx), nullptr, nullptr, false, _mm_set1_epi32(64));
}
void EighthPelWpAvg0ySse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                         int32_t h, int32_t fy)
{
    Interp8<4, KIND_AVG, SHAPE_V>(d, ds, s, ss, f, w, h, nullptr, EBytes(fy), nullptr, false, _mm_set1_epi32(64));
}
void EighthPelWpAvgxySse(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w,
                         int32_t h, int32_t fx, int32_t fy)
{
    Interp8<4, KIND_AVG, SHAPE_HV>(d, ds, s, ss, f, w, h, EBytes(fx), nullptr, EWords(fy), false,
                                   _mm_set1_epi32(64));
}
