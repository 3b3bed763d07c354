// Which unit goes where: the single-thread path or the thread-mode queue, the
// byte-stream buffer, flush and access-unit decoding.
#ifndef CORVANEX_SVAC3_DECODE_FLOW_H
#define CORVANEX_SVAC3_DECODE_FLOW_H

#include <cstdint>

#include "svac3d.h"

struct Rozo3RivHandle;

uint32_t DecodeNalUnit(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len);
uint32_t DecodeNalUnitCore(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len);
uint32_t FlushStreamStep(Rozo3RivHandle *h, uint32_t *decode_mode, Rozo3RivOutArgs *out);

// Bodies of the two decode entry points after their argument checks.
uint32_t svac3_decode_stream_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out);
uint32_t svac3_decode_au_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out);

#endif
