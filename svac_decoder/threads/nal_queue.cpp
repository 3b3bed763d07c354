// Thread-mode queue of the NAL units of one picture.
#include "threads/nal_queue.h"

#include <cstring>

#include "entropy/sbac.h"
#include "recon/ctu_driver.h"
#include "recon/frame_border.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_header_parsers.h"
#include "stream/svac3_nal.h"
#include "threads/pool.h"
#include "threads/svac3d_handle.h"

namespace {

// A picture's units may together be longer than the stream buffer, which
// holds one unit at a time on one thread: the queue then doubles (at least to
// `need`), so workers decode every picture one thread decodes.
bool grow(Rozo3RivHandle *h, uint64_t need)
{
    constexpr uint64_t kMax = 0x7FFFFFFFu - SVAC3_BLOCK_ALIGN;
    Svac3NalQueue &q = h->queue;
    if (need > kMax)
        return false;
    uint64_t size = (uint64_t)q.size * 2;
    size = size < need ? need : size > kMax ? kMax : size;
    void *p = SVAC3D_MmGrow(&h->mm, q.buf, q.fill, (int32_t)size, SVAC3_BLOCK_ALIGN);
    if (!p)
        return false;
    q.buf = static_cast<uint8_t *>(p);
    q.size = (uint32_t)size;
    return true;
}

uint32_t append(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length)
{
    Svac3NalQueue &q = h->queue;
    if (q.count > SVAC3_MAX_PATCH_NUM - 1) {
        SVAC3_LOG(h, 1, "ISVAC3D_Decode : NAL Num is %d,should small MAX_PATCH_NUM-1 !\n", q.count);
        return SVAC3D_ERR_FAIL;
    }
    if ((uint64_t)q.fill + length > q.size && !grow(h, (uint64_t)q.fill + length)) {
        SVAC3_LOG(h, 1, "ISVAC3D_Decode : The Stream address offset is %d,should be less than MAXDecoderByte !\n",
                  (int)q.fill);
        return SVAC3D_ERR_FAIL;
    }
    memcpy(q.buf + q.fill, unit, length);
    q.fill += length;
    q.end_offset[q.count] = q.fill;
    q.nal_type[q.count] = (uint8_t)h->nal.nal_unit_type;
    q.count++;
    return SVAC3D_OK;
}

// Converts entry i to RBSP in place and points the handle's reader at it.
void open_entry(Rozo3RivHandle *h, int i) { svac3_queue_open_entry(h, i); }

}  // namespace

void svac3_queue_open_entry(Rozo3RivHandle *h, int i)
{
    Svac3NalQueue &q = h->queue;
    const uint32_t start = i > 0 ? q.end_offset[i - 1] : 0;
    uint8_t *unit = q.buf + start;
    const uint32_t length = q.end_offset[i] - start;
    ParseNalUnitHeader(h, h->LogFxn, unit, &h->nal);
    const uint32_t rbsp = ConvertNalUnitToRBSP(unit, length, unit + 2);
    ROZO3RivBitStreamInit(&h->bs, unit + 2, (int32_t)rbsp);
}

namespace {

// The picture's last rows and margins, motion records cleared, marked decoded.
uint32_t finish_picture(Rozo3RivHandle *h)
{
    Svac3FrameState &f = h->frame;
    // In thread mode extend_frame leaves the left and right margins to the
    // rows. The row jobs extend the rows above the last two as they finish;
    // all rows are done here again, so that a CTU the checks skipped at a
    // row's end leaves no margin unfilled.
    extern_frame_left_right(h, f.height, 0);
    extend_frame(h);
    const int seg = 8 * f.width_in_4x4;
    for (int row = 0; row < f.height_in_lcu; ++row) {
        const int32_t n = f.mv_row_count[row];
        if (n > 0) {
            memset(f.mv_info + (size_t)row * (size_t)seg, 0, (size_t)n * sizeof(Svac3MvInfo));
        }
    }
    if (f.cur) {
        f.cur->decoded = 1;
    }
    return SVAC3D_OK;
}

// Patch header, references, picture set-up and the check that patch data
// follows, as the single-thread patch decoder does them.
uint32_t start_patch(Rozo3RivHandle *h)
{
    uint32_t res = decode_patch_header(h, &h->bs);
    if (res == SVAC3D_OK) {
        res = svac3_check_ref(h);
    }
    if (res != SVAC3D_OK) {
        return res;
    }
    if (!h->frame.cur) {
        res = decodec_new_pic(h);
        if (res != SVAC3D_OK) {
            return res;
        }
        svac3_dpb_refp_list_init(h);
    }
    Svac3BsByteAlign(&h->bs);
    const int32_t pos = Svac3BsBytePos(&h->bs);
    if ((int64_t)h->bs.size * 8 - (int64_t)pos * 8 < 10) {
        SVAC3_LOG(h, 0, "input stream is null\n");
        return SVAC3D_ERR_FAIL;
    }
    return SVAC3D_OK;
}

// One-patch picture: the header here, the CTU rows on the workers.
uint32_t decode_single_patch(Rozo3RivHandle *h)
{
    const uint32_t res = start_patch(h);
    return res != SVAC3D_OK ? res : DecodeFrameNals(h);
}

}  // namespace

void svac3_queue_reset(Rozo3RivHandle *h)
{
    h->queue.fill = 0;
    h->queue.count = 0;
    h->queue.replay_pos = 0;
    h->pic_header_flag = 0;
}

uint32_t DecodeFrameNals(Rozo3RivHandle *h)
{
    Svac3NalQueue &q = h->queue;
    if (h->frame.cur) {
        h->frame.cur->decoded = 0;
    }
    int patches = 0;
    for (int i = 0; i < q.count; i++) {
        if (svac3_is_patch_type(q.nal_type[i])) {
            patches++;
            if (q.nal_type[i] == 12 || q.nal_type[i] == 18) {
                h->lib.cur_is_library = 1;
            }
        }
    }
    if (!h->pool) {
        return SVAC3D_OK;
    }
    if (patches != 1) {
        return SVAC3D_ERR_FAIL;
    }
    const uint32_t res = ParallelProcessLcus(h, h->frame.width_in_lcu * h->frame.height_in_lcu);
    if (res != SVAC3D_OK) {
        return res;
    }
    if (h->pool->main_abort.load()) {
        // A row gave up: the picture stays incomplete (and flagged); the call
        // reports it as single-thread decoding reports a refused CTU.
        return SVAC3D_ERR_CU;
    }
    return finish_picture(h);
}

// Several patches (full-width stripes of whole CTU rows): the first patch's
// header is decoded here, then every row goes to the pool at once; each row
// job finds the patch it belongs to (and decodes the headers of the patches
// that start in it) from the queue.
uint32_t ParallelProcessPatches(Rozo3RivHandle *h)
{
    Svac3NalQueue &q = h->queue;
    int first = -1, last = -1;
    for (int j = q.replay_pos; j < q.count; j++) {
        if (svac3_is_patch_type(q.nal_type[j])) {
            first = first < 0 ? j : first;
            last = j;
            if (q.nal_type[j] == 12 || q.nal_type[j] == 18) {
                h->lib.cur_is_library = 1;
            }
        }
    }
    if (first < 0) {
        return SVAC3D_OK;
    }
    // Units between the patches (SEI user data, ...) belong to this picture,
    // as on one thread: decoded here, before the rows start. One that fails
    // does not cost the picture; its failure is reported with the next unit.
    for (int j = first + 1; j < last; j++) {
        if (!svac3_is_patch_type(q.nal_type[j])) {
            open_entry(h, j);
            const uint32_t res = svac3_decode_non_patch_nalu(h, &h->bs, q.nal_type[j]);
            if (res != SVAC3D_OK && h->queue_error == SVAC3D_OK) {
                h->queue_error = res;
            }
        }
    }
    open_entry(h, first);
    uint32_t res = start_patch(h);
    if (res != SVAC3D_OK) {
        return res;
    }
    if (h->patch.first_lcu_addr != 0) {
        return SVAC3D_ERR_CU;
    }
    if (h->frame.cur) {
        h->frame.cur->decoded = 0;
    }
    const int32_t replay = q.replay_pos;
    q.replay_pos = first;  // the first CTU's unit, for the row jobs
    res = svac3_drive_patch_rows(h);
    q.replay_pos = replay;
    if (res != SVAC3D_OK) {
        return res;
    }
    if (h->pool->main_abort.load()) {
        return SVAC3D_ERR_CU;
    }
    return finish_picture(h);
}

uint32_t ProcessNalQueue(Rozo3RivHandle *h)
{
    Svac3NalQueue &q = h->queue;
    for (int i = q.replay_pos; i < q.count; i++) {
        if (i > SVAC3_MAX_PATCH_NUM - 1) {
            return SVAC3D_ERR_FAIL;
        }
        if (!svac3_is_patch_type(q.nal_type[i])) {
            open_entry(h, i);
            const uint32_t res = svac3_decode_non_patch_nalu(h, &h->bs, q.nal_type[i]);
            if (res != SVAC3D_OK) {
                svac3_raise_error(h);
                q.replay_pos = i + 1;
                return res;
            }
            continue;
        }
        int last = i, patches = 0;
        for (int j = i; j < q.count; j++) {
            if (svac3_is_patch_type(q.nal_type[j])) {
                last = j;
                patches++;
            }
        }
        uint32_t res = SVAC3D_OK;
        if (patches == 1 && h->sqh.patch_num == 1) {
            open_entry(h, i);
            res = decode_single_patch(h);
        } else {
            q.replay_pos = i;
            res = ParallelProcessPatches(h);
        }
        if (res != SVAC3D_OK) {
            // The picture's patches are passed over, not the units queued
            // after them (a new sequence's headers, SEI): those are decoded
            // next, as one thread decodes every unit.
            svac3_raise_error(h);
            q.replay_pos = last + 1;
            return res;
        }
        if (h->frame.cur) {
            res = decodec_post_pic(h);
            if (res != SVAC3D_OK) {
                return res;
            }
        }
        i = last;
        q.replay_pos = last + 1;
    }
    q.replay_pos = q.count;
    return SVAC3D_OK;
}

namespace {

// Decodes the whole queue: a unit that fails is passed over (its failure is
// in the error flags) and the rest are still decoded, as one thread decodes
// every unit; the first failure is returned.
uint32_t drain_queue(Rozo3RivHandle *h)
{
    uint32_t first = SVAC3D_OK;
    while (h->queue.replay_pos < h->queue.count) {
        const uint32_t res = ProcessNalQueue(h);
        if (res == SVAC3D_OK) {
            break;
        }
        if (first == SVAC3D_OK) {
            first = res;
        }
    }
    return first;
}

// At a picture boundary the queue is decoded before the boundary unit is
// offered again; a failure found there is reported once that unit is queued,
// so the caller learns of it and loses nothing.
uint32_t queued_with_pending(Rozo3RivHandle *h, uint32_t res)
{
    if (res == SVAC3D_OK && h->queue_error != SVAC3D_OK) {
        res = h->queue_error;
        h->queue_error = SVAC3D_OK;
    }
    return res;
}

}  // namespace

void svac3_thread_queue_close_au(Rozo3RivHandle *h)
{
    if (h->queue.count > 0) {
        drain_queue(h);
    }
    svac3_queue_reset(h);
    h->au_last_unit = 0;
    h->queue.prev_state = h->queue.state;
    h->queue.state = 0;
}

uint32_t svac3_thread_queue_unit(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length)
{
    Svac3NalQueue &q = h->queue;
    const int type = h->nal.nal_unit_type;
    uint32_t res;
    if (h->au_mode) {
        if (!h->au_last_unit) {
            return append(h, unit, length);
        }
        h->au_last_unit = 0;
        res = append(h, unit, length);
        if (res != SVAC3D_OK) {
            return res;
        }
        res = drain_queue(h);
        svac3_queue_reset(h);
        q.prev_state = q.state;
        q.state = 0;
        return res;
    }
    h->pic_header_flag = 0;
    if (q.state == 0) {
        if (type == 3 || type == 15) {
            q.state = 2;
            if (type == 3) {
                h->pic_header_flag = 1;
            }
            if (q.count > 0) {
                // The picture header is offered again all the same, so the
                // next picture starts cleanly; a failure of the queued units
                // is reported when it is queued.
                const uint32_t failed = drain_queue(h);
                if (h->queue_error == SVAC3D_OK) {
                    h->queue_error = failed;
                }
                svac3_queue_reset(h);
                q.prev_state = 2;
                q.state = 0;
                return SVAC3D_AU_BOUNDARY;
            }
            q.prev_state = 2;
            q.state = 0;
            return queued_with_pending(h, append(h, unit, length));
        }
        return queued_with_pending(h, append(h, unit, length));
    }
    if (q.state == 1) {
        if (!(type == 3 && q.prev_state == 2 && q.count > 0)) {
            res = append(h, unit, length);
            if (res != SVAC3D_OK) {
                return res;
            }
        }
        uint32_t failed = SVAC3D_OK;
        if (q.count > 0) {
            failed = drain_queue(h);
        }
        const bool boundary = type == 3 && q.prev_state == 2;
        svac3_queue_reset(h);
        q.prev_state = 1;
        q.state = 0;
        if (boundary) {
            if (h->queue_error == SVAC3D_OK) {
                h->queue_error = failed;
            }
            return SVAC3D_AU_BOUNDARY;
        }
        return queued_with_pending(h, failed);
    }
    return queued_with_pending(h, append(h, unit, length));
}
