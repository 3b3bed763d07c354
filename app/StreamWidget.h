// The central widget and hub of the program: command bar, video area,
// playback bar and status bar; logs in to the board, keeps the settings file
// and owns the live channel facade and the dialogs. The status tick, the
// recording panel and the playback bar are parts of their own that it wires.
#ifndef CORVANEX_STREAM_WIDGET_H
#define CORVANEX_STREAM_WIDGET_H

#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "BoardStatusPoller.h"
#include "ConfigDialog.h"
#include "LiveMetaTypes.h"
#include "LiveTypes.h"
#include "MediaTypes.h"
#include "MsgMng.h"
#include "ShellSettings.h"

class QAction;
class QMenu;
class QWheelEvent;

namespace Ui {
class StreamWidget;
}

namespace Corvanex {

class CgiWorker;
class ConfigDialog;
class LiveMng;
class LoginDialog;
class OpenFileDialog;
class PlaybackBar;
class RecordPanel;
class RecordTarget;
class VideoView;

class StreamWidget : public QWidget, public ConfigDialogHost {
    Q_OBJECT
public:
    // Picture sizes the display accepts (the video output's limits).
    static constexpr unsigned kMinPictureWidth = 32;
    static constexpr unsigned kMaxPictureWidth = 9216;
    static constexpr unsigned kMinPictureHeight = 8;
    static constexpr unsigned kMaxPictureHeight = 4608;
    static constexpr int kStatusTickMs = BoardStatusPoller::kTickMs;
    static constexpr int kMinZoom = 10;
    static constexpr int kMaxZoom = 100;

    explicit StreamWidget(QWidget *parent = nullptr);
    ~StreamWidget() override;

    // The start-up login: reads the settings, runs the login dialog modally
    // and, when accepted, saves them and asks the board before live viewing
    // starts. Called once by the owner before the window is shown.
    void LogIn();
    void LoadSettings();
    void SaveSettings();
    ShellSettingsValues SettingsValues() const;
    bool SetRecFilePath(QString path) override;
    bool SetYuvSavePath(QString path) override;
    // Reads the capabilities on the board worker; `then` gets, on this
    // thread, whether the board answered (false for an answer that a later
    // login has outdated).
    void QueryBoardInfo(std::function<void(bool answered)> then) override;
    void FillRouteCombo() override;
    OSAL_S32 StartLive() override;
    void StopLive() override;
    void SelectEncodedLiveChannel0() override;
    bool GetOpenedFilePath(QString *path) const override;
    std::unique_ptr<BoardConfigService> CreateBoardService() override;
    bool StartLiveWithReport();
    void StartEncodedLive();
    void SetupLiveMng();
    void SetLiveUiMode(bool live);
    void ApplyZoom(int zoom, int divisor);
    void StepZoom(bool in, int step);
    void SyncZoomSpinBox();
    void SetDisplayEnabled(bool enable);
    bool FetchCurrentPicture();
    void StartFilePlayback();

    // Reads a status reply (zero-terminated, at most len characters) as the
    // status tick does; values are read only where their characters exist.
    static BoardStatus ParseStatusReply(const char *reply, size_t len);
    // "hh:mm:ss" of the record clock; the hours take as many digits as they need.
    static QString RecordClockText(int seconds);
    // "<path>/Record_<description>_At_<time><extension>".
    static QString RecordFilePath(const QString &recordPath, const QString &description, const QString &time,
                                  OSAL_S32 codec);

    // Board exchanges queued or in hand (tests).
    int PendingBoardExchanges() const;

    // Read by tests and the configuration dialog.
    LiveMng *GetLiveMng() const { return m_pLiveMng; }
    ConfigDialog *GetConfigDialog() const { return m_pConfigDlg; }
    VideoView *GetVideoView() const { return m_pVideoView; }
    const MEDIA_CAPABILITY_S &Capabilities() const { return m_stCapabilities; }
    QString BoardIp() const { return m_strIp; }
    QString RecFilePath() const { return m_strRecFilePath; }
    QString YuvSavePath() const { return m_strYuvSavePath; }
    int HardwareDecoder() const { return m_s32HwDecoder; }
    unsigned SendCfgPort() const { return m_u32SendCfgPort; }
    int Channel() const { return m_s32Channel; }
    int Zoom() const { return m_s32Zoom; }
    int StreamType() const { return m_s32StreamType; }
    int VoType() const { return m_s32VoType; }
    bool IsLivePlaying() const { return m_bLivePlaying; }
    bool IsConnected() const { return m_bConnected; }
    int RecordSeconds() const;
    QString StreamDescription() const { return m_strStreamDesc; }
    unsigned PictureWidth() const { return m_u32PicWidth; }
    unsigned PictureHeight() const { return m_u32PicHeight; }
    QMenu *LiveMenu() const { return m_pLiveMenu; }
    QMenu *RecordMenu() const;
    QMenu *RateMenu() const;

signals:
    void SignalStatNotify(QString strStat);
    void SignalConnectState(QString);
    void SignalRecState();

public slots:
    void HardwareComboBoxChanged(int index);
    void OnMenuChangeVO(int type);
    void OnMenuChangeStreamType(int type);
    void OnMenuChangeBrightStat(bool isOpen);
    void OnMenuChangeOutLayer(bool isOrigin);
    void OnRevStatesMsg(QString strStat);
    void OnRevLumaStatSignal(QRect &rectStat);
    void OnReportResult(int ret, QString strErr);
    void OnEventLivePlay();
    void OnDialongEvent(EVENT_TYPE_E eEventType);
    void OnCbVideoRouteCurrentIndexChanged(int index);
    void OnLiveMenuEncLive();
    void OnLiveMenuStop();
    void OnBtnConfigClicked();
    void OnBtnZoomInClicked();
    void OnBtnZoomOutClicked();
    void OnSPBZoomChanged();
    void OnBtnLogoutClicked();
    void OnBtnAboutClicked();
    void OnBtnOpenFileClicked();
    void OnSetConnectState(QString);
    void OnSetPosAndRGB(QString);
    void OnSetLabLuma(QString);
    // One status query now (the status tick's).
    void OnStartTick();
    void OnStreamWidgetWaterMarkReceived(QString waterMark);
    void OnBtnRefreshClicked();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void FitWaterMarkBox();
    void BuildLiveMenu();
    void StopStatusTimer();
    void ApplyStatusReply(bool answered, const BoardStatus &st);
    // Empties the status line and the stream description.
    void ClearStatusLine();
    // The same, and forgets the picture size the board reported.
    void ClearStreamFigures();
    // The live menu's check marks follow the live state.
    void SyncLiveMenuChecks();
    void CreateLiveMngIfNeeded();
    // The live control of the channel when it runs (state 1), else null.
    class LiveCtrl *RunningLiveCtrl() const;
    void ShowLumaMean(int mean);

    std::unique_ptr<CgiWorker> m_pCgi;
    unsigned m_u32BoardEpoch = 0;   // counts logins: older answers are dropped
    BoardStatusPoller *m_pStatusPoller = nullptr;
    RecordPanel *m_pRecordPanel = nullptr;
    std::unique_ptr<RecordTarget> m_pRecordTarget; // the record panel's way to the live channel
    PlaybackBar *m_pPlaybackBar = nullptr;
    Ui::StreamWidget *m_pUi = nullptr;
    VideoView *m_pVideoView = nullptr;
    LiveMng *m_pLiveMng = nullptr;
    ConfigDialog *m_pConfigDlg = nullptr;
    LoginDialog *m_pLoginDlg = nullptr;
    OpenFileDialog *m_pOpenFileDlg = nullptr;

    QString m_strIp;
    QString m_strPort;
    QString m_strRecFilePath;
    QString m_strYuvSavePath;
    int m_s32HwDecoder = 2;
    unsigned m_u32SendCfgPort = 0;
    MEDIA_CAPABILITY_S m_stCapabilities {};
    int m_s32Channel = 0;
    int m_s32InfoMode = 1;
    bool m_bLivePlaying = false;
    bool m_bStopInProgress = false;
    bool m_bConnected = false;
    bool m_bStartFailed = false; // the running start reported a failed connection
    int m_s32OutputMode = 0;
    int m_s32StreamType = 1;
    int m_s32VoType = 0;
    VideoPicture *m_pCurPicture = nullptr;
    unsigned m_u32PicWidth = 0;
    unsigned m_u32PicHeight = 0;
    QString m_strStatus;
    QString m_strStreamDesc;
    int m_s32Zoom = 50;
    ShellSettings m_settings;

    QMenu *m_pLiveMenu = nullptr;
    QAction *m_pActEncLive = nullptr;
    QAction *m_pActStopLive = nullptr;
};

} // namespace Corvanex

#endif
