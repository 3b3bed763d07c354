// Puts the received live chunks into the player's frame ring: whole, or cut
// into access units during an access-unit recording or while the ring runs
// full (drop rule at 85 %, clear and key-frame wait at 90 %), teeing every
// unit to the recorder.
#ifndef CORVANEX_STREAM_CTRL_H
#define CORVANEX_STREAM_CTRL_H

#include <QObject>

#include "MediaTypes.h"

namespace Corvanex {

class CommRingBuf;
class RecCtrl;
class LoadAu;

constexpr OSAL_U32 STREAM_MAX_CHUNK = 0x9600000u;

class StreamCtrl : public QObject {
    Q_OBJECT
public:
    explicit StreamCtrl(QObject *parent = nullptr);
    ~StreamCtrl() override;

    // Not owned; the ring must outlive the controller's use of it.
    OSAL_S32 SetRingBuf(CommRingBuf *pRing);
    // Not owned; may stay unset (no recording tee).
    OSAL_S32 SetRecorder(RecCtrl *pRecorder);
    // Creates the loader of the stream's codec (4, 8, 9) and the work buffer.
    OSAL_S32 Open(const PLAYER_MEDIA_INFO_S *pstMediaInfo);
    // One received chunk; runs on the ring's writer thread.
    OSAL_S32 PushData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp);
    OSAL_S32 Reset();
    OSAL_S32 Release();

    OSAL_U32 GetWorkBufferSize() const { return m_u32WorkBufSize; }

private:
    OSAL_VOID EvaluateDropRule();
    OSAL_S32 PushUnits(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp);
    OSAL_VOID UnitGate(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 u32Key);
    OSAL_VOID DeleteLoader();

    CommRingBuf *m_pRing = nullptr;
    RecCtrl *m_pRecorder = nullptr;
    LoadAu *m_pLoader = nullptr;
    OSAL_U32 m_u32Codec = 0;
    OSAL_U8 *m_pu8WorkBuf = nullptr;
    OSAL_S32 m_s32Held = 0;
    OSAL_U64 m_u64StoredTimeStamp = 0;
    OSAL_S32 m_s32RecState = 2;
    OSAL_S32 m_s32PrevRecState = 2;
    bool m_bDropMode = false;
    bool m_bPrevDropMode = false;
    OSAL_U32 m_u32LastKey = 0;
    bool m_bKeyWait = false;
    OSAL_S32 m_s32SinceKey = 0;
    OSAL_U32 m_u32WorkBufSize = 0;
};

} // namespace Corvanex

#endif
