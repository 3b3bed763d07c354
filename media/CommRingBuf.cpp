/*
 * Stores each frame as a length-prefixed record in a byte ring and hands the records out in the
 * order they were written, except that a record put back through RB_WriteUnSinked is read first.
 * RB_Write checks the room under the mutex, copies outside it, then locks again to move the write
 * position; RB_Read holds the mutex for its whole copy. Positions are byte offsets below the ring
 * size, and both sides derive a record's span from its length field in the same way. RB_Init has
 * to succeed before records can flow, and it discards whatever was stored before.
 */
#include "CommRingBuf.h"

#include <cstdio>

#include "MessageService.h"
#include "bounded.h"

namespace Corvanex {

namespace {

// u64Len already includes the 8 bytes of time stamp and flag. A 5-byte payload gives 13, rounded
// up to 16, plus the length field: 20 bytes. The sum is done in 64 bits so that a length near 4
// GiB stays larger than the ring instead of wrapping to a small span.
inline OSAL_U64 RecordSpan(OSAL_U64 u64Len)
{
    return ((u64Len + 3) & ~static_cast<OSAL_U64>(3)) + RB_LEN_BYTES;
}

// Writes byte by byte, so the stored order is little-endian on any host and p needs no alignment.
// The caller provides 4 writable bytes at p.
inline OSAL_VOID StoreU32(OSAL_U8 *p, OSAL_U32 v)
{
    p[0] = static_cast<OSAL_U8>(v);
    p[1] = static_cast<OSAL_U8>(v >> 8);
    p[2] = static_cast<OSAL_U8>(v >> 16);
    p[3] = static_cast<OSAL_U8>(v >> 24);
}

// Inverse of StoreU32. The casts come before the shifts so that a top byte of 0x80 or more is not
// shifted into the sign bit of an int.
inline OSAL_U32 ReadU32(const OSAL_U8 *p)
{
    return static_cast<OSAL_U32>(p[0]) | (static_cast<OSAL_U32>(p[1]) << 8) | (static_cast<OSAL_U32>(p[2]) << 16) |
           (static_cast<OSAL_U32>(p[3]) << 24);
}

// Header fields go through the bounded copy like every other copy, so a
// failure is reported the same way.
inline bool PutU32(OSAL_U8 *pu8Dst, size_t dstMax, OSAL_U32 v)
{
    OSAL_U8 au8Le[4];
    StoreU32(au8Le, v);
    return memcpy_s(pu8Dst, dstMax, au8Le, sizeof(au8Le)) == EOK;
}

// The texts passed in carry no line break, so the flush is what makes them appear at once on a
// buffered stdout.
OSAL_VOID ReadWarning(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

CommRingBuf::CommRingBuf() = default;

CommRingBuf::~CommRingBuf() = default;

OSAL_S32 CommRingBuf::RB_Init(OSAL_U32 u32RingSize, OSAL_U32 u32UnSinkedSize)
{
    if (u32RingSize == 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    // RB_Release takes the mutex itself and std::mutex is not recursive, so it has to run before
    // the lock below. It also zeroes sizes and positions, so an allocation failure further down
    // leaves an object that reports no ring.
    RB_Release();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (u32UnSinkedSize != 0) {
        m_pUnSinkedBuffer = static_cast<OSAL_U8 *>(AlignedMalloc(u32UnSinkedSize));
        if (m_pUnSinkedBuffer == nullptr)
            return MEDIA_ERR_NULL_PTR;
        (void)memset_s(m_pUnSinkedBuffer, u32UnSinkedSize, 0, u32UnSinkedSize);
    }
    m_pBuffer = static_cast<OSAL_U8 *>(AlignedMalloc(u32RingSize));
    if (m_pBuffer == nullptr) {
        // The side buffer is given back too, so a failed init keeps no memory and the sizes stay
        // 0.
        AlignedFree(m_pUnSinkedBuffer);
        m_pUnSinkedBuffer = nullptr;
        return MEDIA_ERR_NULL_PTR;
    }
    m_u32UnSinkedSize = u32UnSinkedSize;
    m_u32BufSize = u32RingSize;
    m_u32WritePos = 0;
    m_u32ReadPos = 0;
    m_s32RecordCount = 0;
    m_bUnSinkedPending = false;
    (void)memset_s(m_pBuffer, u32RingSize, 0, u32RingSize);
    return MEDIA_RET_SUCCESS;
}

// Afterwards RB_Write and RB_Read return MEDIA_ERR_NULL_PTR until the next RB_Init. It must not
// run while RB_Write is copying: that copy goes on outside the mutex and would land in freed
// memory.
OSAL_S32 CommRingBuf::RB_Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AlignedFree(m_pUnSinkedBuffer);
    AlignedFree(m_pBuffer);
    m_pUnSinkedBuffer = nullptr;
    m_pBuffer = nullptr;
    m_u32UnSinkedSize = 0;
    m_u32BufSize = 0;
    m_u32WritePos = 0;
    m_u32ReadPos = 0;
    m_s32RecordCount = 0;
    m_bUnSinkedPending = false;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 CommRingBuf::RB_Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Emptying moves the read position up to the write position instead of setting both to 0. The
    // write position stays where the writer left it, which is what RB_Write compares before it
    // publishes.
    m_u32ReadPos = m_u32WritePos;
    m_s32RecordCount = 0;
    // The pending unsinked record is counted too; dropping the count without
    // it would leave every later record one read behind.
    if (m_pUnSinkedBuffer != nullptr)
        StoreU32(m_pUnSinkedBuffer, 0);
    m_bUnSinkedPending = false;
    return MEDIA_RET_SUCCESS;
}

// The caller holds m_mutex. In a ring of 100 bytes, w = 80 and r = 20 leave 100 + 20 - 80 = 40
// bytes free, while w = 20 and r = 80 leave 60. Equal positions count as fully free, never as
// full.
OSAL_S32 CommRingBuf::FreeSizeLocked(OSAL_U32 *pu32Free) const
{
    if (m_pBuffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U32 w = m_u32WritePos;
    const OSAL_U32 r = m_u32ReadPos;
    if (w >= m_u32BufSize || r >= m_u32BufSize)
        return MEDIA_ERR_RING_POS;
    if (w == r)
        *pu32Free = m_u32BufSize;
    else if (w < r)
        *pu32Free = r - w;
    else
        *pu32Free = m_u32BufSize + r - w;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 CommRingBuf::RB_GetFreeSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    OSAL_U32 u32Free = 0;
    OSAL_S32 ret = FreeSizeLocked(&u32Free);
    if (ret != MEDIA_RET_SUCCESS)
        return ret;
    // Rings are taken with AlignedMalloc, so their size stays below 2 GiB.
    return static_cast<OSAL_S32>(u32Free);
}

OSAL_S32 CommRingBuf::RB_GetFillLevel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pBuffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U32 w = m_u32WritePos;
    const OSAL_U32 r = m_u32ReadPos;
    if (w >= m_u32BufSize || r >= m_u32BufSize)
        return MEDIA_ERR_RING_POS;
    OSAL_U64 used = 0;
    if (w == r)
        used = 0;
    else if (r < w)
        used = w - r;
    else
        used = static_cast<OSAL_U64>(m_u32BufSize) + w - r;
    // The division comes before the last multiplication, which drops the fraction: 255 of 1000
    // bytes gives 25500 / 1000 = 25, then 2500. The product needs the 64-bit type, as used * 100
    // can exceed 32 bits.
    return static_cast<OSAL_S32>((used * 100u / m_u32BufSize) * 100u);
}

// Includes the pending unsinked record, so a count of 1 can go with an empty ring.
OSAL_S32 CommRingBuf::RB_GetRecordCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_s32RecordCount;
}

// The caller holds m_mutex and has checked that the ring exists and that a record starts at
// u32Pos; nothing is checked here.
OSAL_U32 CommRingBuf::LoadU32(OSAL_U32 u32Pos) const
{
    return ReadU32(m_pBuffer + u32Pos);
}

// Takes a snapshot of position, size and buffer under the lock, copies the record, then locks
// again to publish it. The padding bytes are not written and keep whatever the ring held, so the
// payload ends where L says and not at the end of the span.
OSAL_S32 CommRingBuf::RB_Write(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U32 u32TimeStamp, OSAL_U32 u32FrameFlag,
                               OSAL_U32 *pu32Used)
{
    if (pu8Data == nullptr) {
        MessageService::Critical("Error", "pointer null error!");
        return MEDIA_ERR_NULL_PTR;
    }
    const OSAL_U64 u64L = static_cast<OSAL_U64>(u32Len) + RB_HEADER_BYTES;
    const OSAL_U64 u64S = RecordSpan(u64L);

    OSAL_U32 w = 0;
    OSAL_U32 size = 0;
    OSAL_U8 *buf = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A record larger than the whole ring gets its own code, since waiting for the reader
        // cannot help. MEDIA_ERR_TRY_AGAIN below stands for a lack of room that reading may
        // relieve.
        if (m_pBuffer != nullptr && u64S > m_u32BufSize)
            return MEDIA_ERR_RING_POS;
        OSAL_U32 u32Free = 0;
        // In an empty 64-byte ring this yields 64, so a span of 60 passes the test below and a
        // span of 64 is refused.
        OSAL_S32 ret = FreeSizeLocked(&u32Free);
        if (ret != MEDIA_RET_SUCCESS)
            return ret;
        // Never fill the ring completely: equal positions mean empty.
        if (!(u64S < u32Free))
            return MEDIA_ERR_TRY_AGAIN;
        w = m_u32WritePos;
        size = m_u32BufSize;
        buf = m_pBuffer;
    }

    // The bytes from w on are free: the reader never touches them, and only
    // this thread (the writer) moves w or clears the ring, so they are filled
    // outside the lock and published below.
    const OSAL_U32 S = static_cast<OSAL_U32>(u64S);
    const OSAL_U32 L = static_cast<OSAL_U32>(u64L);
    bool ok = true;
    OSAL_U32 wNext = 0;
    // A record that ends exactly at the ring's end fails this strict test and takes the other
    // branch, where the write position becomes 0. Otherwise it would equal the size, which the
    // position checks reject.
    if (static_cast<OSAL_U64>(w) + S < size) {
        ok = PutU32(buf + w, size - w, L) && PutU32(buf + w + 4, size - w - 4, u32TimeStamp) &&
             PutU32(buf + w + 8, size - w - 8, u32FrameFlag) &&
             (u32Len == 0 || memcpy_s(buf + w + 12, size - w - 12, pu8Data, u32Len) == EOK);
        if (!ok)
            MessageService::Critical("Error", "memory error!");
        wNext = w + S;
    } else {
        // Spans are multiples of 4, so in a ring whose size is one too, rest is 4, 8, 12 or more,
        // and no 4-byte field straddles the end. The cases below differ in which field is the
        // first to go to the start.
        const OSAL_U32 rest = size - w;
        wNext = w + S - size;
        if (!PutU32(buf + w, rest, L)) {
            MessageService::Critical("Error", "memory error!");
            ok = false;
        } else if (rest == 4) {
            // Only the length fits at the end. With size 64, w = 60 and 5 payload bytes, the time
            // stamp goes to 0, the flag to 4 and the payload to 8; wNext is 60 + 20 - 64 = 16.
            if (!PutU32(buf, size, u32TimeStamp)) {
                MessageService::Critical("Error", "RbLen time memcpy failed!");
                ok = false;
            } else if (!PutU32(buf + 4, size - 4, u32FrameFlag)) {
                MessageService::Critical("Error", "RbLen frame flag memcpy failed!");
                ok = false;
            } else if (u32Len != 0 && memcpy_s(buf + 8, size - 8, pu8Data, u32Len) != EOK) {
                MessageService::Critical("Error", "RbLen data memcpy failed!");
                ok = false;
            }
        } else if (rest == 8) {
            // Length and time stamp fit. With w = 56 of 64 the flag goes to 0 and the payload to
            // 4.
            if (!PutU32(buf + w + 4, 4, u32TimeStamp)) {
                MessageService::Critical("Error", "RbLenMove4Bits time memcpy failed!");
                ok = false;
            } else if (!PutU32(buf, size, u32FrameFlag)) {
                MessageService::Critical("Error", "RbLenMove4Bits frame memcpy failed!");
                ok = false;
            } else if (u32Len != 0 && memcpy_s(buf + 4, size - 4, pu8Data, u32Len) != EOK) {
                MessageService::Critical("Error", "RbLenMove4Bits data memcpy failed!");
                ok = false;
            }
        } else if (rest == 12) {
            // The three fields fill the end exactly, so the whole payload starts at offset 0.
            if (!PutU32(buf + w + 4, 8, u32TimeStamp)) {
                MessageService::Critical("Error", "RbLenMove8Bits time memcpy failed!");
                ok = false;
            } else if (!PutU32(buf + w + 8, 4, u32FrameFlag)) {
                MessageService::Critical("Error", "RbLenMove8Bits frame flag memcpy failed!");
                ok = false;
            } else if (u32Len != 0 && memcpy_s(buf, size, pu8Data, u32Len) != EOK) {
                MessageService::Critical("Error", "RbLenMove8Bits data memcpy failed!");
                ok = false;
            }
        } else {
            // The payload itself is split. With w = 48 of 64, rest is 16 and tailRoom 4, so 4 of 5
            // payload bytes stay at the end and the last goes to offset 0. A payload that fits
            // before the end leaves the second copy out.
            const OSAL_U32 tailRoom = rest - 12;
            const OSAL_U32 tail = u32Len < tailRoom ? u32Len : tailRoom;
            if (!PutU32(buf + w + 4, rest - 4, u32TimeStamp)) {
                MessageService::Critical("Error", "RbLenMoveRbLen time memcpy failed!");
                ok = false;
            } else if (!PutU32(buf + w + 8, rest - 8, u32FrameFlag)) {
                MessageService::Critical("Error", "RbLenMoveRbLen frame flag memcpy failed!");
                ok = false;
            } else if ((tail != 0 && memcpy_s(buf + w + 12, tailRoom, pu8Data, tail) != EOK) ||
                       (u32Len > tail && memcpy_s(buf, size, pu8Data + tail, u32Len - tail) != EOK)) {
                MessageService::Critical("Error", "RbLenMoveRbLen data memcpy failed!");
                ok = false;
            }
        }
    }
    // The write position has not moved yet, so a partly copied record remains in free space and
    // the next write overwrites it.
    if (!ok)
        return MEDIA_RET_FAILURE;

    // Reports the whole span, with length field and padding, so 5 payload bytes count as 20.
    if (pu32Used != nullptr)
        *pu32Used = S;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A release or re-init in between (never done while the writer runs)
    // must not be published into.
    if (m_pBuffer != buf || m_u32WritePos != w)
        return MEDIA_ERR_RING_POS;
    // From here on the reader can see the record. A read that ran during the copy moved only the
    // read position, which can only have added room.
    m_u32WritePos = wNext;
    ++m_s32RecordCount;
    return MEDIA_RET_SUCCESS;
}

// The caller holds m_mutex. A failure leaves the record and the count as they were, and RB_Read
// takes any failure as a reason to go on to the ring.
OSAL_S32 CommRingBuf::ReadUnSinkedLocked(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen)
{
    if (pu8Dst == nullptr || s32DstLen <= 0 || pu32RecLen == nullptr) {
        ReadWarning("RB_Read_UnSinked input parameters invalid");
        return MEDIA_ERR_NULL_PTR;
    }
    if (m_pUnSinkedBuffer == nullptr) {
        ReadWarning("m_pUnSinkedBuffer == nullptr");
        return MEDIA_ERR_NULL_PTR;
    }
    // The length stays in the buffer after a read, so a non-zero L alone does not prove an unread
    // record; the pending flag decides.
    const OSAL_U32 L = ReadU32(m_pUnSinkedBuffer);
    *pu32RecLen = L;
    if (L == 0 || !m_bUnSinkedPending)
        return MEDIA_RET_FAILURE;
    const OSAL_U64 body = (static_cast<OSAL_U64>(L) + 3) & ~static_cast<OSAL_U64>(3);
    // This only prints. The bounded copy below then refuses the size, and the record stays
    // pending.
    if (static_cast<OSAL_U64>(s32DstLen) < body)
        ReadWarning("warning: ulReadSize - RB_LEN_BYTES > s32Len");
    if (body + RB_LEN_BYTES > m_u32UnSinkedSize ||
        memcpy_s(pu8Dst, static_cast<size_t>(s32DstLen), m_pUnSinkedBuffer + RB_LEN_BYTES, body) != EOK)
        return MEDIA_RET_FAILURE;
    m_bUnSinkedPending = false;
    --m_s32RecordCount;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 CommRingBuf::RB_Read_UnSinked(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ReadUnSinkedLocked(pu8Dst, s32DstLen, pu32RecLen);
}

OSAL_S32 CommRingBuf::RB_Read(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pu8Dst == nullptr || pu32RecLen == nullptr || m_pBuffer == nullptr) {
        MessageService::Critical("Error", "pointer null error!");
        return MEDIA_ERR_NULL_PTR;
    }
    // The call also writes the side record's length to pu32RecLen when it finds nothing pending;
    // the ring record's length replaces it further down.
    if (ReadUnSinkedLocked(pu8Dst, s32DstLen, pu32RecLen) == MEDIA_RET_SUCCESS)
        return MEDIA_RET_SUCCESS;

    const OSAL_U32 size = m_u32BufSize;
    const OSAL_U32 w = m_u32WritePos;
    const OSAL_U32 r = m_u32ReadPos;
    if (w >= size || r >= size || w == r) {
        ReadWarning("memory overflow error!");
        return MEDIA_ERR_RING_POS;
    }
    // The bytes between the positions, across the end if needed: r = 56 and w = 12 in a 64-byte
    // ring give 64 + 12 - 56 = 20.
    const OSAL_U64 used = r < w ? static_cast<OSAL_U64>(w - r) : static_cast<OSAL_U64>(size) + w - r;
    const OSAL_U32 L = LoadU32(r);
    *pu32RecLen = L;
    const OSAL_U64 S = RecordSpan(L);
    // A length is believed only if its span lies within the stored bytes and it covers at least
    // time stamp and flag. Otherwise the copy would run into free space, and the position stays
    // put.
    if (S > size || S > used || L < RB_HEADER_BYTES) {
        ReadWarning("aborted operation!");
        return MEDIA_ERR_TRY_AGAIN;
    }
    const OSAL_U64 body = S - RB_LEN_BYTES;
    // The destination must hold the padding as well: L = 13 needs 16 bytes. On a shortfall the
    // record stays in the ring, so a call with a larger buffer can still get it.
    if (s32DstLen < 0 || static_cast<OSAL_U64>(s32DstLen) < body) {
        MessageService::Critical("Error", "memory error!");
        return MEDIA_RET_FAILURE;
    }
    const size_t dstMax = static_cast<size_t>(s32DstLen);
    bool ok;
    if (static_cast<OSAL_U64>(r) + S < size) {
        ok = memcpy_s(pu8Dst, dstMax, m_pBuffer + r + RB_LEN_BYTES, body) == EOK;
    } else {
        // Body bytes before the ring's end. With size 64 and a span of 20, r = 48 copies 12 bytes
        // and then 4 from offset 0; r = 60 gives first = 0 and all 16 come from the start; r = 44
        // leaves nothing for the second copy.
        const OSAL_U32 first = size - r - RB_LEN_BYTES;
        ok = (first == 0 || memcpy_s(pu8Dst, dstMax, m_pBuffer + r + RB_LEN_BYTES, first) == EOK) &&
             (body == first || memcpy_s(pu8Dst + first, dstMax - first, m_pBuffer, body - first) == EOK);
    }
    if (!ok) {
        MessageService::Critical("Error", "memory error!");
        return MEDIA_RET_FAILURE;
    }
    OSAL_U64 next = static_cast<OSAL_U64>(r) + S;
    if (next >= size)
        next -= size;
    m_u32ReadPos = static_cast<OSAL_U32>(next);
    --m_s32RecordCount;
    return MEDIA_RET_SUCCESS;
}

// Replaces whatever the side buffer held, read or not. The record has the same layout as in the
// ring but always starts at offset 0, so it never wraps.
OSAL_S32 CommRingBuf::RB_WriteUnSinked(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U32 u32TimeStamp,
                                       OSAL_U32 u32FrameFlag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pu8Data == nullptr || u32Len == 0) {
        if (m_pUnSinkedBuffer != nullptr)
            StoreU32(m_pUnSinkedBuffer, 0);
        // A record cleared before it was read is no longer counted.
        if (m_bUnSinkedPending) {
            m_bUnSinkedPending = false;
            --m_s32RecordCount;
        }
        return MEDIA_ERR_NULL_PTR;
    }
    if (m_pUnSinkedBuffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U64 L = static_cast<OSAL_U64>(u32Len) + RB_HEADER_BYTES;
    // Compares the padded span, because the read copies the padding too. Passing it also proves
    // that L fits the 32-bit length field.
    if (m_u32UnSinkedSize < RecordSpan(L))
        return MEDIA_ERR_RING_POS;
    const size_t cap = m_u32UnSinkedSize;
    OSAL_U8 *b = m_pUnSinkedBuffer;
    if (!PutU32(b, cap, static_cast<OSAL_U32>(L))) {
        MessageService::Critical("Error", "Unsinked data length memcpy failed!");
        return MEDIA_RET_FAILURE;
    }
    if (!PutU32(b + 4, cap - 4, u32TimeStamp)) {
        MessageService::Critical("Error", "Unsinked time length memcpy failed!");
        return MEDIA_RET_FAILURE;
    }
    if (!PutU32(b + 8, cap - 8, u32FrameFlag)) {
        MessageService::Critical("Error", "Unsinked frame flag memcpy failed!");
        return MEDIA_RET_FAILURE;
    }
    if (memcpy_s(b + 12, cap - 12, pu8Data, u32Len) != EOK) {
        MessageService::Critical("Error", "Unsinked data memcpy failed!");
        // The old payload may already be damaged, so a zero length keeps the record from being
        // read.
        StoreU32(b, 0);
        return MEDIA_RET_FAILURE;
    }
    // Overwriting an unread record leaves the count alone: two calls without a read in between add
    // 1, not 2.
    if (!m_bUnSinkedPending) {
        m_bUnSinkedPending = true;
        ++m_s32RecordCount;
    }
    return MEDIA_RET_SUCCESS;
}

// The value includes the 8 header bytes, so 5 payload bytes show as 13. A pending unsinked record
// is not considered, although RB_Read would return that one first.
OSAL_U32 CommRingBuf::RB_PeekLength()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pBuffer == nullptr || m_u32ReadPos >= m_u32BufSize || m_u32ReadPos == m_u32WritePos)
        return 0;
    return LoadU32(m_u32ReadPos);
}

// Drops the oldest ring record without copying it; a pending unsinked record stays. An empty ring
// gives MEDIA_ERR_TRY_AGAIN.
OSAL_S32 CommRingBuf::RB_SkipRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pBuffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U32 size = m_u32BufSize;
    const OSAL_U32 w = m_u32WritePos;
    const OSAL_U32 r = m_u32ReadPos;
    if (w >= size || r >= size || w == r)
        return MEDIA_ERR_TRY_AGAIN;
    const OSAL_U64 used = r < w ? static_cast<OSAL_U64>(w - r) : static_cast<OSAL_U64>(size) + w - r;
    const OSAL_U64 S = RecordSpan(LoadU32(r));
    // A length that does not fit what is stored would jump into free space.
    if (S > used)
        return MEDIA_ERR_RING_POS;
    OSAL_U64 next = static_cast<OSAL_U64>(r) + S;
    if (next >= size)
        next -= size;
    m_u32ReadPos = static_cast<OSAL_U32>(next);
    --m_s32RecordCount;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
