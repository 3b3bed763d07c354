#include "RecordRaw.h"

#include <QFile>

#include "MessageService.h"

namespace Corvanex {

RecordRaw::RecordRaw(QObject *parent) : RecMutiplexer(parent) {}

RecordRaw::~RecordRaw()
{
    Close();
}

OSAL_S32 RecordRaw::Open(const QString &path)
{
    Close();
    m_pRecordFile = new QFile(path);
    // Unbuffered, so a full disk or an I/O error shows at the write that
    // meets it, not at close.
    if (!m_pRecordFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        MessageService::Critical("Error", "open record file error!");
        return MEDIA_ERR_OPEN_FILE;
    }
    m_bWaitKeyFrame = true;
    m_u64FileBytes = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecordRaw::Close()
{
    if (m_pRecordFile != nullptr) {
        m_pRecordFile->close();
        delete m_pRecordFile;
        m_pRecordFile = nullptr;
    }
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecordRaw::GetStreamType(const PLAYER_MEDIA_INFO_S *pstInfo, OSAL_S32 *ps32Type)
{
    if (pstInfo == nullptr || ps32Type == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32Type = 1;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecordRaw::Start()
{
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecordRaw::Write(OSAL_S32 s32Type, OSAL_U64 u64TimeStamp, const OSAL_U8 *pu8Data, OSAL_U32 u32Len,
                          OSAL_S32 s32KeyFrame)
{
    (void)u64TimeStamp;
    if (pu8Data == nullptr || m_pRecordFile == nullptr || !m_pRecordFile->isOpen())
        return MEDIA_RET_FAILURE;
    if (s32Type != 1)
        return MEDIA_RET_SUCCESS;
    if (m_bWaitKeyFrame && s32KeyFrame == 0)
        return MEDIA_RET_SUCCESS;
    const qint64 written = m_pRecordFile->write(reinterpret_cast<const char *>(pu8Data), u32Len);
    if (written != static_cast<qint64>(u32Len)) {
        // A unit cut short (a full volume) is taken back: the file ends with
        // the last whole unit.
        if (written > 0)
            m_pRecordFile->resize(static_cast<qint64>(m_u64FileBytes));
        return MEDIA_RET_FAILURE;
    }
    m_u64FileBytes += static_cast<OSAL_U64>(written);
    m_bWaitKeyFrame = false;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecordRaw::Stop()
{
    return Close();
}

} // namespace Corvanex
