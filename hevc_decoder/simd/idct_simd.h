// The butterflies of the one-dimensional inverse DCT, shared by the SSE4.1 and
// AVX2 transforms over a vector type V (128 or 256 bits of int16 columns):
// V::T, Tab (one vector of coefficient pairs of the SSE4.1 tables), UnpackLo,
// UnpackHi (16-bit interleave), Madd, Add, Sub (32 bits) and Zero. Internal
// linkage: each instruction set's translation unit gets its own copy.
#ifndef CORVANEX_HEVC_SIMD_IDCT_SIMD_H
#define CORVANEX_HEVC_SIMD_IDCT_SIMD_H

#include "simd/transform_sse41_tables.h"

namespace {

// Odd-part coefficient pair of rows (4p + 1, 4p + 3) for output k.
template <class V, int N> inline typename V::T IdctOddPair(int p, int k)
{
    if constexpr (N == 4) {
        return V::Tab(TRANSFORM4X4_TAB, 2 + k);
    } else if constexpr (N == 8) {
        return V::Tab(TRANSFORM8X8_TAB, 2 * k + p);
    } else if constexpr (N == 16) {
        return V::Tab(TRANSFORM16X16_TAB1, 8 * p + k);
    } else {
        return V::Tab(TRANSFORM32X32_TAB, 16 * p + k);
    }
}

// in[k * step]: the columns of input row k. 32-bit results of the columns the
// low and the high 16-bit interleaves hold, in lo[] and hi[].
template <class V, int N>
inline void IdctColumns(const typename V::T *in, int step, typename V::T *lo, typename V::T *hi)
{
    using T = typename V::T;
    if constexpr (N == 4) {
        const T eL = V::UnpackLo(in[0], in[2 * step]), eH = V::UnpackHi(in[0], in[2 * step]);
        const T oL = V::UnpackLo(in[step], in[3 * step]), oH = V::UnpackHi(in[step], in[3 * step]);
        const T t0 = V::Tab(TRANSFORM4X4_TAB, 0), t1 = V::Tab(TRANSFORM4X4_TAB, 1);
        const T t2 = V::Tab(TRANSFORM4X4_TAB, 2), t3 = V::Tab(TRANSFORM4X4_TAB, 3);
        const T e0L = V::Madd(eL, t0), e0H = V::Madd(eH, t0);
        const T e1L = V::Madd(eL, t1), e1H = V::Madd(eH, t1);
        const T o0L = V::Madd(oL, t2), o0H = V::Madd(oH, t2);
        const T o1L = V::Madd(oL, t3), o1H = V::Madd(oH, t3);
        lo[0] = V::Add(e0L, o0L);
        hi[0] = V::Add(e0H, o0H);
        lo[1] = V::Add(e1L, o1L);
        hi[1] = V::Add(e1H, o1H);
        lo[2] = V::Sub(e1L, o1L);
        hi[2] = V::Sub(e1H, o1H);
        lo[3] = V::Sub(e0L, o0L);
        hi[3] = V::Sub(e0H, o0H);
    } else {
        T eLo[N / 2], eHi[N / 2];
        IdctColumns<V, N / 2>(in, 2 * step, eLo, eHi);
        T pL[N / 4], pH[N / 4];
#pragma GCC unroll 8
        for (int p = 0; p < N / 4; ++p) {
            pL[p] = V::UnpackLo(in[(4 * p + 1) * step], in[(4 * p + 3) * step]);
            pH[p] = V::UnpackHi(in[(4 * p + 1) * step], in[(4 * p + 3) * step]);
        }
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; ++k) {
            T oL = V::Zero(), oH = V::Zero();
#pragma GCC unroll 8
            for (int p = 0; p < N / 4; ++p) {
                const T t = IdctOddPair<V, N>(p, k);
                oL = V::Add(oL, V::Madd(pL[p], t));
                oH = V::Add(oH, V::Madd(pH[p], t));
            }
            lo[k] = V::Add(eLo[k], oL);
            hi[k] = V::Add(eHi[k], oH);
            lo[N - 1 - k] = V::Sub(eLo[k], oL);
            hi[N - 1 - k] = V::Sub(eHi[k], oH);
        }
    }
}

} // namespace

#endif
