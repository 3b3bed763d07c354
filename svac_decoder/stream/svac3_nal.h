// NAL layer: start codes, unit header, emulation-prevention removal and the
// headers a unit that is not a patch carries. Which unit goes where is
// threads/decode_flow's.
#ifndef CORVANEX_SVAC3_NAL_H
#define CORVANEX_SVAC3_NAL_H

#include <cstdint>

#include "svac3d.h"

struct Svac3StreamCtx;
struct Svac3BitReader;
struct Svac3NalHeader;

const uint8_t *FindNalStart(const uint8_t *buf, uint32_t length, int32_t *offset,
                            uint32_t *start_code_length);
uint32_t ConvertNalUnitToRBSP(const uint8_t *src, uint32_t length, uint8_t *dst);
uint32_t ParseNalUnitHeader(Svac3StreamCtx *h, Svac3LogFxn log, const uint8_t *unit,
                            Svac3NalHeader *out);
// Unit types that carry a patch (library patches included).
bool svac3_is_patch_type(int type);
// Picture header, surveillance extension, SEI, sequence header or PPS;
// other types are passed over. The error flag is raised on a failure.
uint32_t svac3_decode_non_patch_nalu(Svac3StreamCtx *h, Svac3BitReader *r, int type);

#endif
