// Decoded picture buffer, POC, reference picture sets and picture output.
#ifndef CORVANEX_HEVC_DPB_H
#define CORVANEX_HEVC_DPB_H

#include <cstdint>
#include "stream/slice.h"

struct V265UvuHandle;
struct V265UvuOutArgs;
struct SpsRecord;
struct VpsRecord;

constexpr int HEVC_DPB_SLOTS = 17;

enum { DPB_FLAG_OUTPUT = 1, DPB_FLAG_REF = 2 };

struct DpbEntry {
    int32_t state;              // 0 decoding, 1 complete
    uint64_t userValue;
    int32_t outWidth, outHeight;
    int32_t cvsCounter;
    int32_t temporalId, layerId, poc;
    int32_t flags;              // DPB_FLAG_OUTPUT | DPB_FLAG_REF
    RpsList rps[RPS_LIST_NUM];
    uint8_t *planeBuf[3];
    uint8_t *origin[3];         // first decoded sample of each plane
    uint8_t *cropOrigin[3];     // first output sample
    uint8_t *motionStore;       // 28 bytes per 16x16 luma block
    int32_t streamBytes;
    int32_t errorFlag;
    uint32_t *cuStat;           // 18 counters
    int32_t lowestSliceType;
    uint8_t *userData;          // 2048 bytes
    int32_t userDataLen;
    int32_t aspect_ratio_idc, sar_width, sar_height;
    uint32_t vps_num_units_in_tick, vps_time_scale;
    // Geometry recorded when the picture starts, so that output never depends
    // on a later sequence's parameters.
    int32_t yStride, uvStride;   // in samples
    int32_t bitDepthY, bitDepthC;
    int32_t picWidth, picHeight; // decoded (uncropped) size
    uint32_t mastering[10];
    uint32_t contentLight[2];
    int32_t nalUnitType;
};

uint32_t InitDPB(V265UvuHandle *h);
int32_t ComputePicOrderCnt(V265UvuHandle *h);
void SetPrevTid0Pic(V265UvuHandle *h);
void SortRpsList(V265UvuHandle *h, int32_t poc, const ShortTermRps *st, const LtRefInfo *lt, RpsList *lists);
int32_t FindRefPicByPoc(int32_t poc, int exact, V265UvuHandle *h, int32_t layerId);
void RefreshDpbIDR(V265UvuHandle *h, int32_t nalUnitType, int32_t entryCount);
uint32_t RefreshDPB(V265UvuHandle *h, int32_t poc, RpsList *lists);
uint32_t RefreshDPBForInterLayer(V265UvuHandle *h, int32_t poc, RpsList *lists, int32_t n);
uint32_t SetInterLayerRPS(const VpsRecord *vps, V265UvuHandle *h, const SliceHeader *sh, int32_t layerId,
                          int32_t poc, InterLayerRps *il);
// Picture output: 0 delivered, 0xFFFFFFFF none ready.
uint32_t DisplayPic(V265UvuHandle *h, int outputNow, V265UvuOutArgs *out);
uint32_t PostProcessOutputYUV(V265UvuHandle *h, DpbEntry *e, V265UvuOutArgs *out);
// Whether a free DPB entry exists (display-order bumping at a picture boundary).
int DpbHasFreeEntry(const V265UvuHandle *h);

#endif
