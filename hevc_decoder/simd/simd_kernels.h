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
// Transposes in place the 8x8 int16 block at block whose rows lie 8 * rowUnits elements apart.
void Transpose8x8Int16(int16_t *block, int32_t rowUnits);

// ---- SSE4.1: explicit weighted prediction ----
DspSig<uint8_t>::WeightUni CoeffWeightedPredSse4;
DspSig<uint16_t>::WeightUni CoeffWeightedPred10Sse4;
DspSig<uint8_t>::WeightBi CoeffWeightedPredAvgSse4;
DspSig<uint16_t>::WeightBi CoeffWeightedPredAvg10Sse4;

#endif
