// CABAC engine: substream start and end, context initialisation.
#include "entropy/cabac.h"

#include "stream/slice.h"

void CabacStartSubstream(CabacEngine *e, const uint8_t *bytes, int32_t length)
{
    const uint8_t *end = bytes + (length > 0 ? length : 0);
    e->start = bytes;
    e->end = end;
    uint32_t b0 = length > 0 ? bytes[0] : 0;
    uint32_t b1 = length > 1 ? bytes[1] : 0;
    // 9 bits of offset and 15 read ahead, the marker at bit 1.
    e->value = (b0 << 18) + (b1 << 10) + 2;
    if (length > 2) {
        e->value += (uint32_t)bytes[2] << 2;
    }
    e->cur = bytes + 3;
    e->range = 510;
}

void CabacEndSubstream(CabacEngine *e, const uint8_t **out, int32_t n)
{
    // Bytes of read-ahead still unused: the marker position tells how many.
    const uint8_t *p = e->cur;
    if (e->value & 1u) {
        p--;
    }
    if (e->value & 0x1FFu) {
        p--;
    }
    if (p > e->end) {
        p = e->end;
    }
    if (p < e->start || n < 0 || e->end - p < n) {
        *out = nullptr;
        return;
    }
    *out = p;
    const uint8_t *next = p + n;
    int32_t left = (int32_t)(e->end - next);
    const uint8_t *start = e->start;
    CabacStartSubstream(e, next, left);
    if (left < 2) {
        // Nothing more to decode here; keep the first-byte bound for later checks.
        e->start = start;
    }
}

uint8_t CabacInitState(uint8_t initValue, int32_t sliceQpY)
{
    int32_t qp = sliceQpY < 0 ? 0 : (sliceQpY > 51 ? 51 : sliceQpY);
    int32_t m = (initValue >> 4) * 5 - 45;
    int32_t n = ((initValue & 15) << 3) - 16;
    int32_t t = 2 * (((m * qp) >> 4) + n) - 127;
    t = t >= 0 ? t : -t - 1;
    return (uint8_t)(t < 125 ? t : 124 + (t & 1));
}

void CabacInitContexts(const SliceHeader *sh, CabacEngine *e)
{
    int initType;
    if (sh->slice_type == SLICE_I) {
        initType = 0;
    } else if (sh->slice_type == SLICE_P) {
        initType = sh->cabac_init_flag ? 2 : 1;
    } else {
        initType = sh->cabac_init_flag ? 1 : 2;
    }
    const uint8_t *iv = AUC_INIT_VALUES[initType];
    for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
        e->ctx[i] = CabacInitState(iv[i], sh->SliceQpY);
    }
}
