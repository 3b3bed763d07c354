// SBAC engine set-up: contexts, adaptation speed, patch data bounds.
#include "entropy/sbac.h"

void svac3_sbac_ctx_init(SbacEngine *sbac)
{
    for (int i = 0; i < SVAC3_NUM_SBAC_CTX; i++) {
        sbac->ctx[i] = SVAC3_SBAC_CTX_INIT;
    }
}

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
