// Slice-data syntax elements (one function per element or group), intra luma
// mode derivation, QpY prediction, PCM samples and residual_coding().
#ifndef CORVANEX_HEVC_SYNTAX_H
#define CORVANEX_HEVC_SYNTAX_H

#include <cstdint>

#include "entropy/cabac.h"
#include "entropy/ctu_records.h"

struct H265StreamCtx;
struct H265TaskCtx;

uint32_t DecodeSaoMergeFlag(CabacEngine *e);
uint32_t DecodeSaoTypeIdx(CabacEngine *e);
uint32_t DecodeSaoOffsetAbs(CabacEngine *e, int32_t bitDepth);
uint32_t DecodeSaoOffsetSign(CabacEngine *e);
uint32_t DecodeSaoBandPosition(CabacEngine *e);
uint32_t DecodeSaoEoClass(CabacEngine *e);

uint32_t DecodeSplitCodingUnitFlag(H265TaskCtx *t, const CtbRecord *ctb, int32_t cqtDepth, int32_t x0, int32_t y0);
uint32_t DecodeCuTransquantBypassFlag(CabacEngine *e);
uint32_t DecodeCuSkipFlag(H265TaskCtx *t, const CtbRecord *ctb, int32_t x0, int32_t y0);
uint32_t DecodePredModeFlag(CabacEngine *e);
uint32_t DecodePartMode(CabacEngine *e, int32_t log2CbSize, int32_t predMode, int32_t minCbLog2SizeY,
                        int32_t ampEnabled);
uint32_t DecodePrevIntraLumaPredFlag(CabacEngine *e);
uint32_t DecodeMpmIdx(CabacEngine *e);
uint32_t DecodeRemIntraLumaPredMode(CabacEngine *e);
uint32_t DecodeIntraChromaPredMode(CabacEngine *e);

uint32_t DecodeMergeFlag(CabacEngine *e);
uint32_t DecodeMergeIdx(CabacEngine *e, int32_t maxNumMergeCand);
uint32_t DecodeInterPredIdc(CabacEngine *e, int32_t ctDepth, int32_t nPbW, int32_t nPbH);
uint32_t DecodeRefIdxLx(CabacEngine *e, int32_t numRefIdxActive);
uint32_t MvdCoding(H265TaskCtx *t, int32_t list, PuRecord *pu);
uint32_t DecodeMvpLxFlag(CabacEngine *e);

uint32_t DecodeNoResidualSyntaxFlag(CabacEngine *e);
uint32_t DecodeSplitTransformFlag(CabacEngine *e, int32_t log2TrafoSize);
uint32_t DecodeCbfCbCr(CabacEngine *e, int32_t trafoDepth);
uint32_t DecodeCbfLuma(CabacEngine *e, int32_t trafoDepth);
uint32_t DecodeCuQpDeltaAbs(CabacEngine *e);
uint32_t DecodeCuQpDeltaSignFlag(CabacEngine *e);

// IntraPredModeY of a prediction block from its syntax, written into the
// luma intra mode map.
int32_t LumaIntraPredMode(H265TaskCtx *t, const CtbRecord *ctb, int32_t xPb, int32_t yPb, int32_t nPbS,
                          int32_t mpmIdxOrRem, int32_t prevIntraLumaPredFlag);

// QpY wrap of 8-283 into -QpBdOffsetY..51.
int32_t H265D_WrapQpY(int32_t qp, int32_t qpBdOffsetY);
// qPY_PRED of the quantisation group at (xQg, yQg) (8.6.1), from the engine's
// qPY_PREV and the QP map inside the CTB.
int32_t PredictQpY(H265TaskCtx *t, const CtbRecord *ctb, int32_t xQg, int32_t yQg);
// QpY of a CU of the current quantisation group (qPY_PRED from PredictQpY at the
// group's start, plus the group's CuQpDeltaVal, 8-283); becomes qPY_PREV of the next group.
int32_t SetQpY(H265TaskCtx *t, int32_t cuQpDeltaVal);
// Chroma QP index (Table 8-10, 4:2:0) of qPi.
int32_t H265D_ChromaQpMap(int32_t qPi);

// PCM samples of a CU into the CTB's sample buffers at the luma offset.
uint32_t PcmSample(H265TaskCtx *t, CtbRecord *ctb, int32_t log2CbSize, int32_t lumaOffset);

// residual_coding() of one block into coeff (raster, cleared first).
uint32_t ResidualCoding(H265TaskCtx *t, TuRecord *tu, int32_t log2TrafoSize, int32_t transquantBypass,
                        int32_t cIdx, int16_t *coeff, int32_t scanIdx);

#endif
