// Thread-mode NAL queue: the units of one picture are queued, then decoded at
// once, the one-patch picture's CTU rows on the worker pool.
#ifndef CORVANEX_SVAC3_NAL_QUEUE_H
#define CORVANEX_SVAC3_NAL_QUEUE_H

#include <cstdint>

struct Rozo3RivHandle;

// DecodeNalUnitCore in thread mode, after the unit header was parsed into
// h->nal: queues the unit or decodes the queued picture. 0, 2 (picture
// boundary: offer the unit again) or an error.
uint32_t svac3_thread_queue_unit(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length);
// Decodes the queue from its replay position.
uint32_t ProcessNalQueue(Rozo3RivHandle *h);
uint32_t DecodeFrameNals(Rozo3RivHandle *h);
// Empties the queue (fill, count, replay position, picture-header flag).
void svac3_queue_reset(Rozo3RivHandle *h);
// Queue entry i converted to RBSP in place, the handle's reader on it.
void svac3_queue_open_entry(Rozo3RivHandle *h, int i);
// An access unit that failed before its last unit: its queued units are
// decoded now and the queue emptied, so the next access unit starts clean.
void svac3_thread_queue_close_au(Rozo3RivHandle *h);

#endif
