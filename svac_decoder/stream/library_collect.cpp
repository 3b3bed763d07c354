// Library-picture collection and replay.
#include "stream/library_collect.h"

#include <cstring>

#include "api/svac3d_handle.h"
#include "stream/svac3_nal.h"

namespace {

constexpr uint8_t kLibraryStream = 0x20;
constexpr uint8_t kLibraryEnable = 0x40;
constexpr uint8_t kLibraryMode = 0x0C;

enum { STATE_NEED_PPS = 1, STATE_NEED_PIC_HDR = 2, STATE_NEED_CRR = 3, STATE_NEED_CRR_DL = 4 };

void drop_collection(Rozo3RivHandle *h)
{
    h->lib.nal_num = 0;
    h->lib.replay_index = 0;
    h->lib.bs_size = 0;
    h->collect_mode = 0;
}

uint32_t start_collection(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length, uint32_t sc_len)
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

// 0 when every stored unit is in; 2 when one asked to be offered again.
uint32_t replay(Rozo3RivHandle *h)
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

}  // namespace

uint32_t decodenal_copy_crr_nal(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length, uint32_t sc_len)
{
    Svac3LibraryState &lib = h->lib;
    if (lib.nal_num >= SVAC3_MAX_BS_BUF_NUM) {
        SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "decodenal_copy_crr_nal", __LINE__,
                  "dec_obj->libpic_nal_num < MAX_BS_BUF_NUM");
        return SVAC3D_ERR_NAL;
    }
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

bool svac3_library_collect(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len, uint32_t *res)
{
    *res = SVAC3D_OK;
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
        if (!(flags & kLibraryStream) && (flags & kLibraryEnable) && !(flags & kLibraryMode) && h->lib.nal_num > 0) {
            const uint32_t r = replay(h);
            if (r == SVAC3D_AU_BOUNDARY) {
                *res = r;
                return true;
            }
        }
        return false;
    }
    if (h->collect_mode != 1) {
        return false;
    }
    const int state = h->collect_state;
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
