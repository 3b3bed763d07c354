// The watermark over the live path: the local board streams lossless H.264 of
// marked pictures, LiveMng plays it into the media player, and an extraction
// started at the player comes back as LiveMngWaterMarkReceived on the GUI
// thread, carrying the text the V plane holds.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "LocalBoard.h"
#include "MediaPlayer.h"
#include "MessageRecorder.h"
#include "PlayerCtrl.h"
#include "PumpUntil.h"
#include "WatermarkSeeds.h"
#include "osal_libnames.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

QCoreApplication *EnsureApp()
{
    static int argc = 1;
    static char name[] = "watermark_live_path_test";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

const char kText[] = "Corvanex live watermark";
const char kFailed[] = "Parses water mark failed!";

// The board announces the pictures' real size: the player creates the reader
// from this description.
const char kReply[] = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                      "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                      "m=video 96 H264/90000/960/544/25/20000\r\n\r\n";

std::vector<BoardUnit> MarkedUnits()
{
    const std::string path = std::string(WATERMARK_DATA_DIR) + "/marked_960x544_full.h264";
    std::vector<BoardUnit> units = SplitAtAccessUnitDelimiters(ReadFileBytes(path), false);
    EXPECT_EQ(units.size(), 4u) << "fixture " << path << " missing";
    if (!units.empty()) {
        EXPECT_TRUE(units[0].key);
    }
    return units;
}

// The shell's side: the facade with its channel, no display widget, and the
// watermark texts as they reach it.
class Shell : public QObject {
public:
    Shell()
    {
        EXPECT_EQ(mng.CreateChannel(), 0);
        EXPECT_EQ(mng.SetOutputMode(0), 0);
        QObject::connect(&mng, &LiveMng::SignalDialogEvent, this,
                         [this](EVENT_TYPE_E e) { events.push_back(static_cast<int>(e)); });
        QObject::connect(&mng, &LiveMng::LiveMngWaterMarkReceived, this, [this](QString text) {
            texts.push_back(text);
            if (QThread::currentThread() != qApp->thread())
                offGuiThread = true;
        });
    }
    ~Shell() override
    {
        mng.StopLive();
        if (LiveCtrl *c = mng.GetChannel()->PeekLiveCtrl())
            c->WaitForStartTask();
    }
    MediaPlayer *Player() { return mng.GetChannel()->GetPlayer(0); }
    void StartWaterMark(int frames, OSAL_U8 component, const std::array<uint32_t, 4> &seeds)
    {
        Player()->StartWaterMark(frames, component, seeds.data(), 4);
    }
    // Pictures of the announced size are being decoded and shown.
    bool WaitForPictures(int timeoutMs = 10000)
    {
        return PumpUntil(
            [&] {
                OSAL_S32 h = 0, w = 0;
                return mng.GetResolution(&h, &w) == 0 && w == 960 && h == 544;
            },
            timeoutMs);
    }

    LiveMng mng;
    std::vector<int> events;
    std::vector<QString> texts;
    bool offGuiThread = false;
};

class WatermarkLivePathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp();
        PlayerCtrl::PrepareThreadPool();
        // The player loads and unloads FFmpeg per session; kept mapped, the
        // leak checker can still name what those libraries keep.
        for (const char *lib : {OSAL_LIB_AVUTIL, OSAL_LIB_SWSCALE, OSAL_LIB_AVCODEC})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }

    void StartBoard(LocalBoard &board)
    {
        board.Live().SetUnits(MarkedUnits(), 96, 25);
        board.Live().loops = 0; // every picture is marked: any four in a row carry the text
        board.Live().replyTemplate = kReply;
        ASSERT_TRUE(board.Start());
    }
    void StartLive(Shell &shell, LocalBoard &board)
    {
        ASSERT_EQ(shell.mng.SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
        ASSERT_EQ(shell.mng.StartLive(0), 0);
        ASSERT_TRUE(PumpUntil([&] { return shell.events.size() >= 3; }, 8000));
        ASSERT_EQ(shell.events, (std::vector<int> {9, 10, 2}));
        ASSERT_TRUE(shell.WaitForPictures()) << "no 960x544 picture decoded; units sent " << board.UnitsSent();
    }
};

// One session, one extraction after the other: each comes back exactly once,
// with the V plane's text only under the marking seeds.
TEST_F(WatermarkLivePathTest, ExtractionsOverOneSession)
{
    MessageRecorder messages;
    LocalBoard board;
    StartBoard(board);
    Shell shell;
    StartLive(shell, board);

    struct Row {
        const char *what;
        OSAL_U8 component;
        std::array<uint32_t, 4> seeds;
        bool display;
        const char *expect; // null: any text but the marked one
    } rows[] = {
        {"V plane, marking seeds", 1, kSeeds, true, kText},
        // The flat unmarked plane may pass as valid frames: then the reader
        // gives its best-effort text, never a verified one.
        {"U plane (unmarked)", 0, kSeeds, true, nullptr},
        {"V plane, seeds one bit off", 1, kOtherSeeds, true, kFailed},
        {"V plane, display disabled", 1, kSeeds, false, kText},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(shell.mng.SetDisplayEnabled(r.display ? 1 : 0), 0);
        shell.texts.clear();
        shell.StartWaterMark(4, r.component, r.seeds);
        ASSERT_TRUE(PumpUntil([&] { return !shell.texts.empty(); }, 10000))
            << "no watermark text reached LiveMng; units sent " << board.UnitsSent();
        // Four pictures end the extraction: no later picture is parsed, so no
        // second text follows.
        const int sent = board.UnitsSent();
        ASSERT_TRUE(PumpUntil([&] { return board.UnitsSent() >= sent + 8; }, 5000));
        PumpFor(100);
        ASSERT_EQ(shell.texts.size(), 1u);
        if (r.expect != nullptr) {
            EXPECT_EQ(shell.texts[0].toStdString(), r.expect);
        } else {
            EXPECT_NE(shell.texts[0].toStdString(), kText) << "never the verified text";
        }
    }
    EXPECT_EQ(shell.mng.SetDisplayEnabled(1), 0);
    EXPECT_FALSE(shell.offGuiThread) << "the text reaches the shell on the GUI thread";
    for (const RecordedMessage &m : messages.Messages())
        ADD_FAILURE() << "unexpected box: " << m.title.toStdString() << ": " << m.text.toStdString();
}

// An extraction asked for before the player knows the stream has no picture
// size to read with: nothing starts, and live pictures bring no text.
TEST_F(WatermarkLivePathTest, ExtractionBeforeTheStreamIsKnownDoesNothing)
{
    LocalBoard board;
    StartBoard(board);
    Shell shell;
    shell.StartWaterMark(4, 1, kSeeds);
    StartLive(shell, board);
    const int sent = board.UnitsSent();
    ASSERT_TRUE(PumpUntil([&] { return board.UnitsSent() >= sent + 12; }, 5000));
    PumpFor(100);
    EXPECT_TRUE(shell.texts.empty()) << shell.texts.front().toStdString();

    // The same player reads once the stream runs.
    shell.StartWaterMark(4, 1, kSeeds);
    ASSERT_TRUE(PumpUntil([&] { return !shell.texts.empty(); }, 10000));
    EXPECT_EQ(shell.texts[0].toStdString(), kText);
}

} // namespace
