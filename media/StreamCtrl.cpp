/*
 * Feeds received chunks to the frame ring and the recorder along one of two paths. For each chunk
 * it accepts, PushData reads the recorder's state and the ring's fill level, then either writes
 * the chunk whole or sends it to PushUnits, which collects bytes in the work buffer, lets the
 * codec's loader cut units and passes them to UnitGate. The gate records a unit and decides
 * whether the ring gets it too. SetRingBuf must come before PushData, and Open before a chunk has
 * to be cut. Drop mode, the key-frame wait and held bytes carry over between chunks.
 */
#include "StreamCtrl.h"

#include "CommRingBuf.h"
#include "H264LoadAu.h"
#include "H265LoadAu.h"
#include "MessageService.h"
#include "RecCtrl.h"
#include "SVAC3LoadAu.h"
#include "bounded.h"

namespace Corvanex {

namespace {
// Fill levels count in hundredths of a percent, so 8500 is 85 %.
constexpr OSAL_S32 kDropLevel = 8500;
constexpr OSAL_S32 kClearLevel = 9000;
// STREAM_MAX_CHUNK plus 1152 bytes (157,286,400 + 1152), so the largest accepted chunk still
// passes the size check in PushUnits.
constexpr OSAL_U32 kDefaultWorkBuf = 157287552u;
} // namespace

StreamCtrl::StreamCtrl(QObject *parent) : QObject(parent) {}

StreamCtrl::~StreamCtrl()
{
    Release();
}

OSAL_S32 StreamCtrl::SetRingBuf(CommRingBuf *pRing)
{
    if (pRing == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pRing = pRing;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 StreamCtrl::SetRecorder(RecCtrl *pRecorder)
{
    if (pRecorder == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pRecorder = pRecorder;
    return MEDIA_RET_SUCCESS;
}

OSAL_VOID StreamCtrl::DeleteLoader()
{
    if (m_pLoader != nullptr) {
        m_pLoader->Release();
        delete m_pLoader;
        m_pLoader = nullptr;
    }
}

OSAL_S32 StreamCtrl::Open(const PLAYER_MEDIA_INFO_S *pstMediaInfo)
{
    if (pstMediaInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U32 width = pstMediaInfo->u16Width;
    const OSAL_U32 height = pstMediaInfo->u16Height;
    // Stream type 0 gets a loader 2.5 times as wide, 4800 for 1920; H.264 takes the plain width
    // either way.
    const OSAL_U32 loaderWidth = pstMediaInfo->s32StreamType != 0 ? width : width * 5 / 2;
    LoadAu *loader = nullptr;
    OSAL_S32 ret = MEDIA_RET_SUCCESS;
    switch (pstMediaInfo->eCodec) {
    case CODEC_H264:
        DeleteLoader();
        loader = new H264LoadAu();
        ret = loader->Init(width, height);
        break;
    case CODEC_H265:
        DeleteLoader();
        loader = new H265LoadAu();
        ret = loader->Init(loaderWidth, height);
        break;
    case CODEC_SVAC3:
        DeleteLoader();
        loader = new SVAC3LoadAu();
        ret = loader->Init(loaderWidth, height);
        break;
    default:
        // An unknown codec returns before anything is torn down, so an earlier loader and work
        // buffer stay in place.
        return MEDIA_ERR_ILLEGAL_PARAM;
    }
    m_pLoader = loader;
    if (ret != MEDIA_RET_SUCCESS) {
        DeleteLoader();
        return ret;
    }
    m_u32Codec = static_cast<OSAL_U32>(pstMediaInfo->eCodec);

    AlignedFree(m_pu8WorkBuf);
    m_pu8WorkBuf = nullptr;
    m_u32WorkBufSize = 0;
    m_s32Held = 0;
    const OSAL_U64 area = static_cast<OSAL_U64>(width) * height;
    // For 1920 x 1080 this gives 2,073,600 * 5 / 2 + 1152 = 5,185,152 bytes.
    const OSAL_U32 size = area == 0 ? kDefaultWorkBuf : static_cast<OSAL_U32>(area * 5 / 2 + 1152);
    m_pu8WorkBuf = static_cast<OSAL_U8 *>(AlignedMalloc(size));
    if (m_pu8WorkBuf == nullptr) {
        DeleteLoader();
        return MEDIA_ERR_NULL_PTR;
    }
    (void)memset_s(m_pu8WorkBuf, size, 0, size);
    m_u32WorkBufSize = size;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 StreamCtrl::Reset()
{
    m_s32Held = 0;
    m_bDropMode = false;
    m_u32LastKey = 0;
    m_bKeyWait = false;
    m_s32SinceKey = 0;
    if (m_pu8WorkBuf != nullptr)
        (void)memset_s(m_pu8WorkBuf, m_u32WorkBufSize, 0, m_u32WorkBufSize);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 StreamCtrl::Release()
{
    Reset();
    DeleteLoader();
    AlignedFree(m_pu8WorkBuf);
    m_pu8WorkBuf = nullptr;
    m_u32WorkBufSize = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_VOID StreamCtrl::EvaluateDropRule()
{
    const OSAL_S32 level = m_pRing->RB_GetFillLevel();
    if (level < 0)
        return;
    if (level >= kDropLevel) {
        m_bDropMode = true;
        if (level >= kClearLevel) {
            m_pRing->RB_Clear();
            m_bKeyWait = true;
        }
        return;
    }
    // m_u32LastKey describes the last unit cut, so a key frame followed by another unit in the
    // same chunk does not end drop mode.
    if (m_bPrevDropMode) {
        // Leave drop mode only once a key frame has been cut, so the ring
        // never resumes in the middle of a group of pictures.
        if (m_u32LastKey != 0) {
            m_u32LastKey = 0;
            m_bDropMode = false;
        } else {
            m_bDropMode = true;
        }
    } else {
        m_bDropMode = false;
    }
}

OSAL_S32 StreamCtrl::PushData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp)
{
    if (pu8Data == nullptr || m_pRing == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (u32Len == 0 || u32Len > STREAM_MAX_CHUNK)
        return MEDIA_ERR_ILLEGAL_PARAM;
    const OSAL_S32 freeSize = m_pRing->RB_GetFreeSize();
    // A 1000-byte chunk needs 1012 free bytes. A refused chunk reaches neither the drop rule nor
    // the recorder.
    if (freeSize < 0 || static_cast<OSAL_U64>(freeSize) < static_cast<OSAL_U64>(u32Len) + 12)
        return MEDIA_ERR_RING_NO_ROOM;

    // Saved before the update, because EvaluateDropRule and the flush below need the state of the
    // previous chunk.
    m_s32PrevRecState = m_s32RecState;
    m_bPrevDropMode = m_bDropMode;
    m_s32RecState = REC_STATE_IDLE;
    if (m_pRecorder != nullptr) {
        OSAL_S32 state = REC_STATE_IDLE;
        if (m_pRecorder->GetState(&state) == MEDIA_RET_SUCCESS)
            m_s32RecState = state;
    }
    EvaluateDropRule();

    if (m_s32RecState == REC_STATE_AU || m_bDropMode || m_bKeyWait)
        return PushUnits(pu8Data, u32Len, u64TimeStamp);

    if (m_s32PrevRecState == REC_STATE_WHOLE || m_bPrevDropMode) {
        // When drop mode ends, the work buffer may still hold bytes that no unit was cut from.
        // They go to the ring ahead of this chunk, under the time stamp PushUnits stored last, so
        // the stream keeps its order.
        if (m_s32Held > 0 && m_pu8WorkBuf != nullptr)
            (void)m_pRing->RB_Write(m_pu8WorkBuf, static_cast<OSAL_U32>(m_s32Held),
                                    static_cast<OSAL_U32>(m_u64StoredTimeStamp), 0);
        m_s32Held = 0;
        m_s32PrevRecState = REC_STATE_IDLE;
        m_bPrevDropMode = false;
    }
    // Nothing on this path looks inside the chunk, so the key flag is a fixed 1 for the recorder
    // and 0 for the ring.
    if (m_s32RecState == REC_STATE_WHOLE && m_pRecorder != nullptr)
        (void)m_pRecorder->Write(pu8Data, u32Len, u64TimeStamp, 1);
    m_s32SinceKey = 0;
    return m_pRing->RB_Write(pu8Data, u32Len, static_cast<OSAL_U32>(u64TimeStamp), 0);
}

OSAL_S32 StreamCtrl::PushUnits(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp)
{
    if (m_pu8WorkBuf == nullptr || m_pLoader == nullptr) {
        MessageService::Critical("Error", "pointer is nullptr!");
        return MEDIA_ERR_NULL_PTR;
    }
    // The length comes from the network: a chunk the work buffer cannot hold
    // is refused before anything is copied.
    if (u32Len >= m_u32WorkBufSize)
        return MEDIA_ERR_BUF_TOO_SMALL;
    // If both do not fit, the held bytes are given up and the new chunk starts at 0: with a buffer
    // of 5,185,152, 5,000,000 held and 200,000 new bytes are too many.
    if (static_cast<OSAL_U64>(m_s32Held) + u32Len >= m_u32WorkBufSize)
        m_s32Held = 0;
    if (memcpy_s(m_pu8WorkBuf + m_s32Held, m_u32WorkBufSize - static_cast<OSAL_U32>(m_s32Held), pu8Data, u32Len) !=
        EOK) {
        m_s32Held = 0;
        return MEDIA_RET_FAILURE;
    }
    m_s32Held += static_cast<OSAL_S32>(u32Len);

    OSAL_S32 offset = 0;
    while (offset < m_s32Held) {
        const OSAL_S32 remaining = m_s32Held - offset;
        OSAL_S32 consumed = 0;
        const OSAL_U8 *unit = nullptr;
        AU_INFO_S info{0, 0};
        const OSAL_S32 ret = m_pLoader->STREAM_LoadAu(m_pu8WorkBuf + offset, remaining, &consumed, &unit, &info);
        if (ret != MEDIA_RET_SUCCESS) {
            // A unit the loader dropped is skipped; retrying it with every
            // later chunk would stall the stream behind it.
            if ((ret == MEDIA_ERR_BUF_TOO_SMALL || ret == MEDIA_ERR_RING_POS) && consumed > 0 &&
                consumed <= remaining) {
                m_u32LastKey = 0;
                offset += consumed;
                continue;
            }
            break;
        }
        if (info.u32AuLen > m_u32WorkBufSize) {
            m_s32Held = 0;
            return MEDIA_RET_FAILURE;
        }
        m_u32LastKey = info.u32KeyFrame;
        // A success without a unit means the loader kept header bytes for itself; they still count
        // as consumed.
        if (info.u32AuLen > 0 && unit != nullptr)
            UnitGate(unit, info.u32AuLen, info.u32KeyFrame);
        if (consumed <= 0 || consumed > remaining)
            break;
        offset += consumed;
    }
    // Set after the loop, so the units cut above carry the earlier stamp: a unit begun in a chunk
    // stamped 1000 and completed by one stamped 1040 goes out with 1000.
    m_u64StoredTimeStamp = u64TimeStamp;
    if (offset > 0) {
        const OSAL_S32 rest = m_s32Held - offset;
        if (rest > 0)
            (void)memmove_s(m_pu8WorkBuf, m_u32WorkBufSize, m_pu8WorkBuf + offset, static_cast<size_t>(rest));
        m_s32Held = rest;
    }
    return MEDIA_RET_SUCCESS;
}

OSAL_VOID StreamCtrl::UnitGate(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 u32Key)
{
    // The recorder comes before the drop decision, so units kept from the ring are still offered
    // to it.
    if (m_s32RecState != REC_STATE_IDLE && m_pRecorder != nullptr)
        (void)m_pRecorder->Write(pu8Unit, u32Len, m_u64StoredTimeStamp, static_cast<OSAL_S32>(u32Key));

    bool write = false;
    if (m_bDropMode) {
        if (u32Key != 0) {
            m_s32SinceKey = 0;
            m_bKeyWait = false;
            write = true;
        } else {
            ++m_s32SinceKey;
            // Of the non-key units only the first after a key frame passes: key, A, B, C, key
            // reaches the ring as key, A, key.
            write = m_s32SinceKey == 1 && !m_bKeyWait;
        }
    } else if (m_bKeyWait) {
        // Drop mode can end with the wait still on; the ring then gets nothing until a key frame
        // is cut.
        if (u32Key != 0) {
            m_bKeyWait = false;
            m_s32SinceKey = 0;
            write = true;
        }
    } else {
        write = true;
    }
    if (write)
        (void)m_pRing->RB_Write(pu8Unit, u32Len, static_cast<OSAL_U32>(m_u64StoredTimeStamp), u32Key);
}

} // namespace Corvanex
