// The SVAC3 wrapper and file playback over a scripted stand-in library
// (Svac3StandIn.h): the unit loop, picture copy, YUV writing, and the file
// reader with its pacing, restart points, command queue, capture and loop.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "DecoderSVAC3.h"
#include "DecoderTestUtil.h"
#include "MediaPlayer.h"
#include "PlayerCtrl.h"
#include "PollUntil.h"
#include "SVAC3LoadAu.h"
#include "TestApp.h"
#include "TestFrameSink.h"
#include "Svac3StandIn.h"
#include "YuvFrame.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Guards g_log: Qt calls the message handler on whichever thread logs, so a player or decoder
// thread can append while the test thread searches.
std::mutex g_logMutex;
QStringList g_log;
void CaptureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
}
// The list is global and emptied by the constructor, so a second capture opened inside the first
// would wipe what the first had gathered.
struct LogCapture {
    QtMessageHandler old;
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
        old = qInstallMessageHandler(CaptureLog);
    }
    ~LogCapture() { qInstallMessageHandler(old); }
    // Matches whole entries: QStringList::contains compares complete strings, so a message with
    // anything before or after the expected text does not count.
    bool Has(const QString &s)
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_log.contains(s);
    }
};

PLAYER_MEDIA_INFO_S Svac3Info(int w = 64, int h = 32, int fps = 25)
{
    PLAYER_MEDIA_INFO_S info{};
    info.eCodec = CODEC_SVAC3;
    info.u16Width = static_cast<OSAL_U16>(w);
    info.u16Height = static_cast<OSAL_U16>(h);
    info.u16BitRate = 1000;
    info.u16FrameRate = static_cast<OSAL_U16>(fps);
    return info;
}

// A wrapper made over the stand-in.
struct StandInDecoder {
    RecordingSink sink;
    // Declared after sink and so destroyed before it: the decoder is given a pointer to sink and
    // must not outlive it.
    std::unique_ptr<DecoderSVAC3> dec;
    CommSampleAdvance out;
    explicit StandInDecoder(int playMode = 0)
    {
        Svac3StandIn::Reset();
        DecoderSVAC3::SetDefaultLibraryApi(Svac3StandIn::Api());
        dec = std::make_unique<DecoderSVAC3>(playMode);
        DecoderSVAC3::RestoreDefaultLibraryApi();
        dec->SetSink(&sink);
        PLAYER_MEDIA_INFO_S info = Svac3Info();
        EXPECT_EQ(dec->Create(&info), 0);
    }
    // The wrapper is given the caller's own buffer and reads leftover units from it in later
    // calls, so b must stay alive for as long as a Drain may follow.
    OSAL_S32 Feed(const Svac3Bytes &b, bool au = false, uint64_t ts = 1)
    {
        CommSample in;
        in.pu8Data = const_cast<OSAL_U8 *>(b.data());
        in.u32DataLen = static_cast<OSAL_U32>(b.size());
        in.u64TimeStamp = ts;
        return au ? dec->DecodeAu(&in, &out) : dec->Decode(&in, &out);
    }
    OSAL_S32 Drain()
    {
        CommSample in;
        return dec->Decode(&in, &out);
    }
};

} // namespace

TEST(DecoderSvac3, CreationRecordAndFailures)
{
    for (int mode : {0, 2}) {
        StandInDecoder d(mode);
        const Rozo3RivInitParam &p = Svac3StandIn::init;
        EXPECT_EQ(p.uiChannelId, 0u);
        EXPECT_EQ(p.iMaxWidth, 4096) << "the stream's own size is not used";
        EXPECT_EQ(p.iMaxHeight, 4096);
        EXPECT_EQ(p.iMaxRefNum, 15);
        EXPECT_EQ(p.iBitDepth, 8);
        EXPECT_EQ(p.iThreadNum, 4);
        EXPECT_EQ(p.eThreadType, 1u);
        EXPECT_EQ(p.eOutputOrder, mode == 2 ? 1u : 0u);
        void *m = p.MallocFxn(0, 32);
        ASSERT_NE(m, nullptr);
        p.FreeFxn(0, m);
    }
    LogCapture log;
    // The loop's decoders are gone by now, so the log callback must work without them. It expands
    // the printf-style format itself: %d and %s become 5 and seven.
    Svac3StandIn::init.LogFxn(0, 1, "unit %d of %s", 5, "seven");
    EXPECT_TRUE(log.Has("<SVAC3Log> channelId(0) level(1): unit 5 of seven"));

    StandInDecoder d;
    // The refused second Create must not cost d its handle: the Destroy calls further down still
    // reach the library through it.
    EXPECT_EQ(d.dec->Create(nullptr), MEDIA_ERR_DECODE);
    // A failed creation keeps no handle: every decode is refused.
    DecoderSVAC3::SetDefaultLibraryApi(Svac3StandIn::Api());
    DecoderSVAC3 failed(0);
    DecoderSVAC3::RestoreDefaultLibraryApi();
    Svac3StandIn::createRet = 0xF0402000u;
    PLAYER_MEDIA_INFO_S info = Svac3Info();
    EXPECT_EQ(failed.Create(&info), MEDIA_ERR_DECODE);
    EXPECT_TRUE(log.Has(QStringLiteral("ZM_SVAC3D_Create error:%1.").arg(0xF0402000u)));
    CommSample in;
    CommSampleAdvance out;
    EXPECT_EQ(failed.Decode(&in, &out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(failed.DecodeAu(&in, &out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(failed.Destroy(), 0);
    // A library that refuses to destroy keeps the handle.
    Svac3StandIn::destroyRet = 0xF0401001u;
    EXPECT_EQ(d.dec->Destroy(), MEDIA_RET_FAILURE);
    Svac3StandIn::destroyRet = 0;
    EXPECT_EQ(d.dec->Destroy(), 0);
    EXPECT_EQ(d.Feed(MakeSvac3Stream(1, [](int) { return true; })), MEDIA_ERR_NULL_PTR);
}

TEST(DecoderSvac3, UnitLoopTable)
{
    const Svac3Bytes three = MakeSvac3Stream(3, [](int n) { return n == 0; });
    // Dividing by 3 relies on all pictures taking the same number of bytes, the first one
    // included; the lengths expected below depend on it.
    const size_t pic = three.size() / 3;
    // Picture units, then an end-of-sequence unit (type 15) that leaves a
    // tail of 3 bytes after its type byte.
    Svac3Bytes tailed = MakeSvac3Stream(2, [](int) { return true; });
    // Appends 9 bytes. The second picture's unit runs on over the first 6 of them (start code,
    // 0x40 and the type byte 0x0F), giving a length of pic + 6, and leaves 0x11, 0x22, 0x33
    // pending: 3 bytes, which is within the limit of 4 that ends the call.
    tailed.insert(tailed.end(), {0, 0, 0, 1, 0x40, 0x0F, 0x11, 0x22, 0x33});
    struct Case {
        const char *what;
        const Svac3Bytes *stream;
        // Replies are taken one per library call. Here {1, 1} lets the loop go on to the next
        // unit, {0, 0} delivers a picture, an error code with 3 fails the unit, and {0, 2}
        // succeeds without a picture.
        std::deque<Svac3StandIn::Reply> script;
        OSAL_S32 result;
        std::vector<uint32_t> lengths; // units handed over
        OSAL_S32 pending;
    } cases[] = {
        {"every unit answered 1: the chunk is used up", &three, {{1, 1}, {1, 1}, {1, 1}}, MEDIA_ERR_SVAC3_NO_PICTURE,
         {uint32_t(pic), uint32_t(pic), uint32_t(pic)}, 0},
        {"a picture from the second unit", &three, {{1, 1}, {0, 0}}, 0, {uint32_t(pic), uint32_t(pic)},
         static_cast<OSAL_S32>(pic)},
        {"a failing unit is skipped, not fed again", &three, {{1, 1}, {0xF0404006u, 3}}, MEDIA_ERR_DECODE,
         {uint32_t(pic), uint32_t(pic)}, static_cast<OSAL_S32>(pic)},
        {"result 0 without a picture", &three, {{0, 2}}, MEDIA_RET_FAILURE, {uint32_t(pic)},
         static_cast<OSAL_S32>(2 * pic)},
        {"a tail of 4 bytes or fewer ends the call", &tailed, {{1, 1}, {1, 1}}, MEDIA_ERR_SVAC3_NO_PICTURE,
         {uint32_t(pic), uint32_t(pic + 6)}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StandInDecoder d;
        Svac3StandIn::streamScript = c.script;
        EXPECT_EQ(d.Feed(*c.stream, false, 9), c.result);
        std::vector<uint32_t> lengths;
        uint32_t sum = 0;
        for (const Svac3StandIn::Call &call : Svac3StandIn::calls) {
            lengths.push_back(call.len);
            sum += call.len;
            // Never more than is pending.
            EXPECT_LE(call.stream + call.len, c.stream->data() + c.stream->size());
            EXPECT_EQ(call.mode, 0u);
            EXPECT_EQ(call.userValue, 9u);
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(d.out.stPicture.u32StreamBytes, sum);
        EXPECT_EQ(d.dec->GetPendingLength(), c.pending);
    }

    // The drain call after a skipped unit feeds the one after it.
    StandInDecoder d;
    Svac3StandIn::streamScript = {{0xF0404006u, 3}};
    EXPECT_EQ(d.Feed(three), MEDIA_ERR_DECODE);
    EXPECT_EQ(d.Drain(), 0);
    ASSERT_EQ(Svac3StandIn::calls.size(), 2u);
    EXPECT_EQ(Svac3StandIn::calls[1].stream, three.data() + pic);
    EXPECT_EQ(d.out.stPicture.pu8Y[0], 1);
    // New data replaces what was pending; no data and nothing pending is an error.
    EXPECT_EQ(d.Feed(three), 0);
    EXPECT_EQ(Svac3StandIn::calls.back().stream, three.data());
    EXPECT_EQ(d.dec->Flush(), 0);
    EXPECT_EQ(d.Drain(), MEDIA_ERR_DECODE);
}

TEST(DecoderSvac3, PictureCopyFrameTypesWriteYuvAndFlush)
{
    const int types[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
    for (const auto &t : types) {
        StandInDecoder d;
        Svac3StandIn::typeOverride = t[0];
        ASSERT_EQ(d.Feed(MakeSvac3Stream(1, [](int) { return true; }), true, 77), 0);
        EXPECT_EQ(d.out.stPicture.s32FrameType, t[1]) << t[0];
    }
    StandInDecoder d;
    // The odd height makes chroma round down to 5 / 2 = 2 rows. The pitches of 22 and 11 are wider
    // than the rows, so a writer that ignored them would put padding into the output.
    Svac3StandIn::width = 6;
    Svac3StandIn::height = 5;
    const Svac3Bytes s = MakeSvac3Stream(8, [](int) { return true; });
    ASSERT_EQ(d.Feed(s, true, 77), 0);
    ASSERT_EQ(d.sink.Count(), 1u);
    const VideoPicture &p = d.out.stPicture;
    EXPECT_EQ(d.sink.pictures[0], &d.out.stPicture);
    EXPECT_EQ(p.u16Width, 6);
    EXPECT_EQ(p.u16Height, 5);
    EXPECT_EQ(p.u16YPitch, 22);
    EXPECT_EQ(p.u16UvPitch, 11);
    EXPECT_EQ(p.u64TimeStamp, 77u);
    EXPECT_EQ(p.s32BitDepth, 8);
    EXPECT_EQ(p.pu8Y, Svac3StandIn::planes[0]);
    EXPECT_EQ(p.pu8U, Svac3StandIn::planes[1]);
    EXPECT_EQ(p.pu8V, Svac3StandIn::planes[2]);

    // 5 luma rows of 6 bytes, then 2 chroma rows of Cr, Cb pairs.
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    ASSERT_EQ(d.dec->WriteYuv(&buf), 0);
    // Picture 0 has luma 0, so 6 * 5 = 30 zero bytes; then 2 rows of 3 pairs, Cr 0xC8 (200) before
    // Cb 0x64 (100), make 12 more.
    QByteArray want(30, 0);
    want += QByteArray("\xC8\x64\xC8\x64\xC8\x64\xC8\x64\xC8\x64\xC8\x64", 12);
    EXPECT_EQ(buf.data().toHex(), want.toHex());
    QBuffer ro;
    ro.open(QIODevice::ReadOnly);
    EXPECT_EQ(d.dec->WriteYuv(&ro), MEDIA_RET_FAILURE) << "a failed write";

    // Flush: end mode with no bytes until no picture is left.
    Svac3StandIn::calls.clear();
    // Two pictures, then a success without one: that third reply is what ends the draining, hence
    // three calls.
    Svac3StandIn::streamScript = {{0, 0}, {0, 0}, {0, 2}};
    EXPECT_EQ(d.dec->Flush(), 0);
    ASSERT_EQ(Svac3StandIn::calls.size(), 3u);
    for (const Svac3StandIn::Call &c : Svac3StandIn::calls) {
        EXPECT_EQ(c.mode, 1u);
        EXPECT_EQ(c.len, 0u);
        EXPECT_NE(c.stream, nullptr);
    }
    EXPECT_EQ(d.sink.Count(), 1u) << "drained pictures are discarded";
    // A picture wider than 8 bits is not written.
    StandInDecoder ten;
    Svac3StandIn::bitDepth = 10;
    ASSERT_EQ(ten.Feed(s, true), 0);
    EXPECT_EQ(ten.out.stPicture.s32BitDepth, 10);
    QBuffer b10;
    b10.open(QIODevice::WriteOnly);
    EXPECT_EQ(ten.dec->WriteYuv(&b10), MEDIA_RET_FAILURE);
    EXPECT_TRUE(b10.data().isEmpty());
}

TEST(FilePlayback, IntervalsRestartPointsAndCaptureNames)
{
    // The interval is 1000 / (fps * speed) with the fraction cut off: 25 at 0.25 gives 1000 / 6.25
    // = 160, and 30 at 1 gives 33.3, so 33. A rate of 0 yields 0.
    struct Interval {
        int fps;
        float speed;
        OSAL_S64 ms;
    } intervals[] = {{25, 1.0f, 40}, {25, 0.25f, 160}, {25, 2.0f, 20}, {25, 0.5f, 80}, {30, 1.0f, 33}, {0, 1.0f, 0}};
    for (const Interval &i : intervals)
        EXPECT_EQ(PlayerCtrl::FrameIntervalMs(i.fps, i.speed), i.ms) << i.fps << " x " << i.speed;

    const std::vector<RESTART_POINT_S> points = {{0, 0}, {30, 3000}, {60, 6000}};
    // frame is the number of the picture on screen, counted from 1, so its index is frame - 1. The
    // target is the restart point before the last one that lies below that index, or the start if
    // there is none. Frame 62 has index 61: 60 is the last point below it, so 30 is the target.
    // Frame 61 has index 60: 30 is the last point below it, so 0 is the target.
    struct Back {
        std::vector<RESTART_POINT_S> points;
        int frame;
        int to;
    } backs[] = {{points, 75, 30}, {points, 61, 0}, {points, 62, 30}, {points, 31, 0}, {points, 1, 0},
                 {{}, 50, 0},      {{{0, 0}}, 9, 0}, {{{0, 0}, {30, 3000}}, 90, 0}};
    for (const Back &b : backs) {
        const RESTART_POINT_S r = PlayerCtrl::StepBackTarget(b.points, b.frame);
        EXPECT_EQ(r.s32FrameIndex, b.to) << b.frame;
        EXPECT_EQ(r.s64FileOffset, b.to * 100) << b.frame;
    }

    // The bracketed name is the file's name without folder and last extension. The dot in the
    // folder a.b must not be taken for the extension, and x.y.svac3 loses only .svac3.
    EXPECT_EQ(PlayerCtrl::CaptureName("/save", 352, 288, 120, "260102030405", "/rec/a.b/clip.svac3"),
              "/save/YUV_352x288_8bits_420sp_linear_120f_260102030405(clip).yuv");
    EXPECT_EQ(PlayerCtrl::CaptureName("d", 1, 2, 0, "t", "x.y.svac3"), "d/YUV_1x2_8bits_420sp_linear_0f_t(x.y).yuv");
    EXPECT_EQ(PlayerCtrl::CaptureName("d", 1, 2, 3, "t", "noext"), "d/YUV_1x2_8bits_420sp_linear_3f_t(noext).yuv");
}

namespace {

constexpr int kWatchdogMs = 15000;

template <typename Fn> auto Watchdog(Fn fn, const char *what) -> decltype(fn())
{
    auto fut = std::async(std::launch::async, fn);
    if (fut.wait_for(std::chrono::milliseconds(kWatchdogMs)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return";
        // Returning would not help: the future of std::async waits in its destructor, so the test
        // would hang on the same stuck call. _Exit ends the process without running destructors.
        std::_Exit(3);
    }
    return fut.get();
}

// The file player over the stand-in, with what it shows and reports.
class FilePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        PlayerCtrl::PrepareThreadPool();
        ASSERT_TRUE(m_dir.isValid());
        Svac3StandIn::Reset();
        DecoderSVAC3::SetDefaultLibraryApi(Svac3StandIn::Api());
        m_sink.SetObserver([this](YuvFrame *f) {
            f->Lock();
            const int luma = f->yPlane.empty() ? -1 : f->yPlane[0];
            // Luma alone cannot tell black from picture 0, whose luma is 0 too but whose U is 100.
            // U alone fails as well: it is 100 + n, which makes 128 for picture 28.
            const bool black = !f->yPlane.empty() && f->yPlane[0] == 0 && !f->uPlane.empty() && f->uPlane[0] == 128;
            f->Unlock();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.push_back(black ? -2 : luma);
        });
        ASSERT_EQ(m_player.Init(0), 0);
        m_player.SetVideoWidget(&m_sink);
        // A direct connection runs the lambda on the thread that emits, so the numbers arrive
        // without waiting for an event loop; that is why m_mutex is needed.
        QObject::connect(m_player.GetPlayerCtrl(), &PlayerCtrl::UpdateFrameIndex, m_player.GetPlayerCtrl(),
                         [this](int n) {
                             std::lock_guard<std::mutex> lock(m_mutex);
                             m_indexes.push_back(n);
                         },
                         Qt::DirectConnection);
        QObject::connect(m_player.GetPlayerCtrl(), &PlayerCtrl::ReportResult, m_player.GetPlayerCtrl(),
                         [this](int r, QString s) {
                             std::lock_guard<std::mutex> lock(m_mutex);
                             m_results.emplace_back(r, s);
                         },
                         Qt::DirectConnection);
    }
    // Stops a playback that a failed assertion may have left running. m_mutex and the lists are
    // declared after m_player and so destroyed before it, and the player's callbacks use them.
    void TearDown() override
    {
        OSAL_S32 state = 0;
        m_player.GetState(0, &state);
        if (state == PLAYER_STATE_PLAYING) {
            EXPECT_EQ(Watchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);
        }
        DecoderSVAC3::RestoreDefaultLibraryApi();
    }
    QString Write(const QString &name, const Svac3Bytes &b)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(b.data()), static_cast<qint64>(b.size()));
        return path;
    }
    OSAL_S32 Start(const QString &path, int fps)
    {
        PLAYER_MEDIA_INFO_S info = Svac3Info(64, 32, fps);
        EXPECT_EQ(m_player.SetParam(0, &info), 0);
        m_player.OpenFile(path, fps);
        m_player.GetPlayerCtrl()->SetYuvSavePath(m_dir.path());
        return m_player.StartPlay(2, 1);
    }
    // pred runs with m_mutex held, so it may read the lists directly but must not lock the mutex
    // itself; std::mutex is not recursive.
    template <typename Pred> bool WaitFor(Pred pred, int ms = 8000)
    {
        return PollUntil(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return pred();
            },
            ms);
    }
    // Nothing new is shown for a while (the player is paused).
    bool StaysStill(int ms)
    {
        size_t n;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = m_shown.size();
        }
        osal::SleepMs(static_cast<OSAL_U32>(ms));
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown.size() == n;
    }
    void Send(int cmd) { m_player.SendPlayCommand(cmd); }

    QTemporaryDir m_dir;
    TestFrameSink m_sink;
    MediaPlayer m_player;
    std::mutex m_mutex;
    std::vector<int> m_shown; // luma of each picture shown, -2 for black
    std::vector<int> m_indexes;
    std::vector<std::pair<int, QString>> m_results;
};

} // namespace

TEST_F(FilePlayer, PausePlayStepsBackCaptureAndTheLoop)
{
    // Restart points fall on pictures 0, 30 and 60, which makes 30 the target of a step back from
    // anywhere past picture 60.
    const QString path = Write("clip.svac3", MakeSvac3Stream(90, [](int n) { return n % 30 == 0; }));
    ASSERT_EQ(Start(path, 100), 0);
    // Pictures in file order, numbered from 1.
    ASSERT_TRUE(WaitFor([&] { return m_indexes.size() >= 10; }));
    Send(PLAY_CMD_PAUSE);
    PollUntil([&] { return m_player.IsPlaying() == 0; }, 2000);
    EXPECT_EQ(m_player.IsPlaying(), 0);
    ASSERT_TRUE(StaysStill(300));
    size_t shown;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        shown = m_shown.size();
        for (size_t i = 0; i < m_shown.size(); ++i)
            ASSERT_EQ(m_shown[i], static_cast<int>(i)) << i;
        for (size_t i = 0; i < m_indexes.size(); ++i)
            ASSERT_EQ(m_indexes[i], static_cast<int>(i) + 1);
    }
    // One step forward shows exactly one more picture and stays paused.
    Send(PLAY_CMD_STEP_FORWARD);
    Send(PLAY_CMD_PAUSE);
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == shown + 1; }));
    // The wait above could also be met in passing; stillness rules out a second picture.
    EXPECT_TRUE(StaysStill(300));
    EXPECT_EQ(m_shown.back(), static_cast<int>(shown));
    EXPECT_EQ(m_player.IsPlaying(), 0);

    // Play on to frame 65 or later, pause, step back: frame 30 comes next.
    Send(PLAY_CMD_PLAY);
    // Number 66 is picture 65. At 100 pictures a second, the 24 after it take about 240 ms, which
    // is the time the pause has to take hold before the end.
    ASSERT_TRUE(WaitFor([&] { return m_indexes.back() >= 66; }));
    Send(PLAY_CMD_PAUSE);
    // A picture already on its way when the pause was sent may still show:
    // stillness counts from the reader's taking of the pause.
    ASSERT_TRUE(WaitFor([&] { return m_player.IsPlaying() == 0; }));
    ASSERT_TRUE(StaysStill(300));
    int at;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        at = m_indexes.back();
        shown = m_shown.size();
    }
    ASSERT_LT(at, 90) << "paused before the end";
    Send(PLAY_CMD_STEP_BACK);
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == shown + 1; }));
    EXPECT_EQ(m_shown.back(), 30);
    EXPECT_EQ(m_indexes.back(), 31);
    EXPECT_TRUE(StaysStill(200));

    // Capture: the picture on screen (number 30), rows of Y then rows of Cr, Cb
    // pairs, into the save folder; an older file of the name is replaced whole.
    const QString stampNow = QDateTime::currentDateTime().toString("yyMMddhhmmss");
    const QString stampNext = QDateTime::currentDateTime().addSecs(1).toString("yyMMddhhmmss");
    for (const QString &stamp : {stampNow, stampNext}) {
        QFile old(PlayerCtrl::CaptureName(m_dir.path(), 64, 32, 31, stamp, path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    Send(PLAY_CMD_CAPTURE_YUV);
    ASSERT_TRUE(WaitFor([&] { return !m_results.empty(); }));
    const std::pair<int, QString> r = m_results.back();
    EXPECT_EQ(r.first, 0);
    const QRegularExpressionMatch m =
        QRegularExpression("^Capture success! \\n (.*/YUV_64x32_8bits_420sp_linear_31f_(\\d{12})\\(clip\\)\\.yuv)$")
            .match(r.second);
    ASSERT_TRUE(m.hasMatch()) << r.second.toStdString();
    EXPECT_TRUE(m.captured(2) == stampNow || m.captured(2) == stampNext);
    QFile cap(m.captured(1));
    ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
    const QByteArray bytes = cap.readAll();
    ASSERT_EQ(bytes.size(), 64 * 32 * 3 / 2);
    EXPECT_EQ(bytes.left(64 * 32), QByteArray(64 * 32, 30));
    // Chroma starts at byte 2048. For picture 30 each pair is Cr = 200 - 30 = 170, then Cb = 100 +
    // 30 = 130.
    for (int i = 64 * 32; i < bytes.size(); i += 2) {
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), 200 - 30) << i;
        ASSERT_EQ(static_cast<uint8_t>(bytes[i + 1]), 100 + 30) << i;
    }

    // Play to the end: the last picture is replaced by a black one, and the
    // file plays again from its first picture.
    Send(PLAY_CMD_PLAY);
    ASSERT_TRUE(WaitFor([&] { return m_shown.back() == -2; }));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(m_shown[m_shown.size() - 2], 89);
        shown = m_shown.size();
    }
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() > shown; }, 4000));
    EXPECT_EQ(m_shown[shown], 0);
    EXPECT_EQ(m_indexes.back(), 1);
}

TEST_F(FilePlayer, SpeedsChangeThePace)
{
    const QString path = Write("pace.svac3", MakeSvac3Stream(300, [](int n) { return n == 0; }));
    ASSERT_EQ(Start(path, 25), 0);
    auto rate = [&](int pictures) {
        size_t from;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            from = m_shown.size();
        }
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitFor([&] { return m_shown.size() >= from + static_cast<size_t>(pictures); }));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pictures;
    };
    Send(PLAY_CMD_SPEED_2X);
    // The first pictures after a speed change are left out of the measurement, as they may still
    // follow the old interval.
    rate(2);
    const double fast = rate(10);
    Send(PLAY_CMD_SPEED_QUARTER);
    rate(1);
    const double slow = rate(3);
    // 20 ms and 160 ms a picture; only the order of the two is asserted.
    EXPECT_LT(fast * 3, slow) << fast << " / " << slow;
    EXPECT_GE(slow, 150.0);
}

TEST_F(FilePlayer, RefusalsAndDecodeErrors)
{
    // A missing file: reported, and the stop returns at once.
    ASSERT_EQ(Start(m_dir.filePath("missing.svac3"), 25), 0);
    ASSERT_TRUE(WaitFor([&] { return !m_results.empty(); }));
    EXPECT_EQ(static_cast<unsigned>(m_results[0].first), 0xA1866041u);
    EXPECT_EQ(m_results[0].second, "Failed to open the file!");
    EXPECT_EQ(Watchdog([&] { return m_player.StopPlay(); }, "StopPlay"), 0);

    // A frame rate of 0 is refused at the start.
    const QString path = Write("errors.svac3", MakeSvac3Stream(12, [](int n) { return n == 0 || n == 6; }));
    PLAYER_MEDIA_INFO_S info = Svac3Info(64, 32, 25);
    ASSERT_EQ(m_player.SetParam(0, &info), 0);
    EXPECT_EQ(m_player.OpenFile(path, 0), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(m_player.StartPlay(2, 1), MEDIA_ERR_ILLEGAL_PARAM);

    // Pictures the library refuses are passed over (and counted), and a tail
    // without a unit ends the pass: the file plays to its end and again.
    Svac3StandIn::failing = {3, 4};
    Svac3Bytes bytes = MakeSvac3Stream(12, [](int n) { return n == 0 || n == 6; });
    bytes.insert(bytes.end(), {0, 0, 1});
    Write("errors.svac3", bytes);
    // Drops the missing-file report, so the last check sees this run only. m_shown is not cleared:
    // the comparison from its beginning also shows that the earlier starts displayed nothing.
    m_results.clear();
    ASSERT_EQ(Start(path, 100), 0);
    ASSERT_TRUE(WaitFor([&] { return std::count(m_shown.begin(), m_shown.end(), -2) >= 1; }));
    // 12 pictures less 2 refused plus the black one make 11 entries; the twelfth is the first
    // picture of the second pass.
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() >= 12; }, 4000)) << "played again";
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<int> first(m_shown.begin(), m_shown.begin() + 11);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 5, 6, 7, 8, 9, 10, 11, -2}));
    EXPECT_EQ(m_indexes[3], 6) << "the refused pictures count";
    EXPECT_EQ(m_shown[11], 0);
    EXPECT_TRUE(m_results.empty());
}
