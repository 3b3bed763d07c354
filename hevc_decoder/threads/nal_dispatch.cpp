// NAL unit dispatch to the parameter-set, SEI and slice parsers and to slice
// data decoding; with thread type 1 the units of a picture wait in the NAL
// queue and are dispatched when the picture is whole.
#include "threads/nal_dispatch.h"

#include "bounded.h"
#include "stream/frame.h"
#include "stream/ps_parse.h"
#include "stream/slice.h"
#include "threads/h265d_handle.h"
#include "threads/row_decode.h"
#include "threads/slice_data.h"

// The test seams see each unit once, when it is consumed.
static void NoteUnit(V265UvuHandle *h, const NalHeader &hdr, uint32_t length)
{
    if (h->traceFxn) {
        H265D_Trace(h, "nal_unit_type", hdr.nal_unit_type);
        H265D_Trace(h, "nuh_layer_id", hdr.nuh_layer_id);
        H265D_Trace(h, "nuh_temporal_id_plus1", hdr.TemporalId + 1);
    }
    if (h->nalObserver) {
        h->nalObserver(h->nalObserverCtx, hdr.nal_unit_type, length);
    }
}

static void RecordError(V265UvuHandle *h)
{
    if (!h->picErrorRecorded) {
        h->picErrorFlag = 1;
        h->picErrorRecorded = 1;
    }
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->errorFlag = 1;
    }
    h->frame.picErrorFlag = 1;
}

static bool IsSliceType(int32_t t) { return (t >= 0 && t <= 9) || (t >= 16 && t <= 21); }

static bool FirstSliceOfPicture(const uint8_t *unit, uint32_t length, int32_t type)
{
    return type <= 31 && length >= 3 && (unit[2] & 0x80) != 0;
}

// Where a unit is decoded: on one thread, or from the thread-mode queue
// (between two slice segments of its picture, or elsewhere).
enum class UnitPlace { OneThread, Queue, QueueBetweenSlices };

static void LogUnsupported(V265UvuHandle *h, int32_t t, UnitPlace place)
{
    if (place == UnitPlace::OneThread) {
        H265D_LOG(h, 0, "IH265D_Decode : The NAL type %d is not support !\n", t);
    } else if (h->auMode && place == UnitPlace::Queue) {
        H265D_LOG(h, 1, "IH265D_Decode:Unknow NAL type %d \n", t);
    } else {
        H265D_LOG(h, 1, "IH265D_Decode : The NAL type %d is not support !\n", t);
    }
}

// Everything after the header checks and the picture boundary: the unit is
// consumed here (both thread types).
static uint32_t DecodeNalUnitBody(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength,
                                  const NalHeader &hdr, UnitPlace place)
{
    const int32_t t = hdr.nal_unit_type;
    const bool vcl = t <= 31;
    // The rows of a picture on the pool carry the parameter sets its first
    // slice segment activated: one queued between its slices is not taken.
    if (t >= 32 && t <= 34 && place == UnitPlace::QueueBetweenSlices && RowDecodeActive(h)) {
        NoteUnit(h, hdr, length);
        H265D_LOG(h, 1, "IH265D_Decode : The NAL type %d is not support be insert in middle of picture ", t);
        return 0;
    }
    NoteUnit(h, hdr, length);
    h->nal = hdr;
    if (vcl) {
        h->picBytes += length + scLength;
    }
    uint32_t rbspLen;
    if (vcl && h->threads != nullptr) {
        // Where the emulation-prevention bytes were: the entry points count them.
        uint32_t cap = 0, n = 0;
        uint32_t *epb = RowDecodeEpbStore(h, &cap);
        rbspLen = ConvertNalUnitToRBSPNoting(unit, length, unit + 2, epb, cap, &n);
        RowDecodeSetEpbCount(h, n);
    } else {
        rbspLen = ConvertNalUnitToRBSP(unit, length, unit + 2);
    }
    V265UvuBitStreamInit(&h->bs, unit + 2, (int32_t)rbspLen);
    H265BitReader *r = &h->bs;
    uint32_t ret;
    // Rows still on the pool read the parameter sets, the DPB and the
    // picture: a new picture or any other unit waits for them. Later slice
    // segments of a picture leave them running.
    // A picture still finishing goes on unless a parameter set may change
    // what its rows read.
    if (t >= 32 && t <= 34) {
        RowDecodeQuiesce(h);
    } else if (!IsSliceType(t) || FirstSliceOfPicture(unit, length, t)) {
        RowDecodeQuiesceCurrent(h);
    }
    if ((t >= 0 && t <= 9) || (t >= 16 && t <= 21)) {
        ret = DecodeMultSliceHeader(h, r, &h->slice.sh, 0);
        // Every slice segment of a picture counts towards its bytes, not only the first.
        if (h->frame.curPic != nullptr && ret == 0) {
            h->frame.curPic->streamBytes += (int32_t)h->picBytes;
            h->picBytes = 0;
        }
        if (ret == 0) {
            DpbEntry *e = h->frame.curPic;
            if (e != nullptr && e->flags != 0 && h->frame.sliceDataFlag) {
                ret = SetFrameParam(h, &h->frame);
                if (ret == 0) {
                    ret = H265D_DecodeSliceData(h);
                    // A picture on the pool fails as its row jobs do.
                    if (ret != 0 && RowDecodeActive(h)) {
                        ret = HEVC_ERR_FAILED;
                    }
                }
            }
        }
        if (ret != 0) {
            RecordError(h);
        }
        return ret;
    }
    switch (t) {
    case 32:
        ret = DecodeVPS(h, r);
        break;
    case 33:
        ret = DecodeSPS(h, r);
        break;
    case 34:
        ret = DecodePPS(h, r);
        break;
    case 36:
    case 37:
        h->eosFlag = 1;
        return 0;
    case 39:
    case 40:
        ret = DecodeSEI(h, r);
        // An access unit's queue goes on past a refused SEI.
        return h->auMode && place != UnitPlace::OneThread ? 0 : ret;
    default:
        LogUnsupported(h, t, place);
        return 0;
    }
    if (ret != 0) {
        RecordError(h);
    }
    return ret;
}


uint32_t DecodeNalUnit(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength)
{
    if (h == nullptr || unit == nullptr || length > h->streamSize) {
        return IH265D_ERR_ARG;
    }
    while (length > 2 && unit[length - 1] == 0) {
        length--;
    }
    if (length < 2) {
        return 0;
    }
    NalHeader hdr;
    uint32_t ret = DecodeNalUnitHeader(unit, &hdr, h->userId, h->LogFxn);
    if (ret != 0) {
        h->queue.boundaryError = 0;
        RecordError(h);
        return ret;
    }
    // Layer-1 units are dropped unparsed unless that layer is decoded.
    if (hdr.nuh_layer_id == 1 && (h->mvcEnable != 1 || h->outputLayer == 0)) {
        h->queue.boundaryError = 0;
        NoteUnit(h, hdr, length);
        if (!h->auMode) {
            h->nal = hdr;
        }
        return 0;
    }
    if (h->queue.buf != nullptr) {
        return QueueNalUnit(h, unit, length, scLength, hdr);
    }
    if (FirstSliceOfPicture(unit, length, hdr.nal_unit_type)) {
        if (!h->boundaryReported) {
            h->boundaryReported = 1;
            return 2;
        }
        h->boundaryReported = 0;
    }
    return DecodeNalUnitBody(h, unit, length, scLength, hdr, UnitPlace::OneThread);
}

void ClearNalQueue(NalQueue *q)
{
    q->count = 0;
    q->fill = 0;
    q->scSum = 0;
    q->index = 0;
    q->vclCount = 0;
}

uint32_t QueueNalUnit(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength, const NalHeader &hdr)
{
    NalQueue *q = &h->queue;
    q->boundaryError = 0;
    const int32_t t = hdr.nal_unit_type;
    // A new picture begins: the queued one is complete.
    if (!h->auMode && FirstSliceOfPicture(unit, length, t) && q->count > q->index &&
        (q->vclCount > 0 || q->index > 0)) {
        const uint32_t ret = ProcessNalQueue(h);
        if (ret != 0) {
            q->boundaryError = 1;
            return ret;
        }
        return 2;
    }
    // Units ahead of any slice segment (parameter sets repeated again and
    // again) do not wait for a picture: a queue they fill is decoded now, so
    // the bound refuses only units of one picture and the stream goes on.
    const bool full = q->count >= HEVC_MAX_SLICE_NUM || (uint64_t)q->fill + length > h->streamSize;
    if (full && q->vclCount == 0 && q->count > q->index) {
        const uint32_t ret = ProcessNalQueue(h);
        if (ret != 0) {
            q->boundaryError = 1;  // the unit is handed again with the next call
            return ret;
        }
    }
    // The unit that ends an access unit, or that the flush hands over last,
    // is refused with texts of its own.
    const bool last = h->auMode ? h->auLastUnit != 0 : q->flushFinal != 0;
    const bool au = h->auMode || last;
    if (q->count >= HEVC_MAX_SLICE_NUM) {
        H265D_LOG(h, 1,
                  last ? "IH265D_Decode : The NAL Num is %d,should be less than MAX_SLICE_NUM-1 !\n"
                  : au ? "IH265D_Decode : NAL Num is %d,should small MAX_SLICE_NUM-1 !\n"
                       : "IH265D_Decode :NAL Num is %d, less than MAX_SLICE_NUM-1 !\n",
                  q->count);
        return 0xFFFFFFFFu;
    }
    if ((uint64_t)q->fill + length > h->streamSize) {
        H265D_LOG(h, 1, au ? "IH265D_Decode : The Stream address offset is %d,should be less than MAXDecoderByte !\n"
                           : "IH265D_Decode : offset is %d, less than MAXDecoderByte !\n",
                  (int32_t)q->fill);
        return 0xFFFFFFFFu;
    }
    const int32_t r = memcpy_s(q->buf + q->fill, h->streamSize - q->fill, unit, length);
    if (r != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n",
                  last ? "ParallelDecodeNalFrameEndForAuMode"
                  : au ? "ParallelDecodeNalForAuMode"
                       : "ParallelDecodeNalForFrameMode",
                  r);
        return 0xFFFFFFFFu;
    }
    q->fill += length;
    q->scSum += scLength;
    q->endOffset[q->count] = q->fill;
    q->scTotal[q->count] = q->scSum;
    q->unitType[q->count] = t;
    q->header[q->count] = hdr;
    q->userValue[q->count] = h->userValueTag;
    q->count++;
    if (t <= 31) {
        q->vclCount++;
    }
    if (last) {
        return ProcessNalQueue(h);
    }
    return 0;
}

static bool QueuedFirstSlice(const NalQueue *q, int32_t k)
{
    const uint32_t start = k > 0 ? q->endOffset[k - 1] : 0;
    return FirstSliceOfPicture(q->buf + start, q->endOffset[k] - start, q->unitType[k]);
}

// Whether queued unit i lies after a slice segment of its picture and before
// another one.
static bool BetweenSlices(const NalQueue *q, int32_t i)
{
    bool before = false;
    for (int32_t k = i - 1; k >= 0 && !before; k--) {
        before = IsSliceType(q->unitType[k]);
    }
    for (int32_t k = i + 1; k < q->count && before; k++) {
        if (IsSliceType(q->unitType[k])) {
            return !QueuedFirstSlice(q, k);
        }
    }
    return false;
}

uint32_t ProcessNalQueue(V265UvuHandle *h)
{
    NalQueue *q = &h->queue;
    uint32_t ret = 0;
    // The unit that ended the picture keeps the tag of the call that brought it.
    const uint64_t tag = h->userValueTag;
    while (q->index < q->count && ret == 0) {
        const int32_t i = q->index++;
        const uint32_t start = i > 0 ? q->endOffset[i - 1] : 0;
        const uint32_t len = q->endOffset[i] - start;
        const uint32_t sc = q->scTotal[i] - (i > 0 ? q->scTotal[i - 1] : 0);
        uint8_t *unit = q->buf + start;
        if (!h->auMode) {
            h->userValueTag = q->userValue[i];
        }
        if (FirstSliceOfPicture(unit, len, q->unitType[i])) {
            // The scheme of a picture depends on how many slice segments it has.
            int32_t slices = 1;
            for (int32_t k = i + 1; k < q->count; k++) {
                const uint32_t ks = q->endOffset[k - 1];
                if (FirstSliceOfPicture(q->buf + ks, q->endOffset[k] - ks, q->unitType[k])) {
                    break;
                }
                slices += IsSliceType(q->unitType[k]) ? 1 : 0;
            }
            RowDecodeSetSliceCount(h, slices);
        }
        ret = DecodeNalUnitBody(h, unit, len, sc, q->header[i],
                                BetweenSlices(q, i) ? UnitPlace::QueueBetweenSlices : UnitPlace::Queue);
        // An access unit's queue ends at a failing unit, which has marked the
        // picture: the call reports 0xE0404007.
        if (ret != 0 && h->auMode) {
            ret = 0;
            break;
        }
    }
    h->userValueTag = tag;
    RowDecodeQuiesceCurrent(h);
    // One failure per call, as on one thread: the units after a failing one
    // wait for the next call (an access unit ends at its first failure).
    if (q->index >= q->count || h->auMode) {
        ClearNalQueue(q);
    }
    return ret;
}
