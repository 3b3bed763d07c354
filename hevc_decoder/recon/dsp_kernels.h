// Signatures of every kernel family in the table and the portable kernels by
// name. 8-bit kernels take bytes, Bit10 kernels 16-bit words holding 0..1023.
#ifndef CORVANEX_HEVC_DSP_KERNELS_H
#define CORVANEX_HEVC_DSP_KERNELS_H

#include <cstdint>

#include "recon/dsp_table.h"
#include "common/block_records.h"

// ---- family signatures as pointer types (P = sample type) ----
template <typename P> struct DspTypes {
    using S = DspSig<P>;
    using SaoBand = typename S::SaoBand *;
    using SaoEdge = typename S::SaoEdge *;
    using ITrans = typename S::ITrans *;
    using Planar = typename S::Planar *;
    using Intra = typename S::Intra *;
    using Angular = typename S::Angular *;
    using FilterRef = typename S::FilterRef *;
    using Pcm = typename S::Pcm *;
    using QpelUnWp = typename S::QpelUnWp *;
    using QpelWp = typename S::QpelWp *;
    using QpelWpAvg = typename S::QpelWpAvg *;
    using EpelUnWp00 = typename S::EpelUnWp00 *;
    using EpelUnWp1 = typename S::EpelUnWp1 *;
    using EpelUnWp2 = typename S::EpelUnWp2 *;
    using EpelWp00 = typename S::EpelWp00 *;
    using EpelWp1 = typename S::EpelWp1 *;
    using EpelWp2 = typename S::EpelWp2 *;
    using EpelWpAvg00 = typename S::EpelWpAvg00 *;
    using EpelWpAvg1 = typename S::EpelWpAvg1 *;
    using EpelWpAvg2 = typename S::EpelWpAvg2 *;
    using WeightUni = typename S::WeightUni *;
    using WeightBi = typename S::WeightBi *;
    using DbLuma = typename S::DbLuma *;
    using DbChroma = typename S::DbChroma *;
    using Copy = typename S::Copy *;
    using Border = typename S::Border *;
};
using IQuantFlatFxn = IQuantFlatSig *;
using IQuantScalingFxn = IQuantScalingSig *;
using CalBsFxn = CalBsSig *;

// ---- portable kernels by name, declared from their registry rows ----
#define DSP_ROW(slot, portable, fam, ...) DspFamilySig<DSP_FAM_##fam>::type portable;
#include "recon/dsp_registry.def"
#undef DSP_ROW

// ---- tables ----
extern const uint8_t AUC_INTRA_PRED_FILTER[35];
// Its 35 entries match the HEVC intra modes 0..34, one for each mode.
extern const int32_t I_INTRA_PRED_ANGLE[33];
// The 33 entries match the angular modes 2..34, so planar and DC have no entry and the mode number
// itself is not a valid index.
extern const int32_t I_INV_ANGLE[15];
// HEVC repeats its level scale every six QP steps, so the six entries stand for QP modulo 6.
extern const int32_t AI_LEVEL_SCALE[6];
extern const int8_t AC_TRANSFORM[32][32];
// Three rows of eight taps leave no row for the whole-sample position, whereas the eight rows of
// the chroma table below are enough for all eighth-sample fractions 0..7.
extern const int32_t I_QPEL_COEFF[3][8];
extern const int32_t I_EPEL_COEFF[8][4];
extern const int32_t I_EXTEND_BETA_TABLE[80];
extern const int32_t I_EXTEND_TC_TABLE[80];
extern const int32_t I_TC_TABLE[56];
extern const int32_t AI_CHROMA_QP[80];
extern const int32_t ETTABLE[4];

int32_t AvClipInt16C(int32_t v);

// Here left comes before top, while the Planar, Intra and Angular signatures take top first. Both
// arguments have the same pointer type, so the compiler does not notice when they are swapped.
void FilterNeighbourProcess(uint8_t *left, uint8_t *top, int32_t n);
void FilterNeighbourProcessBit10(uint16_t *left, uint16_t *top, int32_t n);

#endif
