// NAL layer: start codes, unit header, emulation-prevention removal and the
// headers a unit that is not a patch carries.
#include "stream/svac3_nal.h"

#include "stream/svac3_context.h"
#include "stream/svac3_header_parsers.h"

namespace {

// Takes a byte stream apart into units: a scan finds the next start code, the two-byte unit header
// is split and checked, emulation-prevention bytes are removed, and a unit that is not a patch
// goes to the parser for its type. The functions keep no state of their own, so the caller links
// them. Parser failures also raise the error flag in the Svac3StreamCtx.
constexpr uint32_t kSearchLimit = 500000000u;
constexpr int32_t kMaxOffset = 0xC800000;

bool is_refused_type(int t) { return t == 0 || t == 9 || t == 10 || t == 13 || t >= 19; }

} // namespace

bool svac3_is_patch_type(int t)
{
    return t == 1 || t == 2 || t == 4 || t == 12 || t == 14 || t == 17 || t == 18;
}

const uint8_t *FindNalStart(const uint8_t *buf, uint32_t length, int32_t *offset,
                            uint32_t *start_code_length)
{
    *offset = -1;
    *start_code_length = 0;
    if (!buf || length < 4)
        return nullptr;
    // The last position tried is length - 4, which keeps buf[i + 3] inside the buffer.
    const uint32_t last = (length > kSearchLimit ? kSearchLimit : length) - 4;
    for (uint32_t i = 0; i <= last; ++i) {
        // A byte above 1 at i + 2 rules out a four-byte start code at i, i + 1 and i + 2; together
        // with the loop's ++i the next try is at i + 3.
        if (buf[i + 2] > 1) {  // neither 00 nor 01 there: skip ahead
            i += 2;
            continue;
        }
        if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 0 && buf[i + 3] == 1) {
            if (static_cast<int64_t>(i) > kMaxOffset)
                return nullptr;
            *offset = static_cast<int32_t>(i);
            *start_code_length = 4;
            return buf + i;
        }
    }
    return nullptr;
}

uint32_t ConvertNalUnitToRBSP(const uint8_t *src, uint32_t length, uint8_t *dst)
{
    if (length < 3)
        return 0;
    uint32_t n = 0;
    int zeros = 0;
    // Starting at 2 leaves out the unit header. The zero count restarts after a dropped 3, so 00
    // 00 03 01 becomes 00 00 01. The output never exceeds length - 2 bytes.
    for (uint32_t i = 2; i < length; ++i) {
        const uint8_t b = src[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        dst[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return n;
}

// Needs at least two readable bytes at unit. The fields of out are filled before the checks, so
// they hold the parsed values even when the unit is refused.
uint32_t ParseNalUnitHeader(Svac3StreamCtx *h, Svac3LogFxn log, const uint8_t *unit, Svac3NalHeader *out)
{
    const uint8_t b0 = unit[0], b1 = unit[1];
    out->forbidden_zero_bit = b0 >> 7;
    out->field1 = (b0 >> 5) & 3;
    out->field2 = (b0 >> 3) & 3;
    out->field3 = (b0 >> 2) & 1;
    out->field4 = b0 & 3;
    out->field5 = b1 >> 5;
    out->nal_unit_type = b1 & 31;
    out->spare = 0;
    if (out->forbidden_zero_bit) {
        log(h->uiChannelId, 0, "The value of forbidden_zero_bit is %d, should be 0!\n", 1);
        return SVAC3D_ERR_NAL;
    }
    if (is_refused_type(out->nal_unit_type)) {
        log(h->uiChannelId, 0, "unsupport nal_unit_type %02x\n", out->nal_unit_type);
        return SVAC3D_ERR_NAL;
    }
    return SVAC3D_OK;
}

uint32_t svac3_decode_non_patch_nalu(Svac3StreamCtx *h, Svac3BitReader *r, int type)
{
    uint32_t res = SVAC3D_OK;
    switch (type) {
    case 3: res = decode_pic_header(h, r, h->uiChannelId, h->LogFxn); break;
    case 5: res = decode_surveillance_extension(h, r); break;
    case 6: res = decode_sei(h, r); break;
    case 7: res = decode_seq_header(h, r, h->uiChannelId, h->LogFxn); break;
    case 8: res = decode_pps_header(h, r, h->uiChannelId, h->LogFxn); break;
    // Types 11, 15 and 16 pass ParseNalUnitHeader and end here with SVAC3D_OK.
    default: break;
    }
    if (res != SVAC3D_OK)
        svac3_raise_error(h);
    return res;
}

