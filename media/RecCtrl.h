// The recorder of one media player: raw files that start at a key frame,
// split past a fixed size, with free-space gates on the record volume.
#ifndef CORVANEX_REC_CTRL_H
#define CORVANEX_REC_CTRL_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

#include "MediaTypes.h"

namespace Corvanex {

class RecordRaw;

enum REC_STATE_E : OSAL_S32 {
    REC_STATE_WHOLE = 0, // recording whole chunks (kind 6)
    REC_STATE_AU = 1,    // recording by access units (kind 5)
    REC_STATE_IDLE = 2,
};

constexpr OSAL_S32 REC_KIND_AU = 5;
constexpr OSAL_S32 REC_KIND_WHOLE = 6;
constexpr OSAL_U32 REC_SPLIT_BYTES = 1932735282u;
constexpr OSAL_S64 REC_MIN_FREE_BYTES = 524288000;  // 500 MiB
constexpr OSAL_S64 REC_HINT_FREE_BYTES = 838860800; // 800 MiB

class RecCtrl : public QObject {
    Q_OBJECT
public:
    // Free bytes of the volume holding a directory, -1 when unknown.
    using FreeSpaceSource = std::function<OSAL_S64(const QString &directory)>;
    using Clock = std::function<QDateTime()>;

    explicit RecCtrl(QObject *parent = nullptr);
    ~RecCtrl() override;

    OSAL_S32 SetMediaInfo(const PLAYER_MEDIA_INFO_S *pstMediaInfo, const OSAL_VOID *pUserData);
    // The path is used as given: folders, name and extension come from the caller.
    OSAL_S32 StartRecord(const QString &path, OSAL_S32 s32Kind, OSAL_S32 s32StartFlag);
    OSAL_S32 StopRecord();
    OSAL_S32 Reset();
    OSAL_S32 GetState(OSAL_S32 *ps32State) const;
    OSAL_S32 Write(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp, OSAL_S32 s32KeyFrame);

    // Test seams; the defaults are the platform query, 1,932,735,282 bytes
    // and the local time.
    OSAL_VOID SetFreeSpaceSource(FreeSpaceSource source);
    OSAL_VOID SetSplitLimit(OSAL_U32 u32Bytes);
    OSAL_VOID SetClock(Clock clock);

    QString GetNamePattern() const { return m_strNamePattern; }
    QString GetRecordDir() const { return m_strRecordDir; }
    QString GetCurrentPath() const { return m_strCurrentPath; }

signals:
    // The recording ended without being asked to: a write failed, the volume
    // ran low, or a split could not open its next file. Emitted on the
    // writing thread once the file is closed.
    void SignalStoppedItself();

private:
    // Ends the recording on a failed write: file closed, box, signal.
    OSAL_VOID StopOnWriteFailure();
    OSAL_VOID SplitFile(OSAL_U32 u32Len);
    OSAL_VOID CheckFreeSpace();
    OSAL_VOID ShowSpaceHint();
    OSAL_VOID DropWriter();

    std::atomic<OSAL_S32> m_s32State{REC_STATE_IDLE};
    RecordRaw *m_pWriter = nullptr;
    OSAL_S32 m_s32StreamType = 0;
    const PLAYER_MEDIA_INFO_S *m_pstMediaInfo = nullptr;
    const OSAL_VOID *m_pUserData = nullptr;
    QString m_strNamePattern;
    OSAL_S32 m_s32TimeAt = -1; // where the pattern's "%1" for the time stands; -1 none
    QString m_strRecordDir;
    QString m_strCurrentPath;
    OSAL_S32 m_s32Kind = 4;
    OSAL_S32 m_s32StartFlag = 1;
    OSAL_U32 m_u32BytesInFile = 0;
    OSAL_S32 m_s32WriteCount = 0;
    bool m_bHintShown = false;
    OSAL_U32 m_u32SplitLimit = REC_SPLIT_BYTES;
    FreeSpaceSource m_freeSpace;
    Clock m_clock;
};

} // namespace Corvanex

#endif
