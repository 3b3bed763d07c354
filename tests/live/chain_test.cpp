// The live chain from LiveMng down to the local board and up into the media
// player: channel events, stop and restart, recording with the key-frame
// request, the media flags on the wire, the facade's result mapping and the
// pictures at the frame hand-over against FFmpeg's decode.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "LiveChnObj.h"
#include "LiveClient.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "LiveNetObj.h"
#include "LiveTestSupport.h"
#include "MediaPlayer.h"
#include "MessageRecorder.h"
#include "PlayerCtrl.h"
#include "RecCtrl.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "YuvFrame.h"
#include "osal_libnames.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Runs the live chain inside one process against a local board and checks events, result codes,
// recorded bytes and decoded pictures. Most tests start a board, point a Shell at its URL, start
// live and then pump the GUI event loop, since events from other threads arrive only while it is
// pumped. Shell keeps the event log and FrameLog the picture digests, which are compared with the
// list FrameMd5s gets from the ffmpeg tool. The QApplication has to exist before a Shell creates
// its widget, so the fixture makes it once for the suite. The last tests call the network object
// and the facade directly.
QApplication *GuiApp()
{
    if (QApplication *a = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return a;
    static int argc = 1;
    static char name[] = "live_chain_tests";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Returns one digest per decoded picture, in output order. If the tool can't run or decodes
// nothing the list is empty, which callers notice by comparing its size with the number of units.
std::vector<std::string> FrameMd5s(const std::string &path)
{
    std::vector<std::string> out;
    FILE *p = popen(("ffmpeg -v error -nostdin -i '" + path + "' -f framemd5 - 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        // framemd5 starts with header lines marked '#'; only the picture lines after them carry
        // digests.
        if (line[0] == '#')
            continue;
        std::string s(line);
        // The digest is the last comma-separated field, padded with blanks before it and a line
        // end after it, so both are trimmed to leave bare hex that compares equal to FrameLog's.
        size_t c = s.rfind(',');
        if (c == std::string::npos)
            continue;
        std::string md5 = s.substr(c + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        md5.erase(md5.find_last_not_of(" \r\n") + 1);
        out.push_back(md5);
    }
    pclose(p);
    return out;
}

// Digests of the pictures handed over, taken where the controller emits them.
struct FrameLog {
    // Guards md5s, which is appended to on the thread that emits the picture and read from the
    // test's thread.
    std::mutex mutex;
    std::vector<std::string> md5s;
    // The direct connection hashes the picture inside the emit, before the controller goes on, so
    // a later picture can't replace the data first. The controller is also the context object, so
    // the connection ends with it.
    void Attach(VideoWidgetController *ctrl)
    {
        QObject::connect(
            ctrl, &VideoWidgetController::newFrameReady, ctrl,
            [this](YuvFrame *f) {
                // The planes are hashed under the frame's own lock, in the order Y, U, V, because
                // framemd5 hashes a planar picture in that order. The frame is unlocked before the
                // log's mutex is taken, so the two locks are never held together.
                f->Lock();
                QCryptographicHash h(QCryptographicHash::Md5);
                h.addData(reinterpret_cast<const char *>(f->yPlane.data()), static_cast<int>(f->yPlane.size()));
                h.addData(reinterpret_cast<const char *>(f->uPlane.data()), static_cast<int>(f->uPlane.size()));
                h.addData(reinterpret_cast<const char *>(f->vPlane.data()), static_cast<int>(f->vPlane.size()));
                f->Unlock();
                std::lock_guard<std::mutex> lock(mutex);
                md5s.push_back(h.result().toHex().toStdString());
            },
            Qt::DirectConnection);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return md5s.size();
    }
};

// The shell's side of the facade: creation order and an event log kept on
// the GUI thread.
class Shell : public QObject {
public:
    // The channel must exist before SetVideoWidget, which gives LIVE_ERR_NO_CHANNEL without one.
    // The event log and the digests are connected before a session can start, so they miss nothing
    // from the first one.
    Shell()
    {
        EXPECT_EQ(mng.CreateChannel(), 0);
        // With this object as context, Qt delivers an event raised on another thread through the
        // event loop of the thread the Shell lives on.
        QObject::connect(&mng, &LiveMng::SignalDialogEvent, this, [this](EVENT_TYPE_E e) {
            events.push_back(static_cast<int>(e));
            // Remembers a delivery on the wrong thread for good, so one check at the end of a test
            // covers all its sessions.
            if (QThread::currentThread() != qApp->thread())
                offGuiThread = true;
        });
        widget = std::make_unique<VideoWidget>();
        frames.Attach(widget->GetController());
        EXPECT_EQ(mng.SetVideoWidget(widget.get()), 0);
    }
    ~Shell() override
    {
        // The stop may be refused, for instance while a start is still running, so its result is
        // ignored. Waiting for the start task afterwards keeps that task from using members that
        // are about to be destroyed.
        mng.StopLive();
        if (LiveCtrl *c = mng.GetChannel()->PeekLiveCtrl())
            c->WaitForStartTask();
    }
    // The log without the receiver's own report of a stop: a stop that finds
    // the receiver in a read has it report 11 (which the shell ignores) beside
    // the channel's 0; one that finds it between units has it end silently.
    std::vector<int> WithoutStopReports() const
    {
        std::vector<int> out;
        for (size_t i = 0; i < events.size(); ++i) {
            // Only a stop report directly beside a channel stop is dropped. {9, 10, 2, 0, 11, 9}
            // becomes {9, 10, 2, 0, 9}, while an 11 with no 0 next to it stays and fails the
            // comparison.
            const bool byStop = events[i] == EVENT_STOPPED
                                && ((i > 0 && events[i - 1] == EVENT_LIVE_STOPPED)
                                    || (i + 1 < events.size() && events[i + 1] == EVENT_LIVE_STOPPED));
            if (!byStop)
                out.push_back(events[i]);
        }
        return out;
    }
    // Until the log, without the stop reports, ends with tail.
    bool WaitEvents(const std::vector<int> &tail, int timeoutMs = 8000)
    {
        return PumpUntil(
            [&] {
                const std::vector<int> e = WithoutStopReports();
                // The size check has to come first: with a log shorter than tail, the iterator
                // behind it would point before the beginning.
                return e.size() >= tail.size()
                       && std::equal(tail.begin(), tail.end(), e.end() - static_cast<long>(tail.size()));
            },
            timeoutMs);
    }
    LiveCtrl *Ctrl() { return mng.GetChannel()->PeekLiveCtrl(); }

    // Declared first and so destroyed last, after the widget it was given.
    LiveMng mng;
    std::vector<int> events;
    bool offGuiThread = false;
    std::unique_ptr<VideoWidget> widget;
    FrameLog frames;
};

// Shared set-up for tests that need the GUI application, the player's thread pool and the FFmpeg
// libraries.
class LiveChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GuiApp();
        PlayerCtrl::PrepareThreadPool();
        // The player loads and unloads FFmpeg per session; kept mapped here,
        // the leak checker can still name what those libraries keep.
        for (const char *lib : {OSAL_LIB_AVUTIL, OSAL_LIB_SWSCALE, OSAL_LIB_AVCODEC})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
    // Undoes a shortened TCP time-out, so that the 600 ms one test sets doesn't carry over into
    // the next.
    void TearDown() override { SetTcpTimeoutMsForTests(0); }
};

// Follows three sessions on one channel. 9 is connecting, 10 connected and 2 the end of the start
// task; 0 is the channel's stop.
TEST_F(LiveChainTest, EventsStopAndRestartOnTheGuiThread)
{
    LocalBoard board;
    board.Live().SetUnits(LoadUnits("live_h264.h264", false), 96, 25);
    board.Live().loops = 0;
    ASSERT_TRUE(board.Start());
    Shell shell;
    ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2})) << ::testing::PrintToString(shell.events);
    // The raw log is compared here, without the filter, because nothing has been stopped yet and
    // no 11 is excusable.
    EXPECT_EQ(shell.events, (std::vector<int> {9, 10, 2}));
    OSAL_S32 state = 0;
    EXPECT_EQ(shell.mng.GetLiveState(0, &state), 0);
    EXPECT_EQ(state, LiveCtrl::kLiveRunning);
    // Pictures must flow before the stop, so that it meets a receiver and a player at work.
    ASSERT_TRUE(PumpUntil([&] { return shell.frames.Count() >= 3; }, 8000))
        << "no pictures reached the view; units sent " << board.UnitsSent();

    // The log is kept whole from here on, so a stop report that comes late
    // still stands beside its stop.
    EXPECT_EQ(shell.mng.StopLive(), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2, 0})) << ::testing::PrintToString(shell.events);
    // A repeated stop is refused and must not add a second 0; the exact log comparison after the
    // restart would show it.
    EXPECT_EQ(shell.mng.StopLive(), LIVE_ERR_ALREADY_STOPPED);

    ASSERT_EQ(shell.mng.StartLive(0), 0);
    // The wait looks only at the end of the log. It can't succeed on the first session's events,
    // because the 0 of the stop now follows them.
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2})) << ::testing::PrintToString(shell.events);
    EXPECT_EQ(shell.WithoutStopReports(), (std::vector<int> {9, 10, 2, 0, 9, 10, 2}))
        << "a second session raises no duplicate events: " << ::testing::PrintToString(shell.events);
    EXPECT_EQ(board.PlayRequests().size(), 2u) << "one session per start";

    // Play while running stops first: 0, then a new start.
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    const std::vector<int> three = {9, 10, 2, 0, 9, 10, 2, 0, 9, 10, 2};
    ASSERT_TRUE(shell.WaitEvents(three)) << ::testing::PrintToString(shell.events);
    EXPECT_EQ(shell.WithoutStopReports(), three) << ::testing::PrintToString(shell.events);
    // Starting over a running session must open one new session on the board, not two and not
    // none.
    EXPECT_EQ(board.PlayRequests().size(), 3u);
    EXPECT_FALSE(shell.offGuiThread);
}

// A stop while units flow ends the receive task at its wait for the unit's
// release: it returns at once, not after a receive time-out, and again after
// a restart.
TEST_F(LiveChainTest, StopWhileUnitsFlowReturnsAtOnce)
{
    LocalBoard board;
    board.Live().SetUnits(LoadUnits("live_h264.h264", false), 96, 25);
    board.Live().loops = 0;
    ASSERT_TRUE(board.Start());
    Shell shell;
    ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(shell.mng.StartLive(0), 0);
        // The digest log isn't cleared between rounds, so progress is counted from here; otherwise
        // round two would pass on the pictures of round one.
        const size_t before = shell.frames.Count();
        ASSERT_TRUE(PumpUntil([&] { return shell.frames.Count() >= before + 3; }, 8000)) << "round " << round;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(shell.mng.StopLive(), 0);
        // The bound is far above what a prompt stop takes, yet low enough to expose one that sits
        // out a receive time-out.
        EXPECT_LT(t.elapsed(), 2000) << "round " << round;
    }
}

TEST_F(LiveChainTest, ClosedPortGivesConnectingFailedFinished)
{
    uint16_t port = 0;
    // Listening on port 0 lets the system choose a free port. Closing the socket again leaves a
    // number nobody listens on, so the connect is refused at once.
    int l = osal::SocketListen("127.0.0.1", 0, &port);
    osal::SocketClose(l);
    Shell shell;
    ASSERT_EQ(shell.mng.SetSource({QString("http://127.0.0.1:%1/0?trans=tcp&action=play").arg(port), "", ""}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 13, 2})) << ::testing::PrintToString(shell.events);
    EXPECT_EQ(shell.events, (std::vector<int> {9, 13, 2}));
    EXPECT_EQ(shell.Ctrl()->GetLiveState(), LiveCtrl::kLiveRunning) << "the shell relies on event 2, not the state";
    // The player never started; the channel still stops and starts again.
    shell.events.clear();
    EXPECT_EQ(shell.mng.StopLive(), 0);
    // The log is checked without pumping: a stop called on the GUI thread must raise its 0 before
    // it returns. No 11 comes with it, as no receiver ever ran.
    EXPECT_EQ(shell.events, (std::vector<int> {0}));
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    // Beginning the tail with 0 ties the match to the second start, which must run through the
    // same failure as the first.
    ASSERT_TRUE(shell.WaitEvents({0, 9, 13, 2}));
}

// Calls made during a start must be refused without disturbing it.
TEST_F(LiveChainTest, CallsWhileTheStartTaskRuns)
{
    // Shortens the set-up's wait to 600 ms. That leaves time for the calls below while the start
    // task is blocked, and still lets the test end quickly.
    SetTcpTimeoutMsForTests(600);
    LocalBoard board; // accepts and never answers: the set-up waits for the time-out
    // The handler keeps the connection open without a reply until the client gives up, for 10
    // seconds at most. Closing at once would end the start before the calls below reach it.
    board.SetConnectionHandler([](BoardConn &c) { c.WaitForPeerClose(10000); });
    ASSERT_TRUE(board.Start());
    Shell shell;
    const QString url = QString::fromStdString(board.LiveUrl(0));
    ASSERT_EQ(shell.mng.SetSource({url, "", ""}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    EXPECT_EQ(shell.mng.StartLive(0), LIVE_ERR_START_RUNNING);
    EXPECT_EQ(shell.mng.SetSource({url, "", ""}, 0), LIVE_ERR_START_RUNNING);
    EXPECT_EQ(shell.mng.StopLive(), LIVE_ERR_ALREADY_STOPPED) << "the start has not finished yet";
    ASSERT_TRUE(shell.WaitEvents({9, 13, 2}));
    // The exact log shows that none of the refused calls raised an event or started a second
    // session.
    EXPECT_EQ(shell.events, (std::vector<int> {9, 13, 2}));
    // Once event 2 has arrived the same call succeeds, although the connection failed.
    EXPECT_EQ(shell.mng.StopLive(), 0);
}

// Covers the case the Shell's filter leaves out of other tests: a stop that interrupts a blocked
// read, where the receiver adds its own report.
TEST_F(LiveChainTest, SilentBoardStoppedDuringItsReadGivesStopped)
{
    LocalBoard board; // answers the play request, sends one unit, then nothing
    std::vector<BoardUnit> units = LoadUnits("live_h264.h264", false);
    board.Live().SetUnits({units.at(0)}, 96, 0);
    ASSERT_TRUE(board.Start());
    Shell shell;
    ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2}));
    ASSERT_TRUE(board.WaitForUnitsSent(1));
    PumpFor(400); // the unit is taken and the receiver is back in its read
    // Cleared so that only what the stop itself raises is compared.
    shell.events.clear();
    EXPECT_EQ(shell.mng.StopLive(), 0);
    // The 0 is raised within StopLive, but the receiver's 11 comes from its own thread and needs
    // the event loop, hence the wait for two entries.
    ASSERT_TRUE(PumpUntil([&] { return shell.events.size() >= 2; }));
    EXPECT_EQ(shell.events, (std::vector<int> {0, 11}));
}

// Checks a recording twice: byte for byte against the units the board logged as sent, then picture
// by picture against a decode of the source file.
TEST_F(LiveChainTest, RecordingStartsAtTheRequestedKeyFrameAndDecodesLikeTheSource)
{
    const std::string src = std::string(CVX_LIVE_STREAM_DIR) + "/live_h264.h264";
    std::vector<BoardUnit> units = LoadUnits("live_h264.h264", false);
    const std::vector<std::string> ref = FrameMd5s(src);
    // One picture per unit is what lets a unit's index serve as the index of its reference digest
    // further down.
    ASSERT_EQ(ref.size(), units.size());
    LocalBoard board;
    board.Live().SetUnits(units, 96, 50);
    board.Live().loops = 0;
    board.Live().keyFrameReply = "HTTP/1.1 200 OK\r\nCseq: 2\r\n\r\n";
    ASSERT_TRUE(board.Start());
    Shell shell;
    QTemporaryDir dir;
    ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "admin", "pw"}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2}));
    ASSERT_TRUE(board.WaitForUnitsSent(10));
    PumpFor(100);

    const QString name = "Record_25fps_2048kbps_ISO100_ExpTime20000_At_201221120000.h264";
    ASSERT_EQ(shell.mng.StartRecord(dir.path() + "/" + name, REC_KIND_AU, 0), 0);
    EXPECT_EQ(board.KeyFrameRequests().size(), 0u) << "StartRecord itself sends no key-frame request";
    // The refused second start must leave the running recording alone; the byte comparison below
    // would show a break.
    EXPECT_EQ(shell.mng.StartRecord(dir.path() + "/" + name, REC_KIND_AU, 0), LIVE_ERR_RECORD_RUNNING);
    ASSERT_EQ(shell.mng.RequestKeyFrame(), 0);
    // The first request is the play request and the second the key-frame request.
    ASSERT_TRUE(board.WaitForRequests(2));
    // Read after the request has arrived, so the board may already have sent a few units in answer
    // to it. The search for the requested key unit allows for that.
    const size_t sentAtRequest = board.SentChunks().size();
    // Sixty more units give the recording enough material to begin at a key unit and run on past
    // it.
    ASSERT_TRUE(PumpUntil([&] { return board.SentChunks().size() >= sentAtRequest + 60; }, 10000));
    PumpFor(100);
    ASSERT_EQ(shell.mng.StopRecord(), 0);
    EXPECT_EQ(shell.mng.StopRecord(), LIVE_ERR_RECORD_NOT_RUNNING);
    OSAL_S32 recState = -1;
    EXPECT_EQ(shell.mng.GetRecordState(1, &recState), 0);
    EXPECT_EQ(recState, LiveCtrl::kNotRecording);

    ASSERT_EQ(board.KeyFrameRequests().size(), 1u);
    // The whole request is compared, so a change to the order of headers, the session number or
    // the sequence number shows up here.
    EXPECT_EQ(board.KeyFrameRequests()[0], "GET http://127.0.0.1:" + std::to_string(board.Port())
                                               + "/livestream/0?action=requestkeyframe HTTP/1.1\r\nUser-Agent: "
                                               + ClientSes::UserAgent().toStdString()
                                               + "\r\nSession: 1234\r\nCseq: 2\r\n\r\n");

    const QString folder = dir.path() + "/Record/" + QDate::currentDate().toString("yy_MM_dd") + "/127.0.0.1/0/";
    const QString file = folder + name;
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    const std::string rec = ReadFileBytes(file.toStdString());
    ASSERT_FALSE(rec.empty());

    // The recording is the board's units from one key unit on, in the order sent.
    const std::vector<int> sent = board.SentChunks();
    const int jump = board.FirstChunkAfterKeyRequest();
    ASSERT_GE(jump, 0);
    EXPECT_TRUE(units[static_cast<size_t>(jump)].key);
    // The list's size stands for "not found", and the assertion after the loop relies on it.
    size_t startPos = sent.size();
    for (size_t p = 0; p < sent.size(); ++p) {
        const std::string &u = units[static_cast<size_t>(sent[p])].bytes;
        // Only a key unit whose complete bytes open the file counts as the start. The first match
        // wins, so if the same unit was sent again later, the earlier position is taken.
        if (units[static_cast<size_t>(sent[p])].key && rec.compare(0, u.size(), u) == 0) {
            startPos = p;
            break;
        }
    }
    ASSERT_LT(startPos, sent.size()) << "the recording does not start with a key unit the board sent";
    // It starts at the key unit sent for the request at the latest: a key unit
    // of the stream's own rhythm may already have been on its way (a slow
    // receiver has several units waiting in its socket).
    size_t jumpPos = sent.size();
    // The search begins two entries early, because the requested unit may have been logged before
    // the count was read. With a count of 30 it begins at 28; with 0 or 1 it begins at 0, as the
    // unsigned subtraction would wrap.
    for (size_t p = sentAtRequest >= 2 ? sentAtRequest - 2 : 0; p < sent.size(); ++p)
        if (sent[p] == jump) {
            jumpPos = p;
            break;
        }
    ASSERT_LT(jumpPos, sent.size());
    EXPECT_LE(startPos, jumpPos)
        << "recording starts at sent position " << startPos << ", the requested key unit went at " << jumpPos;
    std::string expect;
    size_t count = 0;
    // Whole units are appended until the expected bytes are at least as long as the file. For
    // units of 100 and 50 bytes and a file of 120, expect grows to 150 and count is 2.
    for (size_t p = startPos; p < sent.size() && expect.size() < rec.size(); ++p, ++count)
        expect += units[static_cast<size_t>(sent[p])].bytes;
    // Only the common length is compared here. Wrong content and a file cut inside a unit thus
    // fail with separate messages, the second at the size check below.
    if (rec != expect.substr(0, rec.size())) {
        size_t d = 0;
        while (d < rec.size() && rec[d] == expect[d])
            ++d;
        size_t off = 0, p = startPos;
        // Turns the byte position into a unit and an offset. With units of 100 and 50 bytes and a
        // difference at 120, the loop skips the first and reports unit 1, offset 20.
        while (p < sent.size() && off + units[static_cast<size_t>(sent[p])].bytes.size() <= d)
            off += units[static_cast<size_t>(sent[p++])].bytes.size();
        FAIL() << "recorded bytes differ from the units sent at " << d << " of " << rec.size() << " (unit "
               << p - startPos << ", index " << sent[p] << ", offset " << d - off << ")";
    }
    ASSERT_EQ(rec.size(), expect.size()) << "the recording ends inside a unit";

    const std::vector<std::string> got = FrameMd5s(file.toStdString());
    ASSERT_EQ(got.size(), count);
    // Picture i of the recording came from the unit at sent[startPos + i]. Going through that
    // index keeps the comparison right when the board jumped to a key unit or began the stream
    // again.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], ref[static_cast<size_t>(sent[startPos + i])]) << "picture " << i;
}

// Plays the stream once from its first unit, so that pictures and reference digests can be
// compared by position.
TEST_F(LiveChainTest, PicturesReachTheHandOverAsFfmpegDecodesThemAndAShortUnitIsRefused)
{
    const std::string src = std::string(CVX_LIVE_STREAM_DIR) + "/live_h264.h264";
    std::vector<BoardUnit> units = LoadUnits("live_h264.h264", false);
    const std::vector<std::string> ref = FrameMd5s(src);
    ASSERT_EQ(ref.size(), units.size());
    LocalBoard board;
    board.Live().SetUnits(units, 96, 100);
    // A unit of one byte first: refused, released, and the stream goes on.
    board.Live().wire.insert(board.Live().wire.begin(), MakeRtpPacket(96, "x", 999, 1));
    // wire and wireKey run in parallel, one flag per packet. Without this entry every later flag
    // would belong to the wrong packet.
    board.Live().wireKey.insert(board.Live().wireKey.begin(), false);
    ASSERT_TRUE(board.Start());
    Shell shell;
    ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
    ASSERT_EQ(shell.mng.StartLive(0), 0);
    ASSERT_TRUE(shell.WaitEvents({9, 10, 2}));
    // One more than the units, for the short packet put in front.
    ASSERT_TRUE(board.WaitForUnitsSent(static_cast<int>(units.size()) + 1, 15000));
    // The result is left unused on purpose: the last pictures may not arrive, and the size check
    // below decides how many can be absent.
    PumpUntil([&] { return shell.frames.Count() >= units.size(); }, 3000);
    OSAL_S32 h = 0, w = 0, codec = 0;
    // Height comes first in this call, width second.
    EXPECT_EQ(shell.mng.GetResolution(&h, &w), 0);
    EXPECT_EQ(w, 320) << "the player reports the picture's own size";
    EXPECT_EQ(h, 240);
    EXPECT_EQ(shell.mng.GetCodec(&codec), 0);
    EXPECT_EQ(codec, CODEC_H264);
    std::vector<std::string> got;
    {
        // The digests are copied under the lock, since a picture may still be handed over while
        // the test compares.
        std::lock_guard<std::mutex> lock(shell.frames.mutex);
        got = shell.frames.md5s;
    }
    // Up to 12 pictures may be missing. The 12 is added on the left because subtracting it from an
    // unsigned size could wrap.
    ASSERT_GE(got.size() + 12, ref.size()) << "pictures missing: " << got.size();
    // Comparing by position tolerates missing pictures only at the end. One lost in the middle
    // shifts all that follow and fails at the first shifted digest.
    for (size_t i = 0; i < got.size() && i < ref.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << "picture " << i;
}

// Checks how the media flags read from a URL reach the play request, and how they change after a
// disconnect.
TEST_F(LiveChainTest, MediaFlagsOnTheWire)
{
    LocalBoard board;
    ASSERT_TRUE(board.Start());
    LiveChnObj chn;
    LiveNetObj *net = chn.GetNetObj();
    const std::string url = "http://127.0.0.1:" + std::to_string(board.Port()) + "/0?trans=tcp&action=play&media=video";
    ASSERT_EQ(net->Connect(url.c_str(), 256, "", "", &chn), 0);
    EXPECT_EQ(net->Disconnect(), 0);
    // The URL is the same as before; only the flags kept in the object differ. 0xED has bits 0 and
    // 2 set and bit 1 clear, so the request asks for video and data but not audio.
    ASSERT_EQ(net->Connect(url.c_str(), 256, "", "", &chn), 0);
    net->Disconnect();
    const std::vector<std::string> plays = board.PlayRequests();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_NE(plays[0].find("?action=play&media=video HTTP/1.1"), std::string::npos) << plays[0];
    EXPECT_NE(plays[1].find("?action=play&media=video_data HTTP/1.1"), std::string::npos)
        << "after a disconnect the flags keep bit 2 of 0xED";
    EXPECT_EQ(net->GetMediaFlags(), LiveNetObj::kFlagsAfterFailure);

    struct FlagCase {
        const char *url;
        OSAL_U8 in, out;
    } cases[] = {{"video://x", 0, 0},          {"xvideo", 0, 1},      {"http://h/0?media=video_audio_data", 0, 7},
                 {"http://h/0?VIDEO", 0, 0},    {"http://h/0?data", 1, 5}, {"", 2, 2}};
    for (const FlagCase &c : cases)
        EXPECT_EQ(LiveNetObj::MediaFlagsFromUrl(c.url, c.in), c.out) << c.url;
}

// Checks the network object's return codes together with the events it raises, first for failing
// connects and then for receiver states fed in by hand.
TEST_F(LiveChainTest, NetworkObjectResultsAndEvents)
{
    LocalBoard refusing;
    refusing.Live().unauthorizedReplies = -1;
    ASSERT_TRUE(refusing.Start());
    LocalBoard bad;
    bad.Live().replyTemplate = "HTTP/1.1 400 Bad Request\r\n\r\n";
    ASSERT_TRUE(bad.Start());
    LiveChnObj chn;
    std::vector<int> events;
    QObject::connect(&chn, &LiveChnObj::SendChnObjEvent, [&](EVENT_TYPE_E e) { events.push_back(e); });
    LiveNetObj *net = chn.GetNetObj();
    EXPECT_EQ(net->Connect(refusing.LiveUrl(0).c_str(), 256, "", "", &chn), LIVE_ERR_UNAUTHORIZED);
    EXPECT_EQ(net->Connect(bad.LiveUrl(0).c_str(), 256, "", "", &chn), 401) << "400 without credentials";
    // The same 400 reply is passed on unchanged once a user name is given, even with an empty
    // password.
    EXPECT_EQ(net->Connect(bad.LiveUrl(0).c_str(), 256, "admin", "", &chn), 400);
    // A null password is refused before the session starts: it adds neither a 9 nor a 13 to the
    // log below.
    EXPECT_EQ(net->Connect(bad.LiveUrl(0).c_str(), 256, "", nullptr, &chn), -1);
    EXPECT_EQ(net->Connect("rtsp://127.0.0.1/0", 256, "", "", &chn), SES_ERR_SCHEME);
    // Same result as rtsp, but refused earlier: this scheme doesn't even raise the 9.
    EXPECT_EQ(net->Connect("ftp://127.0.0.1/0", 256, "", "", &chn), SES_ERR_SCHEME);
    PumpFor(100);
    // Three failed sessions, then "connecting" alone for the rtsp scheme.
    EXPECT_EQ(events, (std::vector<int> {9, 13, 9, 13, 9, 13, 9}));
    events.clear();
    // A lost stream is a failed connection for the shell, once, and only
    // after a set-up that succeeded.
    net->OnRecvEventFunc(LIVE_PLAYSTAT_STREAM_LOST);
    net->OnRecvEventFunc(LIVE_PLAYSTAT_PLAYING);
    net->OnRecvEventFunc(LIVE_PLAYSTAT_STREAM_LOST);
    net->OnRecvEventFunc(LIVE_PLAYSTAT_STREAM_LOST);
    // A state outside the named ones is reported as event 21.
    net->OnRecvEventFunc(static_cast<LIVE_PLAYSTAT_TYPE_E>(7));
    net->OnRecvEventFunc(LIVE_PLAYSTAT_STOPPED);
    // Five states that count give four events: the first loss comes before playing and the last
    // repeats one already reported, so both stay silent.
    EXPECT_EQ(events, (std::vector<int> {10, 13, 21, 11}));
    EXPECT_EQ(net->Disconnect(), 0);

    LiveClient client;
    // A client without a session must answer each call with an error code instead of reaching
    // through a null pointer.
    EXPECT_EQ(client.Connect("http://127.0.0.1/0", 256, 7), SES_ERR_NO_SESSION);
    EXPECT_EQ(client.Stop(), SES_ERR_NO_SESSION);
    EXPECT_EQ(client.RequestKeyFrame(), SES_ERR_NO_SESSION);
}

// The live control's result codes are the values its callers and the
// board's other tools know, each a code of its own in 0xA18660xx.
TEST(LiveResultCodes, EveryValueOfTheLiveControlIsInTheTable)
{
    const struct {
        const char *name;
        OSAL_S32 code;
        OSAL_U32 value;
    } table[] = {
        {"NO_CHANNEL", LIVE_ERR_NO_CHANNEL, 0xA1866001u},
        {"EMPTY", LIVE_ERR_EMPTY, 0xA1866002u},
        {"BAD_ARG", LIVE_ERR_BAD_ARG, 0xA1866003u},
        {"NOT_LIVE", LIVE_ERR_NOT_LIVE, 0xA1866004u},
        {"STOP_BEFORE_START", LIVE_ERR_STOP_BEFORE_START, 0xA1866005u},
        {"RESERVED_06", LIVE_ERR_RESERVED_06, 0xA1866006u},
        {"ALREADY_STOPPED", LIVE_ERR_ALREADY_STOPPED, 0xA1866007u},
        {"NO_SOURCE", LIVE_ERR_NO_SOURCE, 0xA1866008u},
        {"UNAUTHORIZED", LIVE_ERR_UNAUTHORIZED, 0xA186600Bu},
        {"START_RUNNING", LIVE_ERR_START_RUNNING, 0xA186600Cu},
        {"STOP_RUNNING", LIVE_ERR_STOP_RUNNING, 0xA186600Du},
        {"ADDR_SIZE", LIVE_ERR_ADDR_SIZE, 0xA186600Eu},
        {"CONNECT", LIVE_ERR_CONNECT, 0xA1866020u},
        {"PLAYER", LIVE_ERR_PLAYER, 0xA1866041u},
        {"RECORD", LIVE_ERR_RECORD, 0xA1866042u},
        {"PLAYER_STOP", LIVE_ERR_PLAYER_STOP, 0xA1866047u},
        {"RECORD_RUNNING", LIVE_ERR_RECORD_RUNNING, 0xA1866048u},
        {"RECORD_NOT_RUNNING", LIVE_ERR_RECORD_NOT_RUNNING, 0xA1866049u},
        {"INPUT_REFUSED", LIVE_ERR_INPUT_REFUSED, 0xA1866083u},
        {"MEDIA_INFO_REFUSED", LIVE_ERR_MEDIA_INFO_REFUSED, 0xA1866086u},
        {"NO_OBJECT", LIVE_ERR_NO_OBJECT, 0xA18660F0u},
    };
    std::set<OSAL_U32> seen;
    for (const auto &c : table) {
        // The codes are signed and have their top bit set, so they are compared as unsigned to
        // match the hexadecimal values.
        EXPECT_EQ(static_cast<OSAL_U32>(c.code), c.value) << c.name;
        // insert reports false for a value already in the set, which catches two names sharing one
        // code.
        EXPECT_TRUE(seen.insert(c.value).second) << c.name << " repeats a value";
    }
}

// Calls the facade in its earliest states: without a channel, with a channel but no player, and
// with both but no source. The order of the calls is part of the test.
TEST_F(LiveChainTest, FacadeBeforeCreateChannel)
{
    LiveMng mng;
    OSAL_S32 a = 0, b = 0;
    VideoPicture *pic = nullptr;
    // Each call is wrapped in a lambda so that one loop can check them all and name the one that
    // fails. A new facade method that needs a channel belongs in this list.
    const std::vector<std::pair<const char *, std::function<OSAL_S32()>>> calls = {
        {"SetSource", [&] { return mng.SetSource({"http://127.0.0.1/0", "", ""}, 0); }},
        {"StartLive", [&] { return mng.StartLive(0); }},
        {"StopLive", [&] { return mng.StopLive(); }},
        {"StartRecord", [&] { return mng.StartRecord("/tmp/x.h264", 0, 0); }},
        {"StopRecord", [&] { return mng.StopRecord(); }},
        {"RequestKeyFrame", [&] { return mng.RequestKeyFrame(); }},
        {"SetVideoWidget", [&] { return mng.SetVideoWidget(nullptr); }},
        {"SetOutputMode", [&] { return mng.SetOutputMode(0); }},
        {"GetOutLayer", [&] { return mng.GetOutLayer(&a); }},
        {"SetOutLayer", [&] { return mng.SetOutLayer(0); }},
        {"GetStreamType", [&] { return mng.GetStreamType(&a); }},
        {"SetStreamType", [&] { return mng.SetStreamType(0); }},
        {"GetResolution", [&] { return mng.GetResolution(&a, &b); }},
        {"GetCodec", [&] { return mng.GetCodec(&a); }},
        {"GetCurrentPicture", [&] { return mng.GetCurrentPicture(&pic); }},
        {"GetLiveState", [&] { return mng.GetLiveState(0, &a); }},
        {"GetRecordState", [&] { return mng.GetRecordState(1, &a); }},
        {"SetHwDecodeType", [&] { return mng.SetHwDecodeType(0); }},
        {"SetDisplayEnabled", [&] { return mng.SetDisplayEnabled(1); }},
    };
    for (const auto &c : calls)
        EXPECT_EQ(c.second(), LIVE_ERR_NO_CHANNEL) << c.first;

    ASSERT_EQ(mng.CreateChannel(), 0);
    // No player yet: these check it instead of reaching through null.
    EXPECT_EQ(mng.SetHwDecodeType(0), LIVE_ERR_NO_OBJECT);
    EXPECT_EQ(mng.SetDisplayEnabled(1), LIVE_ERR_NO_OBJECT);
    // The live state is asked for with 0 and the record state with 1; the other value is refused
    // in each case.
    EXPECT_EQ(mng.GetLiveState(1, &a), LIVE_ERR_BAD_ARG);
    EXPECT_EQ(mng.GetRecordState(0, &a), LIVE_ERR_BAD_ARG);
    EXPECT_EQ(mng.GetLiveState(0, &a), 0);
    EXPECT_EQ(a, LiveCtrl::kLiveStopped);
    EXPECT_EQ(mng.GetRecordState(1, &a), 0);
    EXPECT_EQ(a, LiveCtrl::kNotRecording);
    // The two calls refused above now succeed, with only state queries in between. Moving them
    // ahead of those queries would change the result.
    EXPECT_EQ(mng.SetHwDecodeType(0), 0);
    EXPECT_EQ(mng.SetDisplayEnabled(1), 0);
    EXPECT_EQ(mng.GetCurrentPicture(nullptr), LIVE_ERR_NO_CHANNEL);
    EXPECT_EQ(mng.StartLive(0), LIVE_ERR_NO_SOURCE);
    EXPECT_EQ(mng.StopLive(), LIVE_ERR_ALREADY_STOPPED);
    // The empty path is reported before the missing live session, so the order of these two checks
    // shows in the code returned.
    EXPECT_EQ(mng.StartRecord("", 0, 0), LIVE_ERR_EMPTY);
    EXPECT_EQ(mng.StartRecord("/tmp/x.h264", 0, 0), LIVE_ERR_NOT_LIVE);
    EXPECT_EQ(mng.StopRecord(), LIVE_ERR_RECORD_NOT_RUNNING);
    EXPECT_EQ(mng.RequestKeyFrame(), 0) << "always 0, whatever the request gave";
    EXPECT_EQ(mng.GetChannel()->RaiseEvent(21, 0), LIVE_ERR_BAD_ARG);
    // A unit that is not the current receiver's unit in flight (one queued
    // before a stop) is dropped without being read.
    uchar stale[4] = {1, 2, 3, 4};
    // The pointer was never handed out by a receiver, so the call must give the error without
    // taking the unit.
    EXPECT_EQ(mng.GetChannel()->GetLiveCtrl()->OnRecvVideo(stale, 4, 0), LIVE_ERR_NOT_LIVE);
}

// A file that can't be played isn't refused by PlayFile itself, which returns 0; the reason
// follows through ReportResult.
TEST_F(LiveChainTest, FilePlaybackRefusalsReachTheShellOnce)
{
    QTemporaryDir dir;
    const QString h264 = dir.filePath("x.h264");
    QFile f(h264);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the data begins with zero bytes. The result is an H.264 start
    // code and one header byte: a file that exists but is of the wrong kind.
    f.write("\x00\x00\x00\x01\x67", 5);
    f.close();
    LiveMng mng;
    EXPECT_EQ(mng.PlayFile(h264, 30), LIVE_ERR_NO_CHANNEL);
    ASSERT_EQ(mng.CreateChannel(), 0);
    std::vector<std::pair<int, QString>> reports;
    QObject::connect(&mng, &LiveMng::ReportResult, [&](int ret, QString text) { reports.push_back({ret, text}); });
    struct FileCase {
        QString path;
        QString text;
    } cases[] = {{h264, "Failed to open the file, please choose an SVAC3 file!"},
                 {dir.filePath("missing.svac3"), "Failed to open the file!"}};
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        reports.clear();
        ASSERT_EQ(mng.PlayFile(c.path, 30), 0);
        ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
        // Pumps a little longer after the first report, so that a duplicate would arrive before
        // the count is checked.
        PumpFor(50);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, LIVE_ERR_PLAYER);
        EXPECT_EQ(reports[0].second, c.text);
        EXPECT_EQ(mng.GetChannel()->PeekLiveCtrl()->GetLiveState(), LiveCtrl::kLiveStopped) << "unchanged";
    }
}

// Checks what SetSource takes from a URL and what it leaves as it was.
TEST_F(LiveChainTest, SourceUrlAnalysis)
{
    MessageRecorder boxes;
    LiveMng mng;
    ASSERT_EQ(mng.CreateChannel(), 0);
    // The rows run in order on one facade and build on each other, because a part the URL lacks
    // keeps its earlier value. Port 99999 is cut to 16 bits, 99999 - 65536 = 34463, and the later
    // rows still expect it. The refused rtsp row names channel 1, yet channel 0 remains.
    struct UrlCase {
        QString url;
        OSAL_S32 rc;
        const char *host;
        OSAL_U16 port;
        OSAL_U32 channel;
    } cases[] = {
        {"http://127.0.0.1:8080/100?trans=tcp", 0, "127.0.0.1", 8080, 100},
        {"http://10.0.0.2:80/0?trans=tcp&action=play&media=video_audio_data", 0, "10.0.0.2", 80, 0},
        {"http://10.0.0.3/7&x=1", 0, "10.0.0.3", 80, 7},      // port kept from before
        {"http://10.0.0.4:99999/abc", 0, "10.0.0.4", 99999 & 0xFFFF, 0},
        {"http://10.0.0.5", 0, "10.0.0.5", 99999 & 0xFFFF, 0}, // no port, no channel: both kept
        {"rtsp://10.0.0.5/1", LIVE_ERR_BAD_ARG, "10.0.0.5", 99999 & 0xFFFF, 0},
        {"", LIVE_ERR_EMPTY, "10.0.0.5", 99999 & 0xFFFF, 0},
    };
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(mng.SetSource({c.url, "", ""}, 0), c.rc);
        LiveCtrl *ctrl = mng.GetChannel()->PeekLiveCtrl();
        ASSERT_NE(ctrl, nullptr);
        EXPECT_STREQ(ctrl->GetHost(), c.host);
        EXPECT_EQ(ctrl->GetPort(), c.port);
        EXPECT_EQ(ctrl->GetChannel(), c.channel);
    }
    // Neither a refused scheme nor an empty URL may open a message box; only the overlong URL
    // below does.
    EXPECT_EQ(boxes.Count(), 0u);

    // A URL too long for its field: refused with the box, the source stays unset.
    LiveMng fresh;
    ASSERT_EQ(fresh.CreateChannel(), 0);
    // 21 characters and 260 more make 281. The URL is well formed otherwise, so its length alone
    // is the reason for the refusal.
    const QString longUrl = "http://10.0.0.9:80/1?" + QString(260, 'q');
    EXPECT_EQ(fresh.SetSource({longUrl, "", ""}, 0), LIVE_ERR_BAD_ARG);
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_TRUE(boxes.Contains(MsgKind::Critical, "Error", "array copy error: 162"));
    // On a facade that never had a source, this shows that the refused URL wasn't stored, not even
    // in part.
    EXPECT_EQ(fresh.StartLive(0), LIVE_ERR_NO_SOURCE);
}

} // namespace
