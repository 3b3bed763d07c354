// Which unit goes where, above every stage: a unit to the single-thread path
// (headers, or a patch through the CTU driver) or to the thread-mode queue;
// the library units replayed; the byte-stream buffer, flush and access-unit
// decoding.
#include "threads/decode_flow.h"

#include "bounded.h"
#include "recon/ctu_driver.h"
#include "stream/library_collect.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_nal.h"
#include "threads/nal_queue.h"
#include "threads/svac3d_handle.h"

namespace {

// Moves buf[from, fill) to the front.
uint32_t keep_from(Rozo3RivHandle *h, uint32_t from)
{
    h->stream_scanned = 0;
    const uint32_t n = h->stream_fill - from;
    if (n && from && memmove_s(h->stream_buf, h->stream_size, h->stream_buf + from, n) != EOK) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "IROZO3RivodeFrameModeDecode", __LINE__);
        h->stream_fill = 0;
        return SVAC3D_ERR_FAIL;
    }
    h->stream_fill = n;
    return SVAC3D_OK;
}

void empty_stream(Rozo3RivHandle *h)
{
    h->stream_fill = 0;
    h->stream_scanned = 0;
}

// Next start code at or after `from`; -1 when none.
int32_t next_start(Rozo3RivHandle *h, uint32_t from)
{
    // A unit kept at the buffer front was searched up to stream_scanned
    // already: resume there, so small calls do not rescan a growing unit.
    if (from == 4 && h->stream_scanned > from && h->stream_scanned <= h->stream_fill)
        from = h->stream_scanned;
    if (from >= h->stream_fill)
        return -1;
    int32_t off = -1;
    uint32_t sc = 0;
    if (!FindNalStart(h->stream_buf + from, h->stream_fill - from, &off, &sc))
        return -1;
    return static_cast<int32_t>(from) + off;
}

// The stored library units into the decoder: 0 when every one is in; 2 when
// one asked to be offered again.
uint32_t replay_library(Rozo3RivHandle *h)
{
    Svac3LibraryState &lib = h->lib;
    for (int i = lib.replay_index; i < lib.nal_num; i++) {
        if (h->au_mode && h->thread_type == 1) {
            h->au_last_unit = i + 1 == lib.nal_num ? 1 : 0;
        }
        const uint32_t r = DecodeNalUnitCore(h, lib.buf + lib.nal_offset[i], lib.nal_len[i], lib.nal_sc_len[i]);
        if (r == SVAC3D_AU_BOUNDARY) {
            lib.replay_index = i;
            return r;
        }
        // Another failure is passed over: its flags are raised.
        lib.replay_index = i + 1;
    }
    lib.nal_num = 0;
    lib.replay_index = 0;
    lib.bs_size = 0;
    return SVAC3D_OK;
}

} // namespace

uint32_t DecodeNalUnitCore(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t)
{
    uint32_t res = ParseNalUnitHeader(h, h->LogFxn, unit, &h->nal);
    if (res != SVAC3D_OK) {
        svac3_raise_error(h);
        return res;
    }
    // Thread mode queues a picture's units and decodes them on the pool.
    if (h->thread_type == 1 && h->pool)
        return svac3_thread_queue_unit(h, unit, length);
    const int type = h->nal.nal_unit_type;
    if (type == 3) {
        if (h->pic_header_flag == 0) {
            h->pic_header_flag = 1;
            return SVAC3D_AU_BOUNDARY;
        }
        h->pic_header_flag = 0;
    }
    const uint32_t rbsp = ConvertNalUnitToRBSP(unit, length, unit + 2);
    ROZO3RivBitStreamInit(&h->bs, unit + 2, static_cast<int32_t>(rbsp));
    if (svac3_is_patch_type(type)) {
        res = decode_patch(h, &h->bs, &h->ctu);
        if (res != SVAC3D_OK)
            svac3_raise_error(h);
        return res;
    }
    return svac3_decode_non_patch_nalu(h, &h->bs, type);
}

uint32_t DecodeNalUnit(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len)
{
    if (!h || !unit)
        return SVAC3D_ERR_ARG;
    // Trailing zero bytes belong to no unit.
    for (uint32_t i = length; i-- > 0;) {
        if (unit[i] != 0)
            break;
        length = i;
        if (i <= 2)
            break;
    }
    // One unit never exceeds the stream buffer; the units of a picture that
    // thread mode queues may together (the queue grows for them).
    if (length > h->stream_size)
        return SVAC3D_ERR_ARG;
    if (length < 2) {
        // No room for the unit header: a damaged unit like any other.
        SVAC3_LOG(h, 0, "ISVAC3D_Decode : a NAL unit of %u bytes has no header\n", length);
        svac3_raise_error(h);
        return SVAC3D_ERR_ARG;
    }
    uint32_t lib_res = SVAC3D_OK;
    bool replay = false;
    if (svac3_library_collect(h, unit, length, sc_len, &lib_res, &replay))
        return lib_res;
    if (replay && replay_library(h) == SVAC3D_AU_BOUNDARY)
        return SVAC3D_AU_BOUNDARY;
    return DecodeNalUnitCore(h, unit, length, sc_len);
}

uint32_t svac3_decode_stream_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
{
    out->uiBytesUsed = 0;
    if (in->DecodeMode == SVAC3D_DECODE_END) {
        uint32_t mode = in->DecodeMode;
        return FlushStreamStep(h, &mode, out);
    }
    const int rule = h->output_order == SVAC3D_DECODE_ORDER ? 1 : 0;
    uint32_t used = 0;
    for (;;) {
        // 1. Append what fits.
        const uint32_t room = h->stream_size - h->stream_fill;
        const uint32_t n = in->StreamLen - used < room ? in->StreamLen - used : room;
        if (n) {
            if (memcpy_s(h->stream_buf + h->stream_fill, room, in->pStream + used, n) != EOK) {
                SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "IROZO3RivodeFrameModeDecode", __LINE__);
                return SVAC3D_ERR_FAIL;
            }
            h->stream_fill += n;
            used += n;
            out->uiBytesUsed = used;
        }
        // 2. The first start code.
        int32_t cur = next_start(h, 0);
        if (cur < 0) {
            if (h->stream_fill == h->stream_size && keep_from(h, h->stream_fill - 3) != SVAC3D_OK)
                return SVAC3D_ERR_FAIL;
        } else {
            // 3./4. Units between start codes.
            for (;;) {
                const int32_t nxt = next_start(h, static_cast<uint32_t>(cur) + 4);
                if (nxt < 0) {
                    if (cur == 0 && h->stream_fill == h->stream_size) {
                        // A unit larger than the whole buffer cannot be decoded:
                        // resynchronise on the last bytes, but say so.
                        SVAC3_LOG(h, 0, "ISVAC3D_Decode : a NAL unit is larger than the stream buffer (%u bytes), dropped\n",
                                  h->stream_size);
                        svac3_raise_error(h);
                        if (keep_from(h, h->stream_fill - 3) != SVAC3D_OK)
                            return SVAC3D_ERR_FAIL;
                    } else if (keep_from(h, static_cast<uint32_t>(cur)) != SVAC3D_OK) {
                        return SVAC3D_ERR_FAIL;
                    } else if (h->stream_fill >= 7) {
                        h->stream_scanned = h->stream_fill - 3;  // a start code may still begin at fill - 3
                    }
                    break;
                }
                if (nxt == cur + 4) {  // two adjacent start codes
                    cur = nxt;
                    continue;
                }
                const uint32_t r = DecodeNalUnit(h, h->stream_buf + cur + 4,
                                                 static_cast<uint32_t>(nxt - cur - 4), 4);
                if (r == SVAC3D_AU_BOUNDARY) {
                    if (svac3_dpb_display_pic(h, rule, out) == 0) {
                        keep_from(h, static_cast<uint32_t>(cur));
                        return SVAC3D_OK;
                    }
                    continue;  // the same unit again, now decoded
                }
                if (r != SVAC3D_OK) {
                    keep_from(h, static_cast<uint32_t>(nxt));
                    return r;
                }
                cur = nxt;
            }
        }
        // 5.
        if (used >= in->StreamLen) {
            out->eDecodeStatus = 1;
            return SVAC3D_NEED_MORE;
        }
    }
}

uint32_t FlushStreamStep(Rozo3RivHandle *h, uint32_t *, Rozo3RivOutArgs *out)
{
    const int32_t sc = h->stream_fill ? next_start(h, 0) : -1;
    if (sc >= 0) {
        if (h->thread_type == 1)
            h->queue.state = 1;  // end of stream: the buffered unit closes the queued picture
        const uint32_t r = DecodeNalUnit(h, h->stream_buf + sc + 4, h->stream_fill - static_cast<uint32_t>(sc) - 4, 4);
        if (r != SVAC3D_OK && r != SVAC3D_AU_BOUNDARY) {
            empty_stream(h);
            return r;
        }
        if (r == SVAC3D_OK)
            empty_stream(h);
    } else {
        empty_stream(h);
    }
    if (svac3_dpb_display_pic(h, 1, out) == 0)
        return SVAC3D_OK;
    out->eDecodeStatus = 2;
    empty_stream(h);
    return SVAC3D_OK;
}

uint32_t svac3_decode_au_body(Rozo3RivHandle *h, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
{
    h->au_mode = 1;
    h->pic_finished = 0;
    out->uiBytesUsed = 0;
    int32_t off = -1;
    uint32_t sc = 0;
    if (!FindNalStart(in->pStream, in->StreamLen, &off, &sc))
        return SVAC3D_ERR_ARG;
    uint32_t pos = static_cast<uint32_t>(off) + 4;
    uint32_t res = SVAC3D_OK;
    while (pos <= in->StreamLen) {
        int32_t rel = -1;
        FindNalStart(in->pStream + pos, in->StreamLen - pos, &rel, &sc);
        const bool last = rel < 0;
        const uint32_t len = last ? in->StreamLen - pos : static_cast<uint32_t>(rel);
        if (len < 2)
            return SVAC3D_ERR_ARG;
        // Units are decoded in place: work on a copy in the free part of the
        // stream buffer, never on the caller's bytes.
        if (len > h->stream_size - h->stream_fill)
            return SVAC3D_ERR_ARG;
        uint8_t *unit = h->stream_buf + h->stream_fill;
        if (memcpy_s(unit, h->stream_size - h->stream_fill, in->pStream + pos, len) != EOK) {
            SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "DecodeAU", __LINE__);
            return SVAC3D_ERR_FAIL;
        }
        h->pic_header_flag = 1;
        h->au_last_unit = last ? 1 : 0;
        res = DecodeNalUnit(h, unit, len, 4);
        if (res != SVAC3D_OK && res != SVAC3D_AU_BOUNDARY) {
            if (h->thread_type == 1 && h->pool && !last)
                svac3_thread_queue_close_au(h);
            return res;
        }
        out->uiBytesUsed += len + (last ? 0 : 4);
        if (last)
            break;
        pos += len + 4;
    }
    if (h->pic_finished && svac3_dpb_display_pic(h, 1, out) == 0) {
        h->au_mode = 0;
        return SVAC3D_OK;
    }
    if (res == SVAC3D_OK)
        h->au_mode = 0;
    return res;
}
