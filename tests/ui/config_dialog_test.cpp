// The configuration dialog over a fake board service: which reads and settings
// each control asks for and in what order beside the host's live stop and
// start, the upload's outcomes and their boxes, and a close that gives up a
// running upload. No board and no network: the dialog links no live chain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ConfigDialog.h"
#include "MessageRecorder.h"
#include "PumpUntil.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Runs ConfigDialog against a fake host and a fake board that share one call log, so that a test
// can compare the exact order of live stops, board settings and restarts. A test builds the dialog
// through Make, empties the log, works a control found by object name, lets the queued steps
// finish and compares what Take returns. Results of exchanges made through Run arrive in the event
// loop, so they show once events have been pumped. A held upload instead blocks its thread until
// AbortUploads wakes it.
QApplication *App()
{
    // QApplication keeps a reference to argc and needs argv for its whole life, so these must not
    // be locals on the stack.
    static int argc = 1;
    static char name[] = "ui_config_dialog_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// Shared by the host and the service it hands out: one log of what was asked.
struct Log {
    // Guards calls, because a held SendIni runs on another thread than the test that reads the
    // log.
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(const std::string &c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
    // Empties the log by swapping, so the next expectation sees just the calls made after this
    // one.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// Runs each exchange at once on the calling thread and hands its step back
// through the event loop, as the real worker does from its own thread.
class FakeBoard : public BoardConfigService {
public:
    explicit FakeBoard(Log &log) : m_log(log) {}
    // Logged on destruction so a test can check that the service goes after the uploads were
    // aborted. The log belongs to the host, which must therefore outlive the dialog.
    ~FakeBoard() override { m_log.Add("service gone"); }

    // The work is done before Run returns, but the step it hands back is queued on context. If
    // context is destroyed first, Qt drops the queued call and the step does not run.
    void Run(QObject *context, std::function<std::function<void()>()> work) override
    {
        ++m_pending;
        std::function<void()> step = work();
        QMetaObject::invokeMethod(
            context,
            [this, step] {
                // Lowered before the step runs, so a step that starts a further exchange brings
                // the count from 0 back to 1 and Settle keeps pumping.
                --m_pending;
                step();
            },
            Qt::QueuedConnection);
    }
    int Pending() const override { return m_pending; }

    bool GetWdrMode(int device, OSAL_S32 *mode) override
    {
        m_log.Add("GetWdrMode " + std::to_string(device));
        // The call is logged before the failure is decided, so a failed read still appears in the
        // log, and *mode is left untouched.
        if (readsFail)
            return false;
        *mode = wdrMode;
        return true;
    }
    bool SetWdrMode(int device, OSAL_S32 mode) override
    {
        m_log.Add("SetWdrMode " + std::to_string(device) + " " + std::to_string(mode));
        // Kept so that a later GetWdrMode reports the mode just set.
        wdrMode = mode;
        return true;
    }
    bool GetAvsChnAttr(int pair[2]) override
    {
        m_log.Add("GetAvsChnAttr");
        if (readsFail)
            return false;
        // Two different values, neither equal to the presets 0 and 1, so a swapped pair or a read
        // that was ignored shows up in the combo boxes.
        pair[0] = 3;
        pair[1] = 5;
        return true;
    }
    bool SetAvsChnAttr(int left, int right) override
    {
        m_log.Add("SetAvsChnAttr " + std::to_string(left) + " " + std::to_string(right));
        return true;
    }
    bool GetStitchParam(double *distance) override
    {
        m_log.Add("GetStitchParam");
        if (readsFail)
            return false;
        *distance = 12.5;
        return true;
    }
    bool SetStitchParam(double distance) override
    {
        // Logged as whole tenths to keep floating point text out of the comparison: 7.5 becomes
        // "75".
        m_log.Add("SetStitchParam " + std::to_string(static_cast<int>(distance * 10)));
        return true;
    }
    bool GetRunBe(int *enable) override
    {
        m_log.Add("GetRunBe");
        if (readsFail)
            return false;
        *enable = 1;
        return true;
    }
    bool SetRunBe(int enable) override
    {
        m_log.Add("SetRunBe " + std::to_string(enable));
        return true;
    }

    // With holdUpload set this blocks until AbortUploads, so it has to be called off the test's
    // thread; otherwise the click that starts the upload would never return. The path is left out
    // of the log because it lies in a temporary folder whose name changes.
    IniUploadOutcome SendIni(const QString &path, const QString &ip, OSAL_U32 port) override
    {
        m_log.Add("SendIni " + ip.toStdString() + ":" + std::to_string(port));
        if (holdUpload) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_uploadWaiting = true;
            m_cond.notify_all();
            // The predicate makes the order harmless: if the abort came before this wait,
            // m_aborted is already true and the call returns at once.
            m_cond.wait(lock, [this] { return m_aborted; });
            return IniUploadOutcome {};
        }
        (void)path;
        return uploadOutcome;
    }
    void AbortUploads() override
    {
        m_log.Add("AbortUploads");
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the same mutex that the waiting upload holds while it tests the flag, so the
        // wake-up cannot be lost. The flag is not cleared again, so a board that was aborted
        // cannot hold a later upload.
        m_aborted = true;
        m_cond.notify_all();
    }
    // Returns once SendIni is really blocked, or false after the scaled 5 seconds. Closing the
    // dialog before that point would not test a running upload.
    bool WaitUploadHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(5000)), [this] { return m_uploadWaiting; });
    }

    OSAL_S32 wdrMode = 4;
    bool readsFail = false;
    bool holdUpload = false;
    IniUploadOutcome uploadOutcome {};

private:
    Log &m_log;
    int m_pending = 0;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_uploadWaiting = false;
    bool m_aborted = false;
};

// Stands in for the main window: it records what the dialog asks for and supplies the fake board.
// Being a QWidget, it cannot be built before the QApplication exists.
class FakeHost : public QWidget, public ConfigDialogHost {
public:
    Log log;
    FakeBoard *board = nullptr; // the last one handed out, owned by its dialog
    bool answer = true;
    void StopLive() override { log.Add("StopLive"); }
    OSAL_S32 StartLive() override
    {
        log.Add("StartLive");
        return 0;
    }
    bool SetRecFilePath(QString) override { return true; }
    bool SetYuvSavePath(QString) override { return true; }
    void QueryBoardInfo(std::function<void(bool)> then) override
    {
        log.Add("QueryBoardInfo");
        // Answered through the event loop and not inside the call, so the dialog has to cope with
        // returning from QueryBoardInfo before the answer is there.
        QMetaObject::invokeMethod(this, [this, then] { then(answer); }, Qt::QueuedConnection);
    }
    void FillRouteCombo() override { log.Add("FillRouteCombo"); }
    void SelectEncodedLiveChannel0() override { log.Add("SelectEncodedLiveChannel0"); }
    bool GetOpenedFilePath(QString *) const override { return false; }
    std::unique_ptr<BoardConfigService> CreateBoardService() override
    {
        auto b = std::make_unique<FakeBoard>(log);
        // The raw pointer is taken before ownership moves to the dialog. It dangles once that
        // dialog is gone, so a test may use board just while its dialog lives.
        board = b.get();
        return b;
    }
};

// Builds capabilities with the given WDR modes in list order. The words are reached through a
// table of member pointers, and the loop stops at 10 entries, although wdrmodenum still gets the
// full count.
MEDIA_CAPABILITY_S Caps(std::vector<int> modes)
{
    MEDIA_CAPABILITY_S c {};
    c.videvnum = 1;
    c.wdrmodenum = static_cast<int>(modes.size());
    for (size_t i = 0; i < modes.size() && i < 10; ++i)
        c.*MEDIA_CAPABILITY_S::kWdrModeWords[i] = modes[i];
    return c;
}

// Pumps until no exchange is pending, then handles events once more for whatever the last step
// posted. The count is read again at the end because those events may have started a new exchange;
// false means that something is still pending.
bool Settle(ConfigDialog &d)
{
    PumpUntil([&] { return d.PendingBoardExchanges() == 0; }, 5000);
    QCoreApplication::processEvents();
    return d.PendingBoardExchanges() == 0;
}

class ConfigOverFake : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // The values are set before InitDialog so that they are there when it fills the controls.
    // Settle then finishes the first reads, which leaves them in the log; a test that does not
    // care about them calls Take first.
    std::unique_ptr<ConfigDialog> Make(bool connected, std::vector<int> modes = {0, 4, 2})
    {
        std::unique_ptr<ConfigDialog> d(new ConfigDialog(&host));
        d->SetCapabilities(Caps(modes));
        d->SetConnected(connected);
        d->SetSendPort(9000);
        d->InitDialog();
        d->SetBoardAddress("10.1.2.3", "80");
        EXPECT_TRUE(Settle(*d));
        return d;
    }
    // A small INI file in the fixture's folder (empty path: not written).
    QString WriteIni()
    {
        const QString path = m_dir.filePath("a.ini");
        QFile f(path);
        // The text is 4 bytes long, so a short write also gives the empty path that the tests
        // check with ASSERT_FALSE.
        if (!f.open(QIODevice::WriteOnly) || f.write("x=1\n") != 4)
            return QString();
        return path;
    }
    // Members are built in declaration order, so this one creates the QApplication before host, a
    // widget, is constructed. SetUp would be too late, as it runs after all members exist.
    struct AppFirst {
        AppFirst() { App(); }
    } m_app; // before any widget
    FakeHost host;
    MessageRecorder rec;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ConfigOverFake, ReadsFillTheTabsAndOnlyAConnectedDialogReadsTheWdrMode)
{
    {
        // The inner block destroys the unconnected dialog before the next one is made. Its service
        // logs "service gone" on the way out, which the Take after the block discards.
        auto d = Make(false);
        EXPECT_EQ(host.log.Take(), std::vector<std::string> {}) << "no board: no read";
    }
    host.log.Take();
    auto d = Make(true);
    EXPECT_EQ(host.log.Take(), std::vector<std::string> {"GetWdrMode 0"});
    EXPECT_EQ(d->findChild<QComboBox *>("comWdr")->currentIndex(), 1) << "mode 4 is the second listed";

    // Opening a tab is what triggers its reads, so the stitching values are not asked for until
    // now.
    d->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), (std::vector<std::string> {"GetAvsChnAttr", "GetStitchParam"}));
    EXPECT_EQ(d->findChild<QComboBox *>("cbAvsPipe0Index")->currentIndex(), 3);
    EXPECT_EQ(d->findChild<QComboBox *>("cbAvsPipe1Index")->currentIndex(), 5);
    EXPECT_DOUBLE_EQ(d->findChild<QDoubleSpinBox *>("spinBoxStitchDistance")->value(), 12.5);

    d->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(6);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), std::vector<std::string> {"GetRunBe"});
    EXPECT_TRUE(d->findChild<QCheckBox *>("rbtnRunBe")->isChecked());
}

TEST_F(ConfigOverFake, FailedStitchReadsShowThePresetPair)
{
    auto d = Make(false);
    // Set after Make and before the tab is opened, so that both stitching reads fail. The combos
    // must then show 0 and 1 and not the 3 and 5 of a good read.
    host.board->readsFail = true;
    d->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(d->findChild<QComboBox *>("cbAvsPipe0Index")->currentIndex(), 0);
    EXPECT_EQ(d->findChild<QComboBox *>("cbAvsPipe1Index")->currentIndex(), 1);
}

TEST_F(ConfigOverFake, SettingsAndTheLiveStopAroundThem)
{
    auto d = Make(true);
    host.log.Take();
    // A new WDR choice: read, then set only when it differs.
    d->findChild<QComboBox *>("comWdr")->setCurrentIndex(2);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), (std::vector<std::string> {"GetWdrMode 0", "SetWdrMode 0 2"}));

    // The stitching tab was never opened here, so no reads mix into the log; the pair 6 and 7
    // comes from the combos alone.
    d->findChild<QComboBox *>("cbAvsPipe0Index")->setCurrentIndex(6);
    d->findChild<QComboBox *>("cbAvsPipe1Index")->setCurrentIndex(7);
    QTest::mouseClick(d->findChild<QPushButton *>("btnAvsApplay"), Qt::LeftButton);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), (std::vector<std::string> {"StopLive", "SetAvsChnAttr 6 7", "StartLive"}));

    d->findChild<QCheckBox *>("rbtnRunBe")->setChecked(false);
    QTest::mouseClick(d->findChild<QPushButton *>("btnRunBeApply"), Qt::LeftButton);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), (std::vector<std::string> {"StopLive", "SetRunBe 0", "StartLive"}));

    // Unlike the two settings above, the stitch distance is applied without stopping the live
    // stream.
    d->findChild<QDoubleSpinBox *>("spinBoxStitchDistance")->setValue(7.5);
    QTest::mouseClick(d->findChild<QPushButton *>("btnStitchParamApply"), Qt::LeftButton);
    ASSERT_TRUE(Settle(*d));
    EXPECT_EQ(host.log.Take(), std::vector<std::string> {"SetStitchParam 75"});
}

TEST_F(ConfigOverFake, UploadOutcomesTheirTextsAndTheFollowUp)
{
    const QString ini = WriteIni();
    ASSERT_FALSE(ini.isEmpty());
    struct Case {
        IniUploadOutcome outcome;
        MsgKind kind;
        const char *text;
        // The calls expected by the time the box is recorded. Success goes on to query the board
        // and restart live; the other three outcomes end with SendIni.
        std::vector<std::string> calls;
    } cases[] = {
        {{IniUploadResult::Success, 0xB0}, MsgKind::Information, "send success!",
         {"StopLive", "SendIni 10.1.2.3:9000", "QueryBoardInfo", "SelectEncodedLiveChannel0", "FillRouteCombo",
          "StartLive"}},
        {{IniUploadResult::ServerError, 0xE0}, MsgKind::Critical, "Internal Server Error!",
         {"StopLive", "SendIni 10.1.2.3:9000"}},
        {{IniUploadResult::ConnectError, 0}, MsgKind::Critical, "connect error! please check your network!",
         {"StopLive", "SendIni 10.1.2.3:9000"}},
        {{IniUploadResult::OtherReply, 0x42}, MsgKind::Critical, "unexpected reply 0x42 from the board!",
         {"StopLive", "SendIni 10.1.2.3:9000"}},
    };
    for (const Case &c : cases) {
        // A new dialog for each case also brings a new board, so the outcome must be set after
        // Make. The Take that follows drops the "service gone" of the previous case.
        auto d = Make(false);
        host.log.Take();
        host.board->uploadOutcome = c.outcome;
        d->SetIniFilePath(ini);
        auto *send = d->findChild<QPushButton *>("btnIniSend");
        // Counted before the click, because rec keeps the boxes of earlier cases and just a
        // growing count proves that a new one came.
        const size_t before = rec.Count();
        QTest::mouseClick(send, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return rec.Count() > before; })) << c.text;
        const RecordedMessage m = rec.Messages().back();
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.text.toStdString(), c.text);
        EXPECT_TRUE(send->isEnabled()) << c.text;
        std::vector<std::string> calls = host.log.Take();
        EXPECT_EQ(calls, c.calls) << c.text;
    }
}

TEST_F(ConfigOverFake, ClosingDuringAnUploadGivesItUpAtOnce)
{
    const QString ini = WriteIni();
    ASSERT_FALSE(ini.isEmpty());
    auto d = Make(false);
    host.board->holdUpload = true;
    d->SetIniFilePath(ini);
    QTest::mouseClick(d->findChild<QPushButton *>("btnIniSend"), Qt::LeftButton);
    ASSERT_TRUE(host.board->WaitUploadHeld());
    EXPECT_TRUE(d->UploadRunning());
    // Drops the calls that started the upload, so that what remains is the work of the close
    // alone.
    host.log.Take();
    const size_t boxes = rec.Count();
    QElapsedTimer t;
    t.start();
    // The destructor has to abort the upload before it lets the service go. Without the abort
    // SendIni would stay blocked, so the time limit below checks that the close does not wait for
    // a reply.
    d.reset();
    EXPECT_LT(t.elapsed(), ScaledMs(2000));
    // Gives a late outcome the chance to be delivered; if one were, it would raise a box and the
    // count below would grow.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.log.Take(), (std::vector<std::string> {"AbortUploads", "service gone"}));
    EXPECT_EQ(rec.Count(), boxes) << "an outcome after the close concerns no one";
}

// Checks the texts without a dialog or a board. It adds the file, size and content errors that the
// upload test does not produce, while the reply code text is covered there.
TEST(ConfigUploadStatus, EveryOutcomeHasItsText)
{
    const struct {
        IniUploadResult r;
        const char *text;
    } cases[] = {
        {IniUploadResult::Success, "send success!"},
        {IniUploadResult::ServerError, "Internal Server Error!"},
        {IniUploadResult::FileError, "get file error!"},
        {IniUploadResult::SizeError, "fail! file size error!"},
        {IniUploadResult::ContentError, "fail! get file content error!"},
        {IniUploadResult::ConnectError, "connect error! please check your network!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConfigDialog::UploadStatus({c.r, 0}).toStdString(), c.text);
}
