/*
 * Runs the record menu and its clock on top of a RecordTarget. StartRecord asks for the name part,
 * the recording state and the codec, starts the target, and only then switches the menu and starts
 * the clock through Tick. A recording ends through StopRecord, or through OnStoppedItself when the
 * recorder gave up alone; both use ResetUi. The seconds counter doubles as the sign that a
 * recording runs, which the owner reads through Seconds.
 */
#include "RecordPanel.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <utility>

#include "AppConstants.h"
#include "LiveCtrl.h"
#include "MessageService.h"

namespace Corvanex {

namespace {

const QString kTitleError = QStringLiteral("Error");
const QString kTitleWarning = QStringLiteral("warning");
const QString kStatusRecordFailed = QStringLiteral("Record failed");
constexpr int kClockTickMs = 1000;

} // namespace

RecordPanel::RecordPanel(QPushButton *menuButton, QLabel *clock, std::function<QString()> recordPath,
                         std::function<QString()> description, QObject *parent)
    : QObject(parent), m_pButton(menuButton), m_pClock(clock), m_recordPath(std::move(recordPath)),
      m_description(std::move(description))
{
    m_pMenu = new QMenu();
    m_pActStart = new QAction(QIcon(QStringLiteral(":/res/isp_icon_Star.bmp")), QStringLiteral("Start Record"));
    m_pActStop = new QAction(QIcon(QStringLiteral(":/res/isp_icon_Stop.bmp")), QStringLiteral("Stop Record"));
    // One of the two entries is shown at a time: Start while idle, Stop while recording.
    m_pActStop->setVisible(false);
    m_pMenu->addAction(m_pActStart);
    m_pMenu->addAction(m_pActStop);
    connect(m_pActStart, &QAction::triggered, this, &RecordPanel::StartRecord);
    connect(m_pActStop, &QAction::triggered, this, &RecordPanel::StopRecord);
    m_pButton->setMenu(m_pMenu);
    connect(&m_timer, &QTimer::timeout, this, &RecordPanel::Tick);

    ResetClock();
    m_pButton->setEnabled(false);
    m_pClock->hide();
}

RecordPanel::~RecordPanel()
{
    // The actions have no parent; the menu only lists them.
    delete m_pActStart;
    delete m_pActStop;
    delete m_pMenu;
}

void RecordPanel::SetAvailable(bool available)
{
    m_pButton->setEnabled(available);
}

void RecordPanel::ResetClock()
{
    m_pClock->setText(QStringLiteral("00:00:00"));
}

QString RecordPanel::ClockText(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 3725 seconds give 1, 2 and 5, shown as "01:02:05". From 100 hours on, h / 10 has two digits
    // itself, so 360000 seconds read "100:00:00".
    const int h = seconds / 3600;
    const int m = seconds % 3600 / 60;
    const int s = seconds % 60;
    return QString::asprintf("%1d%1d:%1d%1d:%1d%1d", h / 10, h % 10, m / 10, m % 10, s / 10, s % 10);
}

QString RecordPanel::FilePath(const QString &recordPath, const QString &description, const QString &time,
                              OSAL_S32 codec)
{
    // A codec without a case below gives a name with no extension.
    QString ext;
    switch (codec) {
    case CODEC_H264:
        ext = QStringLiteral(".h264");
        break;
    case CODEC_H265:
        ext = QStringLiteral(".h265");
        break;
    case CODEC_SVAC3:
        ext = QStringLiteral(".svac3");
        break;
    default:
        break;
    }
    // The slash is added only where it is missing: "D:" and "D:/" both lead to "D:/Record_...".
    QString path = recordPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Both places are filled in one call, so a percent sign in the description is not taken for a
    // place marker.
    return path + QStringLiteral("Record_%1_At_%2").arg(description, time) + ext;
}

void RecordPanel::StartRecord()
{
    // An empty description means that no stream figures are at hand, so there is nothing to name
    // the file with yet.
    const QString description = m_description ? m_description() : QString();
    if (description.isEmpty()) {
        MessageService::Warning(kTitleWarning, QStringLiteral("Network connection instability,Please click record again."));
        return;
    }
    if (m_pTarget == nullptr)
        return;
    OSAL_S32 recState = 2;
    m_pTarget->GetRecordState(&recState);
    if (recState != LiveCtrl::kNotRecording)
        return;
    // The codec chooses the file extension, so no file is started when it cannot be read.
    OSAL_S32 codec = CODEC_OTHER;
    if (m_pTarget->GetCodec(&codec) != 0)
        return;
    const QString path = FilePath(m_recordPath ? m_recordPath() : QString(), description,
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss")), codec);
    const OSAL_S32 ret = m_pTarget->StartRecord(path);
    if (ret != 0) {
        emit StatusText(kStatusRecordFailed);
        // The cast lets a negative code print as eight hex digits: -1 becomes 0xffffffff.
        MessageService::Critical(kTitleError, QStringLiteral("Start record failed! ret = 0x%1")
                                                  .arg(static_cast<OSAL_U32>(ret), 8, 16, QLatin1Char('0')));
        return;
    }
    // Only a recording that really runs is announced.
    emit StatusText(AppConstants::kStatusStartRecord);
    emit RecordingStarted();
    m_pButton->setStyleSheet(AppConstants::kStyleRecording);
    m_pActStart->setVisible(false);
    m_pActStop->setVisible(true);
    // A decoder can begin only at a key frame, so one is asked for now instead of waiting for the
    // next regular one.
    m_pTarget->RequestKeyFrame();
    m_pClock->show();
    Tick();
}

void RecordPanel::Tick()
{
    // The text is set before the count goes up, so the counter is one ahead of the clock: at
    // "00:00:00" it is already 1, and Seconds is not 0 from the first moment of a recording.
    m_pClock->setText(ClockText(m_s32Seconds));
    ++m_s32Seconds;
    m_timer.start(kClockTickMs);
}

void RecordPanel::StopRecord()
{
    if (m_pTarget == nullptr)
        return;
    OSAL_S32 recState = 2;
    if (m_pTarget->GetRecordState(&recState) != 0 || recState != LiveCtrl::kRecording)
        return;
    // The panel is reset before the target stops, so an OnStoppedItself that arrives during the
    // stop finds nothing left to do and no second stop text is sent.
    ResetUi();
    m_pTarget->StopRecord();
}

void RecordPanel::OnStoppedItself()
{
    // The recorder has closed its file already; only the window catches up.
    if (m_pActStop->isVisible() || m_s32Seconds != 0)
        ResetUi();
}

// The clock is hidden with its old text; the first Tick of the next recording sets it to zero
// before a second has passed.
void RecordPanel::ResetUi()
{
    m_pButton->setStyleSheet(AppConstants::kStyleNotRecording);
    m_pActStart->setVisible(true);
    m_pActStop->setVisible(false);
    m_s32Seconds = 0;
    m_timer.stop();
    emit StatusText(AppConstants::kStatusStopRecord);
    m_pClock->hide();
}

} // namespace Corvanex
