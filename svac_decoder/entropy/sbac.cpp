// SBAC engine set-up: contexts, adaptation speed, patch data bounds.
#include "entropy/sbac.h"

#include "stream/svac3_context.h"

void svac3_sbac_ctx_init(SbacEngine *sbac)
{
    for (int i = 0; i < SVAC3_NUM_SBAC_CTX; i++) {
        sbac->ctx[i] = SVAC3_SBAC_CTX_INIT;
    }
}

// Sets the two thresholds sbac_decode_bin compares with a context's counter. Below fast_count the
// first estimate adapts with the larger step, so 0 turns that off for type 1. Until the counter
// reaches max_count the second estimate just copies the first; from then on it adapts slowly by
// itself.
void svac3_sbac_set_pic_type(SbacEngine *sbac, int32_t pic_type)
{
    bool intra = pic_type == 1;
    sbac->fast_count = intra ? 0 : 3;
    sbac->max_count = intra ? 8 : 16;
}

void svac3_sbac_set_data(SbacEngine *sbac, const uint8_t *begin, const uint8_t *end)
{
    sbac->bs_start = begin;
    sbac->bstream = begin;
    sbac->bs_end = end;
}

uint32_t svac3_cabac_init(Svac3StreamCtx *h)
{
    h->sbac = static_cast<SbacEngine *>(
        SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(sizeof(SbacEngine)), h->alignment));
    return h->sbac ? SVAC3D_OK : SVAC3D_ERR_MALLOC;
}

void dec_sbac_init(SbacEngine *sbac)
{
    const uint8_t *p = sbac->bstream;
    const uint8_t *end = sbac->bs_end;
    uint32_t b0 = p < end ? p[0] : 0u;
    uint32_t b1 = end - p > 1 ? p[1] : 0u;
    sbac->range = 511;
    // Two bytes fill 16 of the window's 17 bits, so bits = -7 makes the next byte due after seven
    // shifts.
    sbac->value = ((b0 << 8) + b1) << 1;
    sbac->bits = -7;
    sbac->bstream = end - p >= 2 ? p + 2 : (p < end ? end : p);
}

uint32_t decode_patch_end_flag(SbacEngine *sbac)
{
    uint32_t rmps = sbac->range - 1;
    uint32_t s = rmps < 256 ? 1u : 0u;
    uint32_t base = rmps | 256u;
    // For range 256, rmps is 255, so s = 1, base = 511 and t = 511 << 7.
    uint32_t t = base << (8 - s);
    if (sbac->value < t) {
        sbac->range = base;
        if (s) {
            sbac->value <<= 1;
            sbac->bits += 1;
            if (sbac->bits >= 0) {
                sbac_read_byte(sbac);
            }
        }
        return 0;
    }
    sbac->range = 256;
    sbac->value = (sbac->value - t) << (8 + s);
    sbac->bits += 8 + (int)s;
    // Strictly above 0, unlike the >= 0 used elsewhere, so that no byte past the arithmetic code
    // is consumed.
    while (sbac->bits > 0 && sbac->bstream < sbac->bs_end) {
        sbac->value += (uint32_t)*sbac->bstream++ << sbac->bits;
        sbac->bits -= 8;
    }
    return 1;
}
