// Fractional-sample interpolation and weighted prediction kernels (portable).
#include <initializer_list>

#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"

const int32_t I_QPEL_COEFF[3][8] = {
    {-1, 4, -10, 58, 17, -5, 1, 0}, {-1, 4, -11, 40, 40, -11, 4, -1}, {0, 1, -5, 17, 58, -10, 4, -1}};
const int32_t I_EPEL_COEFF[8][4] = {{-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4}, {-4, 36, 36, -4},
                                    {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}, {0, 0, 0, 0}};

namespace {

// Taps of one filter: T taps starting T/2 - 1 samples before the position.
template <int T> inline const int32_t *Taps(int frac)
{
    if constexpr (T == 8) {
        return I_QPEL_COEFF[frac - 1];
    } else {
        return I_EPEL_COEFF[frac - 1];
    }
}

template <typename P, int T> inline int32_t Filter(const P *s, int32_t step, const int32_t *c)
{
    int32_t sum = 0;
    for (int k = 0; k < T; ++k) {
        sum += c[k] * s[(k - (T / 2 - 1)) * step];
    }
    return sum;
}

template <int T> inline int32_t FilterI16(const int16_t *s, int32_t step, const int32_t *c)
{
    int32_t sum = 0;
    for (int k = 0; k < T; ++k) {
        sum += c[k] * s[(k - (T / 2 - 1)) * step];
    }
    return sum;
}

// The intermediate (14-bit precision) of every block sample into out (stride 64).
// With biased set, the two-dimensional case yields the value minus 8192.
template <typename P, int T>
void Intermediate(const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy, bool biased, int32_t *out)
{
    constexpr int sh1 = sizeof(P) == 1 ? 0 : 2;
    constexpr int up = sizeof(P) == 1 ? 6 : 4;
    if (fx == 0 && fy == 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[y * 64 + x] = src[y * ss + x] << up;
        return;
    }
    if (fy == 0) {
        const int32_t *c = Taps<T>(fx);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[y * 64 + x] = Filter<P, T>(src + y * ss + x, 1, c) >> sh1;
        return;
    }
    if (fx == 0) {
        const int32_t *c = Taps<T>(fy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[y * 64 + x] = Filter<P, T>(src + y * ss + x, ss, c) >> sh1;
        return;
    }
    // Two passes: horizontal into a 16-bit array over the rows the vertical taps reach.
    constexpr int before = T / 2 - 1;
    int16_t tmp[(64 + T - 1) * 64];
    const int32_t *cx = Taps<T>(fx);
    const int32_t *cy = Taps<T>(fy);
    const int32_t bias = biased ? 8192 : 0;
    for (int y = -before; y < h + T / 2; ++y)
        for (int x = 0; x < w; ++x)
            tmp[(y + before) * 64 + x] = static_cast<int16_t>((Filter<P, T>(src + y * ss + x, 1, cx) >> sh1) - bias);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[y * 64 + x] = FilterI16<T>(tmp + (y + before) * 64 + x, 64, cy) >> 6;
}

template <typename P, int T> void UnWp(P *dst, int32_t ds, const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy)
{
    if (w <= 0 || h <= 0) return;
    constexpr int sh = sizeof(P) == 1 ? 6 : 4;
    int32_t buf[64 * 64];
    Intermediate<P, T>(src, ss, w, h, fx, fy, false, buf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dst[y * ds + x] = ClipPel<P>((buf[y * 64 + x] + (1 << (sh - 1))) >> sh);
}

template <typename P, int T, bool kLuma>
void Wp(int16_t *dst, int32_t ds, const P *src, int32_t ss, int32_t w, int32_t h, int fx, int fy)
{
    if (w <= 0 || h <= 0) return;
    int32_t buf[64 * 64];
    Intermediate<P, T>(src, ss, w, h, fx, fy, kLuma, buf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dst[y * ds + x] = static_cast<int16_t>(buf[y * 64 + x]);
}

template <typename P, int T, bool kLuma>
void WpAvg(P *dst, int32_t ds, const P *src, int32_t ss, const int16_t *first, int32_t w, int32_t h, int32_t bias,
           int fx, int fy)
{
    if (w <= 0 || h <= 0) return;
    constexpr int sh = sizeof(P) == 1 ? 7 : 5;
    int32_t buf[64 * 64];
    const bool ownBiased = kLuma && fx != 0 && fy != 0;
    Intermediate<P, T>(src, ss, w, h, fx, fy, ownBiased, buf);
    // Both biases are added back: the first block's when flagged, the own one's when two-dimensional.
    const int32_t add = (1 << (sh - 1)) + (bias ? 8192 : 0) + (ownBiased ? 8192 : 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * ds + x] = ClipPel<P>(
                (static_cast<int16_t>(buf[y * 64 + x]) + first[y * 64 + x] + add) >> sh);
}

// Luma kernels at fixed quarter positions.
template <typename P, int FX, int FY> void QpelUnWpK(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    UnWp<P, 8>(d, ds, s, ss, w, h, FX, FY);
}
template <typename P, int FX, int FY>
void QpelWpK(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    Wp<P, 8, true>(d, ds, s, ss, w, h, FX, FY);
}
template <typename P, int FX, int FY>
void QpelWpAvgK(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t bias)
{
    WpAvg<P, 8, true>(d, ds, s, ss, f, w, h, bias, FX, FY);
}

// Chroma kernels: 00, X0, 0y and Xy shapes.
template <typename P> void EpelUnWp00K(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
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
template <typename P>
void EpelUnWpXyK(P *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    UnWp<P, 4>(d, ds, s, ss, w, h, fx, fy);
}
template <typename P> void EpelWp00K(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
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
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int32_t W = d + base;
    const int32_t O = sizeof(P) == 1 ? o : o * 4;
    const int32_t b = bias ? w * 8192 : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * ds + x] = ClipPel<P>(((src[y * ss + x] * w + (1 << (W - 1)) + b) >> W) + O);
}

template <typename P>
void WeightBiK(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t ds, const int16_t *s0,
               const int16_t *s1, int32_t ss, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int32_t W = d + base;
    const int32_t O0 = sizeof(P) == 1 ? o0 : o0 * 4;
    const int32_t O1 = sizeof(P) == 1 ? o1 : o1 * 4;
    const int32_t add = (bias0 ? w0 * 8192 : 0) + (bias1 ? w1 * 8192 : 0) + (O0 + O1 + 1) * (1 << W);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * ds + x] = ClipPel<P>((s0[y * ss + x] * w0 + s1[y * ss + x] * w1 + add) >> (W + 1));
}

template <typename P, int FX> void FillQpelRow(DspFxnTable *t, int unwp, int wp, int avg)
{
    DspSet(*t, unwp + 4 * FX + 0, &QpelUnWpK<P, FX, 0>);
    DspSet(*t, unwp + 4 * FX + 1, &QpelUnWpK<P, FX, 1>);
    DspSet(*t, unwp + 4 * FX + 2, &QpelUnWpK<P, FX, 2>);
    DspSet(*t, unwp + 4 * FX + 3, &QpelUnWpK<P, FX, 3>);
    DspSet(*t, wp + 4 * FX + 0, &QpelWpK<P, FX, 0>);
    DspSet(*t, wp + 4 * FX + 1, &QpelWpK<P, FX, 1>);
    DspSet(*t, wp + 4 * FX + 2, &QpelWpK<P, FX, 2>);
    DspSet(*t, wp + 4 * FX + 3, &QpelWpK<P, FX, 3>);
    DspSet(*t, avg + 4 * FX + 0, &QpelWpAvgK<P, FX, 0>);
    DspSet(*t, avg + 4 * FX + 1, &QpelWpAvgK<P, FX, 1>);
    DspSet(*t, avg + 4 * FX + 2, &QpelWpAvgK<P, FX, 2>);
    DspSet(*t, avg + 4 * FX + 3, &QpelWpAvgK<P, FX, 3>);
}

template <typename P> void FillDepth(DspFxnTable *t, bool ten)
{
    const int unwp = ten ? DSP_QPEL_UNWP10 : DSP_QPEL_UNWP;
    const int wp = ten ? DSP_QPEL_WP10 : DSP_QPEL_WP;
    const int avg = ten ? DSP_QPEL_WPAVG10 : DSP_QPEL_WPAVG;
    FillQpelRow<P, 0>(t, unwp, wp, avg);
    FillQpelRow<P, 1>(t, unwp, wp, avg);
    FillQpelRow<P, 2>(t, unwp, wp, avg);
    FillQpelRow<P, 3>(t, unwp, wp, avg);
    const int eu = ten ? DSP_EPEL_UNWP10 : DSP_EPEL_UNWP;
    DspSet(*t, eu + 0, &EpelUnWp00K<P>);
    DspSet(*t, eu + 1, &EpelUnWpX0K<P>);
    DspSet(*t, eu + 2, &EpelUnWp0yK<P>);
    DspSet(*t, eu + 3, &EpelUnWpXyK<P>);
    const int ew = ten ? DSP_EPEL_WP10 : DSP_EPEL_WP;
    DspSet(*t, ew + 0, &EpelWp00K<P>);
    DspSet(*t, ew + 1, &EpelWpX0K<P>);
    DspSet(*t, ew + 2, &EpelWp0yK<P>);
    DspSet(*t, ew + 3, &EpelWpXyK<P>);
    const int ea = ten ? DSP_EPEL_WPAVG10 : DSP_EPEL_WPAVG;
    DspSet(*t, ea + 0, &EpelWpAvg00K<P>);
    DspSet(*t, ea + 1, &EpelWpAvgX0K<P>);
    DspSet(*t, ea + 2, &EpelWpAvg0yK<P>);
    DspSet(*t, ea + 3, &EpelWpAvgXyK<P>);
    for (int base : {DSP_WEIGHT_LUMA, DSP_WEIGHT_CHROMA}) {
        DspSet(*t, base + (ten ? 1 : 0), &WeightUniK<P>);
        DspSet(*t, base + (ten ? 3 : 2), &WeightBiK<P>);
    }
}

} // namespace

void H265D_FillInterKernels(DspFxnTable *t)
{
    FillDepth<uint8_t>(t, false);
    FillDepth<uint16_t>(t, true);
}
