// The five exported entry points: creation, byte-stream and access-unit
// decoding with picture delivery and draining, deletion and the version.
#include "ih265d.h"

#include "bounded.h"
#include "stream/dpb.h"
#include "stream/frame.h"
#include "stream/nal.h"
#include "stream/ps_parse.h"
#include "threads/h265d_handle.h"
#include "threads/nal_dispatch.h"
#include "threads/row_decode.h"
#include "threads/slice_data.h"

namespace {

// Implements the decoder's exported calls around one handle: creation checks the parameters and
// builds the state, decoding feeds units to DecodeNalUnit and hands out pictures through
// DisplayPic, and deletion takes the state down. IH265D_DecodeFrame accepts chunks cut anywhere;
// it gathers them in streamBuf, splits them at start codes and holds the unfinished tail for the
// next call, or drains when DecodeMode is 1. IH265D_DecodeAU expects a complete access unit
// instead and discards held bytes. User values are tied to byte positions, so a picture carries
// the value of the call that brought it. The constant here means that no value has arrived yet.
constexpr uint64_t kNoUserValue = ~0ull;

// The handle and its magic are tested before the rest because the later messages are logged
// through the handle.
uint32_t CheckDecodeArgs(V265UvuHandle *h, V265UvuInArgs *in, V265UvuOutArgs *out)
{
    if (h == nullptr) {
        return IH265D_ERR_ARG;
    }
    if (h->magic != HEVC_MAGIC) {
        return IH265D_ERR_MAGIC;
    }
    if (in == nullptr) {
        H265D_LOG(h, 0, "IH265D_Decode : pstInArgs is NULL !\n");
        return IH265D_ERR_ARG;
    }
    if (in->pStream == nullptr) {
        H265D_LOG(h, 0, "IH265D_Decode : pstInArgs->pStream is NULL !\n");
        return IH265D_ERR_ARG;
    }
    if (out == nullptr) {
        H265D_LOG(h, 0, "IH265D_Decode : pstOutArgs is NULL !\n");
        return IH265D_ERR_ARG;
    }
    // The unsigned cast turns negative values into large ones, so one comparison refuses both
    // sides.
    if ((uint32_t)in->DecodeMode > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : DecodeMode input is error !\n");
        return IH265D_ERR_ARG;
    }
    return 0;
}

// Leaves streamAbsEnd and the marks alone: absolute positions keep counting across dropped bytes.
void ClearHeld(V265UvuHandle *h)
{
    h->streamFill = 0;
    h->streamScanned = 0;
    h->streamFrontIsUnit = 0;
}

// The user value of the call that brought the byte at absolute position pos.
uint64_t ValueAt(const V265UvuHandle *h, uint64_t pos)
{
    // Marks are stored in rising order, so the last one at or before pos wins. With value 7 from
    // position 0 and value 8 from 100, position 99 gives 7 and position 100 gives 8. If no mark
    // reaches back that far, the current tag stands.
    uint64_t v = h->userValueTag;
    for (int i = 0; i < h->markCount; i++) {
        if (h->markStart[i] <= pos) {
            v = h->markValue[i];
        }
    }
    return v;
}

// Has to run before streamAbsEnd is advanced, because the mark starts at the first of the new
// bytes. A repeated value needs no entry, as the last mark already extends over them.
void AddMark(V265UvuHandle *h, uint64_t value)
{
    if (h->markCount > 0 && h->markValue[h->markCount - 1] == value) {
        return;
    }
    if (h->markCount == 64) {
        // Keep the oldest (it covers the held front) and drop the next one.
        for (int i = 1; i + 1 < 64; i++) {
            h->markStart[i] = h->markStart[i + 1];
            h->markValue[i] = h->markValue[i + 1];
        }
        // Entries 2 to 63 have moved to 1 to 62, which leaves slot 63 for the new mark.
        h->markCount = 63;
    }
    h->markStart[h->markCount] = h->streamAbsEnd;
    h->markValue[h->markCount] = value;
    h->markCount++;
}

// Drops marks that no held unit can need: everything before the front but the
// mark covering it, and, when only the front unit is held, the marks inside the
// part already searched past its start code and NAL header (the header's byte
// decides the unit's value).
void PruneMarks(V265UvuHandle *h)
{
    // The absolute position of streamBuf[0]: with 5000 bytes received and 200 held, it is 4800.
    const uint64_t front = h->streamAbsEnd - h->streamFill;
    // Room for a four-byte start code and the first byte of the NAL header.
    const uint64_t header = front + 5;
    // Stays five bytes short of the searched end, the same step back that DecodeStream takes when
    // it resumes. With front 4800 and 200 bytes searched, it is 4995.
    const uint64_t searchedEnd = h->streamFrontIsUnit && h->streamScanned > 5 ? front + h->streamScanned - 5 : front;
    int w = 0;
    for (int i = 0; i < h->markCount; i++) {
        // Picks the last mark at or before the front: with marks at 4000, 4500 and 5000 and front
        // 4800, the one at 4500 stays and the one at 4000 goes.
        const bool coversFront = h->markStart[i] <= front && (i + 1 == h->markCount || h->markStart[i + 1] > front);
        const bool inHeader = h->markStart[i] > front && h->markStart[i] < header;
        const bool inside = h->markStart[i] >= header && h->markStart[i] < searchedEnd;
        if (coversFront || inHeader || (!inside && h->markStart[i] > front)) {
            // Compacts in place. w never passes i, so no unread entry is overwritten and the
            // rising order that ValueAt needs is kept.
            h->markStart[w] = h->markStart[i];
            h->markValue[w] = h->markValue[i];
            w++;
        }
    }
    h->markCount = w;
}

// Moves buf[from..fill) to the front.
void KeepFrom(V265UvuHandle *h, uint32_t from)
{
    // Both fields describe the buffer from its old front, so they lapse with the move. A caller
    // that has searched the kept bytes sets them again afterwards.
    h->streamScanned = 0;
    h->streamFrontIsUnit = 0;
    if (from >= h->streamFill) {
        h->streamFill = 0;
        return;
    }
    const uint32_t n = h->streamFill - from;
    // The two ranges overlap when more is kept than dropped, which calls for a move rather than a
    // plain copy.
    if (from > 0) {
        (void)memmove_s(h->streamBuf, h->streamSize, h->streamBuf + from, n);
    }
    h->streamFill = n;
}

// Returns 0 with a picture to show, 1 when the input is used up, or an error code. uiBytesUsed
// counts the bytes taken into streamBuf, including those still held, so after a picture the caller
// goes on from that offset.
uint32_t DecodeStream(V265UvuHandle *h, const V265UvuInArgs *in, V265UvuOutArgs *out)
{
    out->eDecodeStatus = IH265D_ERR_HANDLE;
    out->uiBytesUsed = 0;
    const uint8_t *src = in->pStream;
    uint32_t left = in->uiStreamLen;
    for (;;) {
        const uint32_t room = h->streamSize - h->streamFill;
        // What does not fit waits in left until the units already in the buffer are decoded and
        // make room.
        const uint32_t n = left < room ? left : room;
        if (n > 0) {
            if (memcpy_s(h->streamBuf + h->streamFill, room, src, n) != 0) {
                return IH265D_ERR_ARG;
            }
            AddMark(h, in->ullUserValue);
            h->streamFill += n;
            h->streamAbsEnd += n;
            src += n;
            left -= n;
            out->uiBytesUsed += n;
        }
        uint8_t *buf = h->streamBuf;
        const uint32_t fill = h->streamFill;
        int32_t off, sc;
        // Bytes searched by an earlier call are not searched again (a start code
        // may straddle the old end, hence the step back).
        const uint32_t resume = h->streamScanned > 5 ? h->streamScanned - 5 : 0;
        // Cleared here and set again only on the paths where the held bytes have been searched to
        // their end.
        h->streamScanned = 0;
        // A held unit is entered at 0 because its start code has to be found again; its body is
        // skipped further down. Otherwise the search resumes: with 600 bytes searched before, it
        // begins at 595.
        const uint32_t from0 = h->streamFrontIsUnit ? 0 : (resume < fill ? resume : 0);
        if (FindNalStart(buf + from0, fill - from0, &off, &sc) == nullptr) {
            if (fill == h->streamSize) {
                // A full buffer without a start code is of no use, but its last three bytes may be
                // the beginning of one that the next bytes complete.
                KeepFrom(h, fill - 3);
            } else {
                h->streamScanned = fill;
            }
            h->streamFrontIsUnit = 0;
        } else {
            off += (int32_t)from0;
            uint32_t unitSc = (uint32_t)off;       // start code of the current unit
            uint32_t unitScLen = (uint32_t)sc;
            uint32_t pos = unitSc + unitScLen;
            // The earlier search covered the body of the front unit alone, so the shortcut to
            // resume is good for one search only.
            bool firstSearch = h->streamFrontIsUnit && unitSc == 0;
            for (;;) {
                int32_t noff, nsc;
                uint32_t from = pos;
                if (firstSearch && resume > pos) {
                    from = resume;
                }
                firstSearch = false;
                if (FindNalStart(buf + from, fill - from, &noff, &nsc) == nullptr) {
                    break;
                }
                // Makes the offset relative to pos again. With pos 4 and from 595, a hit at 10
                // becomes 601, so nextSc is 605.
                noff += (int32_t)(from - pos);
                const uint32_t nextSc = pos + (uint32_t)noff;
                const uint32_t len = (uint32_t)noff;
                // Two start codes in a row enclose no unit, so nothing is decoded.
                if (len > 0) {
                    // A picture takes the value of the call that brought its first slice:
                    // its NAL header, not the start code's leading zero, which may have
                    // come with the call before.
                    h->userValueTag = ValueAt(h, h->streamAbsEnd - h->streamFill + pos);
                    uint32_t ret = DecodeNalUnit(h, buf + pos, len, unitScLen);
                    // A 2 means that a picture boundary was met and this unit is still to be
                    // decoded. A picture ready for display goes out first and the unit waits for
                    // the next call; with none ready, the unit is passed in again right away.
                    if (ret == 2) {
                        if (DisplayPic(h, h->outputOrder == IH265D_DECODE_ORDER, out) == 0) {
                            // Kept from the start code, not from pos, so that the next call can
                            // find the unit again.
                            KeepFrom(h, unitSc);
                            out->eDecodeStatus = IH265D_GETDISPLAY;
                            return 0;
                        }
                        ret = DecodeNalUnit(h, buf + pos, len, unitScLen);
                    }
                    // A 2 from the second attempt is not treated as an error, and the loop moves
                    // on.
                    if (ret != 0 && ret != 2) {
                        // A failure of the queued picture leaves the unit that ended it for the next call.
                        KeepFrom(h, h->queue.boundaryError ? unitSc : nextSc);
                        out->eDecodeStatus = IH265D_ERR_HANDLE;
                        return ret;
                    }
                }
                unitSc = nextSc;
                unitScLen = (uint32_t)nsc;
                pos = nextSc + (uint32_t)nsc;
            }
            // The last unit waits for the start code that ends it.
            if (unitSc == 0 && fill == h->streamSize) {
                // The unit fills the whole buffer and its end has not come, so it cannot be
                // completed here. It is given up except for three bytes that may begin the next
                // start code.
                KeepFrom(h, fill - 3);
                h->streamFrontIsUnit = 0;
            } else {
                KeepFrom(h, unitSc);
                h->streamFrontIsUnit = 1;
                h->streamScanned = h->streamFill;
            }
        }
        // Needs streamFrontIsUnit and streamScanned in their final state, so it follows the
        // branches above.
        PruneMarks(h);
        // Bytes are left over only when the buffer was full. Each of the paths above shortens a
        // full buffer, so the next round has room and the loop advances.
        if (left == 0) {
            out->eDecodeStatus = IH265D_NEED_MORE_BITS;
            return 1;
        }
    }
}

// Hands the held bytes after their start code to the NAL layer as the last unit.
uint32_t DecodeHeldUnit(V265UvuHandle *h, bool *boundary)
{
    *boundary = false;
    // Nothing held is not an error: a repeated flush arrives here once the last unit is gone.
    if (h->streamFill == 0) {
        return 0;
    }
    int32_t off, sc;
    if (FindNalStart(h->streamBuf, h->streamFill, &off, &sc) == nullptr) {
        ClearHeld(h);
        return 0;
    }
    const uint32_t start = (uint32_t)(off + sc);
    h->userValueTag = ValueAt(h, h->streamAbsEnd - h->streamFill + start);
    if (start >= h->streamFill) {
        ClearHeld(h);
        return 0;
    }
    uint32_t ret = DecodeNalUnit(h, h->streamBuf + start, h->streamFill - start, (uint32_t)sc);
    // The held bytes are kept, so a second call decodes the same unit after the waiting picture
    // has been dealt with.
    if (ret == 2) {
        *boundary = true;
        return 0;
    }
    // With boundaryError set, the failure belongs to the queued picture and not to this unit,
    // which therefore stays for the next call.
    if (ret == 0 || !h->queue.boundaryError) {
        ClearHeld(h);
    }
    return ret;
}

// Thread type 1: the stream's last unit completes the queued picture.
uint32_t DecodeLastUnit(V265UvuHandle *h, bool *boundary)
{
    // Holds for this call only; the function has a single exit, so it is reset on errors too.
    h->queue.flushFinal = 1;
    uint32_t ret = DecodeHeldUnit(h, boundary);
    // Held bytes without a start code, or a last unit of a layer that is not
    // decoded, leave the picture queued.
    if (ret == 0 && !*boundary && h->queue.buf != nullptr && h->queue.count > h->queue.index) {
        ret = ProcessNalQueue(h);
    }
    h->queue.flushFinal = 0;
    return ret;
}

// Gives out at most one picture per call, so the caller repeats it until the status is
// IH265D_NO_PICTURE.
uint32_t Flush(V265UvuHandle *h, V265UvuOutArgs *out)
{
    out->eDecodeStatus = IH265D_ERR_HANDLE;
    bool boundary = false;
    uint32_t ret = DecodeLastUnit(h, &boundary);
    if (ret != 0) {
        if (!h->queue.boundaryError) {
            ClearHeld(h);
        }
        return ret;
    }
    // Passes 1 whatever the output order, where DecodeStream passes it for decode order only.
    if (DisplayPic(h, 1, out) == 0) {
        out->eDecodeStatus = IH265D_GETDISPLAY;
        return 0;
    }
    if (boundary) {
        // Nothing was waiting before the held picture: decode it now.
        ret = DecodeLastUnit(h, &boundary);
        ClearHeld(h);
        if (ret != 0) {
            return ret;
        }
        if (DisplayPic(h, 1, out) == 0) {
            out->eDecodeStatus = IH265D_GETDISPLAY;
            return 0;
        }
    }
    out->eDecodeStatus = IH265D_NO_PICTURE;
    ClearHeld(h);
    // Reached only when there is no picture left to show, so whatever the queue still holds can
    // go.
    if (h->queue.buf != nullptr) {
        ClearNalQueue(&h->queue);
    }
    return 0;
}

// The enumerations come from the caller and may hold any 32-bit value.
uint32_t RawEnum(const void *field)
{
    // Copying the bytes avoids a read through the enum type, from which the compiler could assume
    // a value in range and drop the check.
    uint32_t v;
    (void)memcpy_s(&v, sizeof(v), field, sizeof(v));
    return v;
}

// Logs through p->LogFxn without testing it, so IH265D_Create checks that pointer first. The first
// rule broken decides the code returned.
uint32_t CheckInitParam(V265UvuInitParam *p)
{
    if (p->MallocFxn == nullptr) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->MallocFxn is NULL !\n");
        return IH265D_ERR_MALLOCFXN;
    }
    if (p->FreeFxn == nullptr) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->FreeFxn is NULL !\n");
        return IH265D_ERR_FREEFXN;
    }
    if (RawEnum(&p->eOutputOrder) > 1) {
        p->LogFxn(p->uiUserID, 1,
                  "IH265D_Create : pstInitParam->eOutputOrder is invalid, default to be IH265D_DISPLAY_ORDER!\n");
        // The one bad value that is repaired instead of refused; the correction is written into
        // the caller's structure.
        p->eOutputOrder = IH265D_DISPLAY_ORDER;
    }
    if (p->iMaxWidth < 8 || p->iMaxWidth > 16384) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n", 8,
                  16384);
        return IH265D_ERR_WIDTH;
    }
    if (p->iMaxHeight < 8 || p->iMaxHeight > 16384) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n",
                  8, 16384);
        return IH265D_ERR_HEIGHT;
    }
    // The cast also refuses negative counts: -1 becomes 4294967295.
    if ((uint32_t)p->iMaxRefNum > 15) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ %d !\n",
                  15);
        return IH265D_ERR_REFNUM;
    }
    if (p->iMaxVPSNum < 1 || p->iMaxVPSNum > 16) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxVPSNum should be in the range of 1 ~ %d !\n",
                  16);
        return IH265D_ERR_VPSNUM;
    }
    if (p->iMaxSPSNum < 1 || p->iMaxSPSNum > 16) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxSPSNum should be in the range of 1 ~ %d !\n",
                  16);
        return IH265D_ERR_SPSNUM;
    }
    if (p->iMaxPPSNum < 1 || p->iMaxPPSNum > 64) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iMaxPPSNum should be in the range of 1 ~ %d !\n",
                  64);
        return IH265D_ERR_PPSNUM;
    }
    if (p->iBitDepth != 8 && p->iBitDepth != 10) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n");
        return IH265D_ERR_REFNUM;
    }
    if (RawEnum(&p->eThreadType) > 1) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return IH265D_ERR_THREADTYPE;
    }
    if (p->uiOutputLayer > 1) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : pstInitParam->uiOutputLayer should be range [0, 1] !\n");
        return IH265D_ERR_ARG;
    }
    if (p->uiOutputLayer == 1 && p->uiMvcEnable == 0) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : uiMvcEnable is disable, uiOutputLayer should be 0 !\n");
        return IH265D_ERR_ARG;
    }
    return 0;
}

// The threads go first, as they may still be using the recorded blocks. The free function and user
// id are read out before the teardown, and the handle goes last because it holds the block list.
void DestroyHandle(V265UvuHandle *h)
{
    H265D_DeleteThreads(h);
    const IH265D_FREE_FXN freeFxn = h->FreeFxn;
    const uint32_t userId = h->userId;
    H265D_DestroyMM(h);
    H265D_FreeHandle(freeFxn, userId, h);
}

}  // namespace

extern "C" {

// When a parameter is refused, *ppHandle is left as it was; after a later failure it is null.
// Callers should therefore go by the return code.
IH265D_API uint32_t IH265D_Create(V265UvuHandle **ppHandle, V265UvuInitParam *p)
{
    if (ppHandle == nullptr || p == nullptr) {
        return IH265D_ERR_ARG;
    }
    if (p->LogFxn == nullptr) {
        return IH265D_ERR_LOGFXN;
    }
    uint32_t ret = CheckInitParam(p);
    if (ret != 0) {
        return ret;
    }
    // The memory comes back zeroed, so fields not set below start at 0 or null.
    V265UvuHandle *h = static_cast<V265UvuHandle *>(H265D_MallocHandle(p, (int32_t)sizeof(V265UvuHandle), 16));
    if (h == nullptr) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : p_dec_obj malloc failed!\n");
        *ppHandle = nullptr;
        return IH265D_ERR_MALLOC;
    }
    h->userId = p->uiUserID;
    h->MallocFxn = p->MallocFxn;
    h->FreeFxn = p->FreeFxn;
    h->LogFxn = p->LogFxn;
    h->alignment = 64;
    // Rounded up to a multiple of 64, so 1000 becomes 1024. Pictures are later checked against the
    // rounded size, not the one asked for.
    h->maxWidth = ((uint32_t)p->iMaxWidth + 63) & ~63u;
    h->maxHeight = ((uint32_t)p->iMaxHeight + 63) & ~63u;
    h->maxRefNum = p->iMaxRefNum;
    h->maxVpsNum = p->iMaxVPSNum;
    h->maxSpsNum = p->iMaxSPSNum;
    h->maxPpsNum = p->iMaxPPSNum;
    h->bitDepth = p->iBitDepth;
    h->mvcEnable = h->mvcEnable2 = p->uiMvcEnable;
    h->outputLayer = p->uiOutputLayer;
    h->threadType = h->threadType2 = (int32_t)p->eThreadType;
    h->outputOrder = (int32_t)p->eOutputOrder;
    h->userValueTag = h->userValueNewest = h->userValuePrev = h->userValueOlder = kNoUserValue;
    H265D_InitMM(h);
    H265D_InitDspTable(h);
    InitVPS(h);
    InitSPS(h);
    InitPPS(h);
    InitSEI(h);
    (void)InitDPB(h);
    InitFrame(h);
    const uint64_t area = (uint64_t)h->maxWidth * h->maxHeight;
    // Up to 1920 x 1088 (2088960 samples) the buffer has a fixed 3133440 bytes, one and a half
    // times that area. Above it the area is tripled: 2048 x 1088 gives 6684672.
    const uint64_t s = area > 2088960ull ? 3 * area : 3133440ull;
    // Leaves space for the 64 bytes of alignment that H265D_MmMalloc adds to the size.
    if (s > 0xFFFFFFFFull - 64) {
        h->mm.ok = 0;
    } else {
        h->streamSize = (uint32_t)s;
        h->streamBuf = (uint8_t *)H265D_MmMalloc(&h->mm, h->streamSize, 64);
    }
    // This one flag covers the allocations made so far through the memory manager, since a failure
    // keeps it at 0.
    if (h->mm.ok) {
        ret = H265D_InitSliceDecoding(h);
    }
    if (!h->mm.ok || ret != 0) {
        p->LogFxn(p->uiUserID, 0, "IH265D_Create : malloc failed!\n");
        DestroyHandle(h);
        *ppHandle = nullptr;
        return IH265D_ERR_MALLOC;
    }
    // Thread type 1: the pool with its row state, then the NAL queue's buffer.
    if (h->threadType == 1) {
        ret = H265D_CreateThreads(h);
        if (ret == 0) {
            // Allocated for thread type 1 only. The decoding calls test this pointer before they
            // touch the queue.
            h->queue.buf = (uint8_t *)H265D_MmMalloc(&h->mm, h->streamSize, 64);
            ret = h->queue.buf != nullptr && h->mm.ok ? 0 : IH265D_ERR_THREADS;
        }
        if (ret != 0) {
            DestroyHandle(h);
            *ppHandle = nullptr;
            return IH265D_ERR_THREADS;
        }
    }
    ClearHeld(h);
    h->picBytes = 0;
    h->eosFlag = 1;
    h->pocStateFlag = 1;
    h->boundaryReported = h->threadType == 1 ? 0 : 1;
    h->magic = HEVC_MAGIC;
    *ppHandle = h;
    return 0;
}

IH265D_API uint32_t IH265D_DecodeFrame(V265UvuHandle *h, V265UvuInArgs *in, V265UvuOutArgs *out)
{
    uint32_t ret = CheckDecodeArgs(h, in, out);
    if (ret != 0) {
        return ret;
    }
    // The tag slot carries the user value of the call that brought a picture's data.
    if (h->userValueTag == kNoUserValue) {
        // The first call has no predecessor, so its own value fills the history.
        h->userValueTag = h->userValueNewest = h->userValuePrev = in->ullUserValue;
    } else {
        h->userValueTag = h->threadType == 1 ? h->userValueOlder : h->userValuePrev;
    }
    // Values move down one step per call: after calls with 1, 2 and 3, newest is 3, prev is 2 and
    // older is 1. A draining call brings no data, so it does not go on to shift the other two.
    h->userValueOlder = h->userValuePrev;
    if (in->DecodeMode == 0) {
        h->userValuePrev = h->userValueNewest;
        h->userValueNewest = in->ullUserValue;
        return DecodeStream(h, in, out);
    }
    return Flush(h, out);
}

IH265D_API uint32_t IH265D_DecodeAU(V265UvuHandle *h, V265UvuInArgs *in, V265UvuOutArgs *out)
{
    if (in == nullptr || h == nullptr) {
        return IH265D_ERR_ARG;
    }
    // Overwrites the caller's field so that CheckDecodeArgs accepts the call whatever it held.
    // That write comes before the check, which is why the pointers are tested above.
    in->DecodeMode = 0;
    uint32_t ret = CheckDecodeArgs(h, in, out);
    if (ret != 0) {
        return ret;
    }
    h->userValueTag = in->ullUserValue;
    if (h->queue.buf != nullptr) {
        ClearNalQueue(&h->queue);  // what a failed access unit left behind
    }
    // Each return from here on has to set this back to 0, or a later IH265D_DecodeFrame would run
    // in access-unit mode.
    h->auMode = 1;
    h->auLastUnit = 0;
    h->auPictureSeen = 0;
    out->eDecodeStatus = IH265D_NO_PICTURE;
    const uint8_t *data = in->pStream;
    const uint32_t len = in->uiStreamLen;
    int32_t off, sc;
    if (FindNalStart(data, len, &off, &sc) == nullptr) {
        h->auMode = 0;
        return IH265D_ERR_ARG;
    }
    uint32_t pos = (uint32_t)(off + sc);
    uint32_t scLen = (uint32_t)sc;
    bool picture = false;
    for (;;) {
        int32_t noff, nsc;
        uint32_t unitLen;
        bool last = false;
        if (pos < len && FindNalStart(data + pos, len - pos, &noff, &nsc) != nullptr) {
            unitLen = (uint32_t)noff;
        } else {
            // Without another start code the unit runs to the end of the input. A start code at
            // the very end gives length 0, which is refused below.
            unitLen = pos < len ? len - pos : 0;
            last = true;
            nsc = 0;
        }
        h->auLastUnit = last ? 1 : 0;
        // Units of two bytes (an access unit delimiter, an end of sequence) are valid.
        if (unitLen < 2) {
            // An HEVC NAL header takes two bytes, so anything shorter cannot hold one.
            h->auMode = 0;
            return IH265D_ERR_ARG;
        }
        if (unitLen > h->streamSize) {
            h->auMode = 0;
            return IH265D_ERR_ARG;
        }
        // The NAL layer works in place: the unit is copied into the stream buffer first.
        if (memcpy_s(h->streamBuf, h->streamSize, data + pos, unitLen) != 0) {
            h->auMode = 0;
            return IH265D_ERR_ARG;
        }
        // The copy has overwritten whatever DecodeStream was holding, so the counters must stop
        // describing it.
        ClearHeld(h);
        h->boundaryReported = 1;
        // Read from the caller's data because the NAL layer may alter its copy. The type sits in
        // bits 1 to 6 of the first byte: 0x26 gives 19 and 0x40 gives 32.
        const int32_t type = (data[pos] >> 1) & 0x3F;
        ret = DecodeNalUnit(h, h->streamBuf, unitLen, scLen);
        if (ret != 0) {
            h->auMode = 0;
            return ret;
        }
        // In HEVC, types 0 to 31 carry slice data and higher ones do not, so an access unit of
        // parameter sets alone asks for no picture.
        if (type <= 31 || h->auPictureSeen) {
            picture = true;
        }
        if (last) {
            break;
        }
        // Steps over the unit and the start code behind it: from 4, with 20 bytes and a start code
        // of 3, to 27.
        pos += unitLen + (uint32_t)nsc;
        scLen = (uint32_t)nsc;
    }
    // Thread type 1: a last unit of a layer that is not decoded left the
    // access unit's picture queued.
    if (h->queue.buf != nullptr && h->queue.count > h->queue.index) {
        ret = ProcessNalQueue(h);
        if (ret != 0) {
            h->auMode = 0;
            return ret;
        }
    }
    bool delivered = false;
    if (picture) {
        if (DisplayPic(h, 1, out) == 0) {
            delivered = true;
        } else {
            H265D_LOG(h, 1, "IH265D_Decode : The NAL type is NAL_RASL,which is not display and not used as reference pictures !\n");
        }
    }
    h->auMode = 0;
    out->eDecodeStatus = delivered ? IH265D_GETDISPLAY : IH265D_NO_PICTURE;
    // Status and return value are independent: a picture may be delivered together with an error
    // code, so callers need to look at both.
    return h->frame.picErrorFlag ? IH265D_ERR_AU_PICTURE : 0;
}

IH265D_API uint32_t IH265D_Delete(V265UvuHandle *h)
{
    if (h == nullptr) {
        return IH265D_ERR_ARG;
    }
    if (h->magic != HEVC_MAGIC) {
        return IH265D_ERR_MAGIC;
    }
    // Cleared before the teardown begins. The handle's memory is released below, so the pointer
    // must not be used after this call.
    h->magic = 0;
    DestroyHandle(h);
    return 0;
}

IH265D_API uint32_t IH265D_GetVersion(V265UvuVersion *v)
{
    if (v == nullptr) {
        return IH265D_ERR_ARG;
    }
    // Built in a zeroed local, so the bytes behind the two strings reach the caller as zeros. The
    // return value is that of the final copy, 0 on success.
    V265UvuVersion img;
    (void)memset_s(&img, sizeof(img), 0, sizeof(img));
    (void)strcpy_s(img.acVersion, sizeof(img.acVersion), "V265Uvu 2.0.1.1");
    (void)strcpy_s(img.acBuildDate, sizeof(img.acBuildDate), "2023-7-29");
    img.iReserved0 = 0;
    img.iReserved1 = 7;
    return (uint32_t)memcpy_s(v, sizeof(*v), &img, sizeof(img));
}

}  // extern "C"
