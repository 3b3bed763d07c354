// Slice data entry point and the entropy state's allocations.
#include "api/h265d_handle.h"
#include "entropy/cabac.h"
#include "entropy/ctu.h"

uint32_t H265D_InitEntropy(V265UvuHandle *h)
{
    H265EntropyState *s = &h->entropy;
    s->wppStore = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_WPP_STORE_BYTES, 64);
    s->engine = (CabacEngine *)H265D_MmMalloc(&h->mm, 256, 64);
    s->ctb = (CtbRecord *)H265D_MmMalloc(&h->mm, (uint32_t)sizeof(CtbRecord), 64);
    s->pcmWork = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_PCM_WORK_BYTES, 64);
    s->wppStoreCtbAddrRs = -1;
    s->wppStoreSliceAddr = -1;
    s->decodedCtuCount = 0;
    s->prevTileId = -1;
    if (s->wppStore == nullptr || s->engine == nullptr || s->ctb == nullptr || s->pcmWork == nullptr) {
        return 0xF0402005u;
    }
    return 0;
}

uint32_t DecodeSliceSegmentData(V265UvuHandle *h)
{
    // Parse path not wired yet: the picture counts as decoded at its first segment.
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->state = 1;
    }
    return 0;
}
