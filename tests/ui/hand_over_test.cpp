// The shell's frame hand-over behind the media pipeline's video output: the
// shared frame must hold exactly the packed planes of the last picture
// accepted, and the widget gives the output its controller as the sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "FrameSink.h"
#include "VideoModule.h"
#include "VideoOutGl.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"

using namespace Corvanex;

namespace {

// Feeds pictures to a VideoModule bound to a real VideoWidget and checks what arrives in the
// controller's shared YuvFrame. ShowPicture copies the planes row by row without their padding,
// and the controller signals each picture it accepts; a refused one leaves the frame alone and
// logs a warning. The tests read the frame under its lock and count signals and captured warnings.
// The application object must exist before the first widget, so each test or fixture makes sure of
// it first.
void EnsureGuiApp()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "ui_hand_over_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A picture with padded rows; every sample holds a value from its plane,
// row and column, padding holds 0xEE.
struct TestPicture {
    std::vector<uint8_t> y, u, v;
    VideoPicture pic{};
    TestPicture(int w, int h, int yPitch, int uvPitch, int seed)
    {
        const int cw = w / 2;
        const int ch = h / 2;
        // The extra byte keeps the buffer from being empty at height 0, so data() still points at
        // a real byte.
        y.assign(static_cast<size_t>(yPitch) * h + 1, 0xEE);
        u.assign(static_cast<size_t>(uvPitch) * (ch + 1) + 1, 0xEE);
        v.assign(u.size(), 0xEE);
        // The bound on yPitch matters for the case with a pitch below the width. At width 48,
        // height 16 and pitch 40 the last row would otherwise reach index 15 * 40 + 47 = 647 in a
        // buffer of 641 bytes.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w && c < yPitch; ++c)
                y[static_cast<size_t>(r) * yPitch + c] = static_cast<uint8_t>(r * 3 + c + seed);
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw && c < uvPitch; ++c) {
                u[static_cast<size_t>(r) * uvPitch + c] = static_cast<uint8_t>(r + c * 5 + seed);
                v[static_cast<size_t>(r) * uvPitch + c] = static_cast<uint8_t>(r * 7 + c + seed);
            }
        pic.pu8Y = y.data();
        pic.pu8U = u.data();
        pic.pu8V = v.data();
        pic.u16Width = static_cast<OSAL_U16>(w);
        pic.u16Height = static_cast<OSAL_U16>(h);
        pic.u16YPitch = static_cast<OSAL_U16>(yPitch);
        pic.u16UvPitch = static_cast<OSAL_U16>(uvPitch);
    }
    // Builds the expected plane: the first w bytes of each row, with the padding up to pitch left
    // out.
    static std::vector<uint8_t> Packed(const std::vector<uint8_t> &src, int w, int rows, int pitch)
    {
        std::vector<uint8_t> out;
        for (int r = 0; r < rows; ++r)
            out.insert(out.end(), src.begin() + static_cast<long>(r) * pitch,
                       src.begin() + static_cast<long>(r) * pitch + w);
        return out;
    }
    // Chroma sizes round down, so a 1281 x 721 picture must give planes of 640 x 360. Comparing
    // whole vectors also checks their sizes, which catches bytes left over from a larger picture.
    void ExpectIn(YuvFrame *f) const
    {
        const int w = pic.u16Width, h = pic.u16Height;
        f->Lock();
        EXPECT_EQ(f->width, w);
        EXPECT_EQ(f->height, h);
        EXPECT_EQ(f->chromaWidth, w / 2);
        EXPECT_EQ(f->chromaHeight, h / 2);
        EXPECT_EQ(f->yPlane, Packed(y, w, h, pic.u16YPitch));
        EXPECT_EQ(f->uPlane, Packed(u, w / 2, h / 2, pic.u16UvPitch));
        EXPECT_EQ(f->vPlane, Packed(v, w / 2, h / 2, pic.u16UvPitch));
        f->Unlock();
    }
};

std::mutex g_logMutex;
QStringList g_warnings;
// Qt may call the handler from whichever thread logs, so the list is guarded. It is a plain
// function and cannot reach the fixture, hence the globals.
void CaptureWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_warnings << msg;
    }
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        m_widget = std::make_unique<VideoWidget>();
        ASSERT_EQ(m_module.PrepareOutput(0), 0);
        ASSERT_EQ(m_module.BindWidget(m_widget.get()), 0);
        m_ctrl = m_widget->GetController();
        // The direct connection counts the signal in the thread that emits it, without an event
        // loop, so the test can read the count right after ShowPicture.
        QObject::connect(m_ctrl, &VideoWidgetController::newFrameReady, m_ctrl, [this](YuvFrame *) { ++m_signals; },
                         Qt::DirectConnection);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_warnings.clear();
        }
        // Installed last, so warnings from the setup itself are not captured.
        m_oldHandler = qInstallMessageHandler(CaptureWarnings);
    }
    // If SetUp stopped early, m_oldHandler is still null, and installing null gives back Qt's
    // default handler.
    void TearDown() override { qInstallMessageHandler(m_oldHandler); }
    QStringList Warnings()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_warnings;
    }

    // Declared before m_module, so the widget and its controller are destroyed after the module
    // that is bound to them.
    std::unique_ptr<VideoWidget> m_widget;
    VideoModule m_module;
    VideoWidgetController *m_ctrl = nullptr;
    std::atomic<int> m_signals{0};
    QtMessageHandler m_oldHandler = nullptr;
};

} // namespace

// The steps share one module and one frame, so their order counts: each starts from what the step
// before left. A refused picture still returns 0 from ShowPicture and still updates the reported
// picture size; just the frame and the signal count stay as they were.
TEST_F(HandOverTest, CaseTable)
{
    struct Step {
        const char *name;
        int w, h, yPitch, uvPitch;
        OSAL_S32 result;
        bool accepted; // frame then holds this picture
    };
    const Step steps[] = {
        {"packed rows", 64, 32, 64, 32, 0, true},
        {"odd size, padded pitches", 1281, 721, 1300, 660, 0, true},
        {"small after large", 33, 17, 40, 20, 0, true},
        {"Y pitch below width", 48, 16, 40, 24, 0, false},
        {"chroma pitch below chroma width", 48, 16, 48, 20, 0, false},
        {"zero height", 20, 0, 20, 10, 0, true},
        {"packed again", 16, 8, 16, 8, 0, true},
    };
    const TestPicture *lastAccepted = nullptr;
    // Holds the pictures by pointer, so lastAccepted stays valid when the vector grows.
    std::vector<std::unique_ptr<TestPicture>> keep;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The seed is the number of pictures so far, which gives each step different sample
        // values, so a frame left over from another step does not match.
        keep.push_back(std::make_unique<TestPicture>(s.w, s.h, s.yPitch, s.uvPitch, static_cast<int>(keep.size())));
        const int before = m_signals.load();
        const int warningsBefore = Warnings().size();
        EXPECT_EQ(m_module.ShowPicture(&keep.back()->pic), s.result);
        if (s.accepted) {
            lastAccepted = keep.back().get();
            EXPECT_EQ(m_signals.load(), before + 1);
        } else {
            EXPECT_EQ(m_signals.load(), before);
            // Looks just at warnings added by this step, since both refused cases log the same
            // text.
            EXPECT_TRUE(Warnings().mid(warningsBefore).contains("ClonePlaneData the pitch is invalid"));
        }
        ASSERT_NE(lastAccepted, nullptr);
        // After a refusal this compares with the earlier picture, which proves that the refused
        // one did not overwrite a plane.
        lastAccepted->ExpectIn(m_ctrl->GetFrame());
        OSAL_S32 w = -1, h = -1;
        m_module.GetPictureSize(&w, &h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
    }
    YuvFrame *f = m_ctrl->GetFrame();
    EXPECT_EQ(f->yPlane.size(), 16u * 8u);
    EXPECT_EQ(f->uPlane.size(), 8u * 4u);
}

TEST(VideoWidgetTest, TheOutputBindsTheControllerAsItsSink)
{
    EnsureGuiApp();
    VideoWidget widget;
    VideoModule module;
    ASSERT_EQ(module.PrepareOutput(0), 0);
    ASSERT_EQ(module.BindWidget(&widget), 0);
    EXPECT_EQ(module.GetOutput()->GetSink(), static_cast<FrameSink *>(widget.GetController()));
    EXPECT_EQ(module.GetYuvFrame(), widget.GetController()->GetFrame());
    // A widget that is not a VideoWidget has no controller to offer. Binding it still succeeds,
    // but it must clear the sink so that the output does not keep the old one.
    QWidget plain;
    ASSERT_EQ(module.BindWidget(&plain), 0);
    EXPECT_EQ(module.GetOutput()->GetSink(), nullptr);
}

TEST(ClonePlaneDataTest, RowsPackedAndRefusals)
{
    std::vector<uint8_t> dst = {1, 2, 3};
    const uint8_t src[] = {10, 11, 12, 99, 20, 21, 22, 99};
    // Width 3, 2 rows, pitch 4: the 99 at the end of each row is padding and must be skipped.
    EXPECT_TRUE(VideoWidgetController::ClonePlaneData(dst, src, 3, 2, 4));
    EXPECT_EQ(dst, (std::vector<uint8_t>{10, 11, 12, 20, 21, 22}));
    // Width 5 does not fit in pitch 4, so the copy is refused and the 6 bytes from before stay.
    EXPECT_FALSE(VideoWidgetController::ClonePlaneData(dst, src, 5, 1, 4));
    EXPECT_EQ(dst.size(), 6u);
    // No rows is a valid request, not a refusal: it returns true and empties the destination.
    EXPECT_TRUE(VideoWidgetController::ClonePlaneData(dst, src, 4, 0, 4));
    EXPECT_TRUE(dst.empty());
    EXPECT_TRUE(VideoWidgetController::ClonePlaneData(dst, src, 8, 1, 8));
    EXPECT_EQ(dst, std::vector<uint8_t>(src, src + 8));
}
