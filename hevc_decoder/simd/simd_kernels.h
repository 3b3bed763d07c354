// The SIMD kernels by name, for the registry. Declarations only, of types
// only: SIMD translation units include it too, and nothing here may become
// code compiled for an instruction set.
#ifndef CORVANEX_HEVC_SIMD_KERNELS_H
#define CORVANEX_HEVC_SIMD_KERNELS_H

#include <cstdint>

#include "recon/dsp_sigs.h"

// ---- SSE4.1: dequantisation and transforms ----
IQuantFlatSig IQuant4x4Sse4, IQuant8x8Sse4, IQuant16x16Sse4, IQuant32x32Sse4;
IQuantFlatSig IQuant4x4Bit10Sse4, IQuant8x8Bit10Sse4, IQuant16x16Bit10Sse4, IQuant32x32Bit10Sse4;
DspSig<uint8_t>::ITrans ITransform4x4LumaSse4, ITransform4x4Sse4, ITransform8x8Sse4, ITransform16x16Sse4,
    ITransform32x32Sse4, ITransformSkipSse4;
DspSig<uint16_t>::ITrans ITransform4x4Luma10Sse4, ITransform4x4Bit10Sse4, ITransform8x8Bit10Sse4,
    ITransform16x16Bit10Sse4, ITransform32x32Bit10Sse4, ITransformSkip10Sse4;
// The 16x16 and 32x32 (n) blocks whose only coefficient is the DC one: adds
// their residual and returns true; otherwise touches nothing.
bool ITransformDcOnlySse4(int32_t stride, const int16_t *coeffs, uint8_t *dst, int32_t n, int32_t columnExtent);
bool ITransformDcOnlySse4(int32_t stride, const int16_t *coeffs, uint16_t *dst, int32_t n, int32_t columnExtent);
// Transposes in place the 8x8 int16 block at block whose rows lie 8 * rowUnits elements apart.
void Transpose8x8Int16(int16_t *block, int32_t rowUnits);

// ---- SSE4.1: explicit weighted prediction ----
DspSig<uint8_t>::WeightUni CoeffWeightedPredSse4;
DspSig<uint16_t>::WeightUni CoeffWeightedPred10Sse4;
DspSig<uint8_t>::WeightBi CoeffWeightedPredAvgSse4;
DspSig<uint16_t>::WeightBi CoeffWeightedPredAvg10Sse4;

// ---- SSE4.1: intra predictors and reference smoothing ----
#define H265_SIMD_SIZES(sig, name, suffix)                                                                        \
    sig name##4x4##suffix, name##8x8##suffix, name##16x16##suffix, name##32x32##suffix;
H265_SIMD_SIZES(DspSig<uint8_t>::Planar, PlanarPred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Planar, PlanarPred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Angular, AugularPred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Angular, AugularPred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Intra, VerPred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Intra, VerPred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Intra, HorPred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Intra, HorPred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Intra, Angle34Pred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Intra, Angle34Pred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Intra, Angle2Pred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Intra, Angle2Pred, Bit10Sse4)
H265_SIMD_SIZES(DspSig<uint8_t>::Intra, Angle18Pred, Sse4)
H265_SIMD_SIZES(DspSig<uint16_t>::Intra, Angle18Pred, Bit10Sse4)
#undef H265_SIMD_SIZES
DspSig<uint8_t>::Intra DCPred32x32Sse4;
DspSig<uint16_t>::Intra DCPred32x32Bit10Sse4;
DspSig<uint8_t>::FilterRef FilterRefPixel8x8Sse4, FilterRefPixel16x16Sse4, FilterRefPixel32x32Sse4;
DspSig<uint16_t>::FilterRef FilterRefPixel8x8Bit10Sse4, FilterRefPixel16x16Bit10Sse4, FilterRefPixel32x32Bit10Sse4;
// Transpose one 8x8 block of samples; strides in elements.
void Transpose8x8Uint8(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride);
void Transpose8x8Uint16(const uint16_t *src, int32_t srcStride, uint16_t *dst, int32_t dstStride);

// ---- SSE4.1: luma deblocking and sample adaptive offset ----
DspSig<uint8_t>::DbLuma DeblockingFilterLumaVerSse4, DeblockingFilterLumaHorSse4;
DspSig<uint16_t>::DbLuma DeblockingFilterLumaVer10Sse4, DeblockingFilterLumaHor10Sse4;
DspSig<uint8_t>::SaoBand SaoBandFilterCurrBlkSse4;
DspSig<uint16_t>::SaoBand SaoBandFilterCurrBlk10Sse4;
DspSig<uint8_t>::SaoEdge SaoEdgeFilterCurrBlkSse4;
DspSig<uint16_t>::SaoEdge SaoEdgeFilterCurrBlk10Sse4;

// ---- SSE4.1: interpolation (luma x, y = quarter fractions; chroma shapes 00, x0, 0y, xy) ----
// Each kernel is a constant reference to a template instance (simd/interp_forms.h),
// one declaration line per sample type and instruction set (suffix: Sse, Avx2,
// 10-bit Bit10Sse, Bit10Avx2).
#define H265_SIMD_QPEL_FRACTIONS(m, ...)                                                                          \
    m(00, 0, 0, __VA_ARGS__) m(01, 0, 1, __VA_ARGS__) m(02, 0, 2, __VA_ARGS__) m(03, 0, 3, __VA_ARGS__)           \
    m(10, 1, 0, __VA_ARGS__) m(11, 1, 1, __VA_ARGS__) m(12, 1, 2, __VA_ARGS__) m(13, 1, 3, __VA_ARGS__)           \
    m(20, 2, 0, __VA_ARGS__) m(21, 2, 1, __VA_ARGS__) m(22, 2, 2, __VA_ARGS__) m(23, 2, 3, __VA_ARGS__)           \
    m(30, 3, 0, __VA_ARGS__) m(31, 3, 1, __VA_ARGS__) m(32, 3, 2, __VA_ARGS__) m(33, 3, 3, __VA_ARGS__)
#define H265_SIMD_QPEL_DECL(xy, x, y, P, sfx)                                                                     \
    extern DspSig<P>::QpelUnWp &QuarterPelUnWP##xy##sfx;                                                          \
    extern DspSig<P>::QpelWp &QuarterPelWP##xy##sfx;                                                              \
    extern DspSig<P>::QpelWpAvg &QuarterPelWpAvg##xy##sfx;
#define H265_SIMD_INTERP_DECL(P, sfx)                                                                             \
    H265_SIMD_QPEL_FRACTIONS(H265_SIMD_QPEL_DECL, P, sfx)                                                         \
    extern DspSig<P>::EpelUnWp00 &EighthPelUnWP00##sfx;                                                           \
    extern DspSig<P>::EpelUnWp1 &EighthPelUnWPx0##sfx, &EighthPelUnWP0y##sfx;                                     \
    extern DspSig<P>::EpelUnWp2 &EighthPelUnWPxy##sfx;                                                            \
    extern DspSig<P>::EpelWp00 &EighthPelWP00##sfx;                                                               \
    extern DspSig<P>::EpelWp1 &EighthPelWPx0##sfx, &EighthPelWP0y##sfx;                                           \
    extern DspSig<P>::EpelWp2 &EighthPelWPxy##sfx;                                                                \
    extern DspSig<P>::EpelWpAvg00 &EighthPelWpAvg00##sfx;                                                         \
    extern DspSig<P>::EpelWpAvg1 &EighthPelWpAvgx0##sfx, &EighthPelWpAvg0y##sfx;                                  \
    extern DspSig<P>::EpelWpAvg2 &EighthPelWpAvgxy##sfx;
H265_SIMD_INTERP_DECL(uint8_t, Sse)
H265_SIMD_INTERP_DECL(uint16_t, Bit10Sse)

// ---- AVX2: interpolation, the same shapes as the SSE4.1 forms ----
H265_SIMD_INTERP_DECL(uint8_t, Avx2)
H265_SIMD_INTERP_DECL(uint16_t, Bit10Avx2)
#undef H265_SIMD_INTERP_DECL
#undef H265_SIMD_QPEL_DECL

// ---- AVX2: dequantisation and the 16x16 and 32x32 transforms ----
IQuantFlatSig IQuant4x4Avx2, IQuant8x8Avx2, IQuant16x16Avx2, IQuant32x32Avx2;
IQuantFlatSig IQuant4x4Bit10Avx2, IQuant8x8Bit10Avx2, IQuant16x16Bit10Avx2, IQuant32x32Bit10Avx2;
DspSig<uint8_t>::ITrans ITransform16x16Avx2, ITransform32x32Avx2;
DspSig<uint16_t>::ITrans ITransform16x16Bit10Avx2, ITransform32x32Bit10Avx2;

// ---- AVX2: sample adaptive offset and explicit weighted prediction ----
DspSig<uint8_t>::SaoBand SaoBandFilterCurrBlkAvx2;
DspSig<uint16_t>::SaoBand SaoBandFilterCurrBlk10Avx2;
DspSig<uint8_t>::SaoEdge SaoEdgeFilterCurrBlkAvx2;
DspSig<uint16_t>::SaoEdge SaoEdgeFilterCurrBlk10Avx2;
DspSig<uint8_t>::WeightUni CoeffWeightedPredAvx2;
DspSig<uint16_t>::WeightUni CoeffWeightedPred10Avx2;
DspSig<uint8_t>::WeightBi CoeffWeightedPredAvgAvx2;
DspSig<uint16_t>::WeightBi CoeffWeightedPredAvg10Avx2;

#endif
