#include "stream/slice_data.h"

#include "api/h265d_handle.h"

uint32_t H265D_DecodeSliceData(V265UvuHandle *h)
{
    if (h->sliceDataFxn != nullptr) {
        return h->sliceDataFxn(h->sliceDataCtx, h);
    }
#if HEVC_HAVE_ENTROPY && defined(HEVC_ENTROPY_READY)
    return DecodeSliceSegmentData(h);
#else
    // Without the CTU pipeline only headers are decoded: the picture counts as complete.
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->state = 1;
    }
    return 0;
#endif
}

uint32_t H265D_InitSliceDecoding(V265UvuHandle *h)
{
#if HEVC_HAVE_ENTROPY && defined(HEVC_ENTROPY_READY)
    return H265D_InitEntropy(h);
#else
    (void)h;
    return 0;
#endif
}
