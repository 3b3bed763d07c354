// NAL unit dispatch: each unit to its parser, slice segments on to slice data
// decoding, and with thread type 1 through the picture's NAL queue.
#ifndef CORVANEX_HEVC_NAL_DISPATCH_H
#define CORVANEX_HEVC_NAL_DISPATCH_H

#include <cstdint>

#include "stream/nal.h"

struct V265UvuHandle;

// 0 consumed, 2 picture boundary (unit not consumed), or an error code.
uint32_t DecodeNalUnit(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength);
// Thread-mode NAL layer for a unit whose header is parsed: queues it, or
// decodes the queue. 0, 2 (picture boundary: the unit was not taken) or an
// error code.
uint32_t QueueNalUnit(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength, const NalHeader &hdr);
// Decodes the queued units in order up to the first failure, which is
// returned (the rest wait for the next call); empties the queue when done.
uint32_t ProcessNalQueue(V265UvuHandle *h);

#endif
