// Decoded picture buffer, POC, reference picture sets and picture output.
#ifndef CORVANEX_HEVC_DPB_H
#define CORVANEX_HEVC_DPB_H

#include <cstdint>
#include "stream/dpb_entry.h"
#include "stream/slice_state.h"

struct H265StreamCtx;
struct V265UvuOutArgs;
struct SpsRecord;
struct VpsRecord;

uint32_t InitDPB(H265StreamCtx *h);
int32_t ComputePicOrderCnt(H265StreamCtx *h);
void SetPrevTid0Pic(H265StreamCtx *h);
void SortRpsList(H265StreamCtx *h, int32_t poc, const ShortTermRps *st, const LtRefInfo *lt, RpsList *lists);
int32_t FindRefPicByPoc(int32_t poc, int exact, H265StreamCtx *h, int32_t layerId);
void RefreshDpbIDR(H265StreamCtx *h, int32_t nalUnitType, int32_t entryCount);
uint32_t RefreshDPB(H265StreamCtx *h, int32_t poc, RpsList *lists);
uint32_t RefreshDPBForInterLayer(H265StreamCtx *h, int32_t poc, RpsList *lists, int32_t n);
uint32_t SetInterLayerRPS(const VpsRecord *vps, H265StreamCtx *h, const SliceHeader *sh, int32_t layerId,
                          int32_t poc, InterLayerRps *il);
// Picture output: 0 delivered, 0xFFFFFFFF none ready.
uint32_t DisplayPic(H265StreamCtx *h, int outputNow, V265UvuOutArgs *out);
uint32_t PostProcessOutputYUV(H265StreamCtx *h, DpbEntry *e, V265UvuOutArgs *out);
// Whether a free DPB entry exists (display-order bumping at a picture boundary).
int DpbHasFreeEntry(const H265StreamCtx *h);

#endif
