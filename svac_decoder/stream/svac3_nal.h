// NAL layer: start codes, unit header, emulation-prevention removal, routing,
// the byte-stream buffer state machine, flush and access-unit decoding.
#ifndef CORVANEX_SVAC3_NAL_H
#define CORVANEX_SVAC3_NAL_H

#include <cstdint>

#include "svac3d.h"

struct Rozo3RivHandle;
struct Svac3BitReader;
struct Svac3NalHeader;

const uint8_t *FindNalStart(const uint8_t *buf, uint32_t length, int32_t *offset,
                            uint32_t *start_code_length);
uint32_t ConvertNalUnitToRBSP(const uint8_t *src, uint32_t length, uint8_t *dst);
uint32_t ParseNalUnitHeader(Rozo3RivHandle *h, Svac3LogFxn log, const uint8_t *unit,
                            Svac3NalHeader *out);
uint32_t DecodeNalUnit(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len);
uint32_t DecodeNalUnitCore(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len);
uint32_t svac3_decode_non_patch_nalu(Rozo3RivHandle *h, Svac3BitReader *r, int type);
uint32_t decode_patch(Rozo3RivHandle *h, Svac3BitReader *r);
uint32_t FlushStreamStep(Rozo3RivHandle *h, uint32_t *decode_mode, Rozo3RivOutArgs *out);

// Bodies of the two decode entry points after their argument checks.
uint32_t svac3_decode_stream_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out);
uint32_t svac3_decode_au_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out);

#endif
