// NAL layer: start codes, NAL unit header and emulation prevention.
#ifndef CORVANEX_HEVC_NAL_H
#define CORVANEX_HEVC_NAL_H

#include <cstdint>

#include "api/ih265d.h"

struct NalHeader {
    int32_t forbidden_zero_bit;
    int32_t nal_unit_type;
    int32_t nuh_layer_id;
    int32_t TemporalId;
};

// Returns the first start code in bytes[0..length) or null; offset -1 and
// length 0 when none is found.
const uint8_t *FindNalStart(const uint8_t *bytes, uint32_t length, int32_t *offset, int32_t *scLength);
uint32_t ConvertNalUnitToRBSP(const uint8_t *unit, uint32_t length, uint8_t *dst);
// The same, noting the unit index of each removed byte (up to cap of them)
// and their count.
uint32_t ConvertNalUnitToRBSPNoting(const uint8_t *unit, uint32_t length, uint8_t *dst, uint32_t *epb, uint32_t cap,
                                    uint32_t *count);
uint32_t DecodeNalUnitHeader(const uint8_t *unit, NalHeader *hdr, uint32_t userId, IH265D_LOG_FXN log);

// Test seam: called with each NAL unit handed to the NAL layer (type, length).
typedef void (*H265NalObserverFxn)(void *ctx, int32_t nalType, uint32_t length);

#endif
