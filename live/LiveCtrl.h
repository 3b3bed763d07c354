// Controls one live channel: the source, the live start task, the stream
// description and units into the channel's player, stop, recording and the
// key-frame request.
#ifndef CORVANEX_LIVE_CTRL_H
#define CORVANEX_LIVE_CTRL_H

#include <QFile>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"

namespace Corvanex {

class LiveChnObj;
class ClientSes;
class DecoderSVAC3;

class LiveCtrl : public QObject {
    Q_OBJECT
public:
    static constexpr OSAL_S32 kLiveStopped = 3;
    static constexpr OSAL_S32 kLiveRunning = 1;
    static constexpr OSAL_S32 kRecording = 0;
    static constexpr OSAL_S32 kNotRecording = 1;

    // The channel object is the parent when it lives in the creating thread.
    explicit LiveCtrl(LiveChnObj *channelObject);
    ~LiveCtrl() override;

    // source: URL, user name, password.
    OSAL_S32 SetSource(const QStringList &source);
    OSAL_S32 Play(const OSAL_S32 *mode);
    OSAL_S32 StopLive(OSAL_S32 tag = 0);
    OSAL_S32 StartRecord(const QString &path, OSAL_S32 kind, OSAL_S32 flag);
    OSAL_S32 StopRecord();
    OSAL_S32 RequestKeyFrame();
    OSAL_S32 IsPlaying() const;
    OSAL_VOID SendPlayCommand(OSAL_S32 command);
    OSAL_S32 GetLiveState() const { return m_liveState.load(); }
    OSAL_S32 GetRecordState() const { return m_recordState.load(); }
    OSAL_S32 IsStartRunning() const { return m_startRunning.load(); }
    // File playback: stores path and frame rate and starts the file task; 0 at once.
    OSAL_S32 OpenFile(const QString &path, OSAL_S32 frameRate);
    // The folder of YUV captures, for the channel's player controller.
    OSAL_VOID SetYuvSavePath(const QString &path);
    // Waits until the last live start task has ended (tests, shut-down).
    OSAL_VOID WaitForStartTask();

    // The analysed source (host as dotted text).
    const char *GetHost() const { return m_host; }
    OSAL_U16 GetPort() const { return m_port; }
    OSAL_U32 GetChannel() const { return m_channel; }
    const char *GetUrl() const { return m_url; }

    // Applies a session's stream description; runs on the receive task's thread.
    OSAL_VOID OnMediaInfo(STREAM_INFO_S *pStreamInfo);

signals:
    void SignalStartLive();
    void UpdateRecResolution(int width, int height);
    void UpdateFrameIndex(int frames);
    void ReportResult(int ret, QString strErr);
    // The recorder ended the recording on its own; the record state is off.
    void RecordStopped();

public slots:
    OSAL_S32 OnRecvVideo(uchar *pu8Buff, uint u32Len, ulong ts);
    void OnUpdateFrameIndex(int frames);
    void OnReportResult(int ret, QString strErr);
    void OnRecorderStopped();

private:
    OSAL_S32 AnalyseUrl(const QByteArray &url);
    unsigned int StartLiveTask();
    OSAL_S32 PlayFileTask();
    OSAL_S32 PrepareFile(PLAYER_MEDIA_INFO_S *info, QString *error);
    OSAL_S32 ProbeSvac3(QFile &file, DecoderSVAC3 &decoder, PLAYER_MEDIA_INFO_S *info, QString *error);
    ClientSes *Session() const;

    std::atomic<OSAL_S32> m_liveState {kLiveStopped};
    std::atomic<OSAL_S32> m_recordState {kNotRecording};
    QString m_filePath;
    OSAL_S32 m_fileFrameRate = 1;
    char m_host[32] = {0};
    OSAL_U16 m_port = 0;
    OSAL_U32 m_channel = 0;
    char m_user[64] = {0};
    char m_password[64] = {0};
    std::atomic<OSAL_S32> m_playMode {0};
    LiveChnObj *m_channelObject = nullptr;
    std::atomic<OSAL_S32> m_startRunning {0};
    char m_url[256] = {0};
    OSAL_S32 m_sourceSet = 0;
    QFuture<unsigned int> m_startFuture;
    OSAL_S32 m_stopInProgress = 0;
    std::mutex m_mutex;
    std::condition_variable m_stopDone; // a stop in progress has ended
    static constexpr int kStopWaitMs = 300; // how long a second stop waits for the first
    QThreadPool m_pool; // the start task never waits behind other work of the global pool
};

} // namespace Corvanex

#endif
