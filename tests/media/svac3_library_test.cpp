// File playback with the real svac_decoder: streams written by the project's
// test-stream writer (tests/svac3enc, written apart from the decoder), I
// pictures with P pictures between them, every CU of both coded as PCM, so
// every picture is known exactly: its own source frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <mutex>

#include "DecoderSVAC3.h"
#include "MediaPlayer.h"
#include "PlayerCtrl.h"
#include "PollUntil.h"
#include "SVAC3LoadAu.h"
#include "Svac3Kinds.h"
#include "TestApp.h"
#include "TestFrameSink.h"
#include "YuvFrame.h"
#include "svac3enc.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

struct GopStream {
    svac3enc::Bytes bytes;
    std::vector<svac3enc::Frame> pictures; // what each picture shows
};

GopStream MakeGopStream(int w, int h, int count, int gop)
{
    GopStream g;
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    svac3enc::StreamWriter sw(so);
    for (int n = 0; n < count; ++n) {
        svac3enc::PictureOptions po;
        po.picture_type = n % gop == 0 ? svac3enc::kPictureI : svac3enc::kPictureP;
        g.pictures.push_back(svac3enc::make_test_frame(w, h, static_cast<uint32_t>(n + 1)));
        sw.add_picture(po, &g.pictures.back());
    }
    g.bytes = sw.bytes();
    return g;
}

class RealSvac3Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        PlayerCtrl::PrepareThreadPool();
        ASSERT_TRUE(m_dir.isValid());
        m_sink.SetObserver([this](YuvFrame *f) {
            f->Lock();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.push_back({f->yPlane, f->uPlane, f->vPlane});
            f->Unlock();
        });
        ASSERT_EQ(m_player.Init(0), 0);
        m_player.SetVideoWidget(&m_sink);
        QObject::connect(m_player.GetPlayerCtrl(), &PlayerCtrl::ReportResult, m_player.GetPlayerCtrl(),
                         [this](int r, QString s) {
                             std::lock_guard<std::mutex> lock(m_mutex);
                             m_results.emplace_back(r, s);
                         },
                         Qt::DirectConnection);
    }
    void TearDown() override
    {
        OSAL_S32 state = 0;
        m_player.GetState(0, &state);
        if (state == PLAYER_STATE_PLAYING) {
            EXPECT_EQ(m_player.StopPlay(), 0);
        }
    }
    template <typename Pred> bool WaitFor(Pred pred, int ms = 15000)
    {
        return PollUntil(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return pred();
            },
            ms);
    }
    struct Shown {
        std::vector<uint8_t> y, u, v;
    };
    static bool Same(const Shown &s, const svac3enc::Frame &f) { return s.y == f.y && s.u == f.u && s.v == f.v; }
    static QByteArray Packed(const Shown &s)
    {
        QByteArray b;
        for (const std::vector<uint8_t> *p : {&s.y, &s.u, &s.v})
            b.append(reinterpret_cast<const char *>(p->data()), static_cast<int>(p->size()));
        return b;
    }

    QTemporaryDir m_dir;
    TestFrameSink m_sink;
    MediaPlayer m_player;
    std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::vector<std::pair<int, QString>> m_results;
};

} // namespace

TEST_F(RealSvac3Player, PlaysTheWritersPicturesInOrderThenBlackAndCaptures)
{
    const int w = 320, h = 256;
    const GopStream g = MakeGopStream(w, h, 70, 30);
    const QString path = m_dir.filePath("gop.svac3");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(g.bytes.data()), static_cast<qint64>(g.bytes.size()));
    }
    // "Data First": a chunk holds a whole PCM picture and the start of the next.
    m_player.SetStreamType(0);
    PLAYER_MEDIA_INFO_S info{CODEC_SVAC3, 0, static_cast<OSAL_U16>(h), static_cast<OSAL_U16>(w), 1000, 100};
    ASSERT_EQ(m_player.SetParam(0, &info), 0);
    ASSERT_EQ(m_player.OpenFile(path, 100), 0);
    m_player.GetPlayerCtrl()->SetYuvSavePath(m_dir.path());
    ASSERT_EQ(m_player.StartPlay(2, 1), 0);

    ASSERT_TRUE(WaitFor([&] { return m_shown.size() >= 71; })) << m_shown.size() << " shown";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < g.pictures.size(); ++i)
            ASSERT_TRUE(Same(m_shown[i], g.pictures[i])) << "picture " << i;
        const Shown &black = m_shown[70];
        EXPECT_EQ(black.y, std::vector<uint8_t>(static_cast<size_t>(w * h), 0));
        EXPECT_EQ(black.u, std::vector<uint8_t>(static_cast<size_t>(w * h / 4), 128));
    }
    // After the 2 s wait the file plays again. Paused past frame 62, a step
    // back restarts at the I picture 30 (restart points 0, 30, 60); a capture
    // then takes it as Y rows, then rows of Cr, Cb pairs.
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() >= 71 + 64; }, 6000));
    m_player.SendPlayCommand(PLAY_CMD_PAUSE);
    size_t paused = 0;
    PollUntil([&] { return m_player.IsPlaying() == 0; }, 3000);
    ASSERT_EQ(m_player.IsPlaying(), 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        paused = m_shown.size();
    }
    ASSERT_LT(paused, 71u + 70u) << "paused before the end";
    m_player.SendPlayCommand(PLAY_CMD_STEP_BACK);
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == paused + 1; }));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_TRUE(Same(m_shown.back(), g.pictures[30]));
    }
    m_player.SendPlayCommand(PLAY_CMD_CAPTURE_YUV);
    ASSERT_TRUE(WaitFor([&] { return !m_results.empty(); }));
    const QRegularExpressionMatch m =
        QRegularExpression("^Capture success! \\n (.*/YUV_320x256_8bits_420sp_linear_(\\d+)f_\\d{12}\\(gop\\)\\.yuv)$")
            .match(m_results[0].second);
    ASSERT_TRUE(m.hasMatch()) << m_results[0].second.toStdString();
    const int frame = m.captured(2).toInt();
    ASSERT_EQ(frame, 31);
    const svac3enc::Frame &pic = g.pictures[static_cast<size_t>(frame - 1)];
    QFile cap(m.captured(1));
    ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
    const QByteArray bytes = cap.readAll();
    ASSERT_EQ(bytes.size(), w * h * 3 / 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(pic.y.data()), w * h), bytes.left(w * h));
    for (int r = 0; r < h / 2; ++r)
        for (int k = 0; k < w / 2; ++k) {
            const int at = w * h + r * w + 2 * k;
            ASSERT_EQ(static_cast<uint8_t>(bytes[at]), pic.v[static_cast<size_t>(r * (w / 2) + k)]) << r << "," << k;
            ASSERT_EQ(static_cast<uint8_t>(bytes[at + 1]), pic.u[static_cast<size_t>(r * (w / 2) + k)]) << r << "," << k;
        }
}

namespace {

// Every kind of the writer's streams, on both stream types: "Data First" (0)
// reads chunks of W x H x 5 / 2, the default (1) of W x H x 3 / 4, which an
// all-PCM picture always outgrows.
class Svac3Kinds : public RealSvac3Player, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(Svac3Kinds, EveryPictureIsTheDecodeToolsAtTheHandOverAndInTheCapture)
{
    const int streamType = GetParam();
    const std::vector<Svac3Kind> kinds = LoadSvac3Kinds(QStringLiteral(CVX_SVAC3_KINDS_DIR));
    ASSERT_EQ(kinds.size(), 8u) << "the svac3_kinds fixture makes them";
    for (const Svac3Kind &k : kinds) {
        SCOPED_TRACE(k.name.toStdString());
        const size_t n = k.pictures.size();
        ASSERT_GE(n, 1u);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.clear();
            m_results.clear();
        }
        Svac3LogWatch log;
        m_player.SetStreamType(streamType);
        PLAYER_MEDIA_INFO_S info{CODEC_SVAC3, streamType, static_cast<OSAL_U16>(k.height),
                                 static_cast<OSAL_U16>(k.width), 1000, 100};
        ASSERT_EQ(m_player.SetParam(0, &info), 0);
        ASSERT_EQ(m_player.OpenFile(k.stream, 200), 0);
        m_player.GetPlayerCtrl()->SetYuvSavePath(m_dir.path());
        ASSERT_EQ(m_player.StartPlay(2, 1), 0);

        // One pass: every picture, then the black one.
        ASSERT_TRUE(WaitFor([&] { return m_shown.size() >= n + 1; })) << m_shown.size() << " shown";
        // Paused during the 2 s wait: the next pass stops after its first picture.
        m_player.SendPlayCommand(PLAY_CMD_PAUSE);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (size_t i = 0; i < n; ++i)
                EXPECT_TRUE(Packed(m_shown[i]) == k.pictures[i]) << "picture " << i;
        }
        // Each picture captured in turn, stepping forward between captures.
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(WaitFor([&] { return m_shown.size() == n + 2 + i; })) << m_shown.size();
            ASSERT_TRUE(WaitFor([&] { return m_player.IsPlaying() == 0; }));
            m_player.SendPlayCommand(PLAY_CMD_CAPTURE_YUV);
            ASSERT_TRUE(WaitFor([&] { return m_results.size() == i + 1; }));
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^Capture success! \\n (.*_%1f_\\d{12}\\(%2\\)\\.yuv)$")
                                       .arg(i + 1)
                                       .arg(k.name))
                    .match(m_results[i].second);
            ASSERT_TRUE(m.hasMatch()) << m_results[i].second.toStdString();
            QFile cap(m.captured(1));
            ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
            EXPECT_TRUE(cap.readAll() == k.Captured(i)) << "capture of picture " << i;
            m_player.SendPlayCommand(PLAY_CMD_STEP_FORWARD);
        }
        EXPECT_EQ(m_player.StopPlay(), 0);
        EXPECT_EQ(log.BadLines(), 0) << log.FirstBadLine().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(StreamTypes, Svac3Kinds, ::testing::Values(0, 1));

// A picture the library reports errors in (a P picture with a missing
// reference is flagged) shows, but is not captured: no "Capture success!",
// and no file is left.
TEST_F(RealSvac3Player, APictureWithErrorsIsNotCaptured)
{
    const int w = 128, h = 128;
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    svac3enc::StreamWriter sw(so);
    const svac3enc::Frame frame = svac3enc::make_test_frame(w, h, 3);
    svac3enc::PictureOptions pcm;
    sw.add_picture(pcm, &frame);
    // The P picture names two references where the stream holds one: the
    // decoder stands in for the missing one and flags the picture.
    svac3enc::PictureOptions skip;
    skip.mode = svac3enc::PictureMode::kSkip;
    skip.picture_type = svac3enc::kPictureP;
    skip.active_refs = 2;
    sw.add_picture(skip, nullptr);
    const QString path = m_dir.filePath("skip.svac3");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(sw.bytes().data()), static_cast<qint64>(sw.bytes().size()));
    }
    QDir saves(m_dir.filePath("captures"));
    ASSERT_TRUE(saves.mkpath("."));
    PLAYER_MEDIA_INFO_S info{CODEC_SVAC3, 1, static_cast<OSAL_U16>(h), static_cast<OSAL_U16>(w), 1000, 100};
    ASSERT_EQ(m_player.SetParam(0, &info), 0);
    ASSERT_EQ(m_player.OpenFile(path, 200), 0);
    m_player.GetPlayerCtrl()->SetYuvSavePath(saves.path());
    ASSERT_EQ(m_player.StartPlay(2, 1), 0);
    // Paused in the wait after the first pass: the second stops at its first picture.
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == 3; }));
    m_player.SendPlayCommand(PLAY_CMD_PAUSE);
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == 4; }));
    ASSERT_TRUE(WaitFor([&] { return m_player.IsPlaying() == 0; }));
    m_player.SendPlayCommand(PLAY_CMD_CAPTURE_YUV);
    ASSERT_TRUE(WaitFor([&] { return m_results.size() == 1; }));
    EXPECT_EQ(m_results[0].first, 0);
    EXPECT_TRUE(m_results[0].second.startsWith("Capture success! \n ")) << m_results[0].second.toStdString();
    m_player.SendPlayCommand(PLAY_CMD_STEP_FORWARD);
    ASSERT_TRUE(WaitFor([&] { return m_shown.size() == 5; }));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_TRUE(Same(m_shown[4], frame)) << "zero motion from the I picture";
    }
    m_player.SendPlayCommand(PLAY_CMD_CAPTURE_YUV);
    ASSERT_TRUE(WaitFor([&] { return m_results.size() == 2; }));
    EXPECT_EQ(m_results[1].first, -1);
    const QRegularExpressionMatch m =
        QRegularExpression("^Failed to capture file, the picture was not decoded whole!\\n(.*_2f_\\d{12}\\(skip\\)\\.yuv)$")
            .match(m_results[1].second);
    ASSERT_TRUE(m.hasMatch()) << m_results[1].second.toStdString();
    EXPECT_FALSE(QFile::exists(m.captured(1)));
    EXPECT_EQ(saves.entryList(QDir::Files).size(), 1) << "only the whole picture's capture";
}

// The access-unit loader over the writer's 640x480 all-PCM pictures of four
// patches, on the default stream type (a unit buffer of W x H bytes, smaller
// than one such picture): every picture passes whole, its headers in front.
TEST(Svac3LoaderOverPcm, EveryPicturePassesWhole)
{
    const std::vector<Svac3Kind> kinds = LoadSvac3Kinds(QStringLiteral(CVX_SVAC3_KINDS_DIR));
    const Svac3Kind *k = nullptr;
    for (const Svac3Kind &c : kinds)
        if (c.name == "pcm_640x480_4patches")
            k = &c;
    ASSERT_NE(k, nullptr);
    QFile f(k->stream);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stream = f.readAll();
    SVAC3LoadAu loader;
    ASSERT_EQ(loader.Init(static_cast<OSAL_U32>(k->width), static_cast<OSAL_U32>(k->height)), 0);
    ASSERT_LT(loader.GetBufferSize(), static_cast<OSAL_U64>(stream.size()) / k->pictures.size());
    // One picture a packet, as a board sends them and the stream controller
    // hands them to the loader.
    const auto *data = reinterpret_cast<const OSAL_U8 *>(stream.constData());
    int units = 0;
    for (OSAL_S32 at = 0; at < stream.size(); ++units) {
        OSAL_S32 end = 0, type = kSvac3NoUnitType;
        FindSvac3Unit(data + at, stream.size() - at, &end, &type);
        ASSERT_GT(end, 0);
        OSAL_S32 consumed = 0;
        const OSAL_U8 *au = nullptr;
        AU_INFO_S info{0, 0};
        ASSERT_EQ(loader.STREAM_LoadAu(data + at, end, &consumed, &au, &info), 0) << "picture " << units;
        EXPECT_EQ(consumed, end);
        ASSERT_EQ(info.u32AuLen, static_cast<OSAL_U32>(end)) << "picture " << units;
        EXPECT_EQ(std::memcmp(au, data + at, static_cast<size_t>(end)), 0) << "picture " << units;
        at += end;
    }
    EXPECT_EQ(units, static_cast<int>(k->pictures.size()));
    loader.Release();
}
