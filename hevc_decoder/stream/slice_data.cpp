/*
 * Routes slice data to the handle's sliceDataFxn when set, else to DecodeSliceSegmentData, and
 * forwards creation-time set-up to H265D_InitEntropy.
 */
#include "stream/slice_data.h"

#include "stream/h265d_handle.h"

uint32_t H265D_DecodeSliceData(V265UvuHandle *h)
{
    if (h->sliceDataFxn != nullptr) {
        return h->sliceDataFxn(h->sliceDataCtx, h);
    }
    return DecodeSliceSegmentData(h);
}

uint32_t H265D_InitSliceDecoding(V265UvuHandle *h)
{
    return H265D_InitEntropy(h);
}
