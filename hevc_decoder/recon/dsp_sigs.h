// Kernel signatures of the table families: types only, no code, so SIMD
// translation units may read it too.
#ifndef CORVANEX_HEVC_DSP_SIGS_H
#define CORVANEX_HEVC_DSP_SIGS_H

#include <cstdint>

#include "codec_common/plane_kernels.h"
#include "common/block_records.h"

// ---- kernel signatures per family (P = sample type) ----
template <typename P> struct DspSig {
    using SaoBand = void(P *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane);
    using SaoEdge = void(P *dst, const P *src, int32_t stride, const SaoParams *sao, const int32_t *edges, int32_t w,
                         int32_t h, int32_t plane);
    using ITrans = void(int32_t stride, int16_t *coeffs, P *dst, int32_t columnExtent);
    using Planar = void(P *top, P *left, int32_t stride, P *dst);
    using Intra = void(int32_t flag, P *top, P *left, int32_t stride, P *dst);
    using Angular = void(int32_t flag, int32_t mode, P *top, P *left, int32_t stride, P *dst);
    using FilterRef = void(int32_t strong, int32_t mode, P *left, P *top);
    using Pcm = void(int32_t stride, const int16_t *pcm, P *dst);
    using QpelUnWp = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h);
    using QpelWp = void(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h);
    using QpelWpAvg = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first, int32_t w,
                           int32_t h, int32_t bias);
    using EpelUnWp00 = QpelUnWp;
    using EpelUnWp1 = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                           int32_t frac);
    using EpelUnWp2 = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                           int32_t fx, int32_t fy);
    using EpelWp00 = QpelWp;
    using EpelWp1 = void(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                         int32_t frac);
    using EpelWp2 = void(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                         int32_t fx, int32_t fy);
    using EpelWpAvg00 = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first,
                             int32_t w, int32_t h);
    using EpelWpAvg1 = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first, int32_t w,
                            int32_t h, int32_t frac);
    using EpelWpAvg2 = void(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first, int32_t w,
                            int32_t h, int32_t fx, int32_t fy);
    using WeightUni = void(int32_t d, int32_t w, int32_t o, P *dst, int32_t dstStride, const int16_t *src,
                           int32_t srcStride, int32_t width, int32_t height, int32_t bias);
    using WeightBi = void(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t dstStride,
                          const int16_t *src0, const int16_t *src1, int32_t srcStride, int32_t width, int32_t height,
                          int32_t bias0, int32_t bias1);
    using DbLuma = int32_t(P *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP,
                           const int32_t *noQ);
    using DbChroma = int32_t(P *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ);
    using Copy = CvxCopySig<P>;
    using Border = CvxBorderSig<P>;
};
using IQuantFlatSig = void(int32_t count, uint32_t scale, int16_t *coeffs);
using IQuantScalingSig = void(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs);
using CalBsSig = int32_t(const MotionRecord *cur, const MotionRecord *nbr);

#endif
