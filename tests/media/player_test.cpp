// The live player: media description, state machine, the road from pushed
// access units to pictures at the display hand-over, recording, watermark
// feeding and the stop hand-shake. Pixel oracle: ffmpeg's framemd5.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLibrary>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "CommRingBuf.h"
#include "DecoderTestUtil.h"
#include "LibAvDecoderBase.h"
#include "MediaPlayer.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "PlayerCtrl.h"
#include "PollUntil.h"
#include "RecCtrl.h"
#include "TestApp.h"
#include "TestFrameSink.h"
#include "TestTime.h"
#include "gen_mark.h"

extern "C" {
#include <libavutil/error.h>
}

using namespace Corvanex;
using namespace Corvanex::test;

// Drives a real MediaPlayer with coded units from test streams and compares the frames that reach
// a test sink with FFmpeg's own digests. The usual order is Init, SetVideoWidget, SetParam,
// StartPlay, then InputData one unit at a time, and StopPlay under a watchdog. Units pass through
// the player's ring to a play thread, so tests wait for the ring to drain before they push more,
// and for a further record before they count pictures. FrameLog is shared by the play thread and
// the test thread under its mutex. Later tests check buffer sizes, parameter ranges and permitted
// calls per state, and swap in a scripted codec library.
static const bool kFfmpegMapped = KeepFfmpegMapped();

namespace {

// Far above the few seconds the other waits allow, so only a stop that is really stuck reaches it.
constexpr int kStopWatchdogMs = 15000;

// Describes the 320 x 240 H.264 test stream. The value initialiser leaves the stream type at 0.
PLAYER_MEDIA_INFO_S StreamInfo()
{
    PLAYER_MEDIA_INFO_S info{};
    info.eCodec = CODEC_H264;
    info.u16Width = 320;
    info.u16Height = 240;
    info.u16BitRate = 1000;
    info.u16FrameRate = 25;
    return info;
}

// Whether the play thread took every record from the ring in time.
bool WaitForRingDrained(CommRingBuf *ring)
{
    // A count of 0 means the last record was taken, not that it was decoded. Code that needs its
    // pictures has to wait further, as Settle does.
    return PollUntil([ring] { return ring->RB_GetRecordCount() == 0; }, 4000);
}

// A record longer than the play thread's read capacity (320 x 240 x 3 / 4 + 8):
// skipped undecoded. The play thread takes it only after it decoded the record
// before it to the end, and H.264 pictures come out only while a record is
// decoded, so once it is taken every picture of the records before it is out.
constexpr size_t kBeyondReadCapacity = 57600 + 1;

// Runs fn on a helper thread and fails (then ends the process: a hung stop
// leaves nothing to clean up) when it does not return in time.
template <typename Fn> auto WithWatchdog(Fn fn, const char *what) -> decltype(fn())
{
    // launch::async forces a new thread. A deferred call would run only inside get(), and wait_for
    // would then never report ready.
    auto fut = std::async(std::launch::async, fn);
    if (fut.wait_for(std::chrono::milliseconds(kStopWatchdogMs)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return";
        fprintf(stderr, "%s hung\n", what);
        // Returning is no way out here: the destructor of a future from std::async waits for the
        // thread, so the test would hang again. _Exit skips destructors and stream flushing, which
        // is why the message above goes to stderr.
        std::_Exit(3);
    }
    // Also rethrows on the test thread whatever fn threw on the helper thread.
    return fut.get();
}

// Digests of the frames handed over, taken on the play thread by the sink's
// observer.
struct FrameLog {
    // Guards md5s and lastBlack. The observer writes them on the play thread while a test may be
    // reading them.
    std::mutex mutex;
    std::vector<std::string> md5s;
    bool lastBlack = false;
    void Attach(TestFrameSink *sink)
    {
        // The observer keeps a bare pointer to this log, so the log must stay in place for as long
        // as the sink can receive frames.
        sink->SetObserver([this](YuvFrame *f) {
            f->Lock();
            // The planes go in as Y, U, V, the order of raw planar video, so the result can be
            // compared directly with a framemd5 digest.
            QCryptographicHash h(QCryptographicHash::Md5);
            h.addData(reinterpret_cast<const char *>(f->yPlane.data()), static_cast<int>(f->yPlane.size()));
            h.addData(reinterpret_cast<const char *>(f->uPlane.data()), static_cast<int>(f->uPlane.size()));
            h.addData(reinterpret_cast<const char *>(f->vPlane.data()), static_cast<int>(f->vPlane.size()));
            // Starts false for a frame without luma; otherwise the loops would run over nothing
            // and an empty frame would count as black. Black here is luma 0 with neutral chroma
            // 128.
            bool black = !f->yPlane.empty();
            for (uint8_t b : f->yPlane)
                black = black && b == 0;
            for (uint8_t b : f->uPlane)
                black = black && b == 128;
            for (uint8_t b : f->vPlane)
                black = black && b == 128;
            // The frame is released before the log's mutex is taken, so the two locks are never
            // held together here.
            f->Unlock();
            std::lock_guard<std::mutex> lock(mutex);
            md5s.push_back(h.result().toHex().toStdString());
            // Overwritten by each frame, so after a stop it tells about the last picture only.
            lastBlack = black;
        });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return md5s.size();
    }
};

// Gives each test a fresh player, sink and log over one shared H.264 stream. The stream, its
// packet table and its reference digests are loaded once per suite and only read afterwards.
class PlayerRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp();
        PlayerCtrl::PrepareThreadPool();
        s_stream = ReadBytes(StreamPath("h264_full.h264"));
        s_units = ProbePackets(StreamPath("h264_full.h264"));
        s_ref = FrameMd5s(StreamPath("h264_full.h264"));
    }
    void SetUp() override
    {
        // Both counts must be 40 so that unit and picture numbers cover the same range; the tests
        // below rely on it. A fatal failure here keeps the test body from running.
        ASSERT_EQ(s_units.size(), 40u);
        ASSERT_EQ(s_ref.size(), 40u);
        m_widget = std::make_unique<TestFrameSink>();
        m_log.Attach(m_widget.get());
        ASSERT_EQ(m_player.Init(0), 0);
        m_player.SetVideoWidget(m_widget.get());
        PLAYER_MEDIA_INFO_S info = StreamInfo();
        ASSERT_EQ(m_player.SetParam(0, &info), 0);
    }
    // Pushes unit i with time stamp i + 1, keeping the ring well below 85 %
    // and waiting until the play thread took it.
    void Push(size_t i)
    {
        // pos and size locate the unit inside s_stream, so no bytes are copied on this side.
        const Packet &pk = s_units[i];
        // Stamps run from 1 to 40 and never repeat within a run. That matters, because a picture
        // whose stamp equals the one before is decoded but not shown.
        ASSERT_EQ(m_player.InputData(s_stream.data() + pk.pos, static_cast<OSAL_U32>(pk.size), i + 1), 0);
        // A failed ASSERT leaves only this helper. Callers that must stop too wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WaitForRingDrained(m_player.GetPlayerCtrl()->GetRing())) << "unit " << i << " was not taken";
    }
    // Waits until every unit pushed so far is decoded to the end.
    void Settle()
    {
        // The zero bytes never reach the decoder, as the record is dropped for its length alone.
        // Its stamp 1000 lies outside the 1 to 40 used by Push.
        const std::vector<OSAL_U8> skipped(kBeyondReadCapacity, 0);
        ASSERT_EQ(m_player.InputData(skipped.data(), static_cast<OSAL_U32>(skipped.size()), 1000), 0);
        ASSERT_TRUE(WaitForRingDrained(m_player.GetPlayerCtrl()->GetRing())) << "the play thread stalled";
    }
    void ExpectPrefixOfReference(const std::vector<std::string> &got, size_t from)
    {
        // Keeps the index below inside s_ref; from must not exceed s_ref.size(), or the unsigned
        // subtraction wraps. A short list passes, so callers that need a minimum number of
        // pictures check it themselves.
        ASSERT_LE(got.size(), s_ref.size() - from);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], s_ref[from + i]) << "picture " << i;
    }

    static Bytes s_stream;
    static std::vector<Packet> s_units;
    static std::vector<std::string> s_ref;
    // Members are destroyed in reverse order: first the player, then the log, then the sink. The
    // player is thus gone before the objects its pictures are sent to.
    std::unique_ptr<TestFrameSink> m_widget;
    FrameLog m_log;
    MediaPlayer m_player;
};
Bytes PlayerRoadTest::s_stream;
std::vector<Packet> PlayerRoadTest::s_units;
std::vector<std::string> PlayerRoadTest::s_ref;

} // namespace

TEST_F(PlayerRoadTest, PushedUnitsReachTheDisplayAsFfmpegDecodesThem)
{
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    OSAL_S32 state = -1;
    m_player.GetState(0, &state);
    EXPECT_EQ(state, PLAYER_STATE_PLAYING);
    for (size_t i = 0; i < s_units.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(Push(i));
    // Every picture the frame threads give up without further input is out.
    ASSERT_NO_FATAL_FAILURE(Settle());

    PLAYER_MEDIA_INFO_S playInfo{};
    // With only SetParam done these sizes still read 0, as the state test shows, so 320 x 240 here
    // was filled in later, in the course of playing.
    ASSERT_EQ(m_player.GetParam(0, &playInfo), 0);
    EXPECT_EQ(playInfo.eCodec, CODEC_H264);
    EXPECT_EQ(playInfo.u16Width, 320);
    EXPECT_EQ(playInfo.u16Height, 240);
    VideoPicture *current = nullptr;
    // Index 5 hands out a pointer to the current picture instead of a description, so the argument
    // is the address of a pointer.
    ASSERT_EQ(m_player.GetParam(5, &current), 0);
    EXPECT_EQ(current, m_player.GetPlayerCtrl()->GetCurrentPicture());
    ASSERT_NE(m_player.GetDisplayFrame(), nullptr);

    // Must be read after Settle and before StopPlay. A picture still on its way would otherwise be
    // counted as part of the stop and break the shown + 1 check.
    const size_t shown = m_log.Count();
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
    std::vector<std::string> got;
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        // The stop shows one black picture last.
        ASSERT_EQ(m_log.md5s.size(), shown + 1);
        EXPECT_TRUE(m_log.lastBlack);
        // Leaves out the final black picture, which has no counterpart in the reference.
        got.assign(m_log.md5s.begin(), m_log.md5s.begin() + static_cast<long>(shown));
    }
    // Up to 12 pictures may still be held in the decoder when the stop comes, so at least 28 of
    // the 40 must have been shown.
    EXPECT_GE(got.size() + 12, s_ref.size());
    ExpectPrefixOfReference(got, 0);
    m_player.GetState(0, &state);
    EXPECT_EQ(state, PLAYER_STATE_IDLE);

    // A second run of the same player starts from a fresh ring and decoder.
    m_log.md5s.clear();
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    for (size_t i = 0; i < 20; ++i)
        ASSERT_NO_FATAL_FAILURE(Push(i));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
    std::lock_guard<std::mutex> lock(m_log.mutex);
    // One decoded picture and the black one at the least. This also makes end() - 1 below valid.
    ASSERT_GE(m_log.md5s.size(), 2u);
    got.assign(m_log.md5s.begin(), m_log.md5s.end() - 1);
    // Compared from picture 0 again: a record or picture left over from the first run would shift
    // the list and fail at once.
    ExpectPrefixOfReference(got, 0);
}

TEST_F(PlayerRoadTest, RecordingStartedMidStreamDecodesToTheMatchingSuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Record_test_At_200101000000.h264");
    // Refused because nothing is playing yet; the same call succeeds after StartPlay and 13 units.
    ASSERT_EQ(m_player.StartRecord(path, REC_KIND_AU, 0), MEDIA_ERR_NOT_PERMIT);
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    for (size_t i = 0; i < 13; ++i)
        Push(i);
    // Unit 13 is not at a multiple of 10, so the recording is asked for between key frames and has
    // to wait for the next one.
    ASSERT_EQ(m_player.StartRecord(path, REC_KIND_AU, 0), 0);
    for (size_t i = 13; i < s_units.size(); ++i)
        Push(i);
    // Stopping the player stops the recording first.
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
    OSAL_S32 recState = -1;
    m_player.GetRecorder()->GetState(&recState);
    EXPECT_EQ(recState, REC_STATE_IDLE);

    // Read after the stop. The recorder's own path is preferred and the requested one is used only
    // when it reports none.
    const std::string file = m_player.GetRecorder()->GetCurrentPath().toStdString();
    const std::vector<std::string> rec = FrameMd5s(file.empty() ? path.toStdString() : file);
    // The file starts at the key frame after the start: picture 20 of 40.
    ASSERT_GE(rec.size(), 10u);
    ASSERT_LE(rec.size(), s_ref.size());
    // The recording runs to the end of the stream, so its length tells where it began: 20 pictures
    // give 40 - 20 = 20.
    const size_t from = s_ref.size() - rec.size();
    // Key frames fall on multiples of 10. A file cut at unit 13 would hold 27 pictures, and 13 %
    // 10 = 3 would fail here.
    EXPECT_EQ(from % 10, 0u);
    for (size_t i = 0; i < rec.size(); ++i)
        EXPECT_EQ(rec[i], s_ref[from + i]) << "recorded picture " << i;
}

namespace {

// A reader stand-in that counts its calls; extract gives a scripted result.
struct FakeReader {
    // Atomic because the calls can come from the play thread while the test thread reads the
    // counts.
    static std::atomic<int> creates, destroys, parses;
    // A plain int is enough: Reset changes it only before the first extraction or after the last
    // one has delivered its text.
    static int extractResult;
    static int32_t Create(const watermark_param *p, watermark_handle **h)
    {
        EXPECT_EQ(p->width, 320);
        EXPECT_EQ(p->height, 240);
        // One seed from the middle of the list shows that the seeds arrive unchanged and in order.
        EXPECT_EQ(p->seeds[2], 0x33333333u);
        ++creates;
        *h = reinterpret_cast<watermark_handle *>(new int(7));
        return 0;
    }
    static int32_t Parses(watermark_handle *, const unsigned char *plane, unsigned length, unsigned pitch)
    {
        EXPECT_NE(plane, nullptr);
        EXPECT_GE(pitch, 160u);
        // The plane is half the picture's height and at least half its width, as a 4:2:0 chroma
        // plane is. With pitch 160 that is 240 * 160 / 2 = 19200 bytes; a padded pitch of 192
        // gives 23040.
        EXPECT_EQ(length, 240u * pitch / 2);
        ++parses;
        return 0;
    }
    static int32_t Extract(watermark_handle *, char *text, unsigned size)
    {
        EXPECT_EQ(size, 65u);
        snprintf(text, size, "fake text");
        return extractResult;
    }
    static int32_t Destroy(watermark_handle **h)
    {
        ++destroys;
        // Frees the int made in Create, so each Create needs exactly one Destroy.
        delete reinterpret_cast<int *>(*h);
        *h = nullptr;
        return 0;
    }
    static void Reset(int result)
    {
        // Call it with no reader open. A reader made before the reset would otherwise be counted
        // in destroys but not in creates.
        creates = destroys = parses = 0;
        extractResult = result;
    }
};
std::atomic<int> FakeReader::creates{0};
std::atomic<int> FakeReader::destroys{0};
std::atomic<int> FakeReader::parses{0};
int FakeReader::extractResult = -1;

// The real reader, with extract's result kept for the test.
std::atomic<int> g_realExtract{-100};
// As large as the 65-byte buffer the player passes to extract, so the copy is not cut short.
char g_realText[65];
int32_t RealExtract(watermark_handle *h, char *text, unsigned size)
{
    const int32_t r = zm_watermark_extract(h, text, size);
    snprintf(g_realText, sizeof(g_realText), "%s", text);
    // Stored after the text on purpose: a thread that reads this result from the atomic also sees
    // the finished g_realText.
    g_realExtract = r;
    return r;
}

QString WaitForText(QSignalSpy &spy)
{
    // Waits at most 200 * 25 ms = 5 s. spy.wait runs the event loop, which a signal queued from
    // another thread needs in order to be delivered.
    for (int i = 0; i < 200 && spy.isEmpty(); ++i)
        spy.wait(25);
    // takeFirst removes the signal, so the next call waits for a new one. The text for a timeout
    // matches none of the expected texts.
    return spy.isEmpty() ? QString("<none>") : spy.takeFirst().at(0).toString();
}

} // namespace

TEST_F(PlayerRoadTest, WatermarkFeedingWithAScriptedReader)
{
    QSignalSpy spy(&m_player, &MediaPlayer::PlayerWaterMarkRecieved);
    // Installed before any extraction starts, so every reader opened in this test is the fake.
    m_player.GetPlayerCtrl()->SetWatermarkApi({FakeReader::Create, FakeReader::Parses, FakeReader::Extract,
                                               FakeReader::Destroy});
    FakeReader::Reset(-1);
    const OSAL_U32 seeds[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    // A seed count other than 4 starts nothing.
    m_player.StartWaterMark(5, 0, seeds, 3);
    EXPECT_EQ(FakeReader::creates.load(), 0);
    // A restarted extraction closes the reader it replaces.
    m_player.StartWaterMark(5, 1, seeds, 4);
    m_player.StartWaterMark(10, 1, seeds, 4);
    // The call with 3 seeds made none, the two with 4 seeds made one each, and the second of these
    // closed the first.
    EXPECT_EQ(FakeReader::creates.load(), 2);
    EXPECT_EQ(FakeReader::destroys.load(), 1);
    // Display off: pictures are still decoded and parsed.
    m_player.SetDisplayEnabled(0);
    // Far more units than the 10 pictures wanted, since the decoder gives its first pictures out
    // late: 30 less a backlog of 12 still leaves 18.
    for (size_t i = 0; i < 30; ++i)
        Push(i);
    EXPECT_EQ(WaitForText(spy), "Parses water mark failed!");
    // Exactly the 10 asked for by the second start, not 5 + 10: the replaced extraction saw no
    // picture, and parsing ends once the count is reached.
    EXPECT_EQ(FakeReader::parses.load(), 10);
    EXPECT_EQ(FakeReader::destroys.load(), 2);
    // With the display off no picture went to the sink, though 10 were parsed.
    EXPECT_EQ(m_log.Count(), 0u);

    // A verified text arrives as it is; a stopped extraction parses no more.
    FakeReader::Reset(9);
    m_player.SetDisplayEnabled(1);
    m_player.StartWaterMark(3, 0, seeds, 4);
    for (size_t i = 30; i < 36; ++i)
        Push(i);
    // Extract now returns 9 instead of -1, and the text is passed on unchanged in place of the
    // failure message.
    EXPECT_EQ(WaitForText(spy), "fake text");
    EXPECT_EQ(FakeReader::parses.load(), 3);
    EXPECT_GT(m_log.Count(), 0u);
    // 100 pictures are more than the stream has left, so this extraction is sure to be open when
    // StopWaterMark is called.
    m_player.StartWaterMark(100, 0, seeds, 4);
    m_player.StopWaterMark();
    EXPECT_EQ(FakeReader::destroys.load(), FakeReader::creates.load());
    // Taken after the stop. The last four units and Settle then bring further pictures, which
    // would raise the count if parsing went on.
    const int parsed = FakeReader::parses.load();
    for (size_t i = 36; i < 40; ++i)
        ASSERT_NO_FATAL_FAILURE(Push(i));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(FakeReader::parses.load(), parsed);
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
}

TEST_F(PlayerRoadTest, WatermarkWithTheRealReaderOnUnmarkedPictures)
{
    QSignalSpy spy(&m_player, &MediaPlayer::PlayerWaterMarkRecieved);
    // Only extract is wrapped, to keep its result; the other three functions are the library's
    // own.
    m_player.GetPlayerCtrl()->SetWatermarkApi({zm_watermark_create, zm_watermark_parses, RealExtract,
                                               zm_watermark_destroy});
    const OSAL_U32 seeds[4] = {1, 2, 3, 4};
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    m_player.StartWaterMark(8, 0, seeds, 4);
    // 20 units less a backlog of up to 12 pictures leave the 8 the extraction needs.
    for (size_t i = 0; i < 20; ++i)
        Push(i);
    const QString text = WaitForText(spy);
    ASSERT_NE(g_realExtract.load(), -100);
    // The pictures carry no mark, and either outcome of the reader is accepted. What is checked is
    // how the player turns it into text: a negative result gives the failure message, any other
    // gives the extracted text.
    if (g_realExtract.load() < 0)
        EXPECT_EQ(text, "Parses water mark failed!");
    else
        EXPECT_EQ(text, QString::fromUtf8(g_realText));
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
}

TEST_F(PlayerRoadTest, StopBeforeAnyPictureShowsNothing)
{
    ASSERT_EQ(m_player.StartPlay(0, 0), 0);
    EXPECT_EQ(WithWatchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
    // Not even the black picture is shown when no picture came before it.
    EXPECT_EQ(m_log.Count(), 0u);
}

TEST(PlayerThreads, LongLivedLoopsDoNotStarveThePlayThread)
{
    EnsureApp();
    QThreadPool *pool = QThreadPool::globalInstance();
    const int oldMax = pool->maxThreadCount();
    // A limit of 2 lets the two loops below fill the pool completely.
    pool->setMaxThreadCount(2);
    // Has to come after the limit was lowered, otherwise setMaxThreadCount(2) would undo what it
    // prepares for the player.
    PlayerCtrl::PrepareThreadPool();
    struct Loops {
        std::atomic<bool> quit{false};
        std::atomic<int> running{0};
        std::atomic<int> done{0};
    };
    // Each loop holds its own copy of the pointer, so the flags stay alive for the pool threads
    // even after the test function has returned.
    auto loops = std::make_shared<Loops>();
    auto loop = [loops] {
        ++loops->running;
        while (!loops->quit.load())
            osal::SleepMs(1);
        ++loops->done;
    };
    QtConcurrent::run(loop);
    QtConcurrent::run(loop);
    // Both pool threads are taken before the player starts.
    PollUntil([&] { return loops->running.load() >= 2; }, 5000);
    ASSERT_EQ(loops->running.load(), 2);

    const Bytes stream = ReadBytes(StreamPath("h264_full.h264"));
    const std::vector<Packet> units = ProbePackets(StreamPath("h264_full.h264"));
    TestFrameSink widget;
    FrameLog log;
    log.Attach(&widget);
    MediaPlayer player;
    ASSERT_EQ(player.Init(0), 0);
    player.SetVideoWidget(&widget);
    PLAYER_MEDIA_INFO_S info = StreamInfo();
    ASSERT_EQ(player.SetParam(0, &info), 0);
    ASSERT_EQ(player.StartPlay(0, 0), 0);
    // A starved play thread takes nothing from the ring.
    for (size_t i = 0; i < 20 && i < units.size(); ++i) {
        ASSERT_EQ(player.InputData(stream.data() + units[i].pos, static_cast<OSAL_U32>(units[i].size), i + 1), 0);
        ASSERT_TRUE(WaitForRingDrained(player.GetPlayerCtrl()->GetRing())) << "unit " << i << " was not taken";
    }
    // An empty ring does not mean that a picture is out yet, so the log is polled as well; the
    // check below decides.
    PollUntil([&] { return log.Count() != 0; }, 2000);
    EXPECT_GT(log.Count(), 0u);
    EXPECT_EQ(WithWatchdog([&] { return player.StopPlay(); }, "StopPlay"), 0);
    loops->quit = true;
    // Waits until both loops have ended, so they do not occupy pool threads in later tests.
    PollUntil([&] { return loops->done.load() >= 2; }, 5000);
    EXPECT_EQ(loops->done.load(), 2);
    // Brings back the old limit but never lowers one that has been raised in the meantime.
    pool->setMaxThreadCount(std::max(oldMax, pool->maxThreadCount()));
}

// Live H.265 in play mode 2: the pictures shown are FFmpeg's, in display
// order, none twice and none left out up to the library's reorder depth.
TEST(PlayerH265, PushedUnitsReachTheDisplayInDisplayOrder)
{
    EnsureApp();
    PlayerCtrl::PrepareThreadPool();
    const std::string path = std::string(CVX_TEST_DATA_DIR) + "/hevc/x265_main_ra.hevc";
    const Bytes stream = ReadBytes(path);
    const std::vector<Packet> units = ProbePackets(path);
    const std::vector<std::string> ref = FrameMd5s(path);
    ASSERT_EQ(units.size(), 30u);
    ASSERT_EQ(ref.size(), 30u);
    TestFrameSink widget;
    FrameLog log;
    log.Attach(&widget);
    MediaPlayer player;
    ASSERT_EQ(player.Init(0), 0);
    player.SetVideoWidget(&widget);
    // The initialiser gives height before width: 240 high, 416 wide.
    PLAYER_MEDIA_INFO_S info{CODEC_H265, 0, 240, 416, 1000, 25};
    ASSERT_EQ(player.SetParam(0, &info), 0);
    ASSERT_EQ(player.StartPlay(2, 0), 0);
    // Each access unit as the live reception hands it on: with the whole of
    // its 4-byte start code (FFmpeg's parser leaves the zero byte behind).
    std::vector<size_t> starts;
    // A unit reported at 101 whose byte 100 is zero starts at 100. The test for pos > 0 keeps the
    // first unit from reading in front of the buffer.
    for (const Packet &p : units)
        starts.push_back(p.pos > 0 && stream[p.pos - 1] == 0 ? p.pos - 1 : p.pos);
    // An end mark, so that starts[i + 1] - starts[i] is valid for the last unit too. The units
    // then cover the stream without gaps.
    starts.push_back(stream.size());
    CommRingBuf *ring = player.GetPlayerCtrl()->GetRing();
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_EQ(player.InputData(stream.data() + starts[i], static_cast<OSAL_U32>(starts[i + 1] - starts[i]), i + 1),
                  0);
        ASSERT_TRUE(WaitForRingDrained(ring)) << "unit " << i << " was not taken";
    }
    // Waits for 24 of the 30 pictures, as up to 6 may stay in the decoder for reordering. A
    // timeout is not reported here but by the same check below.
    PollUntil([&] { return log.Count() + 6 >= ref.size(); }, 2000);
    EXPECT_EQ(WithWatchdog([&] { return player.StopPlay(); }, "StopPlay"), 0);
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_GE(log.md5s.size(), 2u);
    EXPECT_TRUE(log.lastBlack);
    const std::vector<std::string> got(log.md5s.begin(), log.md5s.end() - 1);
    EXPECT_GE(got.size() + 6, ref.size());
    ASSERT_LE(got.size(), ref.size());
    // Compared position by position, so a picture shown twice, left out or out of order makes the
    // digests disagree from there on.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], ref[i]) << "picture " << i;
}

TEST(PlayerSizes, RingOfTheFullHdCase)
{
    PLAYER_MEDIA_INFO_S info{};
    info.eCodec = CODEC_H264;
    info.s32StreamType = 0;
    info.u16Width = 1920;
    info.u16Height = 1080;
    info.u16BitRate = 4096;
    info.u16FrameRate = 25;
    PLAYER_BUF_SIZES_S s{};
    // Stream type 0 counts 5/2 bytes per pixel: 1920 * 1080 * 5 / 2 = 5184000, more than the
    // rate's share of 4096 * 500 = 2048000. The ring holds ten such units, and the read capacity
    // adds 8 bytes.
    ASSERT_EQ(PlayerCtrl::ComputeBufSizes(&info, &s), 0);
    EXPECT_EQ(s.u32UnitSize, 5184000u);
    EXPECT_EQ(s.u32RingSize, 51840000u);
    EXPECT_EQ(s.u32UnSinkedSize, 5184000u);
    EXPECT_EQ(s.u32ReadCapacity, 5184008u);

    struct Case {
        OSAL_S32 codec, type;
        OSAL_U16 w, h, rate, fps;
        OSAL_U32 unit, unsinked, read;
    };
    // The unit is the larger of F and R, rounded up to a multiple of 64: 25000 becomes 391 * 64 =
    // 25024. F takes 3/4 byte per pixel for type 1 and 5/2 for type 0. The read capacity is F + 8
    // without rounding, so 64 * 64 * 3 / 4 + 8 = 3080.
    const Case cases[] = {
        // F = 352*288*3/4 = 76032; R = 20000*500 wins
        {CODEC_H264, 1, 352, 288, 20000, 25, 10000000, 10000000, 76040},
        {CODEC_H265, 1, 352, 288, 100, 121, 76032, 0, 76040},   // R = 16666
        {CODEC_H264, 0, 100, 100, 60, 60, 25024, 25024, 25008},  // F 25000 -> 25024; R 15000
        {CODEC_SVAC3, 1, 64, 64, 10, 14, 10048, 0, 3080},       // R 10000 -> 10048
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        // The table lists width before height, the structure takes height first, hence the swap.
        info = {c.codec, c.type, c.h, c.w, c.rate, c.fps};
        ASSERT_EQ(PlayerCtrl::ComputeBufSizes(&info, &s), 0);
        EXPECT_EQ(s.u32UnitSize, c.unit);
        EXPECT_EQ(s.u32RingSize, c.unit * 10);
        // The H.264 rows expect a whole unit here, the H.265 and SVAC3 rows 0.
        EXPECT_EQ(s.u32UnSinkedSize, c.unsinked);
        EXPECT_EQ(s.u32ReadCapacity, c.read);
    }
}

TEST(PlayerSizes, LiveStartSizesTheRingFromTheDescription)
{
    EnsureApp();
    MediaPlayer player;
    ASSERT_EQ(player.Init(0), 0);
    // The player's own stream type decides the sizing, not the 5 in the description below: only
    // type 0 gives the 5/2 bytes per pixel behind the expected ring size.
    player.SetStreamType(0);
    PLAYER_MEDIA_INFO_S info{CODEC_H264, 5, 1080, 1920, 4096, 25};
    ASSERT_EQ(player.SetParam(0, &info), 0);
    ASSERT_EQ(player.StartPlay(0, 0), 0);
    // Read while playing, since the ring belongs to a started player.
    EXPECT_EQ(player.GetPlayerCtrl()->GetRing()->RB_GetSize(), 51840000u);
    EXPECT_EQ(player.GetPlayerCtrl()->GetBufSizes().u32ReadCapacity, 5184008u);
    EXPECT_EQ(WithWatchdog([&] { return player.StopPlay(); }, "StopPlay"), 0);
}

TEST(MediaPlayerParam, SetParamRangeTable)
{
    struct Case {
        const char *name;
        PLAYER_MEDIA_INFO_S info;
        OSAL_S32 result;
    };
    // Fields: codec, stream type, height, width, bit rate, frame rate.
    const Case cases[] = {
        {"valid", {4, 0, 240, 320, 1000, 25}, 0},
        {"bit rate 0", {4, 0, 240, 320, 0, 25}, MEDIA_ERR_ILLEGAL_PARAM},
        {"height 3", {4, 0, 3, 320, 1000, 25}, MEDIA_ERR_ILLEGAL_PARAM},
        {"height 4", {4, 0, 4, 320, 1000, 25}, 0},
        {"height 4608", {4, 0, 4608, 320, 1000, 25}, 0},
        {"height 4609", {4, 0, 4609, 320, 1000, 25}, MEDIA_ERR_ILLEGAL_PARAM},
        {"width 3", {4, 0, 240, 3, 1000, 25}, MEDIA_ERR_ILLEGAL_PARAM},
        {"width 4", {4, 0, 240, 4, 1000, 25}, 0},
        {"width 9216", {4, 0, 240, 9216, 1000, 25}, 0},
        {"width 9217", {4, 0, 240, 9217, 1000, 25}, MEDIA_ERR_ILLEGAL_PARAM},
        {"frame rate 0", {4, 0, 240, 320, 1000, 0}, MEDIA_ERR_ILLEGAL_PARAM},
        {"frame rate 1", {4, 0, 240, 320, 1000, 1}, 0},
        {"frame rate 121", {4, 0, 240, 320, 1000, 121}, 0},
        {"frame rate 122", {4, 0, 240, 320, 1000, 122}, MEDIA_ERR_ILLEGAL_PARAM},
        {"range before codec", {7, 0, 240, 320, 1000, 122}, MEDIA_ERR_ILLEGAL_PARAM},
        {"codec 2", {2, 0, 240, 320, 1000, 25}, MEDIA_ERR_UNSUPPORTED_CODEC},
        {"codec 3", {3, 0, 240, 320, 1000, 25}, 0},
        {"codec 5", {5, 0, 240, 320, 1000, 25}, 0},
        {"codec 6", {6, 0, 240, 320, 1000, 25}, 0},
        {"codec 7 (JPEG)", {7, 0, 240, 320, 1000, 25}, MEDIA_ERR_UNSUPPORTED_CODEC},
        {"codec 8", {8, 0, 240, 320, 1000, 25}, 0},
        {"codec 9", {9, 0, 240, 320, 1000, 25}, 0},
        {"codec 10", {10, 0, 240, 320, 1000, 25}, MEDIA_ERR_UNSUPPORTED_CODEC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new player per row, so a refused description is compared with untouched defaults and
        // not with the row before.
        MediaPlayer player;
        ASSERT_EQ(player.Init(0), 0);
        player.SetStreamType(7);
        EXPECT_EQ(player.SetParam(0, &c.info), c.result);
        PLAYER_MEDIA_INFO_S stored{};
        // Index 4 returns the description held for the next start, whereas index 0 reports on the
        // media being played.
        ASSERT_EQ(player.GetParam(4, &stored), 0);
        if (c.result == 0) {
            EXPECT_EQ(stored.eCodec, c.info.eCodec);
            EXPECT_EQ(stored.u16Height, c.info.u16Height);
            EXPECT_EQ(stored.u16Width, c.info.u16Width);
            EXPECT_EQ(stored.u16BitRate, c.info.u16BitRate);
            EXPECT_EQ(stored.u16FrameRate, c.info.u16FrameRate);
        } else {
            // The defaults stay.
            EXPECT_EQ(stored.eCodec, CODEC_H264);
            EXPECT_EQ(stored.u16Height, 288);
            EXPECT_EQ(stored.u16Width, 352);
            EXPECT_EQ(stored.u16BitRate, 20000);
            EXPECT_EQ(stored.u16FrameRate, 25);
        }
    }
    MediaPlayer player;
    // Works on a player without Init. The null check belongs to index 0; index 1 accepts a null
    // pointer and returns 0.
    EXPECT_EQ(player.SetParam(0, nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.SetParam(1, nullptr), 0);
}

TEST(MediaPlayerState, OperationsByState)
{
    EnsureApp();
    // Created before the first call so that it catches the error messages raised along the way.
    MessageRecorder rec;
    // A bare start code: enough to be taken as a record, but no picture.
    const OSAL_U8 byte[4] = {0, 0, 0, 1};
    PLAYER_MEDIA_INFO_S info = StreamInfo();
    PLAYER_MEDIA_INFO_S out{};
    OSAL_S32 value = -1;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cvx_state_At_200101000000.h264");

    // 8: constructed.
    MediaPlayer player;
    EXPECT_EQ(player.GetState(0, &value), 0);
    EXPECT_EQ(value, PLAYER_STATE_CREATED);
    EXPECT_EQ(player.GetState(1, &value), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(player.GetState(0, nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.StartPlay(0, 0), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.StopPlay(), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.StartRecord(path, REC_KIND_AU, 0), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.StopRecord(), MEDIA_ERR_NOT_PERMIT);
    // There is no ring to write to before a start, which is reported as a null pointer and not as
    // a forbidden state.
    EXPECT_EQ(player.InputData(byte, 4, 1), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.GetParam(0, &out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.SetOutLayer(1), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.OpenFile("x.svac3", 30), MEDIA_ERR_NULL_PTR);
    player.StartWaterMark(10, 0, nullptr, 4);
    player.StopWaterMark();
    player.SetHwDecodeType(1);
    player.SetDisplayEnabled(1);
    // The calls just above are not checked by a result; their failure shows as an error message
    // instead.
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", "video decoder not exist!\n"));
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", "playback controller not exist!\n"));
    EXPECT_EQ(player.SetParam(0, &info), 0);

    // 0: initialised.
    EXPECT_EQ(player.Init(0), 0);
    EXPECT_EQ(player.Init(0), MEDIA_ERR_NOT_PERMIT);
    player.GetState(0, &value);
    EXPECT_EQ(value, PLAYER_STATE_IDLE);
    EXPECT_EQ(player.StopPlay(), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.StartRecord(path, REC_KIND_AU, 0), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.StopRecord(), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.InputData(byte, 4, 1), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.SetParam(0, &info), 0);
    // Filled with nines so that the zeros below prove GetParam wrote the fields. They are 0
    // although SetParam has just accepted 320 x 240.
    out = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(player.GetParam(0, &out), 0);
    EXPECT_EQ(out.eCodec, CODEC_H264);
    EXPECT_EQ(out.u16Height, 0);
    EXPECT_EQ(out.u16Width, 0);
    EXPECT_EQ(out.u16BitRate, 0);
    EXPECT_EQ(out.u16FrameRate, 0);
    EXPECT_EQ(player.GetParam(0, nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(player.GetParam(3, &out), 0);
    EXPECT_EQ(player.OpenFile("x.svac3", 0), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(player.SetOutLayer(1), 0);
    EXPECT_EQ(player.GetOutLayer(&value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(player.SetOutputMode(0), 0);
    EXPECT_EQ(player.GetOutputMode(&value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(player.GetStreamType(&value), 0);
    // The default of the player. The description set above carries stream type 0 and does not
    // change it.
    EXPECT_EQ(value, 2);

    // Codec 6 passes the description but makes no decoder: the start fails
    // and the state stays 0.
    PLAYER_MEDIA_INFO_S yuv = info;
    yuv.eCodec = CODEC_YUV;
    ASSERT_EQ(player.SetParam(0, &yuv), 0);
    EXPECT_EQ(player.StartPlay(0, 0), MEDIA_ERR_NULL_PTR);
    player.GetState(0, &value);
    EXPECT_EQ(value, PLAYER_STATE_IDLE);

    // 1: playing.
    ASSERT_EQ(player.SetParam(0, &info), 0);
    ASSERT_EQ(player.StartPlay(0, 0), 0);
    player.GetState(0, &value);
    EXPECT_EQ(value, PLAYER_STATE_PLAYING);
    EXPECT_EQ(player.StartPlay(0, 0), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(player.InputData(byte, 4, 1), 0);
    EXPECT_EQ(player.StartRecord(path, REC_KIND_AU, 0), 0);
    EXPECT_EQ(player.StopRecord(), 0);
    EXPECT_EQ(WithWatchdog([&] { return player.StopPlay(); }, "StopPlay"), 0);
    player.GetState(0, &value);
    EXPECT_EQ(value, PLAYER_STATE_IDLE);
    // The stop took the ring away again, so input fails just as it did before the first start.
    EXPECT_EQ(player.InputData(byte, 4, 1), MEDIA_ERR_NULL_PTR);
}

// The play thread over a scripted codec library: one picture per decoded
// record, time stamp as given.
TEST(PlayerRecords, RepeatedStampOversizeRecordAndTheBlackPicture)
{
    EnsureApp();
    QLibrary fake(QStringLiteral(CVX_FAKE_AVCODEC));
    ASSERT_TRUE(fake.load());
    // The scripted library's functions are looked up by name at run time, so the pointer types
    // here must match its definitions exactly.
    auto script = reinterpret_cast<void (*)(int, int, int, int)>(fake.resolve("fake_av_script"));
    auto calls = reinterpret_cast<int (*)(int)>(fake.resolve("fake_av_calls"));
    ASSERT_NE(script, nullptr);
    ASSERT_NE(calls, nullptr);
    script(0, 0, 0, 12 /* YUVJ420P */);
    LibAvNames names = LibAvDecoderBase::DefaultNames();
    names.codec = QStringLiteral(CVX_FAKE_AVCODEC);
    // Set before StartPlay, because that is where the decoder is made. The names hold for the
    // whole process, hence the restore at the end.
    LibAvDecoderBase::SetDefaultNames(names);

    TestFrameSink widget;
    FrameLog log;
    log.Attach(&widget);
    MediaPlayer player;
    ASSERT_EQ(player.Init(0), 0);
    player.SetVideoWidget(&widget);
    PLAYER_MEDIA_INFO_S info = StreamInfo(); // read capacity 320 * 240 * 3 / 4 + 8
    ASSERT_EQ(player.SetParam(0, &info), 0);
    ASSERT_EQ(player.StartPlay(0, 0), 0);
    // Counting from here leaves out any sends made before the first record.
    const int sendsBefore = calls(0);
    CommRingBuf *ring = player.GetPlayerCtrl()->GetRing();
    // len differs between records while the bytes do not matter, since the scripted library
    // returns its picture without regard to them.
    auto push = [&](size_t len, OSAL_U64 ts) {
        std::vector<OSAL_U8> data(len, 0x41);
        ASSERT_EQ(player.InputData(data.data(), static_cast<OSAL_U32>(len), ts), 0);
        ASSERT_TRUE(WaitForRingDrained(ring)) << "record " << ts << " was not taken";
    };
    ASSERT_NO_FATAL_FAILURE(push(100, 1));
    ASSERT_NO_FATAL_FAILURE(push(120, 1));                 // same picture stamp: decoded, not shown again
    ASSERT_NO_FATAL_FAILURE(push(kBeyondReadCapacity, 2)); // body beyond the read capacity: dropped undecoded
    ASSERT_NO_FATAL_FAILURE(push(100, 3));
    ASSERT_NO_FATAL_FAILURE(push(kBeyondReadCapacity, 4)); // taken once the one before is decoded to the end
    // Three of the five records are sent to the decoder, the two oversize ones are not. Two
    // pictures are shown, for stamps 1 and 3, as the second record repeats stamp 1.
    EXPECT_EQ(calls(0) - sendsBefore, 3);
    EXPECT_EQ(log.Count(), 2u);
    // From here the library hands out no frame, so nothing rewrites its planes.
    script(0, 0, AVERROR(EAGAIN), 12);
    EXPECT_EQ(WithWatchdog([&] { return player.StopPlay(); }, "StopPlay"), 0);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // The two pictures from before plus the black one of the stop.
        EXPECT_EQ(log.md5s.size(), 3u);
        EXPECT_TRUE(log.lastBlack);
    }
    // The black picture came from the player's own buffer: the decoder's
    // planes (its reference pictures) are untouched.
    auto plane = reinterpret_cast<const uint8_t *(*)(int)>(fake.resolve("fake_av_plane"));
    ASSERT_NE(plane, nullptr);
    // The luma plane is 32 x 8 and holds its own index, 0 to 255. Had the stop blackened it in
    // place, byte 5 would read 0 instead of 5.
    for (int i = 0; i < 32 * 8; ++i)
        ASSERT_EQ(plane(0)[i], static_cast<uint8_t>(i)) << i;
    // The chroma planes are 16 x 4, one counting up from 100 and the other down from 200;
    // blackening would have set them all to 128.
    for (int i = 0; i < 16 * 4; ++i) {
        ASSERT_EQ(plane(1)[i], static_cast<uint8_t>(100 + i)) << i;
        ASSERT_EQ(plane(2)[i], static_cast<uint8_t>(200 - i)) << i;
    }
    // Later tests in this process need the real codec library again.
    LibAvDecoderBase::RestoreDefaultNames();
}
