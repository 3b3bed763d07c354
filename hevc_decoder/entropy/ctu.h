// CTU pipeline of the slice data: neighbours, parse, wavefront store,
// reconstruction, motion store and loop filters of one CTB.
#ifndef CORVANEX_HEVC_CTU_H
#define CORVANEX_HEVC_CTU_H

#include <cstdint>

#include "entropy/ctu_records.h"

struct V265UvuHandle;
struct H265TaskCtx;

// Worst case of the PCM unpacking buffer (one sample bit per byte): a 32x32
// luma block and two 16x16 chroma blocks at 10 bits.
constexpr uint32_t HEVC_PCM_WORK_BYTES = 32 * 32 * 10 + 2 * 16 * 16 * 10;

constexpr uint32_t HEVC_ERR_SYNTAX = 0xF0404006u;
constexpr uint32_t HEVC_ERR_CLEAR = 0xF0404005u;

void InitHEVCContext(V265UvuHandle *h);
int32_t V265UvuCabacInit(H265TaskCtx *t, int32_t ctbAddrTs);
int32_t SaveStates(H265TaskCtx *t, int32_t ctbAddrTs);
void UpdateCTU(H265TaskCtx *t, CtbRecord *ctb);
uint32_t ParseCTU(H265TaskCtx *t, CtbRecord *ctb);
void DecodeCTU(H265TaskCtx *t, CtbRecord *ctb);
void SaveCTU(H265TaskCtx *t, CtbRecord *ctb);
void FilterCTU(H265TaskCtx *t, CtbRecord *ctb);
// Replicates the first and last samples of `rows` luma rows from row y (and of
// rows / 2 chroma rows from y / 2) into the left and right picture margins.
void ExtendFrameLeftRight(V265UvuHandle *h, int32_t rows, int32_t y);

#endif
