/*
 * Fills the tabs of the configuration dialog from the board, sends changed settings back and
 * uploads an INI file to it. Reads and settings share one path: a handler collects plain values
 * from the widgets, RunBoardExchange runs a lambda against the board service, and a second lambda
 * takes the result. The upload runs through QtConcurrent instead and comes back as
 * SignalSendFinish. A parent that implements ConfigDialogHost supplies the board service and
 * starts and stops live viewing around changes; without one the dialog still opens, but asks the
 * board nothing. Paths and capabilities must be set before InitDialog, which shows them and
 * connects the signals.
 */
#include "ConfigDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QPointer>
#include <QtConcurrent>
#include <climits>
#include <cstring>
#include <vector>

#include "AppConstants.h"
#include "MessageService.h"
#include "ui_ConfigDialog.h"

namespace Corvanex {

namespace {

const QString kTitleError = QStringLiteral("Error");
const QString kSendSuccess = QStringLiteral("send success!");
const QString kServerError = QStringLiteral("Internal Server Error!");
const QString kFileError = QStringLiteral("get file error!");
const QString kSizeError = QStringLiteral("fail! file size error!");
const QString kContentError = QStringLiteral("fail! get file content error!");
const QString kConnectError = QStringLiteral("connect error! please check your network!");
// What a mode variable holds until GetWdrMode fills it. The table below names ids 0 to 8, so 9
// cannot be mistaken for a named mode.
constexpr OSAL_S32 kWdrModePreset = 9;

// The index is the board's mode id, so the order is fixed: an entry inserted in the middle would
// rename all modes after it. WdrModeName takes its bound from the array size, so appending needs
// no other change.
const char *const kWdrModeNames[] = {"linear",     "built_in",   "qudra",     "2to1_line", "2to1_frame",
                                     "3to1_line",  "3to1_frame", "4to1_line", "4to1_frame"};

// An edit's text as an unsigned decimal number (0 for anything else).
OSAL_U32 ReadUnsigned(const QString &text)
{
    // Surrounding blanks are dropped, so " 12 " gives 12. A number too large for 32 bits, such as
    // 4294967296, fails the conversion and gives 0.
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok, 10);
    return ok ? v : 0u;
}

} // namespace

ConfigDialog::ConfigDialog(QWidget *parent)
    : QDialog(parent), m_pUi(new Ui::ConfigDialog)
{
    // The QDialog base has already stored the parent, so Host() works here. Without a host
    // m_pBoard stays null, which is why the board handlers test it first.
    if (ConfigDialogHost *host = Host())
        m_pBoard = host->CreateBoardService();
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(750, 358);
}

ConfigDialog::~ConfigDialog()
{
    // No read result may land on a dialog coming apart.
    // The upload emits through this object: it must end before the object
    // does, and its outcome no longer concerns anyone. It is given up rather
    // than waited out, so a board that never answers cannot hold the program's
    // exit for the reply time-out (the wait may even run a task that has not
    // started yet on this thread: it then connects to nothing).
    disconnect(this, &ConfigDialog::SignalSendFinish, this, &ConfigDialog::OnSendFinish);
    if (m_pBoard != nullptr)
        m_pBoard->AbortUploads();
    // The upload task holds the raw board pointer and this dialog, so both must outlive it. The
    // wait comes after AbortUploads to keep it short, and returns at once when no upload was ever
    // started.
    m_upload.waitForFinished();
    m_pBoard.reset();
    // Frees only the struct of pointers; the widgets themselves are children of the dialog and go
    // with the QDialog base.
    delete m_pUi;
}

int ConfigDialog::PendingBoardExchanges() const
{
    return m_pBoard != nullptr ? m_pBoard->Pending() : 0;
}

// The parent is known only as a QWidget, so the interface is reached by a cross cast. The result
// is null without a parent or with one that is no host, and callers must test it.
ConfigDialogHost *ConfigDialog::Host() const
{
    return dynamic_cast<ConfigDialogHost *>(parentWidget());
}

QComboBox *ConfigDialog::HardwareComboBox() const
{
    return m_pUi->hardwareComboBox;
}

void ConfigDialog::SetBoardAddress(const QString &ip, const QString &port)
{
    m_strIp = ip;
    m_strPort = port;
}

// For example, 2 gives "qudra", 9 gives "mode 9" and -1 gives "mode -1".
QString ConfigDialog::WdrModeName(int id)
{
    if (id >= 0 && id < static_cast<int>(sizeof kWdrModeNames / sizeof kWdrModeNames[0]))
        return QString::fromLatin1(kWdrModeNames[id]);
    return QStringLiteral("mode %1").arg(id);
}

// Meant to be called once: a second call would connect the buttons again, and one click would then
// run its handler twice.
void ConfigDialog::InitDialog()
{
    m_pUi->cbAvsPipe0Index->clear();
    m_pUi->cbAvsPipe1Index->clear();
    // Added in number order, so a combo index is the pipe number itself; OnApplyAvs and
    // RefreshStitchTab rely on that.
    for (int i = 0; i <= 7; ++i) {
        m_pUi->cbAvsPipe0Index->addItem(QString::number(i));
        m_pUi->cbAvsPipe1Index->addItem(QString::number(i));
    }
    m_pUi->hardwareComboBox->clear();
    m_pUi->hardwareComboBox->addItems(AppConstants::kHwDecoderNames);
    m_pUi->comWdr->setEnabled(true);
    m_pUi->edRecPath->setText(m_strRecPath);
    m_pUi->edYUVPath->setText(m_strYuvPath);
    // The browse button is the opposite of the check box: while the box is ticked, the YUV folder
    // follows the opened file and cannot be chosen by hand.
    m_pUi->btnYUVBrowser->setEnabled(false);
    m_pUi->checkBoxYUV->setChecked(true);
    // Set before ConnectSignals, so the tab change does not reach OnReFresh; the first refresh is
    // the direct call below.
    m_pUi->tabWidget->setCurrentIndex(0);
    RefreshImageTab();
    ConnectSignals();
    auto *frames = new QIntValidator(0, 255, this);
    auto *component = new QIntValidator(0, 1, this);
    m_pUi->waterMarkFramesLE->setValidator(frames);
    m_pUi->waterMarkComponentLE->setValidator(component);
    for (QLineEdit *e : {m_pUi->waterMarkSeeds1LE, m_pUi->waterMarkSeeds2LE, m_pUi->waterMarkSeeds3LE,
                         m_pUi->waterMarkSeeds4LE})
        e->setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
}

void ConfigDialog::ConnectSignals()
{
    // OnReFresh is overloaded: the button uses the form that looks up the current tab, the tab
    // widget the one that receives the new index. The WDR combo is missing here because
    // RefreshImageTab manages its connection.
    connect(m_pUi->btnRefresh, &QPushButton::released, this, QOverload<>::of(&ConfigDialog::OnReFresh));
    connect(m_pUi->tabWidget, &QTabWidget::currentChanged, this, QOverload<int>::of(&ConfigDialog::OnReFresh));
    connect(m_pUi->btnAvsApplay, &QPushButton::released, this, &ConfigDialog::OnApplyAvs);
    connect(m_pUi->btnStitchParamApply, &QPushButton::released, this, &ConfigDialog::OnStitchParamApply);
    connect(m_pUi->btnRecBrowser, &QPushButton::released, this, &ConfigDialog::OnBrowserRecPath);
    connect(m_pUi->btnYUVBrowser, &QPushButton::released, this, &ConfigDialog::OnBrowserYUVPath);
    // The clicked signal comes from the user only, so a setChecked call in code does not run the
    // handler.
    connect(m_pUi->checkBoxYUV, &QCheckBox::clicked, this, &ConfigDialog::OnCheckYUVPath);
    connect(m_pUi->btnIniPath, &QPushButton::released, this, &ConfigDialog::OnBrowserIniPath);
    connect(m_pUi->btnIniSend, &QPushButton::released, this, &ConfigDialog::OnSendIni2Board);
    connect(m_pUi->btnRunBeApply, &QPushButton::released, this, &ConfigDialog::OnApplyRunBe);
    // The signal is emitted on a pool thread. The automatic connection sees that the dialog lives
    // on another thread and queues the slot there, so OnSendFinish may touch widgets.
    connect(this, &ConfigDialog::SignalSendFinish, this, &ConfigDialog::OnSendFinish);
}

OSAL_S32 ConfigDialog::ModeAt(int position) const
{
    return m_stCaps.WdrMode(position);
}

void ConfigDialog::FillWdrCombo()
{
    // A negative count gives an empty list and one that is too large is cut to the capacity. Entry
    // i shows ModeAt(i), so a combo position can be turned back into a mode id.
    const int n = std::min(std::max(m_stCaps.wdrmodenum, 0), MEDIA_CAPABILITY_S::kMaxWdrModes);
    for (int i = 0; i < n; ++i)
        m_pUi->comWdr->addItem(WdrModeName(ModeAt(i)));
}

void ConfigDialog::RefreshImageTab()
{
    // Clearing and filling the combo changes its current index, which would otherwise send a set
    // request to the board. On the first call there is nothing to disconnect, which is harmless.
    disconnect(m_pUi->comWdr, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &ConfigDialog::OnWdrModeChange);
    m_pUi->comWdr->clear();
    m_pUi->comDev->clear();
    const int devices = std::min(m_stCaps.videvnum, MEDIA_CAPABILITY_S::kMaxListedDevices);
    for (int i = 0; i < devices; ++i)
        m_pUi->comDev->addItem(tr("Dev_%1").arg(i));
    m_pUi->comDev->setCurrentIndex(0);
    FillWdrCombo();
    // Counted even when no read follows, so an answer still under way from an earlier refresh is
    // dropped as well.
    const unsigned read = ++m_u32ImageReads;
    if (m_bConnected && m_pBoard != nullptr) {
        // With no devices listed the index is -1, and device 0 is asked instead.
        const int device = std::max(m_pUi->comDev->currentIndex(), 0);
        BoardConfigService *board = m_pBoard.get();
        // The first lambda captures just the board pointer and the device number; the widgets are
        // left to the second one.
        RunBoardExchange<std::pair<bool, OSAL_S32>>(
            *board, this,
            [board, device] {
                OSAL_S32 mode = kWdrModePreset;
                const bool ok = board->GetWdrMode(device, &mode);
                return std::make_pair(ok, mode);
            },
            [this, read](std::pair<bool, OSAL_S32> r) {
                // If two refreshes follow each other, the first read carries 1 while the counter
                // is at 2, so its answer is ignored. A failed read leaves the first entry
                // selected.
                if (read != m_u32ImageReads || !r.first)
                    return;
                // A mode that is not in the list falls back to position 0. If the list holds modes
                // 0, 3 and 5 and the board answers 5, select becomes 2.
                int select = 0;
                for (int i = 0; i < m_pUi->comWdr->count(); ++i) {
                    if (ModeAt(i) == r.second) {
                        select = i;
                        break;
                    }
                }
                // Showing the board's mode is no choice of the user's: no set request.
                disconnect(m_pUi->comWdr, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                           &ConfigDialog::OnWdrModeChange);
                m_pUi->comWdr->setCurrentIndex(m_pUi->comWdr->count() > 0 ? select : -1);
                connect(m_pUi->comWdr, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                        &ConfigDialog::OnWdrModeChange);
            });
    }
    // Connected last, when the list is complete, so from here on an index change counts as the
    // user's choice.
    connect(m_pUi->comWdr, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ConfigDialog::OnWdrModeChange);
}

// The argument is a list position, not a mode id; ModeAt translates it. It is -1 when nothing is
// selected.
void ConfigDialog::OnWdrModeChange(int mode)
{
    if (mode < 0 || mode >= MEDIA_CAPABILITY_S::kMaxWdrModes)
        return;
    const int device = std::max(m_pUi->comDev->currentIndex(), 0);
    const OSAL_S32 id = ModeAt(mode);
    if (m_pBoard == nullptr)
        return;
    BoardConfigService *board = m_pBoard.get();
    // Read, compare and set on the worker in one go: two choices in a row
    // are handled in the order made.
    RunBoardExchange<QString>(
        *board, this,
        [board, device, id] {
            OSAL_S32 current = kWdrModePreset;
            if (!board->GetWdrMode(device, &current))
                return QStringLiteral("Get wdr mode error.");
            // The board already has this mode, so no set request is sent. An empty string means
            // there is nothing to report.
            if (id == current)
                return QString();
            if (!board->SetWdrMode(device, id))
                return QStringLiteral("Set wdr mode error.");
            return QString();
        },
        [](QString error) {
            if (!error.isEmpty())
                MessageService::Critical(kTitleError, error);
        });
}

void ConfigDialog::OnReFresh()
{
    OnReFresh(m_pUi->tabWidget->currentIndex());
}

void ConfigDialog::OnReFresh(int index)
{
    // The cases are tab positions, so moving a tab in the form means changing its number here.
    // Other tabs have nothing to reload.
    switch (index) {
    case 0:
        RefreshImageTab();
        break;
    case 1:
        RefreshStitchTab();
        break;
    case 2:
        RefreshPathEdits();
        break;
    case 6:
        RefreshRunBeTab();
        break;
    default:
        break;
    }
}

// Carries both stitching values from the worker to the GUI in one result. The initial values are
// what the tab shows when the board supplies nothing.
struct StitchRead {
    int pair[2] = {0, 1};
    double distance = 0.0;
};

void ConfigDialog::RefreshStitchTab()
{
    if (m_pBoard == nullptr)
        return;
    BoardConfigService *board = m_pBoard.get();
    RunBoardExchange<StitchRead>(
        *board, this,
        [board] {
            StitchRead r;
            // Puts the defaults back, so a failed read shows pipes 0 and 1 whatever the call left
            // in the array.
            if (!board->GetAvsChnAttr(r.pair)) {
                r.pair[0] = 0;
                r.pair[1] = 1;
            }
            board->GetStitchParam(&r.distance);
            return r;
        },
        [this](StitchRead r) {
            m_pUi->cbAvsPipe0Index->setCurrentIndex(r.pair[0]);
            m_pUi->cbAvsPipe1Index->setCurrentIndex(r.pair[1]);
            m_pUi->spinBoxStitchDistance->setValue(r.distance);
        });
}

void ConfigDialog::RefreshPathEdits()
{
    m_pUi->edRecPath->setText(m_strRecPath);
    m_pUi->edYUVPath->setText(m_strYuvPath);
}

void ConfigDialog::RefreshRunBeTab()
{
    if (m_pBoard == nullptr)
        return;
    BoardConfigService *board = m_pBoard.get();
    RunBoardExchange<int>(
        *board, this,
        [board] {
            int enable = 0;
            board->GetRunBe(&enable);
            return enable;
        },
        [this](int enable) { m_pUi->rbtnRunBe->setChecked(enable != 0); });
}

void ConfigDialog::OnApplyAvs()
{
    // An empty selection (-1) counts as pipe 0. The numbers are copied into the lambda because it
    // runs after this method has returned.
    const int left = std::max(m_pUi->cbAvsPipe0Index->currentIndex(), 0);
    const int right = std::max(m_pUi->cbAvsPipe1Index->currentIndex(), 0);
    ApplyWithLiveStopped([left, right](BoardConfigService &board) { return board.SetAvsChnAttr(left, right); });
}

void ConfigDialog::OnApplyRunBe()
{
    const int enable = m_pUi->rbtnRunBe->isChecked() ? 1 : 0;
    ApplyWithLiveStopped([enable](BoardConfigService &board) { return board.SetRunBe(enable); });
}

void ConfigDialog::ApplyWithLiveStopped(std::function<bool(BoardConfigService &)> set)
{
    // Tested before StopLive: without a board no exchange would run, and nothing would start live
    // viewing again.
    if (m_pBoard == nullptr)
        return;
    if (ConfigDialogHost *host = Host())
        host->StopLive();
    BoardConfigService *board = m_pBoard.get();
    // The setter is copied into the work lambda, since the caller's own is gone by the time it
    // runs. Live viewing restarts whether or not the set succeeded.
    RunBoardExchange<bool>(
        *board, this, [board, set] { return set(*board); },
        [this](bool) {
            if (ConfigDialogHost *host = Host())
                host->StartLive();
        });
}

// Unlike the AVS and run-BE settings, the distance is sent while live viewing goes on.
void ConfigDialog::OnStitchParamApply()
{
    const double distance = m_pUi->spinBoxStitchDistance->value();
    if (m_pBoard == nullptr)
        return;
    BoardConfigService *board = m_pBoard.get();
    RunBoardExchange<bool>(
        *board, this, [board, distance] { return board->SetStitchParam(distance); }, [](bool) {});
}

QString ConfigDialog::ChooseDirectory(const QString &current)
{
    QFileDialog dlg;
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        return dlg.selectedFiles().first();
    // Returning the old folder on cancel lets callers assign the result without a test.
    return current;
}

void ConfigDialog::OnBrowserRecPath()
{
    m_strRecPath = ChooseDirectory(m_strRecPath);
    RefreshPathEdits();
    if (ConfigDialogHost *host = Host())
        host->SetRecFilePath(m_strRecPath);
}

void ConfigDialog::OnBrowserYUVPath()
{
    m_strYuvPath = ChooseDirectory(m_strYuvPath);
    RefreshPathEdits();
    if (ConfigDialogHost *host = Host())
        host->SetYuvSavePath(m_strYuvPath);
}

void ConfigDialog::OnCheckYUVPath()
{
    if (m_pUi->checkBoxYUV->isChecked()) {
        ConfigDialogHost *host = Host();
        QString file;
        // Without an opened file the path and the browse button stay as they are.
        if (host == nullptr || !host->GetOpenedFilePath(&file))
            return;
        // Keeps the folder part only: "D:/video/a.h264" gives "D:/video".
        m_strYuvPath = QFileInfo(file).path();
        host->SetYuvSavePath(m_strYuvPath);
        m_pUi->btnYUVBrowser->setEnabled(false);
        RefreshPathEdits();
    } else {
        m_pUi->btnYUVBrowser->setEnabled(true);
    }
}

void ConfigDialog::SetYuvPathFromFile(const QString &directory)
{
    // With the box unticked the user has picked a folder, which a newly opened file must not
    // replace.
    if (!m_pUi->checkBoxYUV->isChecked())
        return;
    m_strYuvPath = directory;
    m_pUi->edYUVPath->setText(m_strYuvPath);
    if (ConfigDialogHost *host = Host())
        host->SetYuvSavePath(m_strYuvPath);
}

void ConfigDialog::GetWaterMarkParam(OSAL_U32 *frames, OSAL_U8 *component, OSAL_U32 *seeds, unsigned seedCount) const
{
    // Nothing at all is written unless every pointer is set and there is room for four seeds.
    // Empty edits leave their value alone, so the caller must preset the outputs.
    if (frames == nullptr || component == nullptr || seeds == nullptr || seedCount < 4)
        return;
    const QString f = m_pUi->waterMarkFramesLE->text();
    if (!f.isEmpty())
        *frames = ReadUnsigned(f);
    QLineEdit *seedEdits[4] = {m_pUi->waterMarkSeeds1LE, m_pUi->waterMarkSeeds2LE, m_pUi->waterMarkSeeds3LE,
                               m_pUi->waterMarkSeeds4LE};
    for (int i = 0; i < 4; ++i) {
        const QString t = seedEdits[i]->text();
        if (!t.isEmpty())
            seeds[i] = ReadUnsigned(t);
    }
    const QString c = m_pUi->waterMarkComponentLE->text();
    // Only the low byte is kept, so 257 would become 1.
    if (!c.isEmpty())
        *component = static_cast<OSAL_U8>(ReadUnsigned(c) & 0xFFu);
}

void ConfigDialog::OnBrowserIniPath()
{
    QFileDialog dlg;
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral(".ini"));
    dlg.setDirectory(QStringLiteral("."));
    dlg.setNameFilter(QStringLiteral("cfg Files (*.ini)"));
    // On cancel the earlier path stays and is shown again below.
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        m_strIniPath = dlg.selectedFiles().first();
    m_pUi->edIniPath->setText(m_strIniPath);
}

// ---- INI upload ----

void ConfigDialog::OnSendIni2Board()
{
    // A port outside 1..65535 would be cut to 16 bits and the file sent elsewhere.
    if (m_u32SendPort < 1 || m_u32SendPort > 65535) {
        MessageService::Critical(kTitleError,
                                 QStringLiteral("SendCfgPort %1 is not a TCP port (1..65535)!").arg(m_u32SendPort));
        return;
    }
    // A file that cannot be sent is reported before live viewing is touched.
    const QString fileProblem = CheckIniFile(m_strIniPath);
    if (!fileProblem.isEmpty()) {
        MessageService::Critical(kTitleError, fileProblem);
        return;
    }
    // Stays disabled until OnSendFinish, so there is one upload at a time. That matters because
    // m_upload remembers a single future, and the destructor waits for that one only.
    m_pUi->btnIniSend->setEnabled(false);
    if (ConfigDialogHost *host = Host())
        host->StopLive();
    // Copies for the pool thread, because the members may change on the GUI thread while the
    // upload runs.
    const QString path = m_strIniPath;
    const QString ip = m_strIp;
    const OSAL_U32 port = m_u32SendPort;
    BoardConfigService *board = m_pBoard.get();
    m_upload = QtConcurrent::run([this, board, path, ip, port] {
        IniUploadOutcome outcome;
        if (board != nullptr)
            outcome = board->SendIni(path, ip, port);
        emit SignalSendFinish(UploadStatus(outcome));
    });
}

// Opens the file only to prove it is readable and to get its size; nothing is read. A file of
// exactly kMaxIniBytes passes, an empty one does not. The file can still change before SendIni
// uses it, so the upload has file outcomes of its own.
QString ConfigDialog::CheckIniFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return kFileError;
    const qint64 size = file.size();
    if (size <= 0 || size > kMaxIniBytes)
        return kSizeError;
    return QString();
}

QString ConfigDialog::UploadStatus(const IniUploadOutcome &outcome)
{
    switch (outcome.result) {
    case IniUploadResult::Success:
        return kSendSuccess;
    case IniUploadResult::ServerError:
        return kServerError;
    case IniUploadResult::FileError:
        return kFileError;
    case IniUploadResult::SizeError:
        return kSizeError;
    case IniUploadResult::ContentError:
        return kContentError;
    case IniUploadResult::OtherReply:
        // The reply is padded to two hex digits, so 5 is shown as 0x05.
        return QString::asprintf("unexpected reply 0x%02X from the board!", static_cast<unsigned>(outcome.reply));
    case IniUploadResult::ConnectError:
        // Leaves the switch for the return below, which also covers a value outside the enum.
        // Having no default case lets the compiler warn about an outcome added later.
        break;
    }
    return kConnectError;
}

void ConfigDialog::OnSendFinish(QString status)
{
    // Success is recognised by its text, so UploadStatus must return kSendSuccess for that outcome
    // alone.
    const bool success = status == kSendSuccess;
    // Shared by both paths: run at once, or after the board query. It captures the raw dialog
    // pointer, so a delayed call must first check that the dialog still exists.
    auto finish = [this, success, status] {
        m_pUi->btnIniSend->setEnabled(true);
        if (success)
            MessageService::Information(QStringLiteral("success"), status);
        else
            MessageService::Critical(kTitleError, status);
    };
    ConfigDialogHost *host = success ? Host() : nullptr;
    if (host == nullptr) {
        finish();
        return;
    }
    // The capability read runs on the host's worker; the rest follows its answer.
    QPointer<ConfigDialog> self(this);
    // The dialog may be closed while the query is under way; the QPointer then turns null and the
    // answer is dropped.
    host->QueryBoardInfo([self, host, finish](bool answered) {
        if (self.isNull())
            return;
        host->SelectEncodedLiveChannel0();
        host->FillRouteCombo();
        // A board that does not answer leaves live viewing off, but the upload itself is still
        // reported as a success.
        if (answered)
            host->StartLive();
        finish();
    });
}

} // namespace Corvanex
