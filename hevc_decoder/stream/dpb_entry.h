// One entry of the decoded picture buffer: a picture with its planes, its
// reference lists and what its output needs.
#ifndef CORVANEX_HEVC_DPB_ENTRY_H
#define CORVANEX_HEVC_DPB_ENTRY_H

#include <cstdint>

#include "stream/slice_state.h"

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
    uint32_t planeBytes;        // of the three planes from planeBuf[0]
    int32_t planesZeroed;       // zero filled when first taken, not at creation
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

#endif
