// Library-picture collection.
#include "stream/library_collect.h"

#include <cstring>

#include "stream/svac3_context.h"

namespace {

// Gathers the units of a library picture and decides for each incoming unit whether it is kept
// here or decoded normally. A type 7 header with the library-stream bit starts a collection; types
// 8, 3 and then 18 or 12 follow in that order, each appended to lib.buf. collect_mode is 1
// meanwhile and collect_state names the unit expected next. A finished set stays stored with
// collect_mode back at 0, so a later main-stream header can ask for its replay.
constexpr uint8_t kLibraryStream = 0x20;
constexpr uint8_t kLibraryEnable = 0x40;
// Tested with the two bits above in byte 4 of a type 7 unit: 0x20 starts a collection, 0x40
// requests a replay, and 0x44 does neither because a mode bit is set.
constexpr uint8_t kLibraryMode = 0x0C;

enum { STATE_NEED_PPS = 1, STATE_NEED_PIC_HDR = 2, STATE_NEED_CRR = 3, STATE_NEED_CRR_DL = 4 };

// The buffer stays allocated, so the next start_collection reuses it.
void drop_collection(Svac3StreamCtx *h)
{
    h->lib.nal_num = 0;
    h->lib.replay_index = 0;
    h->lib.bs_size = 0;
    h->collect_mode = 0;
}

uint32_t start_collection(Svac3StreamCtx *h, const uint8_t *unit, uint32_t length, uint32_t sc_len)
{
    Svac3LibraryState &lib = h->lib;
    if (!lib.buf_allocated) {
        lib.buf = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, (int32_t)SVAC3_MAX_BS_BUF_SIZE, h->alignment));
        if (!lib.buf) {
            SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "svac3_init_crr", __LINE__, "ret == SVAC3D_OK");
            return SVAC3D_ERR_MALLOC;
        }
        lib.buf_allocated = 1;
    }
    // An oversized unit is refused before anything is stored, so an earlier set stays as it was.
    if (length > SVAC3_MAX_BS_BUF_SIZE) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "svac3_init_crr", __LINE__);
        return SVAC3D_ERR_FAIL;
    }
    memcpy(lib.buf, unit, length);
    lib.nal_len[0] = length;
    lib.nal_sc_len[0] = sc_len;
    lib.nal_offset[0] = 0;
    lib.bs_size = length;
    lib.nal_num = 1;
    lib.replay_index = 0;
    h->collect_mode = 1;
    h->collect_state = STATE_NEED_PPS;
    return SVAC3D_OK;
}

}  // namespace

// The checks come before the first write, so a refused unit leaves the stored set unchanged.
// Offsets follow the fill level: after a 40-byte unit, a 10-byte one lands at offset 40 and
// bs_size becomes 50.
uint32_t decodenal_copy_crr_nal(Svac3StreamCtx *h, const uint8_t *unit, uint32_t length, uint32_t sc_len)
{
    Svac3LibraryState &lib = h->lib;
    if (lib.nal_num >= SVAC3_MAX_BS_BUF_NUM) {
        SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "decodenal_copy_crr_nal", __LINE__,
                  "dec_obj->libpic_nal_num < MAX_BS_BUF_NUM");
        return SVAC3D_ERR_NAL;
    }
    // Summed in 64 bits because a 32-bit sum could wrap to a small value and pass.
    if ((uint64_t)lib.bs_size + length > SVAC3_MAX_BS_BUF_SIZE) {
        SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "decodenal_copy_crr_nal", __LINE__,
                  "dec_obj->libpic_bs_size + nal_len <= MAX_BS_BUF_SIZE");
        return SVAC3D_ERR_MALLOC;
    }
    if (!lib.buf) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "decodenal_copy_crr_nal", __LINE__);
        return SVAC3D_ERR_FAIL;
    }
    memcpy(lib.buf + lib.bs_size, unit, length);
    lib.nal_len[lib.nal_num] = length;
    lib.nal_sc_len[lib.nal_num] = sc_len;
    lib.nal_offset[lib.nal_num] = lib.bs_size;
    lib.bs_size += length;
    lib.nal_num++;
    return SVAC3D_OK;
}

// The unit must hold at least two bytes, since unit[1] is read whatever length says.
bool svac3_library_collect(Svac3StreamCtx *h, uint8_t *unit, uint32_t length, uint32_t sc_len, uint32_t *res,
                           bool *replay)
{
    *res = SVAC3D_OK;
    *replay = false;
    const int type = unit[1] & 0x1F;
    const uint8_t flags = type == 7 && length > 4 ? unit[4] : 0;
    if (h->collect_mode == 1 && type == 7 && (flags & kLibraryEnable) && !(flags & kLibraryStream)) {
        drop_collection(h);  // the main stream came before the library picture was complete
        return false;
    }
    if (type == 17) {
        if (h->lib.nal_num > 0) {
            drop_collection(h);
            return false;
        }
        if (h->collect_mode == 0 || h->collect_mode == 1) {
            return false;
        }
        return true;
    }
    if (h->collect_mode == 0 && type == 7) {
        if ((flags & kLibraryStream) && !(flags & kLibraryMode)) {
            *res = start_collection(h, unit, length, sc_len);
            return true;
        }
        *replay = !(flags & kLibraryStream) && (flags & kLibraryEnable) && !(flags & kLibraryMode) &&
                  h->lib.nal_num > 0;
        return false;
    }
    if (h->collect_mode != 1) {
        return false;
    }
    const int state = h->collect_state;
    // A type 8 or 3 unit out of turn is not stored and falls through to normal decoding.
    if ((type == 8 && state == STATE_NEED_PPS) || (type == 3 && state == STATE_NEED_PIC_HDR)) {
        *res = decodenal_copy_crr_nal(h, unit, length, sc_len);
        if (*res != SVAC3D_OK) {
            SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "DecodeNalUnit", __LINE__, "ret == SVAC3D_OK");
            return true;
        }
        h->collect_state = type == 8 ? STATE_NEED_PIC_HDR : STATE_NEED_CRR;
        return true;
    }
    if (type == 18 || type == 12) {
        if (state != STATE_NEED_CRR && state != STATE_NEED_CRR_DL) {
            SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "DecodeNalUnit", __LINE__,
                      "dec_obj->collect_state == STATE_NEED_CRR || dec_obj->collect_state == STATE_NEED_CRR_DL");
            *res = SVAC3D_ERR_NAL;
            return true;
        }
        *res = decodenal_copy_crr_nal(h, unit, length, sc_len);
        if (*res != SVAC3D_OK) {
            SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "DecodeNalUnit", __LINE__, "ret == SVAC3D_OK");
            return true;
        }
        // Two type 18 units complete the set, or a single type 12 in place of the first; a type 12
        // after the first 18 is stored without ending the collection.
        if (type == 18) {
            if (state == STATE_NEED_CRR) {
                h->collect_state = STATE_NEED_CRR_DL;
            } else {
                h->collect_mode = 0;
            }
        } else if (state == STATE_NEED_CRR) {
            h->collect_mode = 0;
        }
        return true;
    }
    return false;
}
