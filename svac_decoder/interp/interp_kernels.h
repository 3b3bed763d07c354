// Luma quarter-sample and chroma eighth-sample interpolation kernels:
// uni-prediction (slots 40-59), first-list intermediates (60-75, 92-95) and
// averaging (76-91, 96-99), portable and SSE4.1, named by fraction.
#ifndef CORVANEX_SVAC3_INTERP_KERNELS_H
#define CORVANEX_SVAC3_INTERP_KERNELS_H

#include <cstdint>

#include "recon/dsp_sigs.h"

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

// The kernels are constant pointers to the instances of one template per form
// (interp/interp_forms.h), under the names the table knows them by.
#define SVAC3_DECLARE_LUMA(f, x, y)                                                                              \
    extern const Svac3UnWpFxn QuarterPelUnWp##f, QuarterPelUnWP##f##Sse;                                        \
    extern const Svac3WpFxn QuarterPelWP##f##Sse;                                                               \
    extern const Svac3LumaWpAvgFxn QuarterPelWpAvg##f, QuarterPelWpAvg##f##Sse;
SVAC3_LUMA_FRACTIONS(SVAC3_DECLARE_LUMA)
#undef SVAC3_DECLARE_LUMA

// First-list portable luma kernels keep their historical spellings.
extern const Svac3WpFxn QuarterPelWp00, QuarterPelWp01, QuarterPelWp02, QuarterPelWp03, QuarterPelWp10,
    QuarterPelwp11, QuarterPelwp12, QuarterPelwp13, QuarterPelWp20, QuarterPelWp21, QuarterPelWp22, QuarterPelWp23,
    QuarterPelwp30, QuarterPelwp31, QuarterPelwp32, QuarterPelwp33;

// Chroma: 00 takes no fraction, X0 / 0y one, Xy the horizontal then the vertical.
extern const Svac3UnWpFxn EighthPelUnWp00, EighthPelUnWP00Sse;
extern const Svac3UnWp1Fxn EighthPelUnWpX0, EighthPelUnWp0y, EighthPelUnWPx0Sse, EighthPelUnWP0ySse;
extern const Svac3UnWp2Fxn EighthPelUnWPXy, EighthPelUnWPxySse;
extern const Svac3WpFxn EighthPelWp00, EighthPelWP00Sse;
extern const Svac3Wp1Fxn EighthPelWPX0, EighthPelWp0y, EighthPelWPx0Sse, EighthPelWP0ySse;
extern const Svac3Wp2Fxn EighthPelWPXy, EighthPelWPxySse;
extern const Svac3WpAvgFxn EighthPelWpAvg00, EighthPelWpAvg00Sse;
extern const Svac3WpAvg1Fxn EighthPelWpAvgX0, EighthPelWpAvg0y, EighthPelWpAvgx0Sse, EighthPelWpAvg0ySse;
extern const Svac3WpAvg2Fxn EighthPelWpAvgXy, EighthPelWpAvgxySse;

#endif
