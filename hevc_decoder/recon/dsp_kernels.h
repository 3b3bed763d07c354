// Signatures of every kernel family in the table and the portable kernels by
// name. 8-bit kernels take bytes, Bit10 kernels 16-bit words holding 0..1023.
#ifndef CORVANEX_HEVC_DSP_KERNELS_H
#define CORVANEX_HEVC_DSP_KERNELS_H

#include <cstdint>

#include "recon/dsp_table.h"
#include "recon/recon_types.h"

// ---- family signatures (P = sample type) ----
template <typename P> struct DspTypes {
    using SaoBand = void (*)(P *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane);
    using SaoEdge = void (*)(P *dst, const P *src, int32_t stride, const SaoParams *sao, const int32_t *edges,
                             int32_t w, int32_t h, int32_t plane);
    using ITrans = void (*)(int32_t stride, int16_t *coeffs, P *dst, int32_t columnExtent);
    using Planar = void (*)(P *top, P *left, int32_t stride, P *dst);
    using Intra = void (*)(int32_t flag, P *top, P *left, int32_t stride, P *dst);
    using Angular = void (*)(int32_t flag, int32_t mode, P *top, P *left, int32_t stride, P *dst);
    using FilterRef = void (*)(int32_t strong, int32_t mode, P *left, P *top);
    using Pcm = void (*)(int32_t stride, const int16_t *pcm, P *dst);
    using QpelUnWp = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h);
    using QpelWp = void (*)(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h);
    using QpelWpAvg = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first,
                               int32_t w, int32_t h, int32_t bias);
    using EpelUnWp00 = QpelUnWp;
    using EpelUnWp1 = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                               int32_t frac);
    using EpelUnWp2 = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                               int32_t fx, int32_t fy);
    using EpelWp00 = QpelWp;
    using EpelWp1 = void (*)(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                             int32_t frac);
    using EpelWp2 = void (*)(int16_t *dst, int32_t dstStride, const P *src, int32_t srcStride, int32_t w, int32_t h,
                             int32_t fx, int32_t fy);
    using EpelWpAvg00 = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first,
                                 int32_t w, int32_t h);
    using EpelWpAvg1 = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first,
                                int32_t w, int32_t h, int32_t frac);
    using EpelWpAvg2 = void (*)(P *dst, int32_t dstStride, const P *src, int32_t srcStride, const int16_t *first,
                                int32_t w, int32_t h, int32_t fx, int32_t fy);
    using WeightUni = void (*)(int32_t d, int32_t w, int32_t o, P *dst, int32_t dstStride, const int16_t *src,
                               int32_t srcStride, int32_t width, int32_t height, int32_t bias);
    using WeightBi = void (*)(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t dstStride,
                              const int16_t *src0, const int16_t *src1, int32_t srcStride, int32_t width,
                              int32_t height, int32_t bias0, int32_t bias1);
    using DbLuma = int32_t (*)(P *s, int32_t stride, const int32_t *beta, const int32_t *tc, const int32_t *noP,
                               const int32_t *noQ);
    using DbChroma = int32_t (*)(P *s, int32_t stride, const int32_t *tc, const int32_t *noP, const int32_t *noQ);
    using Copy = void (*)(const P *src, P *dst, int32_t width, int32_t height, int32_t stride);
    using Border = int32_t (*)(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                               int32_t my);
};
using IQuantFlatFxn = void (*)(int32_t count, uint32_t scale, int16_t *coeffs);
using IQuantScalingFxn = void (*)(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs);
using CalBsFxn = int32_t (*)(const MotionRecord *cur, const MotionRecord *nbr);

// Fills slots 0..258 with the portable kernels (259 / 260 belong to the border code).
void H265D_FillPortableKernels(DspFxnTable *t);

// ---- tables ----
extern const uint8_t AUC_INTRA_PRED_FILTER[35];
extern const int32_t I_INTRA_PRED_ANGLE[33];
extern const int32_t I_INV_ANGLE[15];
extern const int32_t AI_LEVEL_SCALE[6];
extern const int8_t AC_TRANSFORM[32][32];
extern const int32_t I_QPEL_COEFF[3][8];
extern const int32_t I_EPEL_COEFF[8][4];
extern const int32_t I_EXTEND_BETA_TABLE[80];
extern const int32_t I_EXTEND_TC_TABLE[80];
extern const int32_t I_TC_TABLE[56];
extern const int32_t AI_CHROMA_QP[80];
extern const int32_t ETTABLE[4];

int32_t AvClipInt16C(int32_t v);

// ---- portable kernels by name ----
void SaoBandFilterCurrBlk(uint8_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane);
void SaoBandFilterCurrBlkBit10(uint16_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h,
                               int32_t plane);
void SaoEdgeFilterCurrBlk(uint8_t *dst, const uint8_t *src, int32_t stride, const SaoParams *sao,
                          const int32_t *edges, int32_t w, int32_t h, int32_t plane);
void SaoEdgeFilterCurrBlkBit10(uint16_t *dst, const uint16_t *src, int32_t stride, const SaoParams *sao,
                               const int32_t *edges, int32_t w, int32_t h, int32_t plane);

int32_t CalBoundaryStrength(const MotionRecord *cur, const MotionRecord *nbr);
void MemCopy2d2d(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride);
void MemCopy2d2d10(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride);

void FilterNeighbourProcess(uint8_t *left, uint8_t *top, int32_t n);
void FilterNeighbourProcessBit10(uint16_t *left, uint16_t *top, int32_t n);

#endif
