// CTU parse of the slice data: substream starts and the wavefront store,
// neighbours, the coding-tree parse and the motion store of one CTB.
#ifndef CORVANEX_HEVC_CTU_H
#define CORVANEX_HEVC_CTU_H

#include <cstdint>

#include "entropy/ctu_records.h"

struct H265TaskCtx;
struct SliceState;
struct SpsRecord;

// Geometry of the CTB at (col, row) before its parse, with the slice state it
// is reconstructed with (null: the handle's current one).
void InitCtbRecord(CtbRecord *ctb, const SpsRecord *sps, int32_t col, int32_t row, const SliceState *slice);
int32_t V265UvuCabacInit(H265TaskCtx *t, int32_t ctbAddrTs);
int32_t SaveStates(H265TaskCtx *t, int32_t ctbAddrTs);
void UpdateCTU(H265TaskCtx *t, CtbRecord *ctb);
uint32_t ParseCTU(H265TaskCtx *t, CtbRecord *ctb);
// Motion store entries of a reconstructed CTB (16x16 granularity).
void SaveCTU(H265TaskCtx *t, CtbRecord *ctb);

#endif
