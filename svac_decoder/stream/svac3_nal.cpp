// NAL layer and the single-thread picture decoding flow: start codes, unit
// header, emulation-prevention removal, routing, the byte-stream buffer,
// flush and access-unit decoding, and patch decoding.
#include "stream/svac3_nal.h"

#include "api/svac3d_handle.h"
#include "api/svac3d_syntax_api.h"
#include "bounded.h"
#include "recon/plane_kernels.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_header_parsers.h"
#include "stream/library_collect.h"
#include "threads/nal_queue.h"

namespace {

constexpr uint32_t kSearchLimit = 500000000u;
constexpr int32_t kMaxOffset = 0xC800000;

bool is_patch_type(int t)
{
    return t == 1 || t == 2 || t == 4 || t == 12 || t == 14 || t == 17 || t == 18;
}

bool is_refused_type(int t) { return t == 0 || t == 9 || t == 10 || t == 13 || t >= 19; }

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

} // namespace

const uint8_t *FindNalStart(const uint8_t *buf, uint32_t length, int32_t *offset,
                            uint32_t *start_code_length)
{
    *offset = -1;
    *start_code_length = 0;
    if (!buf || length < 4)
        return nullptr;
    const uint32_t last = (length > kSearchLimit ? kSearchLimit : length) - 4;
    for (uint32_t i = 0; i <= last; ++i) {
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

uint32_t ParseNalUnitHeader(Rozo3RivHandle *h, Svac3LogFxn log, const uint8_t *unit, Svac3NalHeader *out)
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

uint32_t svac3_decode_non_patch_nalu(Rozo3RivHandle *h, Svac3BitReader *r, int type)
{
    uint32_t res = SVAC3D_OK;
    switch (type) {
    case 3: res = decode_pic_header(h, r, h->uiChannelId, h->LogFxn); break;
    case 5: res = decode_surveillance_extension(h, r); break;
    case 6: res = decode_sei(h, r); break;
    case 7: res = decode_seq_header(h, r, h->uiChannelId, h->LogFxn); break;
    case 8: res = decode_pps_header(h, r, h->uiChannelId, h->LogFxn); break;
    default: break;
    }
    if (res != SVAC3D_OK)
        svac3_raise_error(h);
    return res;
}

uint32_t decode_patch(Rozo3RivHandle *h, Svac3BitReader *r)
{
    uint32_t res = decode_patch_header(h, r);
    if (res != SVAC3D_OK)
        return res;
    res = svac3_check_ref(h);
    if (res != SVAC3D_OK)
        return res;
    if (!h->frame.cur) {
        res = decodec_new_pic(h);
        if (res != SVAC3D_OK)
            return res;
        svac3_dpb_refp_list_init(h);
    }
    if (h->nal.nal_unit_type == 12 || h->nal.nal_unit_type == 18)
        h->lib.cur_is_library = 1;

    // Entropy start at the byte after the patch header.
    SbacEngine *sbac = h->sbac;
    svac3_sbac_ctx_init(sbac);
    Svac3BsByteAlign(r);
    const int32_t pos = Svac3BsBytePos(r);
    if (static_cast<int64_t>(r->size) * 8 - static_cast<int64_t>(pos) * 8 < 10) {
        SVAC3_LOG(h, 0, "input stream is null\n");
        return SVAC3D_ERR_FAIL;
    }
    sbac->bs_start = sbac->bstream = r->data + pos;
    sbac->bs_end = r->data + r->size;
    sbac->pred_qp = h->patch.patch_qp;
    sbac->dqp_count = 0;
    dec_sbac_init(sbac);

    const Svac3SeqHeader &s = h->sqh;
    const int x0 = h->patch.first_lcu_x, y0 = h->patch.first_lcu_y;
    int x1 = x0 + s.patch_width_in_lcu, y1 = y0 + s.patch_height_in_lcu;
    if (x1 > s.pic_width_in_lcu)
        x1 = s.pic_width_in_lcu;
    if (y1 > s.pic_height_in_lcu)
        y1 = s.pic_height_in_lcu;
    Svac3CtuRecord *ctu = &h->ctu;
    for (int ry = y0; ry < y1; ++ry) {
        for (int rx = x0; rx < x1; ++rx) {
            ctu->rx = rx;
            ctu->ry = ry;
            ctu->xCtb = rx << 5;
            ctu->yCtb = ry << 5;
            ctu->unit_shift_a = 3;
            ctu->unit_shift_b = 2;
            ctu->log2_ctb_size = 5;
            ctu->CtbSizeY = 32;
            ctu->CtbSizeC[0] = ctu->CtbSizeC[1] = 16;
            update_ctu(h, ctu);
            parse_ctu(h, ctu);  // a bad CTU is stopped by the checks inside decode_ctu
            res = decode_ctu(h, ctu);
            if (res != SVAC3D_OK)
                return res;
            res = filter_ctu(h, ctu);
            if (res != SVAC3D_OK)
                return res;
        }
    }

    if (h->patch.patch_index + 1 == s.patch_num) {
        extend_frame(h);
        Svac3FrameState &f = h->frame;
        const int seg = 8 * f.width_in_4x4;
        for (int row = 0; row < f.height_in_lcu; ++row) {
            const int32_t n = f.mv_row_count[row];
            if (n <= 0)
                continue;
            const size_t bytes = static_cast<size_t>(n) * sizeof(Svac3MvInfo);
            const errno_t e = memset_s(f.mv_info + static_cast<size_t>(row) * seg, bytes, 0, bytes);
            if (e != EOK) {
                SVAC3_LOG(h, 0, "%s check  err, ret = 0x%x\n", "decode_patch_segment_data", static_cast<unsigned>(e));
                return SVAC3D_ERR_REF;
            }
        }
        if (f.cur)
            f.cur->decoded = 1;
        return decodec_post_pic(h);
    }
    return SVAC3D_OK;
}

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
    if (is_patch_type(type)) {
        res = decode_patch(h, &h->bs);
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
    if (svac3_library_collect(h, unit, length, sc_len, &lib_res))
        return lib_res;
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
