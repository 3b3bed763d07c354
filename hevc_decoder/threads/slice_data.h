// Slice data: the CTB loop of a slice segment on the calling thread, handing
// a picture on the worker pool its parsed CTBs row by row.
#ifndef CORVANEX_HEVC_SLICE_DATA_H
#define CORVANEX_HEVC_SLICE_DATA_H

#include <cstdint>

struct V265UvuHandle;

// Decodes the slice data of the current slice segment (the test seam of the
// handle replaces it when set).
uint32_t H265D_DecodeSliceData(V265UvuHandle *h);
// One-time set-up of the CTU pipeline state at creation.
uint32_t H265D_InitSliceDecoding(V265UvuHandle *h);

// Allocates the calling thread's engine, wavefront store, CTB record and PCM
// work buffer through the handle's memory manager; IH265D_ERR_MALLOC when the
// manager failed.
uint32_t H265D_InitEntropy(V265UvuHandle *h);

// Decodes the CTUs of the current slice segment on the calling thread: data
// at h->bs.data + h->slice.sh.sliceDataByteOffset. 0 or an error code.
uint32_t DecodeSliceSegmentData(V265UvuHandle *h);

#endif
