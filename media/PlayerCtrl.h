// The playback engine behind one media player. Live playback: sizes and owns
// the frame ring and the stream controller that fills it, and runs the play
// thread that takes record after record from the ring, decodes it, shows each
// new picture and feeds the watermark reader while an extraction runs.
#ifndef CORVANEX_PLAYER_CTRL_H
#define CORVANEX_PLAYER_CTRL_H

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "MediaTypes.h"
#include "osal_event.h"

struct watermark_param;
struct watermark_handle;

namespace Corvanex {

class CommRingBuf;
class DecoderBase;
class RecCtrl;
class StreamCtrl;
class VDECModule;
class VideoModule;
struct YuvFrame;

// Buffer sizes of one live stream.
struct PLAYER_BUF_SIZES_S {
    OSAL_U32 u32FrameSize; // F: estimate of one frame
    OSAL_U32 u32RateSize;  // R: from the bit rate
    OSAL_U32 u32UnitSize;  // U: max(F, R) rounded up to 64
    OSAL_U32 u32RingSize;  // 10 U
    OSAL_U32 u32UnSinkedSize; // U for H.264, else 0
    OSAL_U32 u32ReadCapacity; // F + 8
};

// A restart point of file playback: a picture of type 0 and where its data starts.
struct RESTART_POINT_S {
    OSAL_S32 s32FrameIndex;
    OSAL_S64 s64FileOffset;
};

// The watermark reader's entry points; tests may stand in their own.
struct WATERMARK_API_S {
    int32_t (*create)(const watermark_param *, watermark_handle **);
    int32_t (*parses)(watermark_handle *, const unsigned char *, unsigned, unsigned);
    int32_t (*extract)(watermark_handle *, char *, unsigned);
    int32_t (*destroy)(watermark_handle **);
};

class PlayerCtrl : public QObject {
    Q_OBJECT
public:
    explicit PlayerCtrl(QObject *parent = nullptr);
    ~PlayerCtrl() override;

    // The play thread, the RTP receive task, the live start task and the file
    // reader each hold a thread of the global pool for as long as they run.
    // Called once at start-up so that none of them can wait for a free thread.
    static OSAL_VOID PrepareThreadPool();

    static OSAL_S32 ComputeBufSizes(const PLAYER_MEDIA_INFO_S *pstInfo, PLAYER_BUF_SIZES_S *pstSizes);

    OSAL_VOID SetDecodeModule(VDECModule *pModule) { m_pVDEC = pModule; }
    OSAL_VOID SetVideoModule(VideoModule *pModule) { m_pVideoModule = pModule; }
    OSAL_VOID SetRecorder(RecCtrl *pRecorder) { m_pRecorder = pRecorder; }
    OSAL_S32 SetMediaInfo(PLAYER_MEDIA_INFO_S *pstInfo);

    OSAL_S32 InputData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp);
    OSAL_VOID SetDisplayEnabled(OSAL_S32 s32Enabled);
    OSAL_S32 StartLive(OSAL_S32 s32PlayMode);
    OSAL_S32 Stop();
    OSAL_S32 StopAndRelease();

    OSAL_VOID StartWaterMark(OSAL_S32 s32Frames, OSAL_U8 u8Component, const OSAL_U32 *pu32Seeds,
                             OSAL_S32 s32SeedCount);
    OSAL_VOID StopWaterMark();
    OSAL_VOID SetWatermarkApi(const WATERMARK_API_S &api);

    VideoPicture *GetCurrentPicture();
    OSAL_S32 GetPlayInfo(PLAYER_MEDIA_INFO_S *pstInfo) const;
    // The display's copy of the last picture shown; lock it to read.
    YuvFrame *GetYuvFrame() const;

    // File playback settings, kept for the file reader. A frame rate of 0 or
    // less is kept too (and refused), so that the next StartFile refuses it.
    OSAL_S32 OpenFile(const QString &path, OSAL_S32 s32FrameRate);
    OSAL_VOID SetYuvSavePath(const QString &path);
    OSAL_S32 StartFile(OSAL_S32 s32PlayMode);
    OSAL_S32 SendPlayCommand(OSAL_S32 s32Cmd);
    OSAL_S32 IsPlaying() const { return m_s32Playing.load(); }

    // 1000 / (frame rate x speed) in single precision, truncated.
    static OSAL_S64 FrameIntervalMs(OSAL_S32 s32FrameRate, float fSpeed);
    // Where a step back from frame index s32Frame goes.
    static RESTART_POINT_S StepBackTarget(const std::vector<RESTART_POINT_S> &points, OSAL_S32 s32Frame);
    // "<dir>/YUV_<w>x<h>_8bits_420sp_linear_<n>f_<yyMMddhhmmss>(<file name without its last suffix>).yuv"
    static QString CaptureName(const QString &dir, OSAL_S32 s32Width, OSAL_S32 s32Height, OSAL_S32 s32Frame,
                               const QString &stamp, const QString &playedFile);

    bool IsThreadRunning() const { return m_bThreadRunning.load(); }
    CommRingBuf *GetRing() const { return m_pRing; }
    const PLAYER_BUF_SIZES_S &GetBufSizes() const { return m_stSizes; }

signals:
    void PlayerCtrlWaterMarkRecieved(QString waterMark);
    void UpdateFrameIndex(int frames);
    void ReportResult(int ret, QString strErr);

private:
    OSAL_S32 PrepareLive();
    OSAL_VOID FreeLiveBuffers();
    // Replaces the read sample by an empty one of at least this capacity;
    // false (the old one kept) when it cannot be had.
    bool GrowReadSample(OSAL_U32 u32Capacity);
    // What one consumption pass came to.
    enum class PassResult {
        Idle,    // nothing to take: no record, no picture left in the decoder
        Worked,  // a picture drained or a record taken
        Blocked, // a record waits but could not be taken now
    };
    OSAL_VOID PlayThreadProc();
    PassResult ConsumePass(bool bDisplay);
    OSAL_S32 DecodeSample(CommSample *pstSample, bool bDisplay);
    OSAL_VOID ShowPicture(const VideoPicture *pstPicture);
    OSAL_VOID ShowBlackPicture();
    OSAL_VOID ParseWaterMark(const VideoPicture *pstPicture);
    OSAL_VOID DestroyReaderLocked();
    bool StopRequested();
    bool SleepUnlessStopped(OSAL_S32 s32Ms);
    // Up to s32Ms, ended early by a stop or a new command; false at a stop.
    bool WaitForCommand(OSAL_S32 s32Ms);

    // File playback, on the file-reader thread.
    struct FileRun;
    OSAL_VOID NetFileThreadProc();
    OSAL_VOID FilePlaybackLoop(FileRun &run);
    bool PlayFileOnce(FileRun &run);
    // Reads, at the file offset, data that holds the next unit whole: bytes
    // read, -1 on a read error, 0 for a unit longer than the decoder takes.
    qint64 ReadWholeUnit(FileRun &run);
    OSAL_VOID PaceTo(OSAL_S64 s64IntervalMs, OSAL_S64 s64ElapsedMs);
    OSAL_VOID RunCommands(FileRun &run);
    OSAL_VOID CaptureYuv(OSAL_S32 s32FrameIndex, DecoderBase *pDecoder);

    CommSample *m_pReadSample = nullptr;
    CommSample *m_pDrainSample = nullptr;
    CommSampleAdvance *m_pPictureSample = nullptr;
    PLAYER_MEDIA_INFO_S *m_pstMediaInfo = nullptr;
    StreamCtrl *m_pStreamCtrl = nullptr;
    VideoModule *m_pVideoModule = nullptr;
    VDECModule *m_pVDEC = nullptr;
    RecCtrl *m_pRecorder = nullptr;
    CommRingBuf *m_pRing = nullptr;
    PLAYER_BUF_SIZES_S m_stSizes{};

    osal::Event m_stopEvent;
    std::mutex m_threadMutex;
    // Wakes the threads' waits: at a stop, on new live input, on a command.
    std::condition_variable m_wakeCond;
    bool m_bStop = false;
    bool m_bInput = false;   // live data came in since the play thread last looked
    bool m_bCommand = false; // a command came in since the file reader last looked
    std::atomic<bool> m_bThreadRunning{false};
    bool m_bDrainFirst = false;
    OSAL_U64 m_u64LastPicTimeStamp = 0;
    bool m_bHaveLastPic = false;
    std::atomic<bool> m_bDisplayEnabled{false};
    std::vector<OSAL_U8> m_blackBuffer;

    // Set by the GUI thread, used by the play thread.
    std::mutex m_wmMutex;
    WATERMARK_API_S m_wmApi;
    watermark_handle *m_pWmHandle = nullptr;
    OSAL_U32 m_u32WmFrameLimit = 0;
    OSAL_U8 m_u8WmComponent = 0;
    OSAL_U32 m_u32WmCount = 0xFFFFFFFFu;
    char m_szWmText[65] = {0};

    // Guards the file settings and the command queue (oldest first).
    std::mutex m_fileMutex;
    QString m_strFilePath;
    QString m_strYuvSavePath;
    OSAL_S32 m_s32FileFrameRate = 30;
    std::vector<OSAL_S32> m_commands;
    std::atomic<OSAL_S32> m_s32Playing{0};
};

} // namespace Corvanex

#endif
