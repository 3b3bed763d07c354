// File playback started through the facade: the live control's probe gives
// the picture size, the player plays the file into the sink, results come
// back through the relays. The SVAC3 library is the scripted stand-in of
// tests/media (no SVAC3 encoder exists to make real files with).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <mutex>
#include <thread>

#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "MediaPlayer.h"
#include "PlayerCtrl.h"
#include "PumpUntil.h"
#include "Svac3StandIn.h"
#include "TestApp.h"
#include "TestFrameSink.h"
#include "YuvFrame.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Plays files through LiveMng and checks what comes back. The fixture puts the scripted decoder
// library in place, then records the sink's pictures and three of LiveMng's signals in vectors. A
// test writes a stream into a temporary folder, calls PlayFile and waits here for a condition, 8
// seconds by default, before it asserts. The picture record is shared with the sink's observer and
// read under m_mutex.
bool Pump(const std::function<bool()> &pred, int timeoutMs = 8000)
{
    return PumpUntil(pred, timeoutMs);
}

class FileStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        PlayerCtrl::PrepareThreadPool();
        ASSERT_TRUE(m_dir.isValid());
        Svac3StandIn::Reset();
        DecoderSVAC3::SetDefaultLibraryApi(Svac3StandIn::Api());
        ASSERT_EQ(m_mng.CreateChannel(), 0);
        // Records the first luma byte of each picture, or -1 for an empty plane. The frame's lock
        // is released before m_mutex is taken, so the two are never held together.
        m_sink.SetObserver([this](YuvFrame *f) {
            f->Lock();
            const int luma = f->yPlane.empty() ? -1 : f->yPlane[0];
            f->Unlock();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.push_back(luma);
        });
        ASSERT_EQ(m_mng.SetVideoWidget(&m_sink), 0);
        // Connected without a context object, these lambdas are called by Qt directly in the
        // thread that emits the signal.
        QObject::connect(&m_mng, &LiveMng::UpdateRecResolution, [this](int w, int h) { m_sizes.emplace_back(w, h); });
        QObject::connect(&m_mng, &LiveMng::UpdateFrameIndex, [this](int n) { m_indexes.push_back(n); });
        QObject::connect(&m_mng, &LiveMng::ReportResult, [this](int r, QString s) { m_results.emplace_back(r, s); });
    }
    void TearDown() override
    {
        m_mng.StopLive();
        DecoderSVAC3::RestoreDefaultLibraryApi();
    }
    // The QFile closes when it leaves scope, so the bytes are flushed to disk before the caller
    // passes the path to PlayFile.
    QString Write(const QString &name, const Svac3Bytes &b)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(b.data()), static_cast<qint64>(b.size()));
        return path;
    }
    size_t Shown()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown.size();
    }

    QTemporaryDir m_dir;
    TestFrameSink m_sink; // outlives the player that shows into it
    LiveMng m_mng;
    std::mutex m_mutex;
    std::vector<int> m_shown;
    std::vector<std::pair<int, int>> m_sizes;
    std::vector<int> m_indexes;
    std::vector<std::pair<int, QString>> m_results;
};

} // namespace

TEST_F(FileStart, ProbedSizePicturesInOrderAndACaptureInTheGivenFolder)
{
    Svac3StandIn::width = 96;
    Svac3StandIn::height = 64;
    const QString path = Write("walk.svac3", MakeSvac3Stream(40, [](int n) { return n % 10 == 0; }));
    ASSERT_EQ(m_mng.PlayFile(path, 50), 0);
    LiveCtrl *ctrl = m_mng.GetChannel()->GetLiveCtrl();
    ASSERT_NE(ctrl, nullptr);
    ctrl->SetYuvSavePath(m_dir.path());
    ASSERT_TRUE(Pump([&] { return !m_sizes.empty() && m_indexes.size() >= 5; }));
    EXPECT_EQ(m_sizes[0], std::make_pair(96, 64)) << "the size the probe decoded";
    EXPECT_EQ(ctrl->GetLiveState(), LiveCtrl::kLiveRunning);
    EXPECT_EQ(ctrl->IsPlaying(), 1);
    // The probe's own decoder (play mode 0) came first, then the player's (2).
    EXPECT_EQ(Svac3StandIn::init.eOutputOrder, 1u);

    // The command is followed by a wait rather than an immediate check, and the capture is asked
    // for only once IsPlaying reports the pause.
    ctrl->SendPlayCommand(PLAY_CMD_PAUSE);
    ASSERT_TRUE(Pump([&] { return ctrl->IsPlaying() == 0; }));
    ctrl->SendPlayCommand(PLAY_CMD_CAPTURE_YUV);
    // No result has been reported up to here, so the first entry belongs to the capture.
    ASSERT_TRUE(Pump([&] { return !m_results.empty(); }));
    EXPECT_EQ(m_results[0].first, 0);
    EXPECT_TRUE(m_results[0].second.startsWith("Capture success! \n " + m_dir.path() + "/YUV_96x64_8bits_420sp_linear_"))
        << m_results[0].second.toStdString();
    EXPECT_TRUE(m_results[0].second.endsWith("(walk).yuv"));
    {
        // Picture i must carry luma i. A dropped, repeated or swapped picture breaks the match at
        // its position.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_shown.size(); ++i)
            ASSERT_EQ(m_shown[i], static_cast<int>(i));
    }
    // Frame indexes count from 1, so entry 0 holds 1 and entry 4 holds 5.
    for (size_t i = 0; i < m_indexes.size(); ++i)
        ASSERT_EQ(m_indexes[i], static_cast<int>(i) + 1);

    // Stop ends file playback, though no network object was ever made.
    ctrl->SendPlayCommand(PLAY_CMD_PLAY);
    // Playing again before the stop, so that StopLive ends a running playback and not a paused
    // one.
    ASSERT_TRUE(Pump([&] { return ctrl->IsPlaying() == 1; }));
    EXPECT_EQ(m_mng.StopLive(), 0);
    OSAL_S32 state = -1;
    m_mng.GetChannel()->PeekPlayer()->GetState(0, &state);
    EXPECT_EQ(state, PLAYER_STATE_IDLE);
    EXPECT_EQ(ctrl->GetLiveState(), LiveCtrl::kLiveStopped);
    const size_t shown = Shown();
    // The condition is never true, so this just lets 200 ms pass. A picture shown after the stop
    // would raise the count.
    Pump([] { return false; }, 200);
    EXPECT_EQ(Shown(), shown);
}

// PlayFile returns 0 even for a file that cannot be played. The refusal comes later through
// ReportResult, with one code for every case and a text that tells the cases apart.
TEST_F(FileStart, Refusals)
{
    struct Case {
        const char *what;
        QString path;
        const char *text;
    } cases[] = {
        // Refused by its name, before the file is opened (it does not exist).
        {"an H.264 file", m_dir.filePath("none.h264"), "Failed to open the file, please choose an SVAC3 file!"},
        // The open-file dialog accepted without a file.
        {"no file", QString(), "Failed to open the file, please choose an SVAC3 file!"},
        {"a missing file", m_dir.filePath("none.svac3"), "Failed to open the file!"},
        {"no picture before the end", Write("junk.svac3", Svac3Bytes(5000, 0x33)), "Failed to parse the SVAC3 file!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the wait below would end at once on the previous case's result.
        m_results.clear();
        ASSERT_EQ(m_mng.PlayFile(c.path, 25), 0);
        ASSERT_TRUE(Pump([&] { return !m_results.empty(); }));
        // The code has its top bit set and is negative as an int, hence the cast before comparing.
        EXPECT_EQ(static_cast<unsigned>(m_results[0].first), 0xA1866041u);
        EXPECT_EQ(m_results[0].second, QString::fromLatin1(c.text));
        // Never cleared between cases, so this also covers the cases already run.
        EXPECT_TRUE(m_sizes.empty());
        EXPECT_EQ(m_mng.GetChannel()->GetLiveCtrl()->GetLiveState(), LiveCtrl::kLiveStopped);
    }
    EXPECT_EQ(Shown(), 0u);
}
