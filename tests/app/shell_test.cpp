// The main window and the stream widget in a real window (Xvfb): the login at
// construction, the settings file read back as raw text, Logout, the channel
// choice and the channel events against the local board, minimise/restore.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <thread>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <atomic>

#include "DialogResponder.h"
#include "LiveChnObj.h"
#include "LiveMng.h"
#include "LoginDialog.h"
#include "MediaPlayer.h"
#include "MessagePresenter.h"
#include "ShellTestSupport.h"
#include "StreamAboutDialog.h"
#include "StreamWidget.h"
#include "VeskStreamMain.h"
#include "VideoView.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Runs the stream widget and the main window through login, live viewing, recording, logout and
// closing, and judges them by their labels, menus, settings file and the requests a local board
// saw. Answers to dialogs are queued in a responder before the call that opens the dialog. Board
// replies and live state come in later, so the tests pump the event loop until a condition holds
// and compare only then. Settings and board have to be in place before the login that uses them.
// Child() finds a widget by object name and records a failure if there is none, but still returns
// the null pointer.
template <typename T>
T *Child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// A missing label gives an empty string instead of a crash. A caller that expects an empty text
// still fails in that case, through the check in Child().
QString Text(QWidget *w, const char *name)
{
    QLabel *l = Child<QLabel>(w, name);
    return l ? l->text() : QString();
}

QStringList ComboItems(QComboBox *c)
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

using Shell = ShellFixture;

} // namespace

TEST_F(Shell, CancelledLoginStillOpensTheWholeWindow)
{
    DialogResponder r;
    QString shownIp;
    QString shownPort;
    // Starts as the opposite of what is expected, so the check below fails if the inspection never
    // ran.
    bool portEnabled = true;
    // Two queued entries serve the one login dialog: this one only reads the fields, the next one
    // closes it. Pending() at 0 after LogIn() shows that both were used.
    r.Push(DialogResponder::Inspect([&](QWidget *w) {
        shownIp = w->findChild<QLineEdit *>("edIPAddress")->text();
        shownPort = w->findChild<QLineEdit *>("edPort")->text();
        portEnabled = w->findChild<QLineEdit *>("edPort")->isEnabled();
    }));
    r.Push(DialogResponder::Reject("LoginDialog"));
    VeskStreamMain win;
    win.LogIn();
    EXPECT_EQ(r.Pending(), 0);
    EXPECT_EQ(shownIp, "10.0.0.0");
    EXPECT_EQ(shownPort, "80");
    EXPECT_FALSE(portEnabled);
    ASSERT_TRUE(m_rec.WaitFor(1, 100));
    EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", " Login cancel!"));
    EXPECT_FALSE(QFile::exists(Settings())) << "nothing is written without a login";

    // isVisible() is false for a child as long as its window is not shown, so the window has to be
    // up before the visibility checks below can mean anything.
    win.show();
    PumpFor(50);
    EXPECT_EQ(win.size(), QSize(1200, 750));
    EXPECT_EQ(win.minimumSize(), QSize(1080, 600));
    EXPECT_EQ(win.windowTitle(), "Corvanex");
    EXPECT_EQ(win.objectName(), "VeskStreamMain");
    StreamWidget *sw = win.GetStreamWidget();
    EXPECT_EQ(win.centralWidget(), sw);
    EXPECT_EQ(sw->objectName(), "StreamWidget");
    EXPECT_EQ(Text(sw, "labPlayStat"), "Disconnect");
    EXPECT_EQ(Text(sw, "labIP"), "255.255.255.255:80");
    EXPECT_EQ(Text(sw, "labTimeInfo"), "");
    EXPECT_EQ(Text(sw, "labVOType"), "VO Type:BT709_FULL");
    EXPECT_FALSE(Child<QWidget>(sw, "toolbar")->isVisible());
    EXPECT_TRUE(Child<QWidget>(sw, "parameterBar")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(sw, "btnRecordMenu")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(sw, "labRecTime")->isVisible());
    EXPECT_FALSE(Child<QLabel>(sw, "LabLuma")->isVisible());
    EXPECT_EQ(Text(sw, "labRecTime"), "00:00:00");
    EXPECT_EQ(Child<QSpinBox>(sw, "spbZoom")->value(), 50);
    EXPECT_EQ(Child<QSpinBox>(sw, "spbZoom")->suffix(), "%");
    EXPECT_EQ(sw->Zoom(), 50);
    EXPECT_EQ(sw->GetLiveMng(), nullptr);
    // Menus: their entries, check marks and which one is hidden.
    QList<QAction *> live = sw->LiveMenu()->actions();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0]->text(), "Enc Live");
    EXPECT_FALSE(live[0]->isChecked()) << "the check follows the live state: stopped";
    EXPECT_EQ(live[1]->text(), "Stop Live");
    EXPECT_TRUE(live[1]->isChecked());
    QList<QAction *> rec = sw->RecordMenu()->actions();
    ASSERT_EQ(rec.size(), 2);
    EXPECT_EQ(rec[0]->text(), "Start Record");
    EXPECT_TRUE(rec[0]->isVisible());
    EXPECT_EQ(rec[1]->text(), "Stop Record");
    EXPECT_FALSE(rec[1]->isVisible());
    // The star marks a checked entry, so one comparison covers the texts, their order and the
    // chosen rate, 1x.
    QStringList rates;
    for (QAction *a : sw->RateMenu()->actions())
        rates << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(rates, QStringList({"0.25x", "0.5x", "1x*", "2x"}));
    // Empty only because no login was accepted: after an accepted one the list holds at least the
    // entry "1", even if the board gives no answer.
    EXPECT_EQ(ComboItems(Child<QComboBox>(sw, "cbVideoRoute")), QStringList());

    // Without a live channel, minimise and restore do nothing and do not fail.
    win.showMinimized();
    PumpFor(50);
    win.showNormal();
    PumpFor(50);
    EXPECT_EQ(sw->GetLiveMng(), nullptr);
}

// The settings file, read back as raw text.
TEST_F(Shell, SettingsAreReadAsTheyAreAndWrittenOnlyAtALogin)
{
    struct Case {
        const char *name;
        QByteArray before;       // file content before the window (null: no file)
        const char *shownIp;     // what the login dialog shows
        // An absent key leaves the widget's own 2, but a text that is no number reads as 0: the
        // row with "abc" gives 0, and the login then writes DecodeHardwareType=0 back.
        int hwDecoder;           // read value
        // This value is read but never written back: "x1" reads as 0 and yet stays "x1" in the
        // file, and a file without the key does not gain it. The row with 70000 shows that the
        // value is not cut to 16 bits.
        unsigned sendPort;       // read value
        // Compared byte for byte, so the order of the keys counts and an extra key would fail the
        // case.
        QByteArray after;        // the whole file after the accepted login
    } cases[] = {
        {"no file", QByteArray(), "10.0.0.0", 2, 0,
         "[General]\nDecodeHardwareType=2\nIP=127.0.0.101\nRecFilePath=D:\n"},
        {"only the send port", "[General]\nSendCfgPort=5000\n", "10.0.0.0", 2, 5000,
         "[General]\nDecodeHardwareType=2\nIP=127.0.0.101\nRecFilePath=D:\nSendCfgPort=5000\n"},
        {"values that are no numbers", "[General]\nIP=10.1.2.3\nRecFilePath=/rec\nDecodeHardwareType=abc\nSendCfgPort=x1\n",
         "10.1.2.3", 0, 0, "[General]\nDecodeHardwareType=0\nIP=127.0.0.101\nRecFilePath=/rec\nSendCfgPort=x1\n"},
        {"all four", "[General]\nIP=10.9.9.9\nRecFilePath=D:/\nDecodeHardwareType=1\nSendCfgPort=70000\n", "10.9.9.9",
         1, 70000, "[General]\nDecodeHardwareType=1\nIP=127.0.0.101\nRecFilePath=D:/\nSendCfgPort=70000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from its own file; without this the row before would leave its settings
        // behind.
        QFile::remove(Settings());
        if (!c.before.isNull())
            WriteText(Settings(), c.before);
        m_rec.Clear();
        DialogResponder r;
        QString shown;
        r.Push(DialogResponder::Inspect(
            [&](QWidget *w) { shown = w->findChild<QLineEdit *>("edIPAddress")->text(); }));
        // Nobody listens there: the capability request fails at once.
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.101"));
        StreamWidget sw;
        sw.LogIn();
        // The capability request may still be under way when LogIn() returns, and the channel list
        // checked below depends on how it ends.
        ASSERT_TRUE(SettleBoard(sw));
        EXPECT_EQ(shown, c.shownIp);
        EXPECT_EQ(sw.HardwareDecoder(), c.hwDecoder);
        EXPECT_EQ(sw.SendCfgPort(), c.sendPort);
        EXPECT_EQ(ReadAll(Settings()), c.after);
        // No answer to the capability request: no live start, one channel entry.
        EXPECT_EQ(sw.GetLiveMng(), nullptr);
        EXPECT_EQ(ComboItems(Child<QComboBox>(&sw, "cbVideoRoute")), QStringList({"1"}));
        EXPECT_EQ(Text(&sw, "labIP"), "127.0.0.101:80");
        EXPECT_EQ(m_rec.Count(), 0u);
    }
}

// Building the widget asks nothing: no login dialog, no settings file, no
// board. The login is the owner's call, made once before the window shows.
TEST_F(Shell, ConstructionAsksNothingUntilTheLogin)
{
    QFile::remove(Settings());
    m_rec.Clear();
    DialogResponder r;
    // Queued before the widget is built on purpose: a login dialog opened by the constructor would
    // be accepted with this address, and the checks on the file and on BoardIp() would catch it.
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.101"));
    StreamWidget sw;
    EXPECT_FALSE(QFile::exists(Settings()));
    EXPECT_EQ(sw.PendingBoardExchanges(), 0);
    EXPECT_NE(sw.BoardIp(), "127.0.0.101");
    EXPECT_EQ(m_rec.Count(), 0u);
    sw.LogIn();
    ASSERT_TRUE(SettleBoard(sw));
    EXPECT_TRUE(QFile::exists(Settings()));
    EXPECT_EQ(sw.BoardIp(), "127.0.0.101");
    EXPECT_EQ(Text(&sw, "labIP"), "127.0.0.101:80");
}

// One widget goes through three logouts: the same address, a cancel, then a new address. Each step
// relies on the file and the dialog that the step before left.
TEST_F(Shell, LogoutRewritesTheSettingsOnlyForANewAddressAndKeepsItsDialog)
{
    WriteText(Settings(), "[General]\nIP=127.0.0.102\nSendCfgPort=7\n");
    DialogResponder r;
    r.Push(DialogResponder::Accept("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    sw.show();
    // The login itself does write, even for an unchanged address: the file had two keys and now
    // has four. This text, and not the one written at the top, is what the later steps compare
    // with.
    const QByteArray first = ReadAll(Settings());
    EXPECT_EQ(first, "[General]\nDecodeHardwareType=2\nIP=127.0.0.102\nRecFilePath=D:\nSendCfgPort=7\n");
    // Stamped in the past, so any rewrite shows in the stamp however coarse the clock.
    const QDateTime stamp(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    {
        // setFileTime() needs an open file, and ReadWrite keeps the content, where WriteOnly would
        // truncate it.
        QFile f(Settings());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Makes sure the file system kept the stamp exactly; otherwise the comparison after the logout
    // would prove nothing.
    ASSERT_EQ(QFileInfo(Settings()).lastModified(), stamp);

    // Same address: neither saved nor passed again.
    QWidget *seen = nullptr;
    // Runs while the dialog is open, so it can note which widget it is and check the field before
    // passing the widget on to the ready-made accept step, whose result it returns.
    r.Push([&](QWidget *w) {
        seen = w;
        EXPECT_EQ(w->findChild<QLineEdit *>("edIPAddress")->text(), "127.0.0.102");
        return DialogResponder::Accept("LoginDialog")(w);
    });
    // The widget lives in this thread, so the slot is called directly and has finished, dialog
    // included, when invokeMethod() returns. The checks can follow without pumping.
    QMetaObject::invokeMethod(&sw, "OnBtnLogoutClicked");
    EXPECT_EQ(ReadAll(Settings()), first);
    EXPECT_EQ(QFileInfo(Settings()).lastModified(), stamp);
    EXPECT_TRUE(Child<QLabel>(&sw, "labIP")->isVisible());

    // Cancelled: the address label stays hidden, nothing is written.
    r.Push(DialogResponder::Reject("LoginDialog"));
    QMetaObject::invokeMethod(&sw, "OnBtnLogoutClicked");
    EXPECT_FALSE(Child<QLabel>(&sw, "labIP")->isVisible());
    EXPECT_EQ(ReadAll(Settings()), first);

    // The same dialog again, holding what it last held; a new address is saved.
    QWidget *again = nullptr;
    r.Push([&](QWidget *w) {
        again = w;
        return DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.103")(w);
    });
    QMetaObject::invokeMethod(&sw, "OnBtnLogoutClicked");
    // The pointer taken in the first logout is compared here, so the dialog has to survive both an
    // accept and a cancel.
    EXPECT_EQ(again, seen);
    EXPECT_EQ(ReadAll(Settings()), "[General]\nDecodeHardwareType=2\nIP=127.0.0.103\nRecFilePath=D:\nSendCfgPort=7\n");
    EXPECT_EQ(Text(&sw, "labIP"), "127.0.0.103:80");
    EXPECT_EQ(sw.BoardIp(), "127.0.0.103");
}

TEST_F(Shell, LoginStartsLiveAndTheChannelChoiceFollowsTheBoard)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.104", [](LocalBoard &b) { StandardBoard(b, 3); });
    // Has to come before the login, which is when the decoder choice is needed for the live start.
    UseSoftwareDecoder();
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.104"));
    StreamWidget sw;
    sw.LogIn();
    sw.show();
    ASSERT_TRUE(SettleBoard(sw));
    auto *combo = Child<QComboBox>(&sw, "cbVideoRoute");
    EXPECT_EQ(ComboItems(combo), QStringList({"1", "2", "3"}));
    ASSERT_TRUE(board->WaitForRequests(1));
    EXPECT_NE(board->Requests()[0].find("GET /web/cgi-bin/getmediacapabilities.cgi?"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return sw.IsLivePlaying(); }));
    // Settled a second time, since exchanges begun once live viewing plays also have to end before
    // the labels are compared.
    ASSERT_TRUE(SettleBoard(sw));
    EXPECT_EQ(Text(&sw, "labPlayStat"), "Enc Live Connect Success");
    ASSERT_EQ(board->PlayRequests().size(), 1u);
    // The path counts channels from 0 while the list shows them from 1: entry "1" is
    // /livestream/0.
    EXPECT_NE(board->PlayRequests()[0].find("/livestream/0?"), std::string::npos);
    EXPECT_TRUE(Child<QPushButton>(&sw, "btnRecordMenu")->isEnabled());
    // The first status tick ran when live began to play.
    EXPECT_EQ(Text(&sw, "labTimeInfo"), " Resolution:320*240  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ");
    EXPECT_TRUE(Child<QLabel>(&sw, "labTimeInfo")->isVisible());

    // A second start finds the channel running: no second session.
    EXPECT_EQ(sw.StartLive(), 0);
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 1u);

    // Channel 2: a stop, then the session on /livestream/1.
    combo->setCurrentIndex(1);
    // Both conditions are needed: IsLivePlaying() may still be true from the first session, and
    // the request count alone does not say that the second one plays.
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw.IsLivePlaying(); }));
    EXPECT_NE(board->PlayRequests()[1].find("/livestream/1?"), std::string::npos);
    // A channel picked from the list has its own text, numbered as in the list (index 1 gives
    // Live2) and ending in a space, which the comparison includes.
    ASSERT_TRUE(PumpUntil([&] { return Text(&sw, "labPlayStat") == "Live2 Connect Success "; }));
    EXPECT_EQ(sw.Channel(), 1);

    // Refilling the choice never restarts live viewing.
    sw.FillRouteCombo();
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 2u);
    // The refill puts the selection back on the first entry while the session on /livestream/1 is
    // left alone. An index change made by the refill must therefore not be taken for a choice by
    // the user.
    EXPECT_EQ(combo->currentIndex(), 0);

    // Event 0: "Stop Live" from the menu.
    sw.LiveMenu()->actions()[1]->trigger();
    // Checked without pumping: the stop has taken effect by the time trigger() returns.
    EXPECT_EQ(Text(&sw, "labPlayStat"), "Live Stop");
    EXPECT_FALSE(sw.IsLivePlaying());
    EXPECT_FALSE(sw.IsConnected());
    EXPECT_FALSE(Child<QPushButton>(&sw, "btnRecordMenu")->isEnabled());
    EXPECT_TRUE(sw.LiveMenu()->actions()[1]->isChecked());
    EXPECT_FALSE(sw.LiveMenu()->actions()[0]->isChecked());
    // Taken after the stop, so that a status tick still running would show as a higher count after
    // the wait.
    const size_t requests = board->Requests().size();
    PumpFor(2300);
    EXPECT_EQ(board->Requests().size(), requests) << "the status tick stopped with live viewing";

    // "Enc Live" starts channel 0 again with freshly read capabilities.
    sw.LiveMenu()->actions()[0]->trigger();
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 3 && sw.IsLivePlaying(); }));
    EXPECT_NE(board->PlayRequests()[2].find("/livestream/0?"), std::string::npos);
    EXPECT_EQ(Text(&sw, "labPlayStat"), "Enc Live Connect Success");
    EXPECT_EQ(m_rec.Count(), 0u);
    // Prints the title and text of each recorded box, since the count above says only how many
    // there were.
    for (const auto &m : m_rec.Messages())
        ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
}

TEST_F(Shell, ARefusedSessionShowsDisconnect)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.105", [](LocalBoard &b) {
        StandardBoard(b, 1);
        // The capability request is still answered, so the login gets through; only the play
        // request is closed without a reply, which puts the failure in the live start.
        CgiRoute refuse;
        refuse.match = "action=play";
        refuse.closeWithoutReply = true;
        b.AddCgiRoute(refuse);
    });
    UseSoftwareDecoder();
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.105"));
    StreamWidget sw;
    sw.LogIn();
    ASSERT_TRUE(PumpUntil([&] { return Text(&sw, "labPlayStat") == "Disconnect"; })) << Text(&sw, "labPlayStat").toStdString();
    EXPECT_FALSE(sw.IsLivePlaying());
    EXPECT_FALSE(Child<QPushButton>(&sw, "btnRecordMenu")->isEnabled());
    EXPECT_FALSE(sw.IsConnected());
}

// A count of zero, a negative one and a reply without any count all lead to the single entry "1".
// A count that is too large is cut: 5000 gives the entries 1 to 64.
TEST_F(Shell, ChannelChoiceFromTheEncoderCount)
{
    struct Case {
        const char *reply;
        QStringList items;
    } cases[] = {
        {"vencchnnum=\"0\"", {"1"}},
        {"vencchnnum=\"-4\"", {"1"}},
        {"vencchnnum=\"1\"", {"1"}},
        {"vencchnnum=\"5000\"", {}}, // at most 64 entries
        {"nothing of interest", {"1"}},
    };
    QStringList sixtyFour;
    for (int i = 1; i <= 64; ++i)
        sixtyFour << QString::number(i);
    // Index 3 is the row with 5000. A row inserted before it would shift the list onto the wrong
    // case.
    cases[3].items = sixtyFour;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Declared inside the loop, so each pass has its own board with its own reply at the same
        // address. Being declared before the widget, it also outlives it.
        CVX_BOARD_OR_SKIP(board, "127.0.0.106", [&](LocalBoard &b) {
            b.AddCgiRoute({"getmediacapabilities", std::string("HTTP/1.1 200 OK\r\n\r\n") + c.reply});
            // Live viewing is of no interest here; refusing the play request keeps every case to
            // the filling of the list.
            CgiRoute refuse;
            refuse.match = "action=play";
            refuse.closeWithoutReply = true;
            b.AddCgiRoute(refuse);
        });
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.106"));
        StreamWidget sw;
        sw.LogIn();
        ASSERT_TRUE(SettleBoard(sw));
        EXPECT_EQ(ComboItems(Child<QComboBox>(&sw, "cbVideoRoute")), c.items);
        // Ends whatever is left of the live attempt before the widget and then the board go away
        // at the end of the pass.
        sw.StopLive();
    }
}

TEST_F(Shell, MinimiseStopsThePicturesAndRestoreResumesThem)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.107", [](LocalBoard &b) { StandardBoard(b, 1); });
    UseSoftwareDecoder();
    // Declared before the window, so the counter is still there for any picture delivered while
    // the window is being destroyed.
    std::atomic<int> frames {0};
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.107"));
    VeskStreamMain win;
    win.LogIn();
    win.show();
    StreamWidget *sw = win.GetStreamWidget();
    // Passing sw as the context object makes the lambda run in the widget's thread and ends the
    // connection together with the widget.
    QObject::connect(sw->GetVideoView()->GetVideoWidget()->GetController(), &VideoWidgetController::newFrameReady,
                     sw, [&](YuvFrame *) { ++frames; });
    ASSERT_TRUE(PumpUntil([&] { return frames.load() >= 5; }));
    win.showMinimized();
    PumpFor(300); // pictures already in flight
    // Read only after the pause, so a picture already on its way at the minimise is not mistaken
    // for one that came through later.
    const int atMinimise = frames.load();
    PumpFor(600);
    EXPECT_EQ(frames.load(), atMinimise) << "no picture reaches the display while minimised";
    EXPECT_TRUE(sw->IsLivePlaying()) << "decoding goes on: live viewing is not stopped";
    const size_t plays = board->PlayRequests().size();
    win.showNormal();
    // Counted from atMinimise because the counter is not reset: with 40 pictures at the minimise
    // the wait ends at 45. A plain limit of 5 would be met at once by the earlier pictures.
    ASSERT_TRUE(PumpUntil([&] { return frames.load() >= atMinimise + 5; }));
    EXPECT_EQ(board->PlayRequests().size(), plays) << "restore does not restart live viewing";
}

TEST_F(Shell, AboutShowsTheVersion)
{
    DialogResponder r;
    r.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    QString version;
    // The label is read while the dialog is open, as it may be gone once click() returns. If no
    // toolVersion label is found, the string stays empty and the comparison fails.
    r.Push([&](QWidget *w) {
        if (auto *l = w->findChild<QLabel *>("toolVersion"))
            version = l->text();
        return DialogResponder::Accept()(w);
    });
    Child<QPushButton>(&sw, "pushButtonAbout")->click();
    EXPECT_EQ(version, "V1.0.48.2");
}

// Each kind of box is shown and closed in turn, and afterwards one more goes the whole way through
// the message service from a worker thread.
TEST_F(Shell, TheMessageBoxesAreNonModalAndDeleteThemselves)
{
    QWidget parent;
    // Only warnings take this parent; the table expects critical and information boxes to have
    // none.
    MessagePresenter::SetWarningParent(&parent);
    struct Case {
        MsgKind kind;
        QMessageBox::Icon icon;
        bool parented;
    } cases[] = {{MsgKind::Critical, QMessageBox::Critical, false},
                 {MsgKind::Warning, QMessageBox::Warning, true},
                 {MsgKind::Information, QMessageBox::Information, false}};
    for (const Case &c : cases) {
        // QPointer turns null when the box is deleted, which is how the end of the loop detects
        // it. A bare pointer would be left dangling.
        QPointer<QMessageBox> box = MessagePresenter::Present(c.kind, "Title", "Text");
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the caller's work goes on";
        EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), "Title");
        EXPECT_EQ(box->text(), "Text");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->parentWidget(), c.parented ? &parent : nullptr);
        box->button(QMessageBox::Ok)->click();
        // (A deferred delete runs in the event loop, which this test is not inside.)
        ASSERT_TRUE(PumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return box.isNull();
        }, 2000)) << "closed boxes are deleted";
    }
    // Through the service, from another thread, once installed.
    MessageService::SetRecorder({});
    MessagePresenter::Install();
    // The worker is joined before this thread pumps any events, so the call must return without
    // waiting for the box. Widgets may only be created in the application's main thread, so the
    // box can come up only in the pump below.
    std::thread([] { MessageService::Critical("Error", "from a worker"); }).join();
    QMessageBox *shown = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // The service does not hand back the box, so it is looked up among the top-level windows
        // by its text.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == "from a worker")
                shown = b;
        return shown != nullptr;
    }, 2000));
    shown->close();
    // Taken out again so that messages in later tests do not open boxes through this presenter.
    MessageService::SetPresenter({});
}

// Boxes open at once can be told apart: each new one is placed away from the
// last one still open (a closed box no longer counts), and none leaves the
// screen however many are open.
TEST_F(Shell, EachNewMessageBoxIsOffsetFromTheLastOneStillOpen)
{
    QWidget parent;
    MessagePresenter::SetWarningParent(&parent);
    // The number makes each text different, because a box equal to an open one is not shown a
    // second time. Events are run before returning so that the position has settled when it is
    // compared.
    auto present = [](MsgKind kind, int n) {
        QPointer<QMessageBox> b = MessagePresenter::Present(kind, "Error", QStringLiteral("box %1").arg(n));
        QCoreApplication::processEvents();
        return b;
    };
    auto below = [](QWidget *a, QWidget *b) { // b down and right of a
        return b->pos().x() > a->pos().x() && b->pos().y() > a->pos().y();
    };
    QPointer<QMessageBox> one = present(MsgKind::Critical, 1);
    QPointer<QMessageBox> two = present(MsgKind::Warning, 2); // a parented box steps on as well
    QPointer<QMessageBox> three = present(MsgKind::Information, 3);
    ASSERT_TRUE(one && two && three);
    EXPECT_TRUE(below(one, two)) << one->pos().x() << "," << one->pos().y() << " then " << two->pos().x() << ","
                                 << two->pos().y();
    EXPECT_TRUE(below(two, three));
    // Kept as a value, since the box itself is deleted before the comparison.
    const QPoint third = three->pos();
    three->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return three.isNull();
    }, 2000));
    QPointer<QMessageBox> four = present(MsgKind::Critical, 4);
    // With three gone, the last open box is two, so four takes the same step from it that three
    // took and lands on the spot three had.
    EXPECT_EQ(four->pos(), third) << "offset from the second, the last one still open";
    // The same box again is the open one, not a new one.
    EXPECT_EQ(MessagePresenter::Present(MsgKind::Critical, "Error", "box 1"), one.data());

    const QRect area = one->screen()->availableGeometry();
    QVector<QPointer<QMessageBox>> many;
    // Starts at 5 because the texts up to 4 are used up, and "box 1" for one would return the open
    // box. The loop adds 55 boxes to the three still open.
    for (int n = 5; n < 60; ++n)
        many.push_back(present(MsgKind::Critical, n));
    for (const QPointer<QMessageBox> &b : many) {
        ASSERT_TRUE(b);
        // The frame geometry is used so that the title bar and borders have to fit on the screen
        // too, not just the content.
        EXPECT_TRUE(area.contains(b->frameGeometry())) << b->text().toStdString();
    }
    // Only neighbours have to differ. Boxes further apart may share a position, since this many
    // have to fit on one screen.
    for (int i = 1; i < many.size(); ++i)
        EXPECT_NE(many[i]->pos(), many[i - 1]->pos()) << i;
    // Done while the parent widget still exists, and leaves no open box behind to influence the
    // positions in a later test.
    MessagePresenter::CloseAll();
    PumpFor(50);
}

TEST_F(Shell, ClosingTheWindowWhileRecordingStopsTheRecording)
{
    const QString recDir = Dir() + "/rec";
    // The recording directory goes into the settings file ahead of the login, so the recording
    // ends up in the test's own directory.
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.108", [](LocalBoard &b) { StandardBoard(b, 1); });
    {
        // The inner scope destroys the window before the file is examined, so that what is checked
        // is the finished recording.
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.108"));
        VeskStreamMain win;
        win.LogIn();
        win.show();
        StreamWidget *sw = win.GetStreamWidget();
        // Waits for a width above zero besides the playing state, so the recording starts on a
        // stream whose size is already known.
        ASSERT_TRUE(PumpUntil([&] {
            OSAL_S32 h = 0, w = 0;
            return sw->IsLivePlaying() && sw->GetLiveMng()->GetResolution(&h, &w) == 0 && w > 0;
        }));
        sw->RecordMenu()->actions()[0]->trigger();
        // The count begins at 1, so it is nonzero right after an accepted start; 0 would mean that
        // nothing is recording and the rest of the test has no subject.
        ASSERT_NE(sw->RecordSeconds(), 0);
        PumpFor(1500);
        // Read just before the close, so the comparison covers only what closing the window does
        // to the file.
        const QByteArray settings = ReadAll(Settings());
        win.close();
        EXPECT_EQ(ReadAll(Settings()), settings) << "nothing is written at exit";
    }
    // The file name carries the time of the start and cannot be known here, so the file is
    // searched for by its ending, in subdirectories as well.
    QDirIterator it(recDir, {"*.h264"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString file = it.next();
    EXPECT_GT(QFileInfo(file).size(), 1000);
    // Every picture of the closed file decodes.
    FILE *p = popen(("ffmpeg -v error -nostdin -i '" + file.toStdString() + "' -f null - 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    std::string errors;
    size_t n;
    // The command sends its error output into the same pipe and prints nothing but errors, so an
    // empty string at the end means the whole file was decoded without complaint.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        errors.append(buf, n);
    pclose(p);
    EXPECT_EQ(errors, "");
}
