/*
 * Ties the stream window's controls to the board, the live channel and the file player. A login
 * stores the address, raises the board epoch and asks for the board's capabilities; live viewing
 * starts once the board has answered. StartLive only sets the LiveMng going: its events come back
 * to OnDialongEvent, which updates the playing and connected flags, the status poller and the menu
 * marks. Live viewing and file playback share one LiveMng, so the open-file path calls StopLive
 * first. The record panel and the playback bar reach the channel through a record target and
 * callbacks set up here.
 */
#include "StreamWidget.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "AppConstants.h"
#include "BoardConfigClient.h"
#include "ShellSettings.h"
#include "CgiWorker.h"
#include "ConfigDialog.h"
#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "LoginDialog.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "OpenFileDialog.h"
#include "PlaybackBar.h"
#include "RecordPanel.h"
#include "ShowWidget.h"
#include "StreamAboutDialog.h"
#include "VideoView.h"
#include "VideoWidget.h"
#include "YuvFrame.h"
#include "ui_StreamWidget.h"

// Resources of a static library are registered by name, outside any namespace.
static void InitShellResources()
{
    Q_INIT_RESOURCE(corvanex_app);
}

namespace Corvanex {

namespace {

const QString kTitleError = QStringLiteral("Error");
const QString kTitleWarning = QStringLiteral("warning");
constexpr OSAL_S32 kRecordKindAu = 5;
constexpr int kMaxRouteEntries = MEDIA_CAPABILITY_S::kMaxListedDevices;

struct CapsReply {
    bool answered = false;
    MEDIA_CAPABILITY_S caps {};
};

// The record panel records through the channel facade: access-unit
// recordings of the live channel.
class LiveMngRecordTarget : public RecordTarget {
public:
    explicit LiveMngRecordTarget(LiveMng *mng) : m_pMng(mng) {}
    OSAL_S32 GetRecordState(OSAL_S32 *state) override { return m_pMng->GetRecordState(1, state); }
    OSAL_S32 GetCodec(OSAL_S32 *codec) override { return m_pMng->GetCodec(codec); }
    OSAL_S32 StartRecord(const QString &path) override { return m_pMng->StartRecord(path, kRecordKindAu, 0); }
    OSAL_S32 StopRecord() override { return m_pMng->StopRecord(); }
    OSAL_S32 RequestKeyFrame() override { return m_pMng->RequestKeyFrame(); }

private:
    LiveMng *m_pMng;
};

} // namespace

StreamWidget::StreamWidget(QWidget *parent)
    : QWidget(parent),
      m_strIp(QStringLiteral("10.0.0.0")),
      m_strPort(QStringLiteral("80")),
      m_strRecFilePath(QStringLiteral("D:")),
      m_settings(AppConstants::kSettingsFile)
{
    // Registered before the menus below load their icons from ":/res".
    InitShellResources();
    // Made before the status poller, which is given its raw pointer further down.
    m_pCgi = std::make_unique<CgiWorker>();
    // A native window of its own, as the video area's OpenGL child expects.
    (void)winId();

    m_pLiveMenu = new QMenu();

    m_pUi = new Ui::StreamWidget;
    m_pUi->setupUi(this);
    m_pVideoView = m_pUi->playWidget;
    m_pCurPicture = nullptr;
    // Until a board answers, the channel count is 0 and the route list falls back to its single
    // entry.
    std::memset(&m_stCapabilities, 0, sizeof m_stCapabilities);

    RegisterLiveMetaTypes();
    connect(m_pUi->cbVideoRoute, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StreamWidget::OnCbVideoRouteCurrentIndexChanged);
    connect(m_pUi->btnConfig, &QPushButton::clicked, this, &StreamWidget::OnBtnConfigClicked);
    connect(m_pUi->btnLogout, &QPushButton::clicked, this, &StreamWidget::OnBtnLogoutClicked);
    connect(m_pUi->pushButtonAbout, &QPushButton::clicked, this, &StreamWidget::OnBtnAboutClicked);
    connect(m_pUi->btnRefreshWaterMark, &QPushButton::clicked, this, &StreamWidget::OnBtnRefreshClicked);
    connect(m_pUi->btnOpenFile, &QPushButton::clicked, this, &StreamWidget::OnBtnOpenFileClicked);
    ShowWidget *show = m_pVideoView->GetShowWidget();
    connect(show, &ShowWidget::SignalVOTypeChange, this, &StreamWidget::OnMenuChangeVO);
    connect(show, &ShowWidget::SignalStreamType, this, &StreamWidget::OnMenuChangeStreamType);
    connect(show, &ShowWidget::SignalBrightStat, this, &StreamWidget::OnMenuChangeBrightStat);
    connect(show, &ShowWidget::SignalOutLayer, this, &StreamWidget::OnMenuChangeOutLayer);
    connect(show, &ShowWidget::SignalSetPosAndRGB, this, &StreamWidget::OnSetPosAndRGB);
    connect(show, &ShowWidget::SignalSetLabLuma, this, &StreamWidget::OnSetLabLuma);
    connect(show, &ShowWidget::SendLumaStatSignal, this, &StreamWidget::OnRevLumaStatSignal);
    connect(this, &StreamWidget::SignalConnectState, this, &StreamWidget::OnSetConnectState);
    connect(m_pUi->btnZoomIn, &QPushButton::clicked, this, &StreamWidget::OnBtnZoomInClicked);
    connect(m_pUi->btnZoomOut, &QPushButton::clicked, this, &StreamWidget::OnBtnZoomOutClicked);
    connect(m_pUi->spbZoom, &QSpinBox::editingFinished, this, &StreamWidget::OnSPBZoomChanged);

    PlaybackBarWidgets bar;
    bar.play = m_pUi->btnPlay;
    bar.stop = m_pUi->btnStop;
    bar.backward = m_pUi->btnBackward;
    bar.forward = m_pUi->btnForward;
    bar.rateMenu = m_pUi->btnPlayRateMenu;
    bar.capture = m_pUi->btnCaptureYUV;
    bar.currentFrame = m_pUi->labelCurrentFrame;
    bar.resolution = m_pUi->labelReaolution;
    m_pPlaybackBar = new PlaybackBar(
        bar,
        [this] {
            // Looked up afresh at each click, so the bar never holds a control that has been
            // replaced or stopped.
            LiveCtrl *ctrl = RunningLiveCtrl();
            if (ctrl == nullptr)
                return PlaybackState::None;
            return ctrl->IsPlaying() ? PlaybackState::Playing : PlaybackState::Paused;
        },
        this);
    connect(m_pPlaybackBar, &PlaybackBar::PlayCommand, this, [this](int cmd) {
        if (LiveCtrl *ctrl = RunningLiveCtrl())
            ctrl->SendPlayCommand(cmd);
    });
    connect(m_pPlaybackBar, &PlaybackBar::StopRequested, this, &StreamWidget::StopLive);
    BuildLiveMenu();
    m_pUi->labTimeInfo->setText(QString());
    FitWaterMarkBox();
    m_pUi->LabLuma->hide();
    connect(this, &StreamWidget::SignalRecState, show, &ShowWidget::OnSetRecState);
    m_pRecordPanel = new RecordPanel(
        m_pUi->btnRecordMenu, m_pUi->labRecTime, [this] { return m_strRecFilePath; },
        [this] { return m_strStreamDesc; }, this);
    // The panel's texts are forwarded as this widget's own signal and end in the play status
    // label.
    connect(m_pRecordPanel, &RecordPanel::StatusText, this, &StreamWidget::SignalConnectState);
    connect(m_pRecordPanel, &RecordPanel::RecordingStarted, this, &StreamWidget::SignalRecState);
    connect(show, &ShowWidget::SignalStopRec, m_pRecordPanel, &RecordPanel::StopRecord);
    // The mode and channel are read at each tick, so a change of channel needs no new poller.
    m_pStatusPoller = new BoardStatusPoller(
        m_pCgi.get(), [this] { return StatusQuery {m_s32InfoMode, m_s32Channel}; }, this);
    connect(m_pStatusPoller, &BoardStatusPoller::StatusRead, this, [this](bool answered, const BoardStatus &st) {
        // Answers after live viewing ended show nothing.
        if (m_bLivePlaying)
            ApplyStatusReply(answered, st);
    });

    // The member and the spin box must start with the same number, because StepZoom works from the
    // member and OnSPBZoomChanged from the difference between the two.
    m_s32Zoom = 50;
    m_pUi->spbZoom->setRange(0, 999);
    // Does not emit editingFinished, so no zoom step runs while the widget is being built.
    m_pUi->spbZoom->setValue(50);
    m_pUi->spbZoom->setSuffix(QStringLiteral("%"));
    m_pUi->toolbar->hide();

    connect(this, &StreamWidget::SignalStatNotify, this, &StreamWidget::OnRevStatesMsg);

    // Needs the actions made in BuildLiveMenu. Nothing plays yet, so this moves the check mark
    // from "Enc Live" to "Stop Live".
    SyncLiveMenuChecks();
}

StreamWidget::~StreamWidget()
{
    // First: no answer may arrive while the widget comes apart, and the
    // exchange in hand gives up at its next wait.
    m_pStatusPoller->Stop();
    // The poller is a child object and outlives this destructor's body; it must not keep a pointer
    // to the worker deleted next.
    m_pStatusPoller->SetWorker(nullptr);
    m_pCgi.reset();
    // Uses the form, the record panel, the playback bar and the LiveMng, so it has to run before
    // any of them is deleted.
    StopLive();
    // The record target holds a raw pointer to the LiveMng, so the panel lets go of it before the
    // LiveMng is deleted.
    m_pRecordPanel->SetTarget(nullptr);
    delete m_pLiveMng;
    m_pLiveMng = nullptr;
    delete m_pConfigDlg;
    m_pConfigDlg = nullptr;
    delete m_pLoginDlg;
    m_pLoginDlg = nullptr;
    delete m_pOpenFileDlg;
    m_pOpenFileDlg = nullptr;
    // Frees only the structure of pointers; the widgets are children of this one and go with it.
    delete m_pUi;
    m_pUi = nullptr;
    // The actions have no parent; the menu only lists them.
    for (QAction *a : {m_pActEncLive, m_pActStopLive})
        delete a;
    delete m_pLiveMenu;
}

void StreamWidget::FitWaterMarkBox()
{
    // Room for one whole line of its own font, so "Refreshing..." and a
    // one-line result show uncut.
    QTextEdit *edit = m_pUi->waterMarkTextEdit;
    const QFontMetrics fm(edit->font());
    // Frame and document margin count on both sides: a frame of 1 and a margin of 4 give 2 * (1 +
    // 4) = 10. With a line spacing of 16 the height becomes 16 + 10 + 2 = 28.
    const int margins = 2 * (edit->frameWidth() + static_cast<int>(std::ceil(edit->document()->documentMargin())));
    const int width = fm.horizontalAdvance(QStringLiteral("Refreshing...")) + margins + fm.averageCharWidth();
    const int height = fm.lineSpacing() + margins + 2;
    // Only ever raises the minimum, so a larger size set in the form stays.
    edit->setMinimumSize(std::max(edit->minimumWidth(), width), std::max(edit->minimumHeight(), height));
}

void StreamWidget::BuildLiveMenu()
{
    m_pActEncLive = new QAction(QStringLiteral("Enc Live"));
    m_pActStopLive = new QAction(QIcon(QStringLiteral(":/res/isp_icon_Stop-Live.bmp")), QStringLiteral("Stop Live"));
    m_pActEncLive->setCheckable(true);
    m_pActStopLive->setCheckable(true);
    m_pActEncLive->setChecked(true);
    m_pLiveMenu->addAction(m_pActEncLive);
    m_pLiveMenu->addAction(m_pActStopLive);
    // Connected to triggered, which comes from the user's click and not from setChecked;
    // SyncLiveMenuChecks can therefore move the marks without starting or stopping anything.
    connect(m_pActEncLive, &QAction::triggered, this, &StreamWidget::OnLiveMenuEncLive);
    connect(m_pActStopLive, &QAction::triggered, this, &StreamWidget::OnLiveMenuStop);
    m_pUi->btnLiveMenu->setMenu(m_pLiveMenu);
}

// ---- settings ----

ShellSettingsValues StreamWidget::SettingsValues() const
{
    ShellSettingsValues v;
    v.ip = m_strIp;
    v.recFilePath = m_strRecFilePath;
    v.hwDecoder = m_s32HwDecoder;
    v.sendCfgPort = m_u32SendCfgPort;
    return v;
}

void StreamWidget::LoadSettings()
{
    // Starts from the present values, because Load leaves those without a key untouched.
    ShellSettingsValues v = SettingsValues();
    m_settings.Load(&v);
    m_strIp = v.ip;
    m_strRecFilePath = v.recFilePath;
    m_s32HwDecoder = v.hwDecoder;
    m_u32SendCfgPort = v.sendCfgPort;
}

void StreamWidget::SaveSettings()
{
    m_settings.Save(SettingsValues());
}

// Saved at once. The record panel asks for the folder when a recording starts, so one already
// running keeps its file.
bool StreamWidget::SetRecFilePath(QString path)
{
    m_strRecFilePath = path;
    SaveSettings();
    return true;
}

// The path is remembered even when false is returned; false only says that there was no live
// control to hand it to. It is not part of the settings file.
bool StreamWidget::SetYuvSavePath(QString path)
{
    m_strYuvSavePath = path;
    if (m_pLiveMng == nullptr || m_pLiveMng->GetChannel() == nullptr)
        return false;
    LiveCtrl *ctrl = m_pLiveMng->GetChannel()->GetLiveCtrl();
    if (ctrl == nullptr)
        return false;
    ctrl->SetYuvSavePath(path);
    return true;
}

// Asks for the capabilities on the worker and calls `then` back in this widget. The work captures
// nothing of the widget, so it shares no state with the GUI thread. Without a worker `then` is not
// called at all; for an outdated answer it is called with false.
void StreamWidget::QueryBoardInfo(std::function<void(bool)> then)
{
    if (m_pCgi == nullptr)
        return;
    // Copied now and compared when the answer comes: a query sent at epoch 3 counts for nothing
    // once a login has raised it to 4.
    const unsigned epoch = m_u32BoardEpoch;
    m_pCgi->Run<CapsReply>(
        this,
        [] {
            CapsReply r;
            std::memset(&r.caps, 0, sizeof r.caps);
            r.answered = MsgMng::GetInstance()->GetMediaCapabilities(&r.caps);
            return r;
        },
        [this, epoch, then](CapsReply r) {
            // An answer for an earlier login counts as none; the later
            // login's own answer comes after it.
            const bool current = epoch == m_u32BoardEpoch;
            // Taken over even when the board gave no answer, so the capabilities of the previous
            // board do not stay behind.
            if (current)
                m_stCapabilities = r.caps;
            if (then)
                then(current && r.answered);
        });
}

int StreamWidget::PendingBoardExchanges() const
{
    return m_pCgi != nullptr ? m_pCgi->Pending() : 0;
}

std::unique_ptr<BoardConfigService> StreamWidget::CreateBoardService()
{
    return std::make_unique<BoardConfigClient>();
}

// False means that no file dialog has been made yet; `path` may be null when only that is asked.
bool StreamWidget::GetOpenedFilePath(QString *path) const
{
    if (m_pOpenFileDlg == nullptr)
        return false;
    if (path != nullptr)
        *path = m_pOpenFileDlg->FilePath();
    return true;
}

// ---- login ----

void StreamWidget::LogIn()
{
    LoginDialog dlg;
    // Read before the dialog opens, so that it offers the saved address.
    LoadSettings();
    dlg.SetAddress(m_strIp, m_strPort);
    if (dlg.exec() == QDialog::Accepted) {
        m_strIp = dlg.Ip();
        m_strPort = dlg.Port();
        SaveSettings();
        // The new address has to be in place before QueryBoardInfo below sends its request.
        MsgMng::GetInstance()->SetAddress(m_strIp, m_strPort);
        // Raised before the query, which takes a copy. The other way round, the new board's own
        // answer would be seen as outdated.
        ++m_u32BoardEpoch;
        m_pStatusPoller->DropAnswersUnderWay();
        m_pUi->labIP->setText(QStringLiteral("%1:%2").arg(m_strIp, m_strPort));
        // The window opens at once; the board's answer is applied when it comes.
        QueryBoardInfo([this](bool answered) {
            m_s32Channel = 0;
            // Filled with or without an answer, so the combo box always has an entry to select.
            FillRouteCombo();
            if (answered)
                StartLiveWithReport();
        });
    } else {
        MessageService::Critical(kTitleError, QStringLiteral(" Login cancel!"));
    }
    SyncLiveMenuChecks();
}

void StreamWidget::OnBtnLogoutClicked()
{
    // The count is above 0 from the start of a recording on. The live-stop text comes after the
    // panel's record-stop text and takes its place in the label.
    if (m_pRecordPanel->Seconds() != 0) {
        m_pRecordPanel->StopRecord();
        emit SignalConnectState(AppConstants::kStatusLiveStop);
    }
    StopLive();
    m_pUi->labIP->hide();

    if (m_pLoginDlg == nullptr) {
        m_pLoginDlg = new LoginDialog();
        LoadSettings();
        MsgMng::GetInstance()->SetAddress(m_strIp, m_strPort);
        m_pLoginDlg->SetAddress(m_strIp, m_strPort);
        m_pLoginDlg->raise();
    }
    // A cancelled login ends here: live viewing stays stopped and the address label hidden.
    if (m_pLoginDlg->exec() != QDialog::Accepted)
        return;

    if (m_pLoginDlg->Ip() != m_strIp) {
        m_strIp = m_pLoginDlg->Ip();
        SaveSettings();
        MsgMng::GetInstance()->SetAddress(m_strIp, m_strPort);
    }
    // Nothing the previous board said is shown for this one.
    ++m_u32BoardEpoch;
    m_pStatusPoller->DropAnswersUnderWay();
    // Zeroes the picture size too, so the first reading of this board counts as a change and sets
    // the display's size, even if both boards send the same one.
    ClearStreamFigures();
    m_pUi->labIP->setText(QStringLiteral("%1:%2").arg(m_strIp, m_strPort));
    m_pUi->labIP->show();
    QueryBoardInfo([this](bool answered) {
        if (m_pConfigDlg != nullptr) {
            // Set before the refresh, so the image tab is renewed when the dialog already holds
            // this board's capabilities.
            m_pConfigDlg->SetCapabilities(m_stCapabilities);
            m_pConfigDlg->RefreshImageTab();
        }
        m_s32Channel = 0;
        FillRouteCombo();
        if (answered)
            StartLiveWithReport();
    });
}

// ---- live viewing ----

void StreamWidget::CreateLiveMngIfNeeded()
{
    if (m_pLiveMng != nullptr)
        return;
    // Failure leaves a null pointer instead of an exception; both callers test for it. The object
    // has no parent and is deleted in the destructor.
    m_pLiveMng = new (std::nothrow) LiveMng(nullptr);
    if (m_pLiveMng != nullptr)
        SetupLiveMng();
}

// Runs once for each LiveMng, right after it is made, so each of these connections exists once and
// no signal is handled twice.
void StreamWidget::SetupLiveMng()
{
    m_pLiveMng->CreateChannel();
    // The target wraps the new LiveMng; until this line the panel has no target and a record click
    // ends without a recording.
    m_pRecordTarget = std::make_unique<LiveMngRecordTarget>(m_pLiveMng);
    m_pRecordPanel->SetTarget(m_pRecordTarget.get());
    connect(m_pLiveMng, &LiveMng::SignalStaNotify, this, &StreamWidget::OnRevStatesMsg);
    connect(m_pLiveMng, &LiveMng::LiveMngWaterMarkReceived, this, &StreamWidget::OnStreamWidgetWaterMarkReceived);
    m_pLiveMng->SetVideoWidget(m_pVideoView->GetVideoWidget());
    m_pLiveMng->SetOutputMode(m_s32OutputMode);
    m_pLiveMng->SetStreamType(m_s32StreamType);
    connect(m_pLiveMng, &LiveMng::SignalDialogEvent, this, &StreamWidget::OnDialongEvent);
    connect(m_pLiveMng, &LiveMng::SignalRecordStopped, m_pRecordPanel, &RecordPanel::OnStoppedItself);
}

// Returns 0 when the start was accepted or something runs already, otherwise an error code. Zero
// does not mean that pictures arrive: m_bLivePlaying is set only later, by the events in
// OnDialongEvent.
OSAL_S32 StreamWidget::StartLive()
{
    emit SignalConnectState(AppConstants::kStatusConnecting);
    const QString url = QStringLiteral("%1%2:%3/%4%5")
                            .arg(QString::fromLatin1(AppConstants::kWordHttpScheme), m_strIp, m_strPort,
                                 QString::number(m_s32Channel), AppConstants::kLiveUrlQuery);
    CreateLiveMngIfNeeded();
    if (m_pLiveMng == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // Set ahead of the start on each call, which is how a changed decoder choice reaches the next
    // stream.
    m_pLiveMng->SetHwDecodeType(m_s32HwDecoder);
    OSAL_S32 state = LiveCtrl::kLiveStopped;
    OSAL_S32 ret = m_pLiveMng->GetLiveState(0, &state);
    if (ret != 0)
        return ret;
    if (state <= 2)
        return 0; // live viewing or file playback runs already
    ret = m_pLiveMng->SetSource(QStringList {url, QStringLiteral("admin"), QString()}, 0);
    if (ret != 0)
        return ret;
    // Cleared before the start, not after it: a failure reported while StartLive runs would
    // otherwise be wiped out, and the start-finished event would pass for live video.
    m_bStartFailed = false;
    ret = m_pLiveMng->StartLive(0);
    if (ret != 0)
        return ret;
    // The record button opens up before the connection is confirmed; a failed or stopped event
    // closes it again.
    m_pRecordPanel->SetAvailable(true);
    return 0;
}

bool StreamWidget::StartLiveWithReport()
{
    emit SignalStatNotify(AppConstants::kStatusConnecting);
    if (StartLive() != 0) {
        MessageService::Critical(kTitleError, QStringLiteral("StartLive Connect failed!"));
        return false;
    }
    m_pUi->labTimeInfo->show();
    return true;
}

void StreamWidget::StopStatusTimer()
{
    m_pStatusPoller->Stop();
}

// Ends live viewing or file playback, whichever runs, and puts the live layout back. It may be
// called at any time: with no LiveMng, with nothing running or from inside another stop, only the
// layout and readouts are reset, and without a LiveMng the status timer too.
void StreamWidget::StopLive()
{
    m_pPlaybackBar->ClearReadouts();
    SetLiveUiMode(true);
    // Undoes the switch-off made when live video started; it comes before the early returns so
    // that painting resumes in each case.
    m_pVideoView->GetShowWidget()->setUpdatesEnabled(true);
    if (m_pLiveMng == nullptr) {
        StopStatusTimer();
        return;
    }
    // Everything runs on this thread, so a stop in progress can only be one
    // further down this call stack: waiting for it would never end.
    if (m_bStopInProgress)
        return;
    // Each return below this line has to clear the flag first, or no later call could stop
    // anything.
    m_bStopInProgress = true;

    OSAL_S32 state = LiveCtrl::kLiveStopped;
    m_pLiveMng->GetLiveState(0, &state);
    if (state == LiveCtrl::kLiveStopped) {
        m_bStopInProgress = false;
        return;
    }
    // Only a recording that runs is stopped.
    m_pRecordPanel->StopRecord();
    // These three are connected by StartFilePlayback. They are cut before the stop, so a file that
    // is ending writes no more readouts and opens no message; after live viewing there is nothing
    // to cut.
    disconnect(m_pLiveMng, &LiveMng::UpdateRecResolution, m_pPlaybackBar, &PlaybackBar::ShowResolution);
    disconnect(m_pLiveMng, &LiveMng::UpdateFrameIndex, m_pPlaybackBar, &PlaybackBar::ShowFrameIndex);
    disconnect(m_pLiveMng, &LiveMng::ReportResult, this, &StreamWidget::OnReportResult);
    m_pLiveMng->StopLive();

    m_bStopInProgress = false;
    m_pRecordPanel->ResetClock();
    m_pRecordPanel->SetAvailable(false);
    m_bLivePlaying = false;
    // Follows the clearing of m_bLivePlaying, from which the marks are taken.
    SyncLiveMenuChecks();
    StopStatusTimer();
}

void StreamWidget::SelectEncodedLiveChannel0()
{
    m_s32Channel = 0;
}

void StreamWidget::FillRouteCombo()
{
    QComboBox *combo = m_pUi->cbVideoRoute;
    // Clearing the list and adding the first entry change the current index; while connected, each
    // change would stop live viewing and start it again.
    disconnect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &StreamWidget::OnCbVideoRouteCurrentIndexChanged);
    combo->clear();
    // Four channels give the entries "1" to "4", and a larger count than the capability list can
    // hold is cut at its size. A zero or negative count adds nothing here and leads to the single
    // "1" below.
    const int n = std::min(m_stCapabilities.vencchnnum, kMaxRouteEntries);
    for (int i = 1; i <= n; ++i)
        combo->addItem(QString::number(i));
    if (combo->count() == 0)
        combo->addItem(QStringLiteral("1"));
    // The first entry stands for channel 0, to which the callers have set m_s32Channel.
    combo->setCurrentIndex(0);
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StreamWidget::OnCbVideoRouteCurrentIndexChanged);
}

void StreamWidget::StartEncodedLive()
{
    m_s32Channel = 0;
    // Stopped first, because StartLive returns without doing anything while a stream still runs.
    StopLive();
    FillRouteCombo();
    m_s32InfoMode = 1;
    // The start waits for the board's answer; without one, live viewing stays stopped.
    QueryBoardInfo([this](bool answered) {
        if (answered)
            StartLiveWithReport();
    });
}

void StreamWidget::OnCbVideoRouteCurrentIndexChanged(int index)
{
    StopLive();
    // The index itself is the channel: the entry "2" has index 1 and plays channel 1. StartLive
    // builds the address from it, so it is set before that call.
    m_s32Channel = index;
    StartLive();
}

void StreamWidget::OnLiveMenuEncLive()
{
    // The click has already flipped this checkable entry, so both marks are set outright instead
    // of being left to toggle.
    m_pActEncLive->setChecked(true);
    m_pActStopLive->setChecked(false);
    // Choosing the entry while live video plays does not restart the stream.
    if (!m_bLivePlaying)
        StartEncodedLive();
}

void StreamWidget::OnLiveMenuStop()
{
    m_pActEncLive->setChecked(false);
    m_pActStopLive->setChecked(true);
    StopLive();
}

// Swaps two layouts: with live true the parameter bar shows and the live controls work, with false
// the playback toolbar takes over and they are disabled.
void StreamWidget::SetLiveUiMode(bool live)
{
    m_pUi->btnLiveMenu->setEnabled(live);
    m_pUi->cbVideoRoute->setEnabled(live);
    m_pUi->btnRefreshWaterMark->setEnabled(live);
    m_pUi->toolbar->setVisible(!live);
    m_pUi->parameterBar->setVisible(live);
}

// Follows the LiveMng's events. The playing and connected flags become true only through
// OnEventLivePlay, and the two cases that end a stream take back what it switched on: record
// button, status timer and the halted painting of the show widget.
void StreamWidget::OnDialongEvent(EVENT_TYPE_E eEventType)
{
    ShowWidget *show = m_pVideoView->GetShowWidget();
    switch (eEventType) {
    case EVENT_LIVE_START_FINISHED:
        // The start task reports its end also after a failed connection:
        // that start did not bring live video.
        if (m_bStartFailed)
            break;
        OnEventLivePlay();
        show->setUpdatesEnabled(false);
        break;
    case EVENT_CONNECTED:
        OnEventLivePlay();
        show->setUpdatesEnabled(false);
        break;
    case EVENT_LIVE_STOPPED:
        m_bConnected = false;
        m_bLivePlaying = false;
        emit SignalConnectState(AppConstants::kStatusLiveStop);
        m_pRecordPanel->SetAvailable(false);
        StopStatusTimer();
        // The status bar shows no figures of a stream that no longer plays
        // (a stop that is not followed by a new start, as after a failed INI
        // upload, would leave them standing). The picture size stays: the
        // luma readout of a file played next is bounded by it.
        ClearStatusLine();
        show->setUpdatesEnabled(true);
        SyncLiveMenuChecks();
        break;
    case EVENT_CONNECT_FAILED:
        // A failed set-up, or a stream lost while it played.
        m_bStartFailed = true;
        m_bConnected = false;
        emit SignalConnectState(AppConstants::kStatusDisconnect);
        m_bLivePlaying = false;
        m_pRecordPanel->SetAvailable(false);
        StopStatusTimer();
        // Goes further than the stopped case and forgets the picture size as well.
        ClearStreamFigures();
        show->setUpdatesEnabled(true);
        SyncLiveMenuChecks();
        break;
    default:
        break;
    }
}

// Both the start-finished and the connected event lead here, so it must bear being run twice for
// one stream: the second pass sets the same flags and does not restart the timer's interval.
void StreamWidget::OnEventLivePlay()
{
    emit SignalConnectState(AppConstants::kStatusEncLiveOk);
    // The texts go to one label and the last one stays, so the text for a particular channel has
    // to follow the general one.
    if (m_s32Channel == 1)
        emit SignalConnectState(AppConstants::kStatusLive2Ok);
    if (m_s32Channel >= 100)
        emit SignalConnectState(AppConstants::kStatusYuvLiveOk);
    m_bLivePlaying = true;
    m_bConnected = true;
    m_pRecordPanel->SetAvailable(true);
    SyncLiveMenuChecks();

    // Sends the first query right away, so the figures do not wait for a whole interval. A
    // recording needs them, since its file name is made from them.
    m_pStatusPoller->Start();
    // Applied anew for each stream, because the size that it scales comes from the stream's
    // resolution.
    ApplyZoom(m_s32Zoom, 100);
}

void StreamWidget::OnSetConnectState(QString text)
{
    m_pUi->labPlayStat->setText(text);
}

void StreamWidget::OnRevStatesMsg(QString strStat)
{
    m_pUi->labPlayStat->setText(strStat);
    // Painted at once and not at the next pass of the event loop, so the text is visible even if
    // the caller keeps this thread busy afterwards.
    m_pUi->labPlayStat->repaint();
}

// ---- status tick ----

BoardStatus StreamWidget::ParseStatusReply(const char *reply, size_t len)
{
    return BoardStatusPoller::ParseStatusReply(reply, len);
}

void StreamWidget::OnStartTick()
{
    m_pStatusPoller->Tick();
}

void StreamWidget::ClearStatusLine()
{
    m_strStatus = QStringLiteral("");
    // With an empty description the record panel refuses to start, so no file is named after a
    // stream that has ended.
    m_strStreamDesc = QString();
    m_pUi->labTimeInfo->setText(m_strStatus);
}

// Besides the texts it zeroes the picture size. The next reading then counts as a change, and
// until it comes the luma readout covers no pixels.
void StreamWidget::ClearStreamFigures()
{
    ClearStatusLine();
    m_u32PicWidth = 0;
    m_u32PicHeight = 0;
}

// Derives both marks from m_bLivePlaying, so exactly one of them is set. It is called after each
// change of that flag.
void StreamWidget::SyncLiveMenuChecks()
{
    m_pActEncLive->setChecked(m_bLivePlaying);
    m_pActStopLive->setChecked(!m_bLivePlaying);
}

// Shows one reading of the poller. A tick without an answer empties the status line and the
// description, which also holds back new recordings until a later tick is answered.
void StreamWidget::ApplyStatusReply(bool answered, const BoardStatus &st)
{
    m_strStatus = QStringLiteral("");
    m_strStreamDesc = QString();
    if (!answered) {
        m_pUi->labTimeInfo->setText(m_strStatus);
        return;
    }
    // Only a change reaches the display; otherwise each tick would set the same size again.
    if (st.hasResolution && (st.width != m_u32PicWidth || st.height != m_u32PicHeight)) {
        // Remembered before the range test, so a size outside the range is turned down once and
        // not looked at again at each tick.
        m_u32PicWidth = st.width;
        m_u32PicHeight = st.height;
        // A bogus size would ask the display for a huge framebuffer.
        if (st.width >= kMinPictureWidth && st.width <= kMaxPictureWidth && st.height >= kMinPictureHeight &&
            st.height <= kMaxPictureHeight)
            m_pVideoView->GetShowWidget()->SetImageSize(st.width, st.height);
    }
    m_strStatus = st.statusText;
    m_strStreamDesc = st.description;
    m_pUi->labTimeInfo->setText(m_strStatus);
}

// ---- player choices ----

void StreamWidget::HardwareComboBoxChanged(int index)
{
    if (index == m_s32HwDecoder)
        return;
    // Kept and saved even when nothing plays; the next start hands it to the LiveMng.
    m_s32HwDecoder = index;
    SaveSettings();
    if (m_pLiveMng == nullptr)
        return;
    OSAL_S32 codec = CODEC_OTHER;
    m_pLiveMng->GetCodec(&codec);
    // The choice concerns H.264 decoding only, so a stream of another codec plays on without a
    // break.
    if (codec == CODEC_H264) {
        StopLive();
        StartLive();
    }
}

void StreamWidget::OnMenuChangeStreamType(int type)
{
    if (m_pLiveMng == nullptr)
        return;
    OSAL_S32 state = LiveCtrl::kLiveStopped;
    m_pLiveMng->GetLiveState(0, &state);
    // While nothing runs the choice is kept in the member first, so it holds even if the query
    // below fails.
    if (state == LiveCtrl::kLiveStopped)
        m_s32StreamType = type;
    OSAL_S32 current = 0;
    if (m_pLiveMng->GetStreamType(&current) != 0) {
        MessageService::Warning(kTitleWarning, QStringLiteral("Get stream type error. Try again!"));
        return;
    }
    // The type already in use needs no restart.
    if (type == current)
        return;
    // The type is changed between a stop and a start. If the change fails, live viewing stays
    // stopped after the warning.
    StopLive();
    if (m_pLiveMng->SetStreamType(type) != 0) {
        MessageService::Warning(kTitleWarning, QStringLiteral("Change failure. Retry again!"));
        return;
    }
    m_s32StreamType = type;
    StartLive();
}

// Unlike the stream type, this choice is dropped while nothing runs. Otherwise it goes the same
// way: compare, stop, change, start.
void StreamWidget::OnMenuChangeOutLayer(bool isOrigin)
{
    if (m_pLiveMng == nullptr)
        return;
    OSAL_S32 state = LiveCtrl::kLiveStopped;
    m_pLiveMng->GetLiveState(0, &state);
    if (state == LiveCtrl::kLiveStopped)
        return;
    OSAL_S32 current = 0;
    if (m_pLiveMng->GetOutLayer(&current) != 0) {
        MessageService::Warning(kTitleWarning, QStringLiteral("Get Out Layer error. Try again!"));
        return;
    }
    const OSAL_S32 wanted = isOrigin ? 1 : 0;
    if (wanted == current)
        return;
    StopLive();
    if (m_pLiveMng->SetOutLayer(wanted) != 0) {
        MessageService::Warning(kTitleWarning, QStringLiteral("Change failure. Retry again!"));
        return;
    }
    StartLive();
}

void StreamWidget::OnMenuChangeVO(int type)
{
    // The type is an index into kColorSpaces below, so it has to lie between 0 and
    // kColorSpaceCount - 1.
    if (type < 0 || type >= AppConstants::kColorSpaceCount) {
        MessageService::Warning(kTitleWarning, QStringLiteral("can not support"));
        return;
    }
    m_s32VoType = type;
    m_pUi->labVOType->setText(QStringLiteral("VO Type:%1").arg(QLatin1String(AppConstants::kColorSpaces[type].name)));
    // Goes straight to the video widget; the stream need not be restarted.
    m_pVideoView->GetVideoWidget()->SetColorSpace(type);
}

// ---- watermark ----

void StreamWidget::OnBtnRefreshClicked()
{
    // These values are used until the configuration dialog has been made: 100 frames, component 0
    // and four zero seeds.
    OSAL_U32 frames = 100;
    OSAL_U8 component = 0;
    OSAL_U32 seeds[4] = {0, 0, 0, 0};
    if (m_pConfigDlg != nullptr)
        m_pConfigDlg->GetWaterMarkParam(&frames, &component, seeds, 4);
    QTextEdit *edit = m_pUi->waterMarkTextEdit;
    edit->clear();
    edit->append(QStringLiteral("Refreshing..."));
    // Stays off until a result arrives, so a second request cannot be made from the button in
    // between; the refusals below switch it on again.
    m_pUi->btnRefreshWaterMark->setEnabled(false);

    // Nothing would ever answer these: say so and offer the button again.
    QString why;
    // Filled in by the second test below. When no reason is found, that test has been passed and
    // the pointer is not null.
    MediaPlayer *player = nullptr;
    if (m_pLiveMng == nullptr || m_pLiveMng->GetChannel() == nullptr)
        why = QStringLiteral("No live channel: no watermark read.");
    else if (!m_bLivePlaying || (player = m_pLiveMng->GetChannel()->GetPlayer(0)) == nullptr)
        why = QStringLiteral("Live video is not playing: no watermark read.");
    else if (frames == 0)
        why = QStringLiteral("Frame count is 0: no watermark read.");
    if (!why.isEmpty()) {
        edit->clear();
        edit->append(why);
        m_pUi->btnRefreshWaterMark->setEnabled(true);
        return;
    }
    player->StartWaterMark(static_cast<OSAL_S32>(frames), component, seeds, 4);
}

void StreamWidget::OnStreamWidgetWaterMarkReceived(QString waterMark)
{
    m_pUi->waterMarkTextEdit->clear();
    m_pUi->waterMarkTextEdit->append(waterMark);
    m_pUi->btnRefreshWaterMark->setEnabled(true);
}

// ---- zoom ----

void StreamWidget::ApplyZoom(int zoom, int divisor)
{
    if (divisor <= 0)
        return;
    // GetResolution takes the height first and the width second.
    OSAL_S32 height = 0;
    OSAL_S32 width = 0;
    if (m_pLiveMng != nullptr && m_pLiveMng->GetResolution(&height, &width) == 0 && height > 0 && width > 0) {
        const unsigned z = static_cast<unsigned>(zoom);
        const unsigned d = static_cast<unsigned>(divisor);
        // Multiplied before dividing, so whole-number division loses less: 1920 x 1080 at 50 of
        // 100 gives 960 x 540.
        m_pVideoView->SetVideoSize(static_cast<int>(static_cast<unsigned>(width) * z / d),
                                   static_cast<int>(static_cast<unsigned>(height) * z / d));
    }
    // The factor is set even while the resolution is unknown, here 50 / 100 = 0.5.
    m_pVideoView->SetZoom(static_cast<double>(zoom) / static_cast<double>(divisor));
}

// Every zoom change by the user passes here, so the limits are kept in one place. Stepping out
// stops at kMinZoom, and a step larger than the present zoom leaves it as it is unless it lies
// below the minimum.
void StreamWidget::StepZoom(bool in, int step)
{
    if (m_pLiveMng == nullptr)
        return;
    const int z = m_s32Zoom;
    int next = z;
    if (in) {
        // A step past the upper end is cut: 999 typed at zoom 50 arrives as a step of 949 and ends
        // at kMaxZoom at the most.
        next = std::min(z + step, kMaxZoom);
    } else if (z >= step) {
        next = z - step;
        if (next < kMinZoom)
            next = kMinZoom;
    } else if (z < kMinZoom) {
        next = kMinZoom;
    }
    if (next != z) {
        m_s32Zoom = next;
        ApplyZoom(m_s32Zoom, 100);
    }
    // Called even when the zoom did not change, because a typed number that was cut has to be
    // replaced by the one in force.
    SyncZoomSpinBox();
}

void StreamWidget::SyncZoomSpinBox()
{
    if (m_pUi->spbZoom->value() != m_s32Zoom)
        m_pUi->spbZoom->setValue(m_s32Zoom);
}

void StreamWidget::OnBtnZoomInClicked()
{
    StepZoom(true, 1);
}

void StreamWidget::OnBtnZoomOutClicked()
{
    StepZoom(false, 1);
}

// Turns the typed number into a step from the present zoom, so it meets the same limits as the
// buttons: 80 typed at 50 is a step in by 30.
void StreamWidget::OnSPBZoomChanged()
{
    const int v = m_pUi->spbZoom->value();
    if (v > m_s32Zoom)
        StepZoom(true, v - m_s32Zoom);
    else if (v < m_s32Zoom)
        StepZoom(false, m_s32Zoom - v);
}

void StreamWidget::wheelEvent(QWheelEvent *event)
{
    // A purely sideways wheel movement gives 0 here and changes nothing.
    const int dy = event->angleDelta().y();
    if (dy > 0)
        StepZoom(true, 1);
    else if (dy < 0)
        StepZoom(false, 1);
    // Left unaccepted, so the parent widget receives the wheel event as well.
    event->ignore();
}

void StreamWidget::SetDisplayEnabled(bool enable)
{
    if (m_pLiveMng != nullptr)
        m_pLiveMng->SetDisplayEnabled(enable ? 1 : 0);
}

// ---- recording ----

QString StreamWidget::RecordClockText(int seconds)
{
    return RecordPanel::ClockText(seconds);
}

QString StreamWidget::RecordFilePath(const QString &recordPath, const QString &description, const QString &time,
                                     OSAL_S32 codec)
{
    return RecordPanel::FilePath(recordPath, description, time, codec);
}

int StreamWidget::RecordSeconds() const
{
    return m_pRecordPanel->Seconds();
}

QMenu *StreamWidget::RecordMenu() const
{
    return m_pRecordPanel->Menu();
}

QMenu *StreamWidget::RateMenu() const
{
    return m_pPlaybackBar->RateMenu();
}

// ---- luma and readouts ----

void StreamWidget::OnMenuChangeBrightStat(bool isOpen)
{
    m_pVideoView->SetBrightStat(isOpen);
}

// Reports a failure itself, so a caller needs only to return. Success means that a picture is
// there.
bool StreamWidget::FetchCurrentPicture()
{
    m_pCurPicture = nullptr;
    if (m_pLiveMng == nullptr || m_pLiveMng->GetCurrentPicture(&m_pCurPicture) != 0 || m_pCurPicture == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("get temp error!"));
        return false;
    }
    return true;
}

void StreamWidget::ShowLumaMean(int mean)
{
    m_pUi->LabLuma->show();
    m_pUi->LabLuma->setText(QStringLiteral("(Y:%1)").arg(mean));
}

void StreamWidget::OnRevLumaStatSignal(QRect &rectStat)
{
    if (!FetchCurrentPicture())
        return;
    // The picture itself is not read: the player may replace it at any time.
    // Its display copy is read under its lock instead, within both sizes.
    MediaPlayer *player = m_pLiveMng->GetChannel() != nullptr ? m_pLiveMng->GetChannel()->PeekPlayer() : nullptr;
    YuvFrame *frame = player != nullptr ? player->GetDisplayFrame() : nullptr;
    if (frame == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("get temp error!"));
        return;
    }
    long long sum = 0;
    // Starts at 1, so the division below has a valid divisor from the outset.
    long long count = 1;
    frame->Lock();
    {
        // A negative size becomes 0 before the unsigned comparisons, where it would turn into a
        // huge number.
        const unsigned fw = frame->width > 0 ? static_cast<unsigned>(frame->width) : 0u;
        const unsigned fh = frame->height > 0 ? static_cast<unsigned>(frame->height) : 0u;
        // Rows lie fw bytes apart, so the plane needs fw * fh bytes. A shorter one sets both
        // limits to 0 and no pixel is read.
        const bool planeOk = frame->yPlane.size() >= static_cast<size_t>(fw) * fh;
        const unsigned limitW = planeOk ? std::min(m_u32PicWidth, fw) : 0u;
        const unsigned limitH = planeOk ? std::min(m_u32PicHeight, fh) : 0u;
        int x1 = rectStat.left();
        int y1 = rectStat.top();
        int x2 = rectStat.right();
        int y2 = rectStat.bottom();
        if (y1 < 0)
            y1 = 0;
        if (x1 < 0)
            x1 = 0;
        // The lower edge is held inside the picture: with a limit of 1080 rows, 1500 becomes 1079.
        // An unknown size gives 0, and the loops then read nothing.
        if (y2 < 0 || static_cast<unsigned>(y2) >= limitH)
            y2 = limitH > 0 ? static_cast<int>(limitH - 1) : 0;
        if (x2 < 0 || static_cast<unsigned>(x2) >= limitW)
            x2 = limitW > 0 ? static_cast<int>(limitW - 1) : 0;
        // The right column and the bottom row are left out, which matches the width and height
        // below: from 10 to 20 reads columns 10 to 19, ten of them.
        for (int y = y1; y < y2; ++y) {
            const uint8_t *row = frame->yPlane.data() + static_cast<size_t>(y) * fw;
            for (int x = x1; x < x2; ++x)
                sum += row[x];
        }
        const long long w = x2 - x1;
        const long long h = y2 - y1;
        // A width or height of 0 counts as 1, so a click without dragging cannot divide by zero;
        // its sum is 0 and so is the mean. Ten by ten pixels of value 128 give 12800 / 100 = 128.
        count = (w == 0 ? 1 : w) * (h == 0 ? 1 : h);
        // The rectangle came by reference, so the sender sees the area as it was cut to the
        // picture.
        rectStat.setCoords(x1, y1, x2, y2);
    }
    frame->Unlock();
    ShowLumaMean(count != 0 ? static_cast<int>(sum / count) : 0);
}

void StreamWidget::OnSetPosAndRGB(QString text)
{
    m_pUi->labMousePoint->setText(text);
}

void StreamWidget::OnSetLabLuma(QString text)
{
    m_pUi->LabLuma->setText(text);
}

void StreamWidget::OnBtnAboutClicked()
{
    StreamAboutDialog dlg;
    dlg.exec();
}

// ---- configuration dialog ----

void StreamWidget::OnBtnConfigClicked()
{
    // Made at the first click and then kept, so these starting values are handed over once; later
    // changes have to be passed to it one by one.
    if (m_pConfigDlg == nullptr) {
        m_pConfigDlg = new ConfigDialog(this);
        m_pConfigDlg->SetRecFilePath(m_strRecFilePath);
        m_pConfigDlg->SetYuvSavePath(m_strYuvSavePath);
        m_pConfigDlg->SetCapabilities(m_stCapabilities);
        m_pConfigDlg->SetConnected(m_bConnected);
        m_pConfigDlg->SetSendPort(m_u32SendCfgPort);
        m_pConfigDlg->InitDialog();
        // Set before the connection is made, so putting in the saved choice does not count as a
        // change by the user.
        m_pConfigDlg->HardwareComboBox()->setCurrentIndex(m_s32HwDecoder);
        connect(m_pConfigDlg->HardwareComboBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &StreamWidget::HardwareComboBoxChanged);
    }
    // Renewed at each opening, since a login may have changed the address since the dialog was
    // made.
    m_pConfigDlg->SetBoardAddress(m_strIp, m_strPort);
    m_pConfigDlg->show();
}

// ---- file playback ----

LiveCtrl *StreamWidget::RunningLiveCtrl() const
{
    if (m_pLiveMng == nullptr || m_pLiveMng->GetChannel() == nullptr)
        return nullptr;
    LiveCtrl *ctrl = m_pLiveMng->GetChannel()->PeekLiveCtrl();
    return ctrl != nullptr && ctrl->GetLiveState() == LiveCtrl::kLiveRunning ? ctrl : nullptr;
}

void StreamWidget::OnBtnOpenFileClicked()
{
    // As at logout, the recording is ended before the stream it is fed from.
    if (m_pRecordPanel->Seconds() != 0) {
        m_pRecordPanel->StopRecord();
        emit SignalConnectState(AppConstants::kStatusLiveStop);
    }
    // Comes before the dialog opens, so a cancelled choice of file leaves live viewing stopped.
    StopLive();
    m_pPlaybackBar->Reset();
    m_pUi->labIP->hide();
    if (m_pOpenFileDlg == nullptr)
        m_pOpenFileDlg = new OpenFileDialog();
    if (m_pOpenFileDlg->exec() == QDialog::Accepted)
        StartFilePlayback();
}

void StreamWidget::StartFilePlayback()
{
    CreateLiveMngIfNeeded();
    if (m_pLiveMng == nullptr || m_pOpenFileDlg == nullptr)
        return;
    m_pLiveMng->SetHwDecodeType(m_s32HwDecoder);
    // Unique, because a file may be started again without a stop in between that cut the old
    // connections; doubled ones would open each message twice. They are made before PlayFile, so
    // that nothing reported from its start on is missed.
    connect(m_pLiveMng, &LiveMng::UpdateRecResolution, m_pPlaybackBar, &PlaybackBar::ShowResolution,
            Qt::UniqueConnection);
    connect(m_pLiveMng, &LiveMng::UpdateFrameIndex, m_pPlaybackBar, &PlaybackBar::ShowFrameIndex,
            Qt::UniqueConnection);
    connect(m_pLiveMng, &LiveMng::ReportResult, this, &StreamWidget::OnReportResult,
            Qt::UniqueConnection);
    const QString path = m_pOpenFileDlg->FilePath();
    // The layout changes only below this line, so a file that cannot be played leaves the live
    // controls in place.
    if (m_pLiveMng->PlayFile(path, m_pOpenFileDlg->FrameRate()) != 0)
        return;
    // The played file's own folder becomes the place for YUV captures, handed to the configuration
    // dialog if there is one and set directly if not.
    const QString dir = QFileInfo(path).path();
    if (m_pConfigDlg != nullptr)
        m_pConfigDlg->SetYuvPathFromFile(dir);
    else
        SetYuvSavePath(dir);
    SetLiveUiMode(false);
    m_pUi->waterMarkTextEdit->clear();
    if (m_pLiveMng->GetChannel() != nullptr)
        if (MediaPlayer *player = m_pLiveMng->GetChannel()->PeekPlayer())
            player->StopWaterMark();
}

// Shows how file playback went. Zero brings a success message and leaves the layout alone. A
// player error also restores the live layout and stops listening, so it is reported once; other
// errors only open a message.
void StreamWidget::OnReportResult(int ret, QString strErr)
{
    if (ret == 0) {
        MessageService::Information(QStringLiteral("success"), strErr);
        return;
    }
    if (ret == LIVE_ERR_PLAYER) {
        if (m_pLiveMng != nullptr)
            disconnect(m_pLiveMng, &LiveMng::ReportResult, this, &StreamWidget::OnReportResult);
        SetLiveUiMode(true);
    }
    MessageService::Critical(kTitleError, strErr);
}

} // namespace Corvanex
