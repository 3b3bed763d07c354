// Slice data: the CTB loop of a slice segment and the calling thread's task
// context. On one thread every CTB is parsed, reconstructed and filtered in
// turn; a picture on the worker pool has its CTBs parsed here and handed to
// the pool row by row (row_decode.cpp).
#include "threads/slice_data.h"

#include "bounded.h"
#include "entropy/cabac.h"
#include "entropy/ctu.h"
#include "entropy/syntax.h"
#include "recon/ctu_recon.h"
#include "threads/h265d_handle.h"
#include "threads/row_decode.h"

// The wavefront store and the engine, through the handle's memory manager
// (a failure shows in the manager's flag as well).
static void InitHEVCContext(V265UvuHandle *h)
{
    H265TaskCtx *s = &h->task;
    s->wppStore = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_WPP_STORE_BYTES, 64);
    s->engine = (CabacEngine *)H265D_MmMalloc(&h->mm, 256, 64);
}

uint32_t H265D_InitEntropy(V265UvuHandle *h)
{
    H265TaskCtx *s = &h->task;
    s->h = h;
    InitHEVCContext(h);
    s->ctb = (CtbRecord *)H265D_MmMalloc(&h->mm, (uint32_t)sizeof(CtbRecord), 64);
    s->pcmWork = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_PCM_WORK_BYTES, 64);
    s->wppStoreCtbAddrRs = -1;
    s->wppStoreSliceAddr = -1;
    s->decodedCtuCount = 0;
    s->prevTileId = -1;
    if (s->wppStore == nullptr || s->engine == nullptr || s->ctb == nullptr || s->pcmWork == nullptr) {
        return IH265D_ERR_MALLOC;
    }
    return 0;
}

namespace {

int32_t StoredSpsCount(const V265UvuHandle *h)
{
    int32_t n = 0;
    for (int i = 0; i < HEVC_MAX_SPS; i++) {
        if (h->sps[i] != nullptr && h->sps[i]->valid) {
            n++;
        }
    }
    return n;
}

// Per-picture state cleared before the first segment of a picture.
uint32_t InitPictureMaps(V265UvuHandle *h)
{
    FrameParam *f = &h->frame;
    H265TaskCtx *s = &h->task;
    s->decodedCtuCount = 0;
    s->wppStoreCtbAddrRs = -1;
    const size_t n4 = (size_t)f->widthIn4 * f->heightIn4;
    const size_t n8 = (size_t)f->widthIn8 * f->heightIn8;
    const size_t bands = (size_t)f->PicHeightInCtbsY * sizeof(uint32_t);
    int32_t r = memset_s(f->codingModeMap, n4, 0, n4);
    if (r == 0) {
        r = memset_s(f->intraModeMap, n4, 0xFF, n4);
    }
    if (r == 0) {
        r = memset_s(f->bypassMap, n8, 0, n8);
    }
    if (r == 0) {
        r = memset_s(f->bandProgress, bands, 0, bands);
    }
    // SAO types of an earlier picture must not survive into CTBs this picture leaves unparsed.
    const size_t sao = (size_t)f->PicSizeInCtbsY * sizeof(SaoParams);
    if (r == 0 && f->saoParams != nullptr) {
        r = memset_s(f->saoParams, sao, 0, sao);
    }
    if (r == 0 && f->curPic->cuStat != nullptr) {
        r = memset_s(f->curPic->cuStat, 18 * sizeof(uint32_t), 0, 18 * sizeof(uint32_t));
    }
    if (r != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "InitRecFrameStatusOnFirstSlice", r);
        return HEVC_ERR_CLEAR;
    }
    return 0;
}

}  // namespace

uint32_t DecodeSliceSegmentData(V265UvuHandle *h)
{
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const SliceHeader *sh = &h->slice.sh;
    FrameParam *f = &h->frame;
    H265TaskCtx *s = &h->task;
    CabacEngine *e = s->engine;
    if (sps == nullptr || pps == nullptr || f->curPic == nullptr || e == nullptr || s->ctb == nullptr) {
        return HEVC_ERR_SYNTAX;
    }
    s->sliceData = h->bs.data + sh->sliceDataByteOffset;
    s->sliceDataSize = h->bs.size - sh->sliceDataByteOffset;
    if (sh->first_slice_segment_in_pic_flag) {
        // The picture goes to the pool unless its scheme needs one thread
        // (which also picks the maps it is parsed into).
        RowDecodeStartPicture(h);
        uint32_t r = InitPictureMaps(h);
        if (r != 0) {
            return r;
        }
    }
    // The segment's CTBs reach the pool only after its header is in force.
    const bool pooled = RowDecodeActive(h);
    const SliceState *sliceCopy = pooled ? RowDecodeSliceState(h) : nullptr;
    s->sliceQpY = H265D_WrapQpY(sh->SliceQpY, sps->QpBdOffsetY);
    if (!sh->dependent_slice_segment_flag) {
        e->firstGroup = 1;
        e->lastQpY = s->sliceQpY;
    } else {
        e->firstGroup = 0;
    }
    const uint32_t picSize = sps->PicSizeInCtbsY;
    if ((uint32_t)sh->slice_segment_address >= picSize) {
        return HEVC_ERR_SYNTAX;
    }
    uint32_t ctbAddrTs = pps->CtbAddrRsToTs[sh->slice_segment_address];
    if (ctbAddrTs != s->decodedCtuCount) {
        H265D_LOG(h, 0, "IH265D_Decode : the Curcent iCtbAddrTs is %d,the last decode LcuCnt is %d!\n",
                  (int32_t)ctbAddrTs, (int32_t)s->decodedCtuCount);
        return HEVC_ERR_SYNTAX;
    }
    const uint32_t W = sps->PicWidthInCtbsY;
    // Wavefront rows of the segment are parsed on the pool where they can be.
    bool segmentDone = false;
    if (pooled) {
        uint32_t result = 0, next = ctbAddrTs;
        const int32_t how = RowDecodeParseSegment(h, sliceCopy, &result, &next);
        if (how == 1) {
            if (result != 0) {
                RowDecodeQuiesce(h);
                return result;
            }
            segmentDone = true;
        } else if (how == 2) {
            ctbAddrTs = next;
        }
    }
    while (!segmentDone) {
        if (ctbAddrTs >= picSize) {
            if (StoredSpsCount(h) > 1) {
                H265D_LOG(h, 0, "IH265D_Decode : the iCtbAddrTs is %d,it should not be bigger than %u!\n",
                          (int32_t)ctbAddrTs, picSize);
                return HEVC_ERR_SYNTAX;
            }
            H265D_LOG(h, 1, "IH265D_Decode : the iCtbAddrTs is %d,it should not be bigger than %u!\n",
                      (int32_t)ctbAddrTs, picSize);
            f->picErrorFlag = 1;
            h->picErrorFlag = 1;
            break;
        }
        const uint32_t ctbAddrRs = pps->CtbAddrTsToRs[ctbAddrTs];
        if (ctbAddrRs >= picSize) {
            H265D_LOG(h, 0, "IH265D_Decode : the iCtbAddrRs is %u,it should not be bigger than %u!\n", ctbAddrRs,
                      picSize);
            return HEVC_ERR_SYNTAX;
        }
        const int32_t col = (int32_t)(ctbAddrRs % W), row = (int32_t)(ctbAddrRs / W);
        CtbRecord *ctb = pooled ? RowDecodeCtbFor(h, col, row) : s->ctb;
        if (ctb == nullptr) {
            return HEVC_ERR_FAILED;
        }
        InitCtbRecord(ctb, sps, col, row, sliceCopy);
        if (V265UvuCabacInit(s, (int32_t)ctbAddrTs) != 0) {
            RowDecodeQuiesce(h);
            return HEVC_ERR_FAILED;
        }
        UpdateCTU(s, ctb);
        uint32_t r = s->parseFaultFxn != nullptr ? s->parseFaultFxn(s->parseFaultCtx, h, (int32_t)ctbAddrRs) : 0;
        if (r == 0) {
            r = ParseCTU(s, ctb);
        }
        if (r != 0) {
            RowDecodeQuiesce(h);
            return r;
        }
        if (SaveStates(s, (int32_t)ctbAddrTs) != 0) {
            RowDecodeQuiesce(h);
            return HEVC_ERR_FAILED;
        }
        ctbAddrTs++;
        s->decodedCtuCount = ctbAddrTs;
        if (pooled) {
            RowDecodeCtbParsed(h, ctb, ctb->end_of_slice_segment_flag != 0 || ctbAddrTs >= picSize);
        } else if (!s->parseOnly) {
            DecodeCTU(h, ctb);
            SaveCTU(s, ctb);
            FilterCTU(h, ctb, s->padRows);
        }
        if (ctb->end_of_slice_segment_flag) {
            break;
        }
    }
    RowDecodeSegmentEnd(h);
    if (s->decodedCtuCount == picSize && RowDecodeFinishPicture(h)) {
        f->curPic->state = 1;
    } else if (s->decodedCtuCount == picSize) {
        RowDecodeQuiesce(h);
        if (!s->parseOnly) {
            ExtendFrame(h, s->padRows);
        }
        // Motion records taken by each CTB row are cleared for the next picture.
        const uint32_t region = (uint32_t)(sps->CtbSizeY / 4) * f->widthIn4;
        for (uint32_t row = 0; row < sps->PicHeightInCtbsY; row++) {
            const uint32_t used = f->bandProgress[row] < region ? f->bandProgress[row] : region;
            if (used == 0) {
                continue;
            }
            uint8_t *p = f->motionMap + (size_t)row * region * sizeof(MotionRecord);
            int32_t r = memset_s(p, used * sizeof(MotionRecord), 0, used * sizeof(MotionRecord));
            if (r != 0) {
                H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "DecodeSliceSegmentData", r);
                return HEVC_ERR_CLEAR;
            }
        }
        f->curPic->state = 1;
        RowDecodeEndPicture(h);
    }
    return 0;
}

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
