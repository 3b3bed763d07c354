// The video area with mouse events through the application: pan, wheel,
// cursors, the brightness rectangle, the context menu, the stop-recording
// rule, the readout text and the double-click into full screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ShowWidget.h"
#include "VideoView.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "video_test_util.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// The fixture shows a fresh 400x300 VideoView for each test and keeps plain pointers to two
// widgets inside it. Tests send mouse events to the overlay through the helpers and then read
// scroll bars, cursors, signals or grabbed pixels. The view owns the state under test, so overlay
// and video are valid only until view is reset.
class Area : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QWidget can't be created before the QApplication exists, so this comes first. GuiApp
        // builds it on the first call and returns the same object afterwards.
        GuiApp();
        view = std::make_unique<VideoView>();
        view->resize(400, 300);
        view->move(0, 0);
        view->show();
        // If the window isn't exposed within five seconds, this fatal failure leaves SetUp before
        // the two pointers are read, and GoogleTest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 5000));
        overlay = view->GetShowWidget();
        video = view->GetVideoWidget();
    }
    void TearDown() override
    {
        // Override cursors form a stack that belongs to the application, not to the view. A test
        // that stops in the middle of a drag would otherwise leave its closed hand to the next
        // one, which checks for no override cursor.
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
        view.reset();
    }

    // Sends a mouse event to the overlay the way the window system would,
    // through the application (so unhandled events travel to the parents).
    void Mouse(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        MouseAt(type, overlay->mapToGlobal(local), button, buttons);
    }
    // The same at a screen position (the overlay moves while the view pans).
    void MouseAt(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = overlay->mapFromGlobal(global);
        // The second position should be relative to the window, but the local one is passed for
        // both; the screen position is the exact one. sendEvent delivers synchronously, so callers
        // can check the result on the next line.
        QMouseEvent ev(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(overlay, &ev);
    }
    // As Qt reports them, a press counts its own button among those held, a move names no button
    // of its own, and a release no longer lists the button let go.
    void Press(QPoint p) { Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void MoveHeld(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    // Big picture in a small view, scroll bars in the middle.
    void MakeScrollable()
    {
        view->SetVideoSize(1920, 1080);
        QCoreApplication::processEvents();
        QScrollArea *a = view->GetScrollArea();
        // 1920 pixels in a view 400 wide leave a range of roughly 1500. The value 300 set below
        // then has room both ways, so a drag step can't be cut short by an end of the range.
        ASSERT_GT(a->horizontalScrollBar()->maximum(), 400);
        a->horizontalScrollBar()->setValue(300);
        a->verticalScrollBar()->setValue(300);
    }

    // Opens the context menu with a right press and looks at it while it runs.
    void RightPressAndLook(std::function<void(QMenu *)> look)
    {
        // Guards against a silent pass: if no menu opens, look never runs and none of its checks
        // could fail.
        bool looked = false;
        // Both timers are set up before the press, because the press may not return until the menu
        // closes. They then fire from the menu's own event loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            look(menu);
            looked = true;
            menu->close();
        });
        poll.start(20);
        // A way out if some popup other than a QMenu blocks the press, since the poll ignores
        // those. The lambda captures nothing, so it may still fire after this function has
        // returned.
        QTimer::singleShot(3000, [] {
            if (QWidget *w = QApplication::activePopupWidget())
                w->close();
        });
        Mouse(QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton, Qt::RightButton);
        Mouse(QEvent::MouseButtonRelease, QPoint(20, 20), Qt::RightButton, Qt::NoButton);
        poll.stop();
        EXPECT_TRUE(looked);
    }

    std::unique_ptr<VideoView> view;
    ShowWidget *overlay = nullptr;
    VideoWidget *video = nullptr;
};

TEST_F(Area, FormAndDefaults)
{
    EXPECT_EQ(view->objectName(), "VideoView");
    EXPECT_EQ(view->windowTitle(), "Form");
    EXPECT_EQ(overlay->parentWidget(), video->parentWidget()) << "the overlay shares the video widget's cell";
    // Without mouse tracking Qt drops moves made with no button held, and the position and colour
    // readout would get none.
    EXPECT_TRUE(overlay->hasMouseTracking());
    EXPECT_EQ(overlay->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_DOUBLE_EQ(overlay->Zoom(), 0.5);
    EXPECT_FALSE(overlay->BrightStat());
    EXPECT_EQ(overlay->ContextMenu(), nullptr);

    view->SetVideoSize(960, 540);
    EXPECT_EQ(video->size(), QSize(960, 540));
    EXPECT_EQ(overlay->size(), QSize(960, 540));
    overlay->SetZoom(0.25);
    overlay->SetImageSize(1281, 721);  // 320.25 x 180.25, truncated
    // The size was set on the overlay alone, yet the video widget has to follow. Reading a minimum
    // from one and a maximum from the other shows that both limits are driven by the zoomed size.
    EXPECT_EQ(overlay->minimumSize(), QSize(320, 180));
    EXPECT_EQ(video->maximumSize(), QSize(320, 180));
}

TEST_F(Area, BlackWhereThePictureDoesNotReach)
{
    view->SetVideoSize(120, 90);
    // Luma 235 with neutral chroma gives a light grey of about 235 in full range, well above the
    // 200 asked for below and far from the black around it.
    TestPicture pic = MakeFlatPicture(120, 90, 235, 128, 128);
    VideoPicture v = pic.View();
    video->GetController()->SetFrame(&v);
    QCoreApplication::processEvents();
    const QImage img = view->grab().toImage();
    // The picture's centre is mapped through the widgets, so the test doesn't depend on where the
    // view places a small picture.
    const QPoint inside = video->mapTo(view.get(), QPoint(60, 45));
    EXPECT_GT(qGray(img.pixel(inside)), 200) << "the picture itself";
    // These points miss a 120x90 picture whether it is centred in the 400x300 view or sits in its
    // top left corner.
    for (QPoint p : {QPoint(395, 295), QPoint(200, 5), QPoint(5, 150)}) {
        const QRgb c = img.pixel(p);
        EXPECT_EQ(qRed(c) + qGreen(c) + qBlue(c), 0) << p.x() << "," << p.y() << " " << QColor(c).name().toStdString();
    }
}

TEST_F(Area, LeftDragPansAtHalfTheMouseSpeed)
{
    MakeScrollable();
    QScrollArea *a = view->GetScrollArea();
    // Scrolling runs against the mouse at half its distance, with the fraction dropped: 10 right
    // gives -5, 1 gives 0, and 3 left gives 1. The fraction is lost at each move, not carried
    // along: counted from the press, the last step would go from 8 to 1 pixels, halved from 4 to
    // 0, and scroll by 4 instead of 3.
    struct Step {
        int dx, dy;
        int scrollDx, scrollDy;
    } steps[] = {{10, 0, -5, 0}, {1, 0, 0, 0}, {-3, 0, 1, 0}, {0, 10, 0, -5}, {-7, -4, 3, 2}};
    // Kept as a screen position because the overlay shifts under the pointer with every pan; a
    // fixed local point would add that shift to the next step.
    QPoint at = overlay->mapToGlobal(QPoint(200, 150));
    MouseAt(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->Dragging());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    for (const Step &s : steps) {
        const int h = a->horizontalScrollBar()->value(), v = a->verticalScrollBar()->value();
        at += QPoint(s.dx, s.dy);
        MouseAt(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(a->horizontalScrollBar()->value() - h, s.scrollDx) << s.dx << "," << s.dy;
        EXPECT_EQ(a->verticalScrollBar()->value() - v, s.scrollDy) << s.dx << "," << s.dy;
    }
    MouseAt(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->Dragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Moves without a drag change nothing.
    const int h = a->horizontalScrollBar()->value();
    MouseAt(QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(a->horizontalScrollBar()->value(), h);

    // The scroll area losing the focus ends a drag as a release does.
    MouseAt(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(view->Dragging());
    // No release is sent in this part. The next move still reports the left button as held, so it
    // shows that panning follows the drag state and not the button flags.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(a, &out);
    EXPECT_FALSE(view->Dragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    MouseAt(QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(a->horizontalScrollBar()->value(), h);
}

TEST_F(Area, WheelOverTheVerticalBarDoesNotScroll)
{
    // The bar has to stand in the middle of a real range; at an end, or with nothing to scroll, an
    // unchanged value would prove nothing.
    MakeScrollable();
    QScrollBar *bar = view->GetScrollArea()->verticalScrollBar();
    const int before = bar->value();
    const QPoint p(bar->width() / 2, bar->height() / 2);
    // An angle delta of -120 is one ordinary wheel notch downwards, which a plain QScrollBar would
    // act on.
    QWheelEvent wheel(QPointF(p), QPointF(bar->mapToGlobal(p)), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_EQ(bar->value(), before);
    // The bar itself still scrolls by other means.
    bar->setValue(before + 10);
    EXPECT_EQ(bar->value(), before + 10);
}

TEST_F(Area, BrightnessRectangleIsReportedInPicturePixels)
{
    // Coordinates grow by picture size over overlay size. With 1920 over 640 the factor is 3, so
    // (10,20) becomes (30,60) and (100,200) becomes (300,600). QRect built from two points returns
    // exactly those from right() and bottom(), so the expected corners need no correction by one.
    struct Case {
        const char *name;
        unsigned imgW, imgH;
        QPoint from, to;
        QRect expected;  // left, top, right, bottom
    } cases[] = {
        {"640x360 over 1920x1080", 1920, 1080, {10, 20}, {100, 200}, QRect(QPoint(30, 60), QPoint(300, 600))},
        {"drawn backwards", 1920, 1080, {100, 200}, {10, 20}, QRect(QPoint(30, 60), QPoint(300, 600))},
        {"no picture size", 0, 0, {10, 20}, {100, 200}, QRect(QPoint(0, 0), QPoint(0, 0))},
        {"whole overlay of 1280x720", 1280, 720, {0, 0}, {640, 360}, QRect(QPoint(0, 0), QPoint(1280, 720))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called by hand to give each case a new view, and it also renews the overlay and
        // video pointers, which dangle after the reset.
        view.reset();
        SetUp();
        overlay->SetZoom(0.5);
        overlay->SetImageSize(c.imgW, c.imgH);
        // Comes after SetImageSize, which at zoom 0.5 would leave 960x540 for the large picture.
        // Forcing 640x360 makes the true factor 3 while the zoom alone suggests 2, so a conversion
        // based on the zoom would fail.
        view->SetVideoSize(640, 360);
        view->SetBrightStat(true);
        QCoreApplication::processEvents();
        ASSERT_EQ(overlay->size(), QSize(640, 360));
        QList<QRect> got;
        // The signal passes a reference to the sender's rectangle; the list stores a copy that can
        // be compared later.
        QObject::connect(overlay, &ShowWidget::SendLumaStatSignal, [&](QRect &r) { got << r; });
        Press(c.from);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no panning in brightness mode";
        EXPECT_FALSE(view->Dragging());
        MoveHeld(c.to);
        EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
        Release(c.to);
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0], c.expected) << got[0].left() << "," << got[0].top() << "," << got[0].right() << ","
                                      << got[0].bottom();
        EXPECT_EQ(overlay->cursor().shape(), Qt::ArrowCursor);
        // With updates off Qt doesn't repaint the overlay, so what was drawn on it isn't wiped.
        // The next press has to switch them on again, as checked below.
        EXPECT_FALSE(overlay->updatesEnabled()) << "the rectangle stays until the next press";
        Press(c.from);
        EXPECT_TRUE(overlay->updatesEnabled());
        Release(c.from);
    }
}

TEST_F(Area, ContextMenuHasFourNamedAndFourUntitledEntries)
{
    QStringList texts;
    QList<QMenu *> subs;
    // The submenu pointers collected here are used after the menu has closed, which relies on the
    // overlay keeping the menu instead of deleting it on close.
    RightPressAndLook([&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            texts << a->text();
            subs << a->menu();
        }
    });
    EXPECT_EQ(texts, QStringList({"VO Type", "Stream Type", "Brightness Statistics", "OutLayer", "", "", "", ""}));
    ASSERT_EQ(subs.size(), 8);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(subs[i], nullptr);
        EXPECT_EQ(subs[i], subs[i + 4]) << "the untitled entry opens the same submenu";
    }
    auto checks = [](QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            out << QStringLiteral("%1:%2").arg(a->text()).arg(a->isChecked() ? 1 : 0);
        return out;
    };
    EXPECT_EQ(checks(subs[0]), QStringList({"BT709_FULL:1", "BT709_LIMIT:0", "BT601_FULL:0", "BT601_LIMIT:0"}));
    EXPECT_EQ(checks(subs[1]), QStringList({"Data First:0", "Rate First:1"}));
    EXPECT_EQ(checks(subs[2]), QStringList({"ON:0", "OFF:1"}));
    EXPECT_EQ(checks(subs[3]), QStringList({"Normal:1", "Original:0"}));

    QMenu *first = overlay->ContextMenu();
    ASSERT_NE(first, nullptr);
    // As a child of the overlay the menu is destroyed with it, so nobody else has to delete it.
    EXPECT_EQ(first->parent(), overlay);
    RightPressAndLook([&](QMenu *menu) { EXPECT_EQ(menu, first); });
    EXPECT_EQ(overlay->ContextMenu(), first) << "later right presses reuse the menu";
}

// Every menu action with and without a running recording: the changes that a
// recording must not span stop it exactly once, before their own signal.
TEST_F(Area, MenuActionsStopARecordingFirst)
{
    // The menu is created on the first right press and ContextMenu() is null before that, so it is
    // opened once with nothing to look at.
    RightPressAndLook([](QMenu *) {});
    QMenu *menu = overlay->ContextMenu();
    ASSERT_NE(menu, nullptr);
    auto sub = [&](int entry, int index) { return menu->actions()[entry]->menu()->actions()[index]; };

    // One list takes the entries of every signal, so it records their order as well as their
    // number; separate spies couldn't show that the stop came first.
    QStringList log;
    QObject::connect(overlay, &ShowWidget::SignalStopRec, [&] { log << "stop"; });
    QObject::connect(overlay, &ShowWidget::SignalVOTypeChange, [&](int t) { log << QStringLiteral("vo%1").arg(t); });
    QObject::connect(overlay, &ShowWidget::SignalStreamType, [&](int t) { log << QStringLiteral("stream%1").arg(t); });
    QObject::connect(overlay, &ShowWidget::SignalBrightStat, [&](bool on) { log << (on ? "bright1" : "bright0"); });
    QObject::connect(overlay, &ShowWidget::SignalOutLayer, [&](bool o) { log << (o ? "layer1" : "layer0"); });

    // The index doesn't map to the flag in the same way everywhere: index 0 is "ON" and sends true
    // in the brightness group, but "Normal" and false in the layer group.
    struct Case {
        int entry, index;
        QString change;
        bool stopsRecording;
    } cases[] = {
        {0, 0, "vo0", true},      {0, 1, "vo1", true},          {0, 2, "vo2", true},
        {0, 3, "vo3", true},      {1, 0, "stream0", true},      {1, 1, "stream1", true},
        {2, 0, "bright1", false}, {2, 1, "bright0", false},     {3, 0, "layer0", true},
        {3, 1, "layer1", true},
    };
    for (const Case &c : cases) {
        for (bool recording : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 recording=%2").arg(c.change).arg(recording).toStdString());
            if (recording)
                overlay->OnSetRecState();
            log.clear();
            // Must be read before the trigger, which flips it. BT709_FULL starts checked, so its
            // first round unchecks it and its second checks it again; the other colour spaces go
            // the opposite way.
            const bool wasChecked = sub(c.entry, c.index)->isChecked();
            sub(c.entry, c.index)->trigger();
            const QStringList want =
                (recording && c.stopsRecording) ? QStringList({"stop", c.change}) : QStringList({c.change});
            EXPECT_EQ(log, want);
            // Only the chosen entry of its group can stay checked; a colour
            // space keeps the state its trigger gave it (a second choice unchecks).
            QList<QAction *> group = menu->actions()[c.entry]->menu()->actions();
            for (int i = 0; i < group.size(); ++i) {
                const bool want = i == c.index && (c.entry != 0 || !wasChecked);
                EXPECT_EQ(group[i]->isChecked(), want) << i;
            }
            // "ON"/"OFF" leave a pending stop for the next change.
            EXPECT_EQ(overlay->Recording(), recording && !c.stopsRecording);
            // Besides showing the pending stop, this change uses it up. Otherwise the recording
            // state would reach the following case, whose first round expects none.
            if (overlay->Recording()) {
                log.clear();
                sub(0, 0)->trigger();
                EXPECT_EQ(log, QStringList({"stop", "vo0"}));
            }
        }
    }
}

TEST_F(Area, ChoosingTheCheckedColourSpaceUnchecksItAndStillSignals)
{
    RightPressAndLook([](QMenu *) {});
    QAction *full = overlay->ContextMenu()->actions()[0]->menu()->actions()[0];
    // An exclusive QActionGroup would keep this entry checked when chosen again. Here the group
    // may end with nothing checked, while the signal still carries the colour space's number.
    ASSERT_TRUE(full->isChecked());
    QSignalSpy spy(overlay, &ShowWidget::SignalVOTypeChange);
    full->trigger();
    EXPECT_FALSE(full->isChecked());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 0);
}

TEST_F(Area, ReadoutTextOverAFlatFrame)
{
    // The overlay gets the picture's own size, so the mouse position is also the picture position
    // expected in the text.
    view->SetVideoSize(320, 240);
    QCoreApplication::processEvents();
    TestPicture pic = MakeFlatPicture(320, 240, 120, 90, 170);
    VideoPicture v = pic.View();
    video->GetController()->SetFrame(&v);
    QCoreApplication::processEvents();
    QSignalSpy spy(overlay, &ShowWidget::SignalSetPosAndRGB);
    Mouse(QEvent::MouseMove, QPoint(17, 33), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(spy.count(), 1);
    const QString text = spy[0][0].toString();
    const QRegularExpression re("^\\(x:17,y:33\\) \\(RGB:(\\d+),(\\d+),(\\d+)\\)$");
    const auto m = re.match(text);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(text);
    const QColor got(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // In colour space 0 these values give about (186,107,49). The channels lie far apart, so a
    // swapped order would show, while the margin of 2 covers rounding.
    EXPECT_LE(ChannelDistance(got, ReferenceRgb(0, 120, 90, 170)), 2) << qPrintable(text);

    // A held button during a drag in brightness mode gives no readout.
    view->SetBrightStat(true);
    Press(QPoint(5, 5));
    MoveHeld(QPoint(50, 50));
    // The spy isn't cleared, so the count of 1 is still the plain move above.
    EXPECT_EQ(spy.count(), 1);
    Release(QPoint(50, 50));

    // The image is for looking at by eye; the result of save isn't checked, so a failed write
    // doesn't fail the test.
    video->grab().save(QStringLiteral(CVX_BINARY_DIR "/tests/ui/video_view_flat.png"));
}

TEST_F(Area, DoubleClickIntoFullScreenAndBack)
{
    TestPicture pic = MakeBlockPicture(320, 240);
    view->SetVideoSize(320, 240);
    VideoPicture v = pic.View();
    video->GetController()->SetFrame(&v);
    QTest::mouseDClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(video->isWindow());
    EXPECT_TRUE(video->windowState() & Qt::WindowFullScreen);
    // Once full screen, the video widget is a window of its own, so the clicks that lead back are
    // sent to it and not to the overlay.
    QTest::mouseDClick(video, Qt::MiddleButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(video->isWindow()) << "only a left double-click returns";
    QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_FALSE(video->isWindow());
    EXPECT_FALSE(video->windowState() & Qt::WindowFullScreen);
    // Back in its cell, it still paints the picture.
    QCoreApplication::processEvents();
    const QImage img = video->grabFramebuffer();
    // Pixel (40,40) lies inside block (2,2), which spans 32 to 47 both ways, away from edges where
    // chroma may blend. That block has Y 196, U 54 and V 144, so a picture at the wrong scale or
    // place would most likely miss it.
    EXPECT_LE(ChannelDistance(img.pixelColor(40, 40), ReferenceRgb(0, BlockY(2, 2), BlockU(2, 2), BlockV(2, 2))), 2);
}

} // namespace
