// Decoded picture buffer.
#include "stream/svac3_dpb.h"

#include "api/svac3d_handle.h"
#include "bounded.h"

uint32_t svac3_dpb_init(Rozo3RivHandle *h)
{
    const int max_dpb = h->max_ref_num + 2;
    if (max_dpb > SVAC3_MAX_PB_SIZE)
        return SVAC3D_ERR_ARG;
    h->max_dpb = max_dpb;
    for (auto &e : h->dpb)
        e = Svac3DpbEntry{};
    const int64_t W = h->max_width, H = h->max_height, B = h->bit_depth != 8 ? 2 : 1;
    const int64_t pix = ((W + 128) * (H + 160) * 3 / 2 * B + 63) / 64 * 64;
    uint32_t res = SVAC3D_OK;
    for (int i = 0; i < max_dpb; ++i) {
        Svac3DpbEntry &e = h->dpb[i];
        e.picture_type = 1;
        e.own_index = i;
        uint8_t *base = pix <= 0x7FFFFFFF - 64
                            ? static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(pix), h->alignment))
                            : nullptr;
        e.cu_stat = static_cast<uint32_t *>(SVAC3D_MmMalloc(&h->mm, 72, h->alignment));
        e.user_data = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, SVAC3_SEI_USER_DATA_MAX, h->alignment));
        if (!base || !e.cu_stat || !e.user_data) {
            res = SVAC3D_ERR_MALLOC;
            continue;
        }
        const int64_t luma = (W + 128) * (H + 160) * B;
        e.plane_base[0] = base;
        e.plane_base[1] = base + luma;
        e.plane_base[2] = base + luma + luma / 4;
    }
    return res;
}
