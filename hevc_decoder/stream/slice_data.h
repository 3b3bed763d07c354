// Hand-over from the NAL layer to slice data decoding.
#ifndef CORVANEX_HEVC_SLICE_DATA_H
#define CORVANEX_HEVC_SLICE_DATA_H

#include <cstdint>

struct V265UvuHandle;

// Decodes the slice data of the current slice segment (the test seam of the
// handle replaces it when set).
uint32_t H265D_DecodeSliceData(V265UvuHandle *h);
// One-time set-up of the CTU pipeline state at creation.
uint32_t H265D_InitSliceDecoding(V265UvuHandle *h);

#endif
