// The OpenGL renderer in a real window: pictures handed over through the
// controller are painted 1:1 and compared with an independent conversion.
#include <gtest/gtest.h>

#include <QFile>
#include <QOpenGLContext>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <thread>

#include "TestTime.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "video_test_util.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

class Renderer : public ::testing::Test {
protected:
    void SetUp() override { GuiApp(); }

    // A top-level widget of exactly the picture's size, shown and exposed.
    static bool ShowAt(VideoWidget &w, int width, int height)
    {
        w.setFixedSize(width, height);
        w.move(0, 0);
        w.show();
        return QTest::qWaitForWindowExposed(&w, 5000);
    }
};

struct Mismatch {
    long count = 0;
    QString first;
};

// Compares the interior of every whole 16x16 block (3 pixels off its edges,
// where filtering of the half-size chroma may blend neighbours).
Mismatch CompareBlocks(const QImage &img, const TestPicture &p, int colorSpace)
{
    Mismatch m;
    for (int by = 0; by < p.height / 16; ++by)
        for (int bx = 0; bx < p.width / 16; ++bx) {
            const QColor ref = ReferenceRgb(colorSpace, BlockY(bx, by), BlockU(bx, by), BlockV(bx, by));
            for (int y = by * 16 + 3; y < by * 16 + 13; ++y)
                for (int x = bx * 16 + 3; x < bx * 16 + 13; ++x) {
                    const QColor got = img.pixelColor(x, y);
                    if (ChannelDistance(got, ref) > 2) {
                        if (m.count++ == 0)
                            m.first = QStringLiteral("(%1,%2) got %3 want %4")
                                          .arg(x)
                                          .arg(y)
                                          .arg(got.name(), ref.name());
                    }
                }
        }
    return m;
}

TEST_F(Renderer, ShaderPathsLieBesideTheProgram)
{
    VideoWidget w;
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(w.ShaderPath(0), dir + "/shader/glsl_yuv2rgb_709_full_p420_b8.frag");
    EXPECT_EQ(w.ShaderPath(1), dir + "/shader/glsl_yuv2rgb_709_limit_p420_b8.frag");
    EXPECT_EQ(w.ShaderPath(2), dir + "/shader/glsl_yuv2rgb_601_full_p420_b8.frag");
    EXPECT_EQ(w.ShaderPath(3), dir + "/shader/glsl_yuv2rgb_601_limit_p420_b8.frag");
    EXPECT_TRUE(w.ShaderPath(4).isEmpty());
    for (unsigned id = 0; id < 4; ++id)
        EXPECT_TRUE(QFile::exists(w.ShaderPath(id))) << qPrintable(w.ShaderPath(id));
    EXPECT_EQ(w.GetController(), w.GetController());
}

// The video output binds the widget on the thread that starts the player:
// the controller made there still belongs to the widget's thread, and its
// hand-overs reach the widget queued.
TEST_F(Renderer, ControllerMadeOnAnotherThreadBelongsToTheWidget)
{
    TestPicture pic = MakeFlatPicture(64, 48, 81, 90, 240);
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    VideoWidgetController *fromThread = nullptr;
    std::thread binder([&] {
        fromThread = w.GetController();
        VideoPicture view = pic.View();
        fromThread->SetFrame(&view);
    });
    binder.join();
    EXPECT_EQ(fromThread, w.GetController());
    EXPECT_EQ(fromThread->thread(), w.thread());
    QCoreApplication::processEvents();
    EXPECT_LE(ChannelDistance(w.grabFramebuffer().pixelColor(30, 20), ReferenceRgb(0, 81, 90, 240)), 2);
}

TEST_F(Renderer, BeforeAnyFrameOnlyTheClearColour)
{
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    const QImage img = w.grabFramebuffer();
    ASSERT_EQ(img.size(), QSize(64, 48));
    EXPECT_EQ(qRed(img.pixel(10, 10)), 0);
    EXPECT_EQ(qGreen(img.pixel(10, 10)), 0);
    EXPECT_EQ(qBlue(img.pixel(63, 47)), 0);
}

// Each colour space on an even size and on 1281x721 (odd sizes need the
// one-byte row alignment of the upload; chroma planes are 640x360 there).
TEST_F(Renderer, EveryColourSpaceMatchesTheReferenceConversion)
{
    const QSize sizes[] = {QSize(640, 368), QSize(1281, 721)};
    for (const QSize &size : sizes) {
        TestPicture pic = MakeBlockPicture(size.width(), size.height());
        VideoWidget w;
        ASSERT_TRUE(ShowAt(w, size.width(), size.height()));
        VideoPicture view = pic.View();
        w.GetController()->SetFrame(&view);
        for (int cs = 0; cs < 4; ++cs) {
            SCOPED_TRACE(QStringLiteral("%1x%2 colour space %3").arg(size.width()).arg(size.height()).arg(cs).toStdString());
            w.SetColorSpace(cs);
            EXPECT_EQ(w.ColorSpace(), cs);
            EXPECT_TRUE(w.ProgramLinked());
            const QImage img = w.grabFramebuffer();
            ASSERT_EQ(img.size(), size);
            const Mismatch m = CompareBlocks(img, pic, cs);
            EXPECT_EQ(m.count, 0) << qPrintable(m.first);
            // The picture tells the colour spaces apart: any other one misses most blocks.
            for (int other = 0; other < 4; ++other) {
                if (other != cs) {
                    EXPECT_GT(CompareBlocks(img, pic, other).count, 100L * (size.width() / 16) * (size.height() / 16) / 2)
                        << "against " << other;
                }
            }
        }
        if (size.width() == 640) {
            // What reaches the screen: the window grabbed from the X server.
            // Other test programs share the display and, with no window
            // manager, may cover the window for a moment: raised and grabbed
            // again until the screen shows the picture, within a time-out.
            w.SetColorSpace(1);
            Mismatch m;
            QImage screen;
            const bool shown = QTest::qWaitFor(
                [&] {
                    w.raise();
                    QCoreApplication::processEvents();
                    screen = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
                    m = screen.size() == size ? CompareBlocks(screen, pic, 1) : Mismatch {1, QStringLiteral("the grab's size")};
                    return m.count == 0;
                },
                ScaledMs(5000));
            ASSERT_EQ(screen.size(), size);
            EXPECT_TRUE(shown) << qPrintable(m.first);
            screen.save(QStringLiteral(CVX_BINARY_DIR "/tests/ui/video_widget_screen.png"));
        }
    }
}

TEST_F(Renderer, FullScreenRoundTripStillPaints)
{
    TestPicture pic = MakeBlockPicture(320, 240);
    QWidget holder;
    holder.resize(320, 240);
    auto *w = new VideoWidget(&holder);
    w->setGeometry(0, 0, 320, 240);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder, 5000));
    VideoPicture view = pic.View();
    w->GetController()->SetFrame(&view);
    w->SetColorSpace(2);

    ToggleFullScreen(w);
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    QTest::mouseDClick(w, Qt::RightButton);  // only the left button comes back
    EXPECT_TRUE(w->isWindow());
    QTest::mouseDClick(w, Qt::LeftButton);
    EXPECT_FALSE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), &holder);
    // What the return to the holder posted (the reparenting, the show) is
    // handled before the picture is grabbed.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    w->setGeometry(0, 0, 320, 240);
    const QImage img = w->grabFramebuffer();
    ASSERT_EQ(img.size(), QSize(320, 240));
    const Mismatch m = CompareBlocks(img, pic, 2);
    EXPECT_EQ(m.count, 0) << qPrintable(m.first);

    ToggleFullScreen(w);
    ToggleFullScreen(w);
    EXPECT_FALSE(w->isWindow());
}

// Full screen stretches the picture over the whole screen like any other size
// the widget takes: a 4:3 picture on the 16:9 screen reaches all four edges,
// each block at its place scaled by the screen's width and height apart.
TEST_F(Renderer, FullScreenStretchesThePictureOverTheScreen)
{
    TestPicture pic = MakeBlockPicture(320, 240);
    QWidget holder;
    holder.resize(320, 240);
    auto *w = new VideoWidget(&holder);
    w->setFixedSize(160, 120); // the zoom's fixed size, which full screen lifts
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder, 5000));
    VideoPicture view = pic.View();
    w->GetController()->SetFrame(&view);

    ToggleFullScreen(w);
    const QSize screen = w->screen()->size();
    ASSERT_NE(screen.width() * 3, screen.height() * 4) << "the screen must not be 4:3 itself";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == screen; }, ScaledMs(5000)))
        << w->width() << "x" << w->height();
    const QImage img = w->grabFramebuffer();
    ASSERT_EQ(img.size(), screen);
    const double sx = static_cast<double>(img.width()) / pic.width;
    const double sy = static_cast<double>(img.height()) / pic.height;
    long wrong = 0;
    QString first;
    for (int by = 0; by < pic.height / 16; ++by)
        for (int bx = 0; bx < pic.width / 16; ++bx) {
            const QColor ref = ReferenceRgb(0, BlockY(bx, by), BlockU(bx, by), BlockV(bx, by));
            const int x = static_cast<int>((bx * 16 + 8) * sx);
            const int y = static_cast<int>((by * 16 + 8) * sy);
            const QColor got = img.pixelColor(x, y);
            if (ChannelDistance(got, ref) > 2 && wrong++ == 0)
                first = QStringLiteral("block %1,%2 at (%3,%4): got %5 want %6")
                            .arg(bx).arg(by).arg(x).arg(y).arg(got.name(), ref.name());
        }
    EXPECT_EQ(wrong, 0) << qPrintable(first);
    // The corners hold the corner blocks, not the clear colour.
    EXPECT_LE(ChannelDistance(img.pixelColor(1, 1), ReferenceRgb(0, BlockY(0, 0), BlockU(0, 0), BlockV(0, 0))), 2);
    EXPECT_LE(ChannelDistance(img.pixelColor(img.width() - 2, img.height() - 2),
                              ReferenceRgb(0, BlockY(19, 14), BlockU(19, 14), BlockV(19, 14))),
              2);

    ToggleFullScreen(w);
    EXPECT_FALSE(w->isWindow());
    EXPECT_EQ(w->size(), QSize(160, 120)) << "back at the zoom's size";
}

TEST_F(Renderer, PixelReadoutIsClampedToTheLastColumnAndRow)
{
    TestPicture pic = MakeBlockPicture(64, 48);
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    VideoPicture view = pic.View();
    w.GetController()->SetFrame(&view);
    const QColor corner = ReferenceRgb(0, BlockY(3, 2), BlockU(3, 2), BlockV(3, 2));
    const QColor inside = ReferenceRgb(0, BlockY(1, 1), BlockU(1, 1), BlockV(1, 1));
    EXPECT_LE(ChannelDistance(GrabPixelColor(&w, QPoint(500, 400)), corner), 2);
    EXPECT_LE(ChannelDistance(GrabPixelColor(&w, QPoint(63, 47)), corner), 2);
    EXPECT_LE(ChannelDistance(GrabPixelColor(&w, QPoint(24, 24)), inside), 2);
    EXPECT_FALSE(GrabPixelColor(nullptr, QPoint(0, 0)).isValid());
}

// On a scaled display (run with QT_SCALE_FACTOR=1.5 by its own CTest entry)
// the readout position is scaled to device pixels, halves rounded upward.
TEST_F(Renderer, ReadoutOnAScaledDisplay)
{
    if (qgetenv("QT_SCALE_FACTOR") != "1.5")
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=1.5";
    TestPicture pic = MakeBlockPicture(64, 48);
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    VideoPicture view = pic.View();
    w.GetController()->SetFrame(&view);
    const QImage img = w.grabFramebuffer();
    ASSERT_DOUBLE_EQ(img.devicePixelRatio(), 1.5);
    ASSERT_EQ(img.size(), QSize(96, 72));
    struct Case {
        QPoint logical, device;
    } cases[] = {{{25, 25}, {38, 38}}, {{16, 17}, {24, 26}}, {{63, 47}, {95, 71}}, {{400, 300}, {95, 71}}};
    for (const Case &c : cases) {
        EXPECT_EQ(GrabPixelColor(&w, c.logical), img.pixelColor(c.device)) << c.logical.x() << "," << c.logical.y();
    }
    // The picture is stretched over the device pixels: logical (40, 20) shows block (2, 1).
    EXPECT_LE(ChannelDistance(GrabPixelColor(&w, QPoint(40, 20)), ReferenceRgb(0, BlockY(2, 1), BlockU(2, 1), BlockV(2, 1))), 2);
}

// A frame whose planes are shorter than its sizes is never drawn: the view
// keeps only the clear colour instead of reading past the planes.
TEST_F(Renderer, FrameWithShortPlanesIsNotDrawn)
{
    TestPicture pic = MakeFlatPicture(64, 48, 200, 128, 128);
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    VideoPicture view = pic.View();
    VideoWidgetController *ctl = w.GetController();
    ctl->SetFrame(&view);
    QImage img = w.grabFramebuffer();
    EXPECT_GT(qRed(img.pixel(5, 5)), 150);

    YuvFrame *f = ctl->GetFrame();
    struct Cut {
        const char *name;
        std::vector<uint8_t> YuvFrame::*plane;
    } cuts[] = {{"y", &YuvFrame::yPlane}, {"u", &YuvFrame::uPlane}, {"v", &YuvFrame::vPlane}};
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.name);
        ctl->SetFrame(&view);
        f->Lock();
        (f->*c.plane).resize((f->*c.plane).size() - 1);
        f->Unlock();
        w.update();
        img = w.grabFramebuffer();
        EXPECT_EQ(qRed(img.pixel(5, 5)), 0);
        EXPECT_EQ(qGreen(img.pixel(5, 5)), 0);
    }
}

// A shader that does not compile is reported with its path, and the view
// comes back once a good colour space is chosen again.
TEST_F(Renderer, BrokenShaderIsReportedWithItsPath)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("broken.frag");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("void main() { gl_FragColor = vec4(; }\n");
    f.close();

    static QStringList warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &, const QString &m) {
        if (t == QtWarningMsg)
            warnings << m;
    });
    TestPicture pic = MakeFlatPicture(64, 48, 200, 128, 128);
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 64, 48));
    VideoPicture view = pic.View();
    w.GetController()->SetFrame(&view);
    w.OverrideShaderPath(3, bad);
    w.SetColorSpace(3);
    EXPECT_FALSE(w.ProgramLinked());
    bool named = false;
    for (const QString &m : warnings)
        named = named || m.contains(bad);
    EXPECT_TRUE(named) << qPrintable(warnings.join('\n'));
    QImage img = w.grabFramebuffer();
    EXPECT_EQ(qRed(img.pixel(5, 5)), 0);

    w.SetColorSpace(0);
    EXPECT_TRUE(w.ProgramLinked());
    img = w.grabFramebuffer();
    EXPECT_LE(ChannelDistance(img.pixelColor(5, 5), ReferenceRgb(0, 200, 128, 128)), 2);
    qInstallMessageHandler(previous);
}

// A writer thread hands over flat frames as fast as it can while the GUI
// paints; every painted picture must be one whole frame (all three planes
// from the same hand-over, no mix of two frames).
TEST_F(Renderer, WriterThreadNeverTearsAFrame)
{
    const int levels[3] = {40, 128, 210};
    std::vector<TestPicture> pics;
    for (int k : levels) {
        pics.push_back(MakeFlatPicture(320, 240, k, k, k));
        pics.push_back(MakeFlatPicture(160, 120, k, k, k));  // sizes change as well
    }
    VideoWidget w;
    ASSERT_TRUE(ShowAt(w, 320, 240));
    VideoWidgetController *ctl = w.GetController();
    std::atomic<bool> stop {false};
    std::atomic<long> written {0};
    std::thread writer([&] {
        std::vector<VideoPicture> views;
        for (auto &p : pics)
            views.push_back(p.View());
        for (size_t i = 0; !stop.load(); ++i) {
            ctl->SetFrame(&views[i % views.size()]);
            ++written;
        }
    });
    int torn = 0, painted = 0;
    QString firstTorn;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (painted < 60 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        const QImage img = w.grabFramebuffer();
        const QColor c = img.pixelColor(0, 0);
        bool known = false;
        for (int k : levels)
            known = known || ChannelDistance(c, ReferenceRgb(0, k, k, k)) <= 2;
        bool uniform = true;
        for (int y = 0; y < img.height() && uniform; y += 7)
            for (int x = 0; x < img.width() && uniform; x += 5)
                uniform = ChannelDistance(img.pixelColor(x, y), c) <= 1;
        if (c != QColor(0, 0, 0) || painted > 0) {
            ++painted;
            if (!known || !uniform) {
                if (torn++ == 0)
                    firstTorn = c.name();
            }
        }
    }
    stop = true;
    writer.join();
    QCoreApplication::processEvents();
    EXPECT_GT(written.load(), 10);
    EXPECT_GE(painted, 10);
    EXPECT_EQ(torn, 0) << qPrintable(firstTorn);
}

} // namespace
