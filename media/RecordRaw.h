// Writes a raw elementary stream file that starts at a key frame.
#ifndef CORVANEX_RECORD_RAW_H
#define CORVANEX_RECORD_RAW_H

#include "RecMutiplexer.h"

class QFile;

namespace Corvanex {

class RecordRaw : public RecMutiplexer {
    Q_OBJECT
public:
    explicit RecordRaw(QObject *parent = nullptr);
    ~RecordRaw() override;

    OSAL_S32 Open(const QString &path) override;
    OSAL_S32 Close() override;
    OSAL_S32 GetStreamType(const PLAYER_MEDIA_INFO_S *pstInfo, OSAL_S32 *ps32Type) override;
    OSAL_S32 Start() override;
    // -1 when the file takes fewer bytes than given (written unbuffered, so
    // a full disk shows at once).
    OSAL_S32 Write(OSAL_S32 s32Type, OSAL_U64 u64TimeStamp, const OSAL_U8 *pu8Data, OSAL_U32 u32Len,
                   OSAL_S32 s32KeyFrame) override;
    OSAL_S32 Stop() override;

    // Bytes written to the current file.
    OSAL_U64 GetFileBytes() const { return m_u64FileBytes; }

private:
    QFile *m_pRecordFile = nullptr;
    bool m_bWaitKeyFrame = false;
    OSAL_U64 m_u64FileBytes = 0;
};

} // namespace Corvanex

#endif
