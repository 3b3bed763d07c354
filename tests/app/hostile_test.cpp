// What a user meets with a hostile or failing board, in a real window against
// the local board: a board that stops answering, floods of boxes, closing with
// boxes open, a stream lost while it plays, a failed login, a recorder that
// stops itself, a transport the receiver does not read, full screen, an INI
// send without a file, and texts the forms must show whole.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConfigDialog.h"
#include "DialogResponder.h"
#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "MediaPlayer.h"
#include "MsgMng.h"
#include "MessagePresenter.h"
#include "OpenFileDialog.h"
#include "RecCtrl.h"
#include "ShellTestSupport.h"
#include "ShowWidget.h"
#include "StreamWidget.h"
#include "VeskStreamMain.h"
#include "VideoView.h"
#include "VideoWidget.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

QString Text(QWidget *w, const char *name)
{
    auto *l = w->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// The longest time the event loop did not turn within ms of wall time (not
// stretched for sanitizer builds: the window is sized against the program's
// own timers, which are not stretched either).
qint64 LongestStallMs(int ms)
{
    // The 20 ms timer can fire only when the loop turns, so the gap between two ticks measures how
    // long something held it. An idle loop gives about 20 ms; a handler that blocks for 700 ms
    // makes the next gap at least 700.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    timer.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // The time since the last tick counts too: a block that runs up to the end of the window
    // leaves no later tick to record it.
    return std::max(worst, clock.elapsed() - last);
}

// Counts over the board's whole request list, by substring. A test that wants the requests of one
// phase takes the count before it and subtracts.
size_t CountRequests(const LocalBoard &b, const std::string &what)
{
    size_t n = 0;
    for (const std::string &r : b.Requests())
        if (r.find(what) != std::string::npos)
            ++n;
    return n;
}

// Each entry in /proc/self/fd is one open descriptor of this process. QDir::System is needed
// because sockets and pipes are not regular files and would be left out, and sockets are what a
// leaked connection leaves behind. Use the result to compare two moments, not as an absolute
// number.
int OpenDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Decodes the whole file and throws the pictures away. With "-v error" and stderr joined to
// stdout, an empty result means that ffmpeg ran and had nothing to report. Where ffmpeg is not
// installed the shell's own message comes back, so the check fails instead of passing unnoticed.
std::string DecodeErrors(const QString &file)
{
    FILE *p = popen(("ffmpeg -v error -nostdin -i '" + file.toStdString() + "' -f null - 2>&1").c_str(), "r");
    if (p == nullptr)
        return "<popen failed>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Searches subfolders as well and gives an empty list for a folder that does not exist yet. The
// sort puts a recording with a later time in its name last, so with two files in one folder index
// 1 is the newer.
QStringList RecordedFiles(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, {"*.h264"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// An H.264 access unit without its SEI units (NAL type 6).
std::string WithoutSei(const std::string &au)
{
    // The bound i + 3 < size means that a start code is taken only if a header byte follows it, so
    // the read of au[header] below stays inside the string.
    std::vector<size_t> starts; // where each start code begins, its fourth zero byte included
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            // For 00 00 00 01 06 the match comes at i = 1, and the zero before it moves the
            // recorded start back to 0. Without that step the extra zero would stay at the end of
            // the unit before.
            starts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    // Bytes in front of the first start code are kept, and input without a start code comes back
    // unchanged.
    std::string out = au.substr(0, starts.empty() ? au.size() : starts[0]);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : au.size();
        // The first 1 byte after the start ends the start code, whether it has three or four
        // bytes: 00 00 00 01 06 gives header index 4, and 00 00 01 06 gives 3. The low five bits
        // of that byte are the NAL type.
        const size_t header = au.find('\1', starts[k]) + 1;
        if ((static_cast<unsigned char>(au[header]) & 0x1F) != 6)
            out += au.substr(starts[k], end - starts[k]);
    }
    return out;
}

// Real boxes through the presenter, and the log lines of every message.
class RealBoxes {
public:
    // Takes the message recorder out and puts the presenter in, so messages open real boxes for
    // the life of this object. The captured lines are static and outlive an instance, so they are
    // emptied here, or a test would count the lines of an earlier one.
    RealBoxes()
    {
        MessageService::SetRecorder({});
        MessagePresenter::Install();
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.clear();
        }
        m_old = qInstallMessageHandler(&RealBoxes::Capture);
    }
    // The old handler returns first, so nothing is captured during the clean-up. The boxes are
    // then closed and the loop gets 50 ms to finish closing them before the presenter is taken
    // away.
    ~RealBoxes()
    {
        qInstallMessageHandler(m_old);
        MessagePresenter::CloseAll();
        PumpFor(50);
        MessageService::SetPresenter({});
    }
    // Counts log lines that contain the text, so one line counts once however it is decorated.
    // Together with Shown it separates how often a message occurred from how many boxes it opened.
    static int Logged(const QString &text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        int n = 0;
        for (const QString &l : s_lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    // Counts visible boxes whose text is exactly this one. It walks the live widgets, so it
    // belongs on the GUI thread.
    static int Shown(const QString &text)
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == text)
                ++n;
        return n;
    }

private:
    // Qt takes a plain function pointer as handler, which is why this and the state it fills are
    // static. It runs on whichever thread logs, hence the lock. Lines are kept and not passed on
    // to the previous handler.
    static void Capture(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines << msg;
    }
    static std::mutex s_mutex;
    static QStringList s_lines;
    QtMessageHandler m_old = nullptr;
};
std::mutex RealBoxes::s_mutex;
QStringList RealBoxes::s_lines;

class Hostile : public ShellFixture {
protected:
    // Builds a window logged in to the given host. The answer is queued before LogIn because LogIn
    // brings up the dialog that takes it. Pass false for waitForPlay when the board will never get
    // as far as playing; otherwise the wait itself fails the test.
    std::unique_ptr<StreamWidget> Login(const char *host, bool waitForPlay = true)
    {
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", host));
        auto sw = std::make_unique<StreamWidget>();
        sw->LogIn();
        sw->resize(1200, 750);
        sw->show();
        if (waitForPlay) {
            // EXPECT and not ASSERT: a gtest ASSERT returns without a value and does not compile
            // in a function that returns one. After a failure here the caller still gets its
            // window.
            EXPECT_TRUE(PumpUntil([&] { return sw->IsLivePlaying(); }))
                << Text(sw.get(), "labPlayStat").toStdString() << " " << QDir::currentPath().toStdString();
            EXPECT_TRUE(SettleBoard(*sw));
        }
        return sw;
    }
    // True once the decoder side knows the picture size. GetResolution takes the height first and
    // returns 0 on success; the width must also be above zero.
    static bool HasPictureSize(StreamWidget &sw)
    {
        OSAL_S32 h = 0, w = 0;
        return sw.GetLiveMng() != nullptr && sw.GetLiveMng()->GetResolution(&h, &w) == 0 && w > 0;
    }
    // May return null while the channel has no player, so tests wait for HasPictureSize before
    // they use the result.
    static RecCtrl *Recorder(StreamWidget &sw)
    {
        MediaPlayer *p = sw.GetLiveMng()->GetChannel()->PeekPlayer();
        return p != nullptr ? p->GetRecorder() : nullptr;
    }
    // The window's whole idle look: start entry (action 0) shown, stop entry (action 1) hidden, no
    // seconds counted and the time label hidden. All four must hold, so "not idle" is already true
    // when one of them differs.
    static bool RecordUiIdle(StreamWidget &sw)
    {
        return !sw.RecordMenu()->actions()[1]->isVisible() && sw.RecordMenu()->actions()[0]->isVisible() &&
               sw.RecordSeconds() == 0 && !sw.findChild<QLabel *>("labRecTime")->isVisible();
    }
    static OSAL_S32 RecordState(StreamWidget &sw)
    {
        // Stays -1 if the call writes nothing, so a failed query is not read as the state 0.
        OSAL_S32 s = -1;
        sw.GetLiveMng()->GetRecordState(1, &s);
        return s;
    }
};

} // namespace

TEST_F(Hostile, ABoardThatStopsAnsweringNeverHoldsTheWindow)
{
    UseSoftwareDecoder();
    // Declared before the board because the board's routes go on using it through the pointer:
    // locals are destroyed in reverse order, so the script outlives the board.
    StatusScript status;
    CVX_BOARD_OR_SKIP(board, "127.0.0.160", [&](LocalBoard &b) { StandardBoard(b, 1, BoardStream(), &status); });
    auto sw = Login("127.0.0.160");
    EXPECT_FALSE(Text(sw.get(), "labTimeInfo").isEmpty());
    // Only now, with the login done and pictures running, does the board stop answering status
    // queries. The requests up to here are counted separately so that the check below sees the new
    // ones alone.
    status.SetSilent(true);
    const size_t before = CountRequests(*board, "getinformation");
    // Two and a half status ticks against a board that takes the query and
    // never answers it, within the time the held query waits for its answer
    // (after that the next tick rightly asks again).
    constexpr int kWindowMs = 5000;
    static_assert(kWindowMs < MsgMng::kReplyWaits * MsgMng::kReplyWaitMs, "the window ends before the query gives up");
    EXPECT_LT(LongestStallMs(kWindowMs), ScaledMs(1000));
    // Counted by the silent board itself: a query answered just before it fell
    // silent (a slow machine) is not one held.
    EXPECT_EQ(status.held.load(), 1) << "one status query at a time";
    EXPECT_GE(CountRequests(*board, "getinformation") - before, 1u);
    EXPECT_TRUE(sw->IsLivePlaying());
    // The window is closed while the status query is still held, which is the case that could make
    // the destructor wait.
    QElapsedTimer closing;
    closing.start();
    sw.reset();
    EXPECT_LT(closing.elapsed(), ScaledMs(2500)) << "closing does not wait for the board's answer";
}

TEST_F(Hostile, LoginToABoardThatNeverAnswersOpensTheWindowAtOnce)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.161", [](LocalBoard &b) {
        // The first query of the login is the one left unanswered. No standard routes are needed,
        // since the login gets no further than this.
        CgiRoute silent;
        silent.match = "getmediacapabilities";
        silent.silent = true;
        b.AddCgiRoute(silent);
    });
    QElapsedTimer built;
    built.start();
    auto sw = Login("127.0.0.161", false);
    // Well below what a login that waited for the board would take (the
    // query's own give-up), and above a loaded machine's slow window build.
    static_assert(6000 < MsgMng::kReplyWaits * MsgMng::kReplyWaitMs, "the bound is below the query's give-up");
    EXPECT_LT(built.elapsed(), ScaledMs(6000));
    // Makes sure the query has reached the board. Without it the stall check could pass before
    // there was anything to wait for.
    ASSERT_TRUE(board->WaitForRequests(1));
    EXPECT_LT(LongestStallMs(1500), ScaledMs(1000));
    EXPECT_EQ(Text(sw.get(), "labIP"), "127.0.0.161:80");
    EXPECT_EQ(sw->PendingBoardExchanges(), 1);
    QElapsedTimer closing;
    closing.start();
    sw.reset();
    EXPECT_LT(closing.elapsed(), 2500);
}

TEST_F(Hostile, TheConfigurationDialogNeverWaitsOnTheBoard)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.162", [](LocalBoard &b) {
        StandardBoard(b, 1);
        // One silent route for each kind of query that the two tabs and the Apply button below are
        // meant to set off, on a board that otherwise serves live viewing normally.
        for (const char *what : {"getimagebasecfg", "getavschnattr", "getstitchparam", "getrunbe", "param.cgi"}) {
            CgiRoute silent;
            silent.match = what;
            silent.silent = true;
            b.AddCgiRoute(silent);
        }
    });
    auto sw = Login("127.0.0.162");
    sw->findChild<QPushButton *>("btnConfig")->click();
    ConfigDialog *d = sw->GetConfigDialog();
    ASSERT_NE(d, nullptr);
    auto *tabs = d->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(6);
    d->findChild<QPushButton *>("btnStitchParamApply")->click();
    EXPECT_LT(LongestStallMs(1500), 1000);
    // At least three exchanges are still open, which shows that the queries really went out.
    // Otherwise the stall measurement above would have proved nothing.
    EXPECT_GE(d->PendingBoardExchanges(), 3);
    EXPECT_TRUE(sw->IsLivePlaying());
    QElapsedTimer closing;
    closing.start();
    sw.reset();
    EXPECT_LT(closing.elapsed(), 2500);
}

TEST_F(Hostile, ARepeatedMessageOpensOneBoxAndIsLoggedEachTime)
{
    UseSoftwareDecoder();
    BoardStream limited;
    limited.file = "limited_320x240.h264";
    CVX_BOARD_OR_SKIP(board, "127.0.0.163", [&](LocalBoard &b) { StandardBoard(b, 1, limited); });
    RealBoxes boxes;
    const QString refusal = "Pixel format error when decoding!";
    auto sw = Login("127.0.0.163");
    // Every picture of a limited-range stream is refused, as before; one box says so.
    ASSERT_TRUE(PumpUntil([&] { return RealBoxes::Logged(refusal) >= 20; }, 15000)) << RealBoxes::Logged(refusal);
    PumpFor(100);
    EXPECT_EQ(RealBoxes::Shown(refusal), 1);
    EXPECT_EQ(MessagePresenter::OpenCount(), 1);
    // The window goes first, so that the stream stops producing refusals; a box closed while they
    // still arrive would be opened again by the next one.
    sw.reset();
    MessagePresenter::CloseAll();
    PumpFor(50);

    // The same from a writing thread, with another text beside it.
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            MessageService::Critical("Error", "memory error!");
        MessageService::Critical("Error", "other");
    }).join();
    PumpFor(200);
    EXPECT_EQ(RealBoxes::Shown("memory error!"), 1);
    EXPECT_EQ(RealBoxes::Shown("other"), 1);
    EXPECT_EQ(RealBoxes::Logged("memory error!"), 100);
    // Once the user closed it, the next occurrence opens a box again.
    QMessageBox *open = MessagePresenter::Present(MsgKind::Critical, "Error", "memory error!");
    open->button(QMessageBox::Ok)->click();
    PumpFor(50);
    EXPECT_EQ(RealBoxes::Shown("memory error!"), 0);
    MessageService::Critical("Error", "memory error!");
    PumpFor(100);
    EXPECT_EQ(RealBoxes::Shown("memory error!"), 1);
}

// x264's information SEI (longer than the loader keeps) comes round with
// every loop of the board's stream; while recording each one is refused.
TEST_F(Hostile, ALoopingStreamWithALongSeiOpensOneBoxWhileRecording)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.173", [](LocalBoard &b) {
        StandardBoard(b, 1);
        b.Live().fps = 200; // a loop of the four-second stream every half second
    });
    RealBoxes boxes;
    auto sw = Login("127.0.0.173");
    ASSERT_TRUE(PumpUntil([&] { return HasPictureSize(*sw); }));
    // Reports 1 TiB free, so the recorder's free-space gate does not depend on the test machine's
    // disk. The cast comes first because 1 << 40 does not fit in an int.
    Recorder(*sw)->SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    sw->RecordMenu()->actions()[0]->trigger();
    ASSERT_FALSE(RecordUiIdle(*sw));
    // One refusal comes with each loop of half a second, so three of them mean that the same
    // message has occurred in separate loops, and a second box would have had its chance to open.
    ASSERT_TRUE(PumpUntil([&] { return RealBoxes::Logged("memory error!") >= 3; }, 15000))
        << RealBoxes::Logged("memory error!");
    PumpFor(100);
    EXPECT_EQ(RealBoxes::Shown("memory error!"), 1);
    EXPECT_EQ(MessagePresenter::OpenCount(), 1);
    sw.reset();
}

TEST_F(Hostile, ClosingTheMainWindowWithBoxesOpenEndsTheProgram)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.164", [](LocalBoard &b) { StandardBoard(b, 1); });
    RealBoxes boxes;
    // Three results can be told apart: -1 if the loop never ran, 0 if it ended with the window,
    // and 99 if the timer below had to end it.
    int rc = -1;
    {
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.164"));
        VeskStreamMain win;
        win.LogIn();
        win.show();
        StreamWidget *sw = win.GetStreamWidget();
        ASSERT_TRUE(PumpUntil([&] { return sw->IsLivePlaying() && HasPictureSize(*sw); }));
        ASSERT_TRUE(SettleBoard(*sw));
        sw->RecordMenu()->actions()[0]->trigger();
        // The seconds are expected to be other than zero as soon as the recording starts, which is
        // also what RecordUiIdle relies on.
        ASSERT_NE(sw->RecordSeconds(), 0);
        MessageService::Critical("Error", "a box left open");
        MessageService::Warning("warning", "a warning left open");
        ASSERT_TRUE(PumpUntil([] { return MessagePresenter::OpenCount() == 2; }));
        // The program's own loop: closing the window must end it.
        QTimer::singleShot(1000, &win, [&win] { win.close(); });
        QTimer::singleShot(8000, &win, [] { QCoreApplication::exit(99); }); // gone with the window
        rc = QApplication::exec();
    }
    EXPECT_EQ(rc, 0) << "the event loop ended with the window";
    MessagePresenter::CloseAll();
    PumpFor(50);
    EXPECT_EQ(RealBoxes::Shown("a box left open"), 0);
    // The tear-down finished the recording: a whole file.
    const QStringList files = RecordedFiles(recDir);
    // Checked after the block, when the window's destructor has run. Before that the recording may
    // still be open.
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(QFileInfo(files[0]).size(), 1000);
    EXPECT_EQ(DecodeErrors(files[0]), "");
    EXPECT_TRUE(board->WaitForOpenConnections(0)) << "live viewing stopped";
}

TEST_F(Hostile, AStreamLostWhilePlayingShowsDisconnectAndEncLiveStartsAgain)
{
    UseSoftwareDecoder();
    BoardStream flat;
    flat.file = "flat_320x240.h264";
    CVX_BOARD_OR_SKIP(board, "127.0.0.165", [&](LocalBoard &b) {
        StandardBoard(b, 1, flat);
        // One pass and then a hang-up by the board, so the loss comes from the other side and not
        // from a stop in the window.
        b.Live().loops = 1; // two seconds of pictures, then the board hangs up
        b.Live().closeAfterWire = true;
    });
    auto sw = Login("127.0.0.165");
    EXPECT_TRUE(sw->LiveMenu()->actions()[0]->isChecked());
    EXPECT_FALSE(Text(sw.get(), "labTimeInfo").isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return Text(sw.get(), "labPlayStat") == "Disconnect"; }, 10000))
        << Text(sw.get(), "labPlayStat").toStdString();
    EXPECT_FALSE(sw->IsLivePlaying());
    EXPECT_EQ(Text(sw.get(), "labTimeInfo"), "") << "no figures of a stream that is gone";
    EXPECT_EQ(sw->StreamDescription(), "");
    EXPECT_FALSE(sw->LiveMenu()->actions()[0]->isChecked()) << "Enc Live follows the live state";
    EXPECT_TRUE(sw->LiveMenu()->actions()[1]->isChecked());
    EXPECT_FALSE(sw->findChild<QPushButton *>("btnRecordMenu")->isEnabled());
    // The status query comes every two seconds (5000 ms are two and a half ticks in the first
    // test), so 2500 ms cover at least one tick that a timer left running would have used.
    PumpFor(2500);
    EXPECT_EQ(Text(sw.get(), "labTimeInfo"), "") << "no status tick after the loss";

    // The board serves the same two seconds again and then hangs up, so the checks after the wait
    // must follow it directly, with no pumping in between.
    sw->LiveMenu()->actions()[0]->trigger();
    ASSERT_TRUE(PumpUntil([&] { return sw->IsLivePlaying(); }));
    EXPECT_EQ(board->PlayRequests().size(), 2u) << "a new session";
    EXPECT_EQ(Text(sw.get(), "labPlayStat"), "Enc Live Connect Success");
    EXPECT_TRUE(sw->LiveMenu()->actions()[0]->isChecked());
}

TEST_F(Hostile, AFailedLoginShowsNoFiguresOfThePreviousBoard)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.166", [](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = Login("127.0.0.166");
    // The exact line is asserted first: only if figures were on show does the empty label further
    // down prove that they were cleared.
    ASSERT_EQ(Text(sw.get(), "labTimeInfo"),
              " Resolution:320*240  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ");
    DialogResponder r;
    // Queued before the logout, because logging out brings the login dialog up again and this
    // answers it.
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.167")); // nothing listens there
    // The slot is called by its name as a string, so renaming it still compiles and shows up only
    // when the test runs.
    QMetaObject::invokeMethod(sw.get(), "OnBtnLogoutClicked");
    ASSERT_TRUE(SettleBoard(*sw));
    EXPECT_EQ(Text(sw.get(), "labPlayStat"), "Live Stop");
    EXPECT_EQ(Text(sw.get(), "labTimeInfo"), "");
    EXPECT_EQ(sw->StreamDescription(), "");
    EXPECT_EQ(sw->PictureWidth(), 0u);
    EXPECT_EQ(Text(sw.get(), "labIP"), "127.0.0.167:80");
    EXPECT_FALSE(sw->LiveMenu()->actions()[0]->isChecked());
}

// A small tmpfs as the record folder: the recording stops itself when it is
// full, the window follows, and a new one starts once there is room again.
TEST_F(Hostile, TheRecorderStoppingItselfReachesTheWindow)
{
    const QString mnt = Dir() + "/small";
    ASSERT_TRUE(QDir().mkpath(mnt));
    const std::string m = mnt.toStdString();
    // Mounting needs rights that an ordinary user does not have, so a refusal skips the test and
    // does not fail it.
    if (std::system(("mount -t tmpfs -o size=96k tmpfs '" + m + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Runs on every way out, a failed ASSERT included. It is declared before the board and the
    // window, so it is destroyed after them, and the lazy unmount works even if a file there is
    // still open.
    struct Unmount {
        std::string at;
        ~Unmount() { (void)std::system(("umount -l '" + at + "' 2>/dev/null").c_str()); }
    } unmount {m};
    UseSoftwareDecoder("RecFilePath=" + mnt.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.168", [](LocalBoard &b) {
        StandardBoard(b, 1);
        // Without x264's long information SEI: the recorder's unit path refuses
        // it with a box each time the looping stream brings it round (see
        // ALoopingStreamWithALongSeiOpensOneBoxWhileRecording), and this test
        // counts the recorder's own messages.
        std::vector<BoardUnit> units =
            SplitAtAccessUnitDelimiters(ReadFileBytes(StreamPath(BoardStream().file)), false);
        for (BoardUnit &u : units)
            u.bytes = WithoutSei(u.bytes);
        // The filtered units replace the stream that StandardBoard set up, so this must come after
        // that call.
        b.Live().SetUnits(units, 96, 25);
    });
    auto sw = Login("127.0.0.168");
    ASSERT_TRUE(PumpUntil([&] { return HasPictureSize(*sw); }));
    // The 500 MiB gate is the recorder's own; this volume is full for other reasons.
    ASSERT_NE(Recorder(*sw), nullptr);
    Recorder(*sw)->SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    sw->RecordMenu()->actions()[0]->trigger();
    ASSERT_FALSE(RecordUiIdle(*sw));
    ASSERT_EQ(RecordState(*sw), LiveCtrl::kRecording);
    ASSERT_TRUE(PumpUntil([&] { return RecordUiIdle(*sw); }, 20000)) << "the window follows the recorder";
    EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", "write record file error, record stopped!"));
    EXPECT_EQ(RecordState(*sw), LiveCtrl::kNotRecording);
    EXPECT_EQ(Text(sw.get(), "labPlayStat"), "Stop Rec");
    QStringList files = RecordedFiles(mnt);
    ASSERT_EQ(files.size(), 1);
    // More than 10000 bytes show that the recorder ran until the volume was full and did not stop
    // at its first write.
    EXPECT_GT(QFileInfo(files[0]).size(), 10000);
    EXPECT_EQ(DecodeErrors(files[0]), "") << "the file ends with a whole unit";

    // Room again: a new recording starts and runs.
    ASSERT_EQ(std::system(("mount -o remount,size=8m '" + m + "'").c_str()), 0);
    PumpFor(1100); // the next file's name has a later second
    // From here on the recorder holds only messages of the second recording, and the loop further
    // down turns each of them into a failure.
    m_rec.Clear();
    sw->RecordMenu()->actions()[0]->trigger();
    EXPECT_FALSE(RecordUiIdle(*sw));
    EXPECT_EQ(RecordState(*sw), LiveCtrl::kRecording);
    // The size test of && keeps index 1 from being used while there is only one file.
    ASSERT_TRUE(PumpUntil([&] { return RecordedFiles(mnt).size() == 2 && QFileInfo(RecordedFiles(mnt)[1]).size() > 5000; }));
    sw->RecordMenu()->actions()[1]->trigger();
    EXPECT_TRUE(RecordUiIdle(*sw));
    for (const RecordedMessage &msg : m_rec.Messages())
        ADD_FAILURE() << msg.title.toStdString() << ": " << msg.text.toStdString();
    // Live viewing stops cleanly: nothing is left recording.
    sw->StopLive();
    OSAL_S32 live = 0;
    sw->GetLiveMng()->GetLiveState(0, &live);
    EXPECT_EQ(live, LiveCtrl::kLiveStopped);
    sw.reset();
}

TEST_F(Hostile, ARecordFolderRemovedDuringRecordingEndsTheRecording)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.169", [](LocalBoard &b) {
        StandardBoard(b, 1);
        b.Live().fps = 100; // a hundred units, and with them the next space check, within a second
    });
    auto sw = Login("127.0.0.169");
    ASSERT_TRUE(PumpUntil([&] { return HasPictureSize(*sw); }));
    Recorder(*sw)->SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    sw->RecordMenu()->actions()[0]->trigger();
    ASSERT_EQ(RecordState(*sw), LiveCtrl::kRecording);
    ASSERT_TRUE(PumpUntil([&] { return !RecordedFiles(recDir).isEmpty(); }));
    // On Linux an open file can still be written after its name is gone, so the writes alone do
    // not fail here. The recorder has to notice the missing folder by itself, at the check its
    // unit count leads to.
    ASSERT_TRUE(QDir(recDir + "/Record").removeRecursively());
    ASSERT_TRUE(PumpUntil([&] { return RecordUiIdle(*sw); }, 10000));
    EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", "write record file error, record stopped!"));
    EXPECT_EQ(RecordState(*sw), LiveCtrl::kNotRecording);
    // The folder is made again for the next recording.
    PumpFor(1100);
    sw->RecordMenu()->actions()[0]->trigger();
    EXPECT_EQ(RecordState(*sw), LiveCtrl::kRecording);
    // One file and not two, because the first went with the removed folder.
    EXPECT_TRUE(PumpUntil([&] { return RecordedFiles(recDir).size() == 1; }));
}

TEST_F(Hostile, ATransportTheReceiverDoesNotReadLeavesNoConnectionOpen)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.170", [](LocalBoard &b) {
        StandardBoard(b, 1);
        // A well-formed reply that names UDP ports and no interleaved channel, so the session is
        // accepted by the board but its pictures cannot be read on this connection.
        b.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                 "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n"
                                 "m=video 96 H264/90000/320/240/25/2048\r\n\r\n";
    });
    auto sw = Login("127.0.0.170", false);
    ASSERT_TRUE(PumpUntil([&] { return Text(sw.get(), "labPlayStat") == "Disconnect"; }));
    ASSERT_TRUE(SettleBoard(*sw));
    PumpFor(200);
    // The baseline is taken after one failed attempt has settled, so descriptors opened once and
    // kept do not count as a leak.
    const int fds = OpenDescriptors();
    // Six rounds make a leak stand out: one descriptor lost per attempt gives fds + 6, well over
    // the fds + 1 allowed below.
    for (int i = 0; i < 6; ++i) {
        // The label still says "Disconnect" from the attempt before, so the text alone would be
        // true at once. The grown number of play requests shows that this attempt has reached the
        // board.
        const size_t plays = board->PlayRequests().size();
        sw->LiveMenu()->actions()[0]->trigger();
        ASSERT_TRUE(PumpUntil([&] {
            return board->PlayRequests().size() == plays + 1 && Text(sw.get(), "labPlayStat") == "Disconnect" &&
                   sw->PendingBoardExchanges() == 0;
        }));
    }
    PumpFor(200);
    EXPECT_LE(OpenDescriptors(), fds + 1) << "descriptors before " << fds;
    EXPECT_TRUE(board->WaitForOpenConnections(0)) << board->OpenConnections() << " connections still open";
    EXPECT_FALSE(sw->IsLivePlaying());
}

TEST_F(Hostile, FullScreenFillsTheScreenAndComesBackAtTheZoomSize)
{
    UseSoftwareDecoder();
    BoardStream flat;
    flat.file = "flat_320x240.h264";
    CVX_BOARD_OR_SKIP(board, "127.0.0.171", [&](LocalBoard &b) { StandardBoard(b, 1, flat); });
    auto sw = Login("127.0.0.171");
    ASSERT_TRUE(PumpUntil([&] { return HasPictureSize(*sw); }));
    VideoWidget *video = sw->GetVideoView()->GetVideoWidget();
    ShowWidget *show = sw->GetVideoView()->GetShowWidget();
    // Half of the 320x240 picture in each direction. Waiting for this size gives the return from
    // full screen a known value to compare with.
    ASSERT_TRUE(PumpUntil([&] { return video->size() == QSize(160, 120); }));
    // In the window the double click goes to the surrounding ShowWidget; in full screen the video
    // is a window of its own and gets the click itself.
    QTest::mouseDClick(show, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    ASSERT_TRUE(PumpUntil([&] { return video->isWindow() && video->size() == screen; }, 5000))
        << video->width() << "x" << video->height() << " window " << video->isWindow() << " full "
        << video->isFullScreen() << " screen " << screen.width() << "x" << screen.height();
    PumpFor(300);
    // The 4:3 picture stretched over the wider screen: its one grey reaches
    // every edge and corner, with no black band anywhere.
    const QImage shot = video->grabFramebuffer();
    ASSERT_FALSE(shot.isNull());
    const int h = shot.height();
    const int w = shot.width();
    const QColor grey = shot.pixelColor(w / 2, h / 2);
    // Without this an all-black picture would pass, since its edges would equal its centre too.
    EXPECT_NE(grey, QColor(Qt::black));
    for (const QPoint &p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(1, h / 2),
                            QPoint(w - 2, h / 2), QPoint(w / 2, 1), QPoint(w / 2, h - 2)})
        EXPECT_EQ(shot.pixelColor(p), grey) << p.x() << "," << p.y();

    QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(PumpUntil([&] { return !video->isWindow(); }));
    EXPECT_EQ(video->size(), QSize(160, 120)) << "the size the zoom gives";
    // Minimum and maximum equal to the size mean that the fixed size is back. Full screen needs
    // them loosened, and limits left that way would let the layout resize the picture.
    EXPECT_EQ(video->minimumSize(), QSize(160, 120));
    EXPECT_EQ(video->maximumSize(), QSize(160, 120));
}

TEST_F(Hostile, IniSendWithoutAUsableFileLeavesLiveViewingRunning)
{
    UseSoftwareDecoder("SendCfgPort=5000\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.172", [](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = Login("127.0.0.172");
    sw->findChild<QPushButton *>("btnConfig")->click();
    ConfigDialog *d = sw->GetConfigDialog();
    ASSERT_NE(d, nullptr);
    const QString big = Dir() + "/big.ini";
    // 2 * 1024 * 1024 is 2097152, so this file is one byte larger than 2 MiB.
    WriteText(big, QByteArray(2097153, 'a'));
    struct Case {
        QString path;
        const char *box;
    } cases[] = {{QString(), "get file error!"}, {big, "fail! file size error!"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        m_rec.Clear();
        d->SetIniFilePath(c.path);
        auto *send = d->findChild<QPushButton *>("btnIniSend");
        send->click();
        ASSERT_TRUE(m_rec.WaitFor(1, 2000));
        EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", c.box));
        EXPECT_TRUE(send->isEnabled());
        PumpFor(300);
        EXPECT_TRUE(sw->IsLivePlaying()) << "live viewing was not stopped";
        // Still the one session from the login. A stop followed by a quick restart would pass the
        // check above but add a second play request.
        EXPECT_EQ(board->PlayRequests().size(), 1u);
    }
}

TEST_F(Hostile, FormsShowTheirTextsWholeAndEnterPressesOk)
{
    OpenFileDialog dlg;
    dlg.show();
    PumpFor(50);
    for (const char *name : {"label_3", "label_4"}) {
        auto *label = dlg.findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->width(), label->sizeHint().width()) << name << " \"" << label->text().toStdString() << "\"";
        EXPECT_GE(label->x(), 0);
        // The label must end where the input field begins: a label wide enough for its text could
        // still lie under the field.
        EXPECT_LE(label->geometry().right(), dlg.findChild<QWidget *>("edFrameRate")->x()) << name;
    }
    auto *browse = dlg.findChild<QPushButton *>("btnOpenFile");
    auto *ok = dlg.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isDefault());
    // In a dialog a focused button with autoDefault takes Enter for itself, and that would open
    // the file dialog again instead of accepting.
    EXPECT_FALSE(browse->autoDefault());
    // After a browse the focus is on the browse button: Enter accepts.
    DialogResponder r;
    // Serves as a tripwire: a file dialog would use up this answer, so one answer still pending at
    // the end proves that none opened.
    r.Push(DialogResponder::Reject()); // a file dialog, should one open
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    PumpFor(100);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(r.Pending(), 1) << "no file dialog opened";

    // The watermark box holds "Refreshing..." whole.
    DialogResponder login;
    // The login is turned down, which leaves a window without a board; its layout is all that
    // matters here.
    login.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    sw.resize(1200, 750);
    sw.show();
    PumpFor(50);
    auto *edit = sw.findChild<QTextEdit *>("waterMarkTextEdit");
    ASSERT_NE(edit, nullptr);
    edit->clear();
    edit->append("Refreshing...");
    PumpFor(50);
    // An ideal width within the viewport means the text needs no wrapping, and the height check
    // means no scrolling.
    EXPECT_LE(edit->document()->idealWidth(), edit->viewport()->width());
    EXPECT_LE(edit->document()->size().height(), edit->viewport()->height());
}
