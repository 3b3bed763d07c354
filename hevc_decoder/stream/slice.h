// Slice segment header parsing and the start of a picture.
#ifndef CORVANEX_HEVC_SLICE_H
#define CORVANEX_HEVC_SLICE_H

#include <cstdint>

#include "stream/slice_state.h"

struct H265StreamCtx;
struct H265BitReader;

// Slice segment header of the NAL unit in the handle's reader.
uint32_t DecodeMultSliceHeader(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, int restoreNalHeader);
uint32_t CheckDependentSlice(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh);
uint32_t InitCurRecFrameOnFirstSegment(H265StreamCtx *h);

#endif
