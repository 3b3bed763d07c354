// Per-picture geometry: its set-up at creation and for each picture.
#ifndef CORVANEX_HEVC_FRAME_H
#define CORVANEX_HEVC_FRAME_H

#include <cstdint>

#include "stream/frame_param.h"

struct H265StreamCtx;

// Allocates the picture maps and the work frame (at creation).
void InitFrame(H265StreamCtx *h);
// The same maps from another allocator (a second set for a picture whose
// rows still run while the next one is parsed); a failed allocation leaves
// its pointer null. `zeroed` false: a block read only where it was written.
using FrameMapAlloc = void *(*)(void *ctx, uint32_t size, uint32_t alignment, bool zeroed);
void AllocFrameMaps(const H265StreamCtx *h, FrameParam *f, FrameMapAlloc alloc, void *ctx);
// Swaps the maps and the work frame of two picture parameter records (the
// geometry stays).
void ExchangeFrameMaps(FrameParam *a, FrameParam *b);
// Geometry of the active SPS; 0 or 0xF0402001 / 0xF0402002 for a picture
// larger than the creation maximum.
uint32_t SetFrameParam(H265StreamCtx *h, FrameParam *fp);

#endif
