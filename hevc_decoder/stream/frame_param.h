// Per-picture geometry with the picture-wide maps and row stores, and the
// margins of the decoded picture planes.
#ifndef CORVANEX_HEVC_FRAME_PARAM_H
#define CORVANEX_HEVC_FRAME_PARAM_H

#include <cstdint>

struct DpbEntry;

constexpr int HEVC_LUMA_MARGIN_X = 128;
constexpr int HEVC_LUMA_MARGIN_Y = 80;
constexpr int HEVC_CHROMA_MARGIN_X = 64;
constexpr int HEVC_CHROMA_MARGIN_Y = 40;

struct FrameParam {
    int32_t sliceDataFlag;
    int32_t picTemporalId;
    uint32_t PicWidthInSamplesY, PicWidthInSamplesC;
    uint32_t PicHeightInSamplesY, PicHeightInSamplesC;
    uint32_t lumaStride, chromaStride;
    uint32_t ctbAlignedWidth, ctbAlignedWidthC;
    uint32_t PicWidthInCtbsY, PicHeightInCtbsY, PicSizeInCtbsY;
    uint32_t widthIn4, heightIn4;
    uint32_t widthIn8, heightIn8;
    uint32_t widthIn16;
    uint32_t PicWidthInMinCbsY, PicHeightInMinCbsY;
    uint32_t widthInMinTbs;
    // Picture maps (sized for the creation maximum at 4x4 / 16x16 granularity).
    uint8_t *motionMap;        // 16-byte records per 4x4 block
    uint8_t *intraModeMap;     // per 4x4 block
    uint8_t *codingModeMap;    // per 4x4 block
    uint8_t *qpMap;            // per 4x4 block
    uint8_t *refMap;           // 4 bytes per 4x4 block
    uint32_t *bandProgress;    // per 16-row band
    uint8_t *bypassMap;        // per 4x4 block
    // Row stores, one entry per CTB row: the next row (possibly on another
    // thread) reads them, so they belong to the picture, not to a task.
    uint8_t *deblockBandState; // 32 bytes per 16-row band
    uint8_t *intraLineY;       // per band: W + 257 samples
    uint8_t *intraLineCb;      // per band: (W + 256) / 2 + 1 samples
    uint8_t *intraLineCr;
    int8_t *ctbDeblockOffsets; // 2 per CTB
    uint8_t *skipFlagMap;      // per 4x4 block
    uint8_t *depthMap;         // per 4x4 block
    uint8_t *saoParams;        // 24 bytes per CTB
    int32_t *ctbSliceAddr;     // per CTB
    uint8_t *ctbFlags;         // per CTB
    uint8_t *workFrameBuf;
    uint8_t *workFrame[3];     // plane origins
    uint32_t workStride[3];
    DpbEntry *curPic;
    int32_t picErrorFlag;
};

#endif
