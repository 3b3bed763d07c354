// SEI messages and the surveillance time extension.
#include "bounded.h"
#include "stream/svac3_context.h"
#include "stream/svac3_header_parsers.h"

namespace {

// Reads SEI messages and the surveillance time extension into their stores in the Svac3StreamCtx.
// An SEI unit is a run of messages, each with a type, a size and a payload; decode_sei loops over
// them until the data ends or one is refused. The extension is a single record whose values are
// stored first and range-checked afterwards. In both, values written before an error stay in the
// store, so the return code has to be checked.
uint32_t u(Svac3BitReader *r, int n) { return SVAC3DBsReadNBits(r, n); }

// Bits of the RBSP not yet read.
int64_t bits_left(const Svac3BitReader *r)
{
    // size counts bytes and total counts bits already read. Signed 64-bit arithmetic keeps the
    // product from overflowing and lets the result go negative.
    return static_cast<int64_t>(r->size) * 8 - static_cast<int64_t>(r->total);
}

// A value coded as bytes summed while the byte is 255.
uint32_t read_ff_coded(Svac3BitReader *r)
{
    uint32_t v = 0;
    uint32_t b;
    // Bytes 255, 255, 10 give 520, and a lone 0 gives 0. The check for more data ends the loop
    // when the unit runs out during a run of 255s.
    do {
        b = u(r, 8);
        v += b;
    } while (b == 255 && ROZO3RivReadMoreRbspData(r));
    return v;
}

uint32_t bad_size(Svac3StreamCtx *h, uint32_t type, uint32_t size)
{
    SVAC3_LOG(h, 0, "sei payload_type %u with payload_size %u is invalid.\n", type, size);
    return SVAC3D_ERR_SEI;
}

// The payload must lie inside what the unit still holds: a size from the
// stream is never trusted to drive the reads.
bool fits(const Svac3BitReader *r, uint32_t size)
{
    return static_cast<int64_t>(size) * 8 <= bits_left(r);
}

} // namespace

uint32_t decode_sei(Svac3StreamCtx *h, Svac3BitReader *r)
{
    Svac3SeiStore &sei = h->sei;
    while (ROZO3RivReadMoreRbspData(r)) {
        const uint32_t type = read_ff_coded(r);
        const uint32_t size = read_ff_coded(r);
        switch (type) {
        case 3:
            if (size != 6)
                return bad_size(h, type, size);
            for (auto &b : sei.time_code)
                b = static_cast<uint8_t>(u(r, 8));
            break;
        case 16:
        case 240:
            // Both types share one buffer, so a later message replaces an earlier one. The first
            // test protects the fixed-size store, the second the reads from the unit.
            if (size > SVAC3_SEI_USER_DATA_MAX || !fits(r, size))
                return bad_size(h, type, size);
            for (uint32_t i = 0; i < size; ++i)
                sei.user_data[i] = static_cast<uint8_t>(u(r, 8));
            sei.user_data_len = size;
            break;
        case 17: {
            // n is 1 to 8, and the loop reads n - 1 groups of 34 bits whose values are dropped.
            // For n = 3 that is 3 + 68 = 71 bits, which the alignment brings to a byte boundary.
            const uint32_t n = u(r, 3) + 1;
            sei.frame_num = static_cast<int32_t>(n);
            for (uint32_t i = 0; i + 1 < n; ++i) {
                u(r, 4);
                u(r, 18);
                u(r, 12);
            }
            Svac3BsByteAlign(r);
            break;
        }
        case 18:
            if (size != 4)
                return bad_size(h, type, size);
            sei.type18_values[0] = static_cast<uint16_t>(u(r, 16));
            sei.type18_values[1] = static_cast<uint16_t>(u(r, 16));
            break;
        case 127: {
            if (size != 1)
                return bad_size(h, type, size);
            const uint32_t v = u(r, 8);
            // Stored before the check, so a refused version can still be read from the store.
            sei.svac_version_id = static_cast<int32_t>(v);
            if (v != 3) {
                SVAC3_LOG(h, 0, "svac_version_id %d invalid.\n", static_cast<int32_t>(v));
                return SVAC3D_ERR_FAIL;
            }
            break;
        }
        default:
            if (!fits(r, size))
                return bad_size(h, type, size);
            SVAC3_LOG(h, 2, "not support payload_type 0x%x.\n", type);
            // An unknown payload is read past byte by byte, so that the loop continues at the type
            // of the next message.
            for (uint32_t i = 0; i < size; ++i)
                u(r, 8);
            break;
        }
    }
    return SVAC3D_OK;
}

uint32_t decode_surveillance_extension(Svac3StreamCtx *h, Svac3BitReader *r)
{
    Svac3SurveillanceExt &e = h->surveillance;
    e.extension_type = static_cast<int32_t>(u(r, 8));
    // Type 128 is accepted without reading anything more, and the time fields keep their earlier
    // values.
    if (e.extension_type == 128)
        return SVAC3D_OK;
    if (e.extension_type != 4) {
        SVAC3_LOG(h, 0, "unsupport extension type %d.\n", e.extension_type);
        return SVAC3D_ERR_FAIL;
    }
    e.extension_length = static_cast<int32_t>(u(r, 8));
    e.hour = static_cast<int32_t>(u(r, 5));
    e.minute = static_cast<int32_t>(u(r, 6));
    e.second = static_cast<int32_t>(u(r, 6));
    e.second_fraction = static_cast<int32_t>(u(r, 14));
    e.ref_date_flag = static_cast<int32_t>(u(r, 1));
    // Without a date the old year, month and day remain in the record, so ref_date_flag must be
    // checked before they are used.
    if (e.ref_date_flag) {
        e.year_minus2000 = static_cast<int32_t>(u(r, 7));
        e.month = static_cast<int32_t>(u(r, 4));
        e.day = static_cast<int32_t>(u(r, 5));
    }
    // The cast to int8_t restores the sign: 0xF8 becomes -8.
    e.time_zone = static_cast<int8_t>(u(r, 8));

    auto refuse = [&](const char *fmt, int v) {
        SVAC3_LOG(h, 0, fmt, v);
        return SVAC3D_ERR_FAIL;
    };
    // The length counts the bytes after the length field: 5 + 6 + 6 + 14 + 1 bits of time and flag
    // plus 8 of time zone make 40 bits, or 5 bytes. The date adds 7 + 4 + 5 = 16 bits, hence 7.
    if (!e.ref_date_flag && e.extension_length != 5)
        return refuse("extension_length %d error, should be 5 for ref_date_flag = 0.\n", e.extension_length);
    if (e.ref_date_flag && e.extension_length != 7)
        return refuse("extension_length %d error, should be 7 for ref_date_flag = 1.\n", e.extension_length);
    // Five bits can hold up to 31, so 24 to 31 must be refused here; minutes and seconds have six
    // bits and need the same for 60 to 63.
    if (e.hour > 23)
        return refuse("hour_bits %d out of range.\n", e.hour);
    if (e.minute > 59)
        return refuse("minute_bits %d out of range.\n", e.minute);
    if (e.second > 59)
        return refuse("second_bits %d out of range.\n", e.second);
    if (e.second_fraction > 16383)
        return refuse("second_fraction_bits %d out of range.\n", e.second_fraction);
    if (e.ref_date_flag) {
        if (e.year_minus2000 > 127)
            return refuse("year_minus2000_bits %d out of range.\n", e.year_minus2000);
        if (e.month < 1 || e.month > 12)
            return refuse("month_bits %d out of range.\n", e.month);
        // Five bits end at 31, so 0 is the value this refuses. The day is not compared with the
        // length of the month.
        if (e.day < 1 || e.day > 31)
            return refuse("day_bits %d out of range.\n", e.day);
    }
    if (e.time_zone < -12 || e.time_zone > 12)
        return refuse("time_zone_bits %d out of range.\n", e.time_zone);
    return SVAC3D_OK;
}
