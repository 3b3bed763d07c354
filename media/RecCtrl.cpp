#include "RecCtrl.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "MessageService.h"
#include "RecordRaw.h"

namespace Corvanex {

RecCtrl::RecCtrl(QObject *parent) : QObject(parent)
{
    m_freeSpace = [](const QString &directory) {
        return CommUtils::GetFreeDiskBytes(QFile::encodeName(directory).constData());
    };
    m_clock = [] { return QDateTime::currentDateTime(); };
}

RecCtrl::~RecCtrl()
{
    if (m_s32State != REC_STATE_IDLE && m_pWriter != nullptr)
        StopRecord();
    DropWriter();
}

OSAL_VOID RecCtrl::SetFreeSpaceSource(FreeSpaceSource source)
{
    if (source)
        m_freeSpace = std::move(source);
}

OSAL_VOID RecCtrl::SetSplitLimit(OSAL_U32 u32Bytes)
{
    m_u32SplitLimit = u32Bytes;
}

OSAL_VOID RecCtrl::SetClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

OSAL_VOID RecCtrl::DropWriter()
{
    if (m_pWriter != nullptr) {
        m_pWriter->Close();
        delete m_pWriter;
        m_pWriter = nullptr;
    }
}

OSAL_S32 RecCtrl::SetMediaInfo(const PLAYER_MEDIA_INFO_S *pstMediaInfo, const OSAL_VOID *pUserData)
{
    if (m_s32State != REC_STATE_IDLE)
        return MEDIA_ERR_NOT_PERMIT;
    if (pstMediaInfo == nullptr || pUserData == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pstMediaInfo = pstMediaInfo;
    m_pUserData = pUserData;
    m_u32BytesInFile = 0;
    m_s32WriteCount = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecCtrl::StartRecord(const QString &path, OSAL_S32 s32Kind, OSAL_S32 s32StartFlag)
{
    static const QRegularExpression kTimePart(QStringLiteral("(At_)\\w+?(\\.\\w+)$"));
    if (m_s32State != REC_STATE_IDLE)
        return MEDIA_ERR_NOT_PERMIT;
    // Taken only by a start that goes ahead: a refused one must not rename
    // the files that a running recording splits into.
    // Only the time part becomes the placeholder; its place is kept, so a
    // split fills in that part alone, whatever else the path holds.
    const QRegularExpressionMatch timePart = kTimePart.match(path);
    if (timePart.hasMatch()) {
        m_s32TimeAt = timePart.capturedEnd(1);
        m_strNamePattern = path.left(m_s32TimeAt) + QStringLiteral("%1") + timePart.captured(2);
    } else {
        m_s32TimeAt = -1;
        m_strNamePattern = path;
    }
    if (s32Kind != REC_KIND_AU && s32Kind != REC_KIND_WHOLE)
        return MEDIA_ERR_ILLEGAL_PARAM;

    DropWriter();
    m_pWriter = new RecordRaw();
    OSAL_S32 ret = m_pWriter->Open(path);
    if (ret != MEDIA_RET_SUCCESS) {
        Reset();
        return ret;
    }
    if (s32StartFlag != 0) {
        Reset();
        return MEDIA_ERR_ILLEGAL_PARAM;
    }
    ret = m_pWriter->GetStreamType(m_pstMediaInfo, &m_s32StreamType);
    if (ret != MEDIA_RET_SUCCESS) {
        Reset();
        return ret;
    }
    // The volume watched is the one of the file's own directory.
    m_strRecordDir = QFileInfo(path).absolutePath();
    const OSAL_S64 freeBytes = m_freeSpace(m_strRecordDir);
    if (freeBytes == -1) {
        Reset();
        return MEDIA_RET_FAILURE;
    }
    if (freeBytes <= REC_MIN_FREE_BYTES) {
        MessageService::Critical(QString(), "Your space for record less than 500M, please choose other partition!");
        Reset();
        return MEDIA_RET_FAILURE;
    }
    ret = m_pWriter->Start();
    if (ret != MEDIA_RET_SUCCESS) {
        Reset();
        return ret;
    }
    m_strCurrentPath = path;
    m_s32State = s32Kind == REC_KIND_WHOLE ? REC_STATE_WHOLE : REC_STATE_AU;
    m_s32Kind = s32Kind;
    m_s32StartFlag = s32StartFlag;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecCtrl::StopRecord()
{
    if (m_s32State == REC_STATE_IDLE)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pWriter == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_s32State = REC_STATE_IDLE;
    const OSAL_S32 ret = m_pWriter->Stop();
    if (ret == MEDIA_RET_SUCCESS) {
        m_u32BytesInFile = 0;
        qDebug("change rec state ...false..\n");
        DropWriter();
    }
    return ret;
}

OSAL_S32 RecCtrl::Reset()
{
    if (m_s32State != REC_STATE_IDLE)
        StopRecord();
    m_s32State = REC_STATE_IDLE;
    DropWriter();
    m_u32BytesInFile = 0;
    m_s32StreamType = 0;
    m_s32WriteCount = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecCtrl::GetState(OSAL_S32 *ps32State) const
{
    if (ps32State == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32State = m_s32State;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 RecCtrl::Write(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp, OSAL_S32 s32KeyFrame)
{
    if (m_s32State == REC_STATE_IDLE)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pWriter == nullptr || pu8Data == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U64 before = m_pWriter->GetFileBytes();
    const OSAL_S32 ret = m_pWriter->Write(m_s32StreamType, u64TimeStamp, pu8Data, u32Len, s32KeyFrame);
    if (ret != MEDIA_RET_SUCCESS) {
        StopOnWriteFailure();
        return ret;
    }
    // Only bytes that reached the file count toward the split; units dropped
    // while the file waits for its first key frame do not.
    SplitFile(static_cast<OSAL_U32>(m_pWriter->GetFileBytes() - before));
    CheckFreeSpace();
    return ret;
}

OSAL_VOID RecCtrl::StopOnWriteFailure()
{
    // A file that stops taking bytes must not look like a running recording.
    StopRecord();
    MessageService::Critical("Error", "write record file error, record stopped!");
    emit SignalStoppedItself();
}

OSAL_VOID RecCtrl::SplitFile(OSAL_U32 u32Len)
{
    m_u32BytesInFile += u32Len;
    if (m_u32BytesInFile <= m_u32SplitLimit || m_pWriter == nullptr)
        return;
    if (m_pWriter->Stop() != MEDIA_RET_SUCCESS)
        return;
    DropWriter();
    m_u32BytesInFile = 0;
    m_s32State = REC_STATE_IDLE;
    // A name without a time part gives no new name: reopening it would empty
    // the file just closed, so the recording ends there instead.
    if (m_s32TimeAt < 0) {
        emit SignalStoppedItself();
        return;
    }
    const QString next = m_strNamePattern.left(m_s32TimeAt) + m_clock().toString(QStringLiteral("yyMMddhhmmss")) +
                         m_strNamePattern.mid(m_s32TimeAt + 2);
    if (StartRecord(next, m_s32Kind, m_s32StartFlag) != MEDIA_RET_SUCCESS)
        emit SignalStoppedItself();
}

OSAL_VOID RecCtrl::CheckFreeSpace()
{
    ++m_s32WriteCount;
    if (m_s32WriteCount % 100 != 0 || m_s32State == REC_STATE_IDLE)
        return;
    // A file whose folder was removed takes bytes into nothing: a write
    // failure, found here rather than never.
    if (!m_strCurrentPath.isEmpty() && !QFileInfo::exists(m_strCurrentPath)) {
        StopOnWriteFailure();
        return;
    }
    const OSAL_S64 freeBytes = m_freeSpace(m_strRecordDir);
    if (freeBytes == -1)
        return;
    if (freeBytes <= REC_HINT_FREE_BYTES && !m_bHintShown) {
        ShowSpaceHint();
        m_bHintShown = true;
    }
    if (freeBytes <= REC_MIN_FREE_BYTES) {
        StopRecord();
        emit SignalStoppedItself();
    }
}

OSAL_VOID RecCtrl::ShowSpaceHint()
{
    // Shown on the GUI thread without waiting, so writing goes on.
    MessageService::Information("Give a hint", "Space for record less than 800M, less than 500M record will stop!");
}

} // namespace Corvanex
