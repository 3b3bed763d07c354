// The interpolation kernels in their table signatures, written once for both
// sample types and every instruction set over the set's building blocks I
// (Sse41Interp, Avx2Interp): I::Copy (integer positions, to samples or to
// intermediates by the destination type) and
// I::Run<T, K, S>(dst, ds, src, ss, first, w, h, fx, fy, offset). A unit built
// for the set includes its header, then this one, and binds the table's names
// to the instances with H265_BIND_INTERP. Internal linkage only.
#ifndef CORVANEX_HEVC_SIMD_INTERP_FORMS_H
#define CORVANEX_HEVC_SIMD_INTERP_FORMS_H

#include <cstdint>
#include <type_traits>

#include "simd/interp_sse41.h"
#include "simd/simd_kernels.h"

namespace {

template <int FX, int FY> constexpr int ShapeOf()
{
    return FX == 0 && FY == 0 ? SHAPE_COPY : FY == 0 ? SHAPE_H : FX == 0 ? SHAPE_V : SHAPE_HV;
}

// The rounding of the averaging kernels' final shift (7 for 8-bit, 5 for
// 10-bit samples).
template <typename P> constexpr int32_t kAvgRound = sizeof(P) == 1 ? 64 : 16;

// The destination element of kind K: intermediates, or samples.
template <int K, typename P> using Dst = std::conditional_t<K == KIND_WP, int16_t, P>;

// Luma to samples (K KIND_UNWP) or to intermediates (KIND_WP).
template <typename I, typename P, int K, int FX, int FY>
void QpelOut(Dst<K, P> *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
{
    if constexpr (FX == 0 && FY == 0) {
        I::Copy(d, ds, s, ss, w, h);
    } else {
        I::template Run<8, K, ShapeOf<FX, FY>()>(d, ds, s, ss, nullptr, w, h, FX, FY, 0);
    }
}

// Both biases come back through the offset: the first block's when flagged,
// the own one's at two-dimensional positions.
template <typename I, typename P, int FX, int FY>
void QpelAvg(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t bias)
{
    constexpr bool two = FX != 0 && FY != 0;
    const int32_t o = kAvgRound<P> + (bias ? 8192 : 0) + (two ? 8192 : 0);
    I::template Run<8, KIND_AVG, ShapeOf<FX, FY>()>(d, ds, s, ss, f, w, h, FX, FY, o);
}

// The chroma forms are the shapes; their fraction arguments f: fx
// (horizontal), fy (vertical), fx then fy (two-pass), none for the copy.
template <int S> constexpr int32_t FracX(const int32_t *f)
{
    return S == SHAPE_V ? 0 : f[0];
}
template <int S> constexpr int32_t FracY(const int32_t *f)
{
    return S == SHAPE_H ? 0 : S == SHAPE_V ? f[0] : f[1];
}

template <typename I, typename P, int K, int S, typename... F>
void EpelOut(Dst<K, P> *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h, F... f)
{
    if constexpr (S == SHAPE_COPY) {
        I::Copy(d, ds, s, ss, w, h);
    } else {
        const int32_t fr[] = {f...};
        I::template Run<4, K, S>(d, ds, s, ss, nullptr, w, h, FracX<S>(fr), FracY<S>(fr), 0);
    }
}

template <typename I, typename P, int S, typename... F>
void EpelAvg(P *d, int32_t ds, const P *s, int32_t ss, const int16_t *first, int32_t w, int32_t h, F... f)
{
    if constexpr (S == SHAPE_COPY) {
        I::template Run<4, KIND_AVG, S>(d, ds, s, ss, first, w, h, 0, 0, kAvgRound<P>);
    } else {
        const int32_t fr[] = {f...};
        I::template Run<4, KIND_AVG, S>(d, ds, s, ss, first, w, h, FracX<S>(fr), FracY<S>(fr), kAvgRound<P>);
    }
}

} // namespace

// The 60 kernels of one sample type P and instruction set I under the table's
// names (suffix sfx, as declared in simd/simd_kernels.h).
#define H265_BIND_QPEL(xy, x, y, I, P, sfx)                                                                       \
    DspSig<P>::QpelUnWp &QuarterPelUnWP##xy##sfx = QpelOut<I, P, KIND_UNWP, x, y>;                                \
    DspSig<P>::QpelWp &QuarterPelWP##xy##sfx = QpelOut<I, P, KIND_WP, x, y>;                                      \
    DspSig<P>::QpelWpAvg &QuarterPelWpAvg##xy##sfx = QpelAvg<I, P, x, y>;
#define H265_BIND_INTERP(I, P, sfx)                                                                               \
    H265_SIMD_QPEL_FRACTIONS(H265_BIND_QPEL, I, P, sfx)                                                           \
    DspSig<P>::EpelUnWp00 &EighthPelUnWP00##sfx = EpelOut<I, P, KIND_UNWP, SHAPE_COPY>;                           \
    DspSig<P>::EpelUnWp1 &EighthPelUnWPx0##sfx = EpelOut<I, P, KIND_UNWP, SHAPE_H, int32_t>;                      \
    DspSig<P>::EpelUnWp1 &EighthPelUnWP0y##sfx = EpelOut<I, P, KIND_UNWP, SHAPE_V, int32_t>;                      \
    DspSig<P>::EpelUnWp2 &EighthPelUnWPxy##sfx = EpelOut<I, P, KIND_UNWP, SHAPE_HV, int32_t, int32_t>;            \
    DspSig<P>::EpelWp00 &EighthPelWP00##sfx = EpelOut<I, P, KIND_WP, SHAPE_COPY>;                                 \
    DspSig<P>::EpelWp1 &EighthPelWPx0##sfx = EpelOut<I, P, KIND_WP, SHAPE_H, int32_t>;                            \
    DspSig<P>::EpelWp1 &EighthPelWP0y##sfx = EpelOut<I, P, KIND_WP, SHAPE_V, int32_t>;                            \
    DspSig<P>::EpelWp2 &EighthPelWPxy##sfx = EpelOut<I, P, KIND_WP, SHAPE_HV, int32_t, int32_t>;                  \
    DspSig<P>::EpelWpAvg00 &EighthPelWpAvg00##sfx = EpelAvg<I, P, SHAPE_COPY>;                                    \
    DspSig<P>::EpelWpAvg1 &EighthPelWpAvgx0##sfx = EpelAvg<I, P, SHAPE_H, int32_t>;                               \
    DspSig<P>::EpelWpAvg1 &EighthPelWpAvg0y##sfx = EpelAvg<I, P, SHAPE_V, int32_t>;                               \
    DspSig<P>::EpelWpAvg2 &EighthPelWpAvgxy##sfx = EpelAvg<I, P, SHAPE_HV, int32_t, int32_t>;

#endif
