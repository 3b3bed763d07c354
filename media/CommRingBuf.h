// Byte ring of frame records between the stream intake (one writer) and the
// live play thread (one reader), with a one-record side buffer ("unsinked")
// through which the reader hands back bytes the decoder did not consume.
#ifndef CORVANEX_COMM_RING_BUF_H
#define CORVANEX_COMM_RING_BUF_H

#include <mutex>

#include "MediaTypes.h"

namespace Corvanex {

// Record layout, little-endian: length L (payload + 8), time stamp, frame flag,
// payload, padding to 4. A record occupies ((L + 3) & ~3) + 4 bytes.
constexpr OSAL_U32 RB_LEN_BYTES = 4;
constexpr OSAL_U32 RB_HEADER_BYTES = 8;

class CommRingBuf {
public:
    CommRingBuf();
    // Frees nothing: the owner calls RB_Release first.
    virtual ~CommRingBuf();
    CommRingBuf(const CommRingBuf &) = delete;
    CommRingBuf &operator=(const CommRingBuf &) = delete;

    OSAL_S32 RB_Init(OSAL_U32 u32RingSize, OSAL_U32 u32UnSinkedSize);
    OSAL_S32 RB_Release();
    // Drops every record, the pending unsinked one included.
    OSAL_S32 RB_Clear();

    // Writer side.
    OSAL_S32 RB_Write(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U32 u32TimeStamp, OSAL_U32 u32FrameFlag,
                      OSAL_U32 *pu32Used = nullptr);

    // Reader side. RB_Read copies the body ((L + 3) & ~3 bytes: time stamp,
    // flag, payload, padding) of the next record, the pending unsinked one first.
    OSAL_S32 RB_Read(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen);
    OSAL_S32 RB_Read_UnSinked(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen);
    // A null payload or length 0 clears the pending record (and returns 0xA1888007).
    OSAL_S32 RB_WriteUnSinked(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U32 u32TimeStamp, OSAL_U32 u32FrameFlag);
    // Length field of the record at the read position; 0 when the ring is empty.
    OSAL_U32 RB_PeekLength();
    OSAL_S32 RB_SkipRecord();

    OSAL_S32 RB_GetRecordCount();
    // Free bytes, or a negative result code.
    OSAL_S32 RB_GetFreeSize();
    // Used part in hundredths of a percent, whole percents only, or a negative result code.
    OSAL_S32 RB_GetFillLevel();

    OSAL_U32 RB_GetSize() const { return m_u32BufSize; }

private:
    OSAL_S32 FreeSizeLocked(OSAL_U32 *pu32Free) const;
    OSAL_S32 ReadUnSinkedLocked(OSAL_U8 *pu8Dst, OSAL_S32 s32DstLen, OSAL_U32 *pu32RecLen);
    OSAL_U32 LoadU32(OSAL_U32 u32Pos) const;

    OSAL_U8 *m_pUnSinkedBuffer = nullptr;
    OSAL_U32 m_u32UnSinkedSize = 0;
    OSAL_U32 m_u32BufSize = 0;
    OSAL_U8 *m_pBuffer = nullptr;
    OSAL_U32 m_u32WritePos = 0;
    OSAL_U32 m_u32ReadPos = 0;
    OSAL_S32 m_s32RecordCount = 0;
    // Set while the unsinked buffer holds a record not yet read, so that a
    // replaced or cleared record is never counted twice.
    bool m_bUnSinkedPending = false;
    // Guards the positions, the count and the unsinked state. The reader
    // holds it for its whole take, so RB_Clear never lands inside a read.
    std::mutex m_mutex;
};

} // namespace Corvanex

#endif
