// Luma quarter-sample and chroma eighth-sample interpolation kernels:
// uni-prediction (slots 40-59), first-list intermediates (60-75, 92-95) and
// averaging (76-91, 96-99), portable and SSE4.1, named by fraction.
#ifndef CORVANEX_SVAC3_INTERP_KERNELS_H
#define CORVANEX_SVAC3_INTERP_KERNELS_H

#include <cstdint>

// Row f - 1: taps of fraction f; luma tap k weighs offset k - 3, chroma k - 1.
extern const int32_t I_QPEL_COEFF[3][8];
extern const int32_t I_EPEL_COEFF[8][4];

// Second-pass taps of the portable 2-D luma kernels: the vertical sum of the
// 64-wide intermediate rows around `row`, shifted right by 6.
int32_t QuarterPelVer1(int32_t index, const int16_t *row);
int32_t QuarterPelVer2(int32_t index, const int16_t *row);
int32_t QuarterPelVer3(int32_t index, const int16_t *row);

// X(fraction digits, horizontal quarter, vertical quarter)
#define SVAC3_LUMA_FRACTIONS(X)                                                                                  \
    X(00, 0, 0) X(01, 0, 1) X(02, 0, 2) X(03, 0, 3) X(10, 1, 0) X(11, 1, 1) X(12, 1, 2) X(13, 1, 3)              \
    X(20, 2, 0) X(21, 2, 1) X(22, 2, 2) X(23, 2, 3) X(30, 3, 0) X(31, 3, 1) X(32, 3, 2) X(33, 3, 3)

#define SVAC3_DECLARE_UNI(name) \
    void name(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h);
#define SVAC3_DECLARE_WP(name) \
    void name(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h);
#define SVAC3_DECLARE_AVG(name)                                                                                  \
    void name(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first,      \
              int32_t w, int32_t h, int32_t flag);

#define SVAC3_DECLARE_LUMA(f, x, y)                                                                                  \
    SVAC3_DECLARE_UNI(QuarterPelUnWp##f) SVAC3_DECLARE_UNI(QuarterPelUnWP##f##Sse)                                \
    SVAC3_DECLARE_WP(QuarterPelWP##f##Sse)                                                                        \
    SVAC3_DECLARE_AVG(QuarterPelWpAvg##f) SVAC3_DECLARE_AVG(QuarterPelWpAvg##f##Sse)
SVAC3_LUMA_FRACTIONS(SVAC3_DECLARE_LUMA)

// First-list portable luma kernels keep their historical spellings.
SVAC3_DECLARE_WP(QuarterPelWp00) SVAC3_DECLARE_WP(QuarterPelWp01) SVAC3_DECLARE_WP(QuarterPelWp02)
SVAC3_DECLARE_WP(QuarterPelWp03) SVAC3_DECLARE_WP(QuarterPelWp10) SVAC3_DECLARE_WP(QuarterPelwp11)
SVAC3_DECLARE_WP(QuarterPelwp12) SVAC3_DECLARE_WP(QuarterPelwp13) SVAC3_DECLARE_WP(QuarterPelWp20)
SVAC3_DECLARE_WP(QuarterPelWp21) SVAC3_DECLARE_WP(QuarterPelWp22) SVAC3_DECLARE_WP(QuarterPelWp23)
SVAC3_DECLARE_WP(QuarterPelwp30) SVAC3_DECLARE_WP(QuarterPelwp31) SVAC3_DECLARE_WP(QuarterPelwp32)
SVAC3_DECLARE_WP(QuarterPelwp33)

// Chroma: 00 takes no fraction, X0 / 0y one, Xy the horizontal then the vertical.
SVAC3_DECLARE_UNI(EighthPelUnWp00) SVAC3_DECLARE_UNI(EighthPelUnWP00Sse)
void EighthPelUnWpX0(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                     int32_t fx);
void EighthPelUnWp0y(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                     int32_t fy);
void EighthPelUnWPXy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                     int32_t fx, int32_t fy);
void EighthPelUnWPx0Sse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w,
                        int32_t h, int32_t fx);
void EighthPelUnWP0ySse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w,
                        int32_t h, int32_t fy);
void EighthPelUnWPxySse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w,
                        int32_t h, int32_t fx, int32_t fy);

SVAC3_DECLARE_WP(EighthPelWp00) SVAC3_DECLARE_WP(EighthPelWP00Sse)
void EighthPelWPX0(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                   int32_t fx);
void EighthPelWp0y(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                   int32_t fy);
void EighthPelWPXy(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                   int32_t fx, int32_t fy);
void EighthPelWPx0Sse(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                      int32_t fx);
void EighthPelWP0ySse(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                      int32_t fy);
void EighthPelWPxySse(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t w, int32_t h,
                      int32_t fx, int32_t fy);

void EighthPelWpAvg00(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first,
                      int32_t w, int32_t h);
void EighthPelWpAvgX0(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first,
                      int32_t w, int32_t h, int32_t fx);
void EighthPelWpAvg0y(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first,
                      int32_t w, int32_t h, int32_t fy);
void EighthPelWpAvgXy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, const int16_t *first,
                      int32_t w, int32_t h, int32_t fx, int32_t fy);
void EighthPelWpAvg00Sse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                         const int16_t *first, int32_t w, int32_t h);
void EighthPelWpAvgx0Sse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                         const int16_t *first, int32_t w, int32_t h, int32_t fx);
void EighthPelWpAvg0ySse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                         const int16_t *first, int32_t w, int32_t h, int32_t fy);
void EighthPelWpAvgxySse(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                         const int16_t *first, int32_t w, int32_t h, int32_t fx, int32_t fy);

#endif
