// Thread type 1: the NAL units of one picture wait in this queue until the
// picture is complete (the next picture's first slice segment, the last unit
// of an access unit, or the flush), then they are decoded in one go.
#ifndef CORVANEX_HEVC_NAL_QUEUE_H
#define CORVANEX_HEVC_NAL_QUEUE_H

#include <cstdint>

#include "stream/nal.h"

constexpr int32_t HEVC_MAX_SLICE_NUM = 2176;

struct NalQueue {
    int32_t count;                            // queued units, 0..2176
    uint32_t endOffset[HEVC_MAX_SLICE_NUM];   // end of each unit in the buffer
    uint32_t scTotal[HEVC_MAX_SLICE_NUM];     // start-code lengths summed up to each unit
    int32_t unitType[HEVC_MAX_SLICE_NUM];
    NalHeader header[HEVC_MAX_SLICE_NUM];     // parsed (and reported) when queued
    uint64_t userValue[HEVC_MAX_SLICE_NUM];   // tag of the call that brought the unit
    uint8_t *buf;                             // second stream buffer of S bytes
    uint32_t fill;
    uint32_t scSum;
    int32_t index;                            // next unit to decode
    int32_t vclCount;                         // VCL units queued
    int32_t flushFinal;                       // the flush hands over the stream's last unit
    int32_t boundaryError;                    // the last failure came from the queue, not the unit
};

void ClearNalQueue(NalQueue *q);

#endif
