// NAL layer: start codes, the NAL unit header checks and emulation-prevention
// removal.
#include "stream/nal.h"

#include "bounded.h"

// Finds NAL units in a byte stream and prepares one for parsing. FindNalStart reports the first
// start code and its length of 3 or 4 bytes; the other functions take a unit that begins after it,
// at the two header bytes. DecodeNalUnitHeader unpacks these, and ConvertNalUnitToRBSPNoting skips
// them and copies the payload without its emulation-prevention bytes. A start code beyond offset
// 209715200 gives a null return, although offset and scLength still describe it.
const uint8_t *FindNalStart(const uint8_t *bytes, uint32_t length, int32_t *offset, int32_t *scLength)
{
    *offset = -1;
    *scLength = 0;
    if (bytes == nullptr || length <= 2) {
        return nullptr;
    }
    // The loop reads bytes[i + 3], so it ends at length - 4. For 07 00 00 01 that is index 0, and
    // the start code at index 1 is left to the check after the loop.
    const uint32_t limit = length > 500000000u ? 499999996u : (length >= 4 ? length - 4 : 0);
    uint32_t i = 0;
    if (length >= 4) {
        for (; i <= limit; i++) {
            if (bytes[i] != 0 || bytes[i + 1] != 0) {
                continue;
            }
            if (bytes[i + 2] == 1) {
                *offset = (int32_t)i;
                *scLength = 3;
                break;
            }
            if (bytes[i + 2] == 0 && bytes[i + 3] == 1) {
                *offset = (int32_t)i;
                *scLength = 4;
                break;
            }
        }
    }
    if (*offset < 0) {
        // Past the limit only a 3-byte start code fits.
        i = length >= 4 ? limit + 1 : 0;
        if (i + 2 < length && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            *offset = (int32_t)i;
            *scLength = 3;
        }
    }
    if (*offset < 0 || *offset > 209715200) {
        return nullptr;
    }
    return bytes + *offset;
}

uint32_t ConvertNalUnitToRBSP(const uint8_t *unit, uint32_t length, uint8_t *dst)
{
    return ConvertNalUnitToRBSPNoting(unit, length, dst, nullptr, 0, nullptr);
}

uint32_t ConvertNalUnitToRBSPNoting(const uint8_t *unit, uint32_t length, uint8_t *dst, uint32_t *epb, uint32_t cap,
                                    uint32_t *count)
{
    uint32_t zeros = 0, w = 0, n = 0;
    // dst needs room for up to length - 2 bytes. 40 01 00 00 03 01 gives 00 00 01 with epb[0] = 4,
    // an index that counts the header.
    for (uint32_t i = 2; i < length; i++) {
        const uint8_t b = unit[i];
        if (zeros == 2 && b == 0x03) {
            zeros = 0;
            if (epb != nullptr && n < cap) {
                epb[n] = i;
            }
            // n also counts removed bytes past cap, so a count above cap tells that epb is
            // incomplete.
            n++;
            continue;
        }
        dst[w++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    if (count != nullptr) {
        *count = n;
    }
    return w;
}

uint32_t DecodeNalUnitHeader(const uint8_t *unit, NalHeader *hdr, uint32_t userId, IH265D_LOG_FXN log)
{
    // 40 01 reads as 0x4001: type 32, layer 0, and TemporalId 0 from a coded 1.
    const uint32_t w = (uint32_t)unit[0] << 8 | unit[1];
    hdr->forbidden_zero_bit = (int32_t)(w >> 15);
    if (hdr->forbidden_zero_bit) {
        log(userId, 1, "IH265D_Decode : The value of forbidden_zero_bit is %d, should be 0!\n", 1);
    }
    hdr->nal_unit_type = (int32_t)((w >> 9) & 0x3F);
    hdr->nuh_layer_id = (int32_t)((w >> 3) & 0x3F);
    hdr->TemporalId = (int32_t)(w & 7) - 1;
    // Only this check rejects the unit; the others log and still return 0. hdr is already filled
    // by then.
    if (hdr->nuh_layer_id > 1) {
        log(userId, 0, "IH265D_Decode : The value of nuh_layer_id is %d, should be equal to 0 or 1!\n",
            hdr->nuh_layer_id);
        return IH265D_ERR_NAL;
    }
    const int32_t t = hdr->nal_unit_type, tid = hdr->TemporalId;
    if (tid == -1) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d, should be in the range of 0~6!\n", tid);
    }
    if (tid != 0 && t >= 16 && t <= 23) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", tid);
        log(userId, 1, "it should be equal to 0 when nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n");
    }
    if (tid != 0 && (t == 32 || t == 33 || t == 36 || t == 37)) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", tid);
        log(userId, 1, "it can not be equal to 0 when nal_type is equal to VPS_NUT or SPS_NUT or EOS_NUT or EOB_NUT!\n");
    }
    if (tid == 0 && (t == 3 || t == 4)) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", 0);
        log(userId, 1, "it should not be equal to 0 when nal_unit_type is in the range of TSA_R~STSA_N!\n");
    }
    return 0;
}
