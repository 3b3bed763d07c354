// The configuration dialog against the local board: the Image tab from the
// capabilities, WDR mode requests, which tab asks what, the applies that stop
// and restart live viewing, paths, the watermark parameters, and the INI
// upload's outcomes on the wire.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <thread>
#include <vector>

#include "BoardConfigClient.h"
#include "ConfigDialog.h"
#include "DialogResponder.h"
#include "LiveMng.h"
#include "MsgMng.h"
#include "ShellTestSupport.h"
#include "SockUtils.h"
#include "StreamWidget.h"
#include "VeskStreamMain.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Stands in for the stream widget: logs what the dialog asks of it.
class FakeHost : public QWidget, public ConfigDialogHost {
public:
    // The test cases compare this list as a whole, so an extra, missing or reordered request fails
    // them as surely as a wrong one.
    std::vector<std::string> calls;
    // MakeDialog points this at the fixture's recorder. While it is null, Log adds no mark to the
    // calls.
    MessageRecorder *rec = nullptr;
    // Handed to the callback of QueryBoardInfo; false plays a board whose capabilities could not
    // be read.
    bool answer = true;
    bool hasOpenFile = false;
    QString openFile;
    // A call made once a message box has been recorded is logged as, say, "StartLive (after a
    // box)". It then differs from the plain name a test expects, so comparing the list also proves
    // that the calls came before the box.
    void Log(const std::string &c) { calls.push_back(c + (rec && rec->Count() ? " (after a box)" : "")); }
    void StopLive() override { Log("StopLive"); }
    OSAL_S32 StartLive() override
    {
        Log("StartLive");
        return 0;
    }
    bool SetRecFilePath(QString p) override
    {
        Log("SetRecFilePath " + p.toStdString());
        return true;
    }
    bool SetYuvSavePath(QString p) override
    {
        Log("SetYuvSavePath " + p.toStdString());
        return true;
    }
    // The callback is copied into the queued lambda because it runs after this method has
    // returned. The host is the context object of that call, so Qt drops the answer if the host is
    // deleted first.
    void QueryBoardInfo(std::function<void(bool)> then) override
    {
        Log("QueryBoardInfo");
        // Answered later, from the event loop, as the real host does.
        QMetaObject::invokeMethod(this, [this, then] { then(answer); }, Qt::QueuedConnection);
    }
    void FillRouteCombo() override { Log("FillRouteCombo"); }
    void SelectEncodedLiveChannel0() override { Log("SelectEncodedLiveChannel0"); }
    // The path is written only when a file is open and p is not null; otherwise *p keeps its value
    // and the result alone tells the caller.
    bool GetOpenedFilePath(QString *p) const override
    {
        if (hasOpenFile && p)
            *p = openFile;
        return hasOpenFile;
    }
    // The real client, so what the dialog sends goes over a socket and can be checked on the local
    // board.
    std::unique_ptr<BoardConfigService> CreateBoardService() override { return std::make_unique<BoardConfigClient>(); }
};

// Builds the capabilities a dialog is given. Caps(3, {0, 4}) yields videvnum 3, wdrmodenum 2 and
// the first two mode words 0 and 4, the other words staying zero. At most ten words are written,
// while wdrmodenum takes the full length of the list.
MEDIA_CAPABILITY_S Caps(int devices, std::vector<int> modes)
{
    MEDIA_CAPABILITY_S c {};
    c.videvnum = devices;
    c.wdrmodenum = static_cast<int>(modes.size());
    for (size_t i = 0; i < modes.size() && i < 10; ++i)
        c.*MEDIA_CAPABILITY_S::kWdrModeWords[i] = modes[i];
    c.vencchnnum = 1;
    return c;
}

// Texts in the order of the combo's entries, so a comparison checks the order as well as the
// content.
QStringList Items(QComboBox *c)
{
    QStringList s;
    for (int i = 0; i < c->count(); ++i)
        s << c->itemText(i);
    return s;
}

// Requests of the board whose first line holds `what`.
size_t Count(const LocalBoard &b, const std::string &what)
{
    size_t n = 0;
    // Works on a request's first line, so a name that appears in a header or body does not count.
    // A request adds one at most, however often the text occurs in its line.
    for (const std::string &r : b.Requests())
        if (r.substr(0, r.find("\r\n")).find(what) != std::string::npos)
            ++n;
    return n;
}

// Searches the raw bytes of the connections, as the body is needed here and not just the request
// line. The body has to start right after the blank line but is matched as a prefix: "-wdrmode=8"
// would also accept "-wdrmode=80". The match is case-sensitive, lower-case "post" included.
bool Posted(const LocalBoard &b, const std::string &body)
{
    for (const std::string &bytes : b.ConnectionBytes())
        if (bytes.find("post /web/cgi-bin/param.cgi") != std::string::npos && bytes.find("\r\n\r\n" + body) != std::string::npos)
            return true;
    return false;
}

// Gives the dialog's reads answers that differ from its presets: pipes 3 and 5 instead of 0 and 1,
// distance 12 instead of 0.5, RunBe on instead of off. A widget showing one of these values must
// therefore have got it from the board. The WDR answer can be replaced, mode 4 being the default.
void SettingsBoard(LocalBoard &b, const char *wdr = "wdrmode=\"4\"")
{
    b.AddCgiRoute({"getimagebasecfg", std::string("HTTP/1.0 200 OK\r\n\r\n") + wdr});
    b.AddCgiRoute({"getavschnattr", "HTTP/1.0 200 OK\r\n\r\nleftmipiid=3 rightmipiid=5"});
    b.AddCgiRoute({"getstitchparam", "HTTP/1.0 200 OK\r\n\r\ndistance=\"12\""});
    b.AddCgiRoute({"getrunbe", "HTTP/1.0 200 OK\r\n\r\nenable=\"1\""});
    CgiRoute post;
    post.match = "param.cgi";
    post.readBodyUntilClose = true;
    b.AddCgiRoute(post);
}

// Adds the fake host to the shell fixture. The dialogs hold on to that host, so a test has to let
// its dialog go before TearDown deletes it; a local unique_ptr does this by leaving scope at the
// end of the test body.
class Config : public ShellFixture {
protected:
    // A dialog over a fake host, talking to the board at host:80.
    template <typename Dialog = ConfigDialog>
    Dialog *MakeDialog(const MEDIA_CAPABILITY_S &caps, bool connected, OSAL_U32 sendPort = 0,
                       const char *host = "127.0.0.130")
    {
        m_host->rec = &m_rec;
        // The address goes to the MsgMng singleton as well as to the dialog below. The singleton
        // outlives the test, so each dialog made here sets it anew.
        MsgMng::GetInstance()->SetAddress(host, "80");
        auto *d = new Dialog(m_host);
        d->SetRecFilePath("/rec");
        d->SetYuvSavePath("/yuv");
        d->SetCapabilities(caps);
        d->SetConnected(connected);
        d->SetSendPort(sendPort);
        d->InitDialog();
        d->SetBoardAddress(host, "80");
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // Settling here also means that a test's first count of requests already includes the
        // opening read.
        EXPECT_TRUE(SettleBoard(*d)); // the Image tab's read
        return d;
    }
    template <typename T>
    T *Get(QWidget *d, const char *name)
    {
        // Looks the widget up by its object name in the form. A wrong name or type is reported
        // with that name, and the caller then receives null.
        T *w = d->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void SetUp() override
    {
        // The base class comes first: it creates the QApplication, without which the fake host, a
        // QWidget, cannot be built.
        ShellFixture::SetUp();
        m_host = new FakeHost;
    }
    void TearDown() override
    {
        // The host goes while the application and the test's working directory are still in place.
        delete m_host;
        ShellFixture::TearDown();
    }
    FakeHost *m_host = nullptr;
};

} // namespace

// The freshly opened dialog with no board behind it: titles, sizes, presets and ranges. The empty
// call list at the end shows that setting the initial paths and capabilities is not reported back
// to the host as if the user had changed them.
TEST_F(Config, TheFormAndItsTabs)
{
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false));
    EXPECT_EQ(d->windowTitle(), "ConfigDlg");
    EXPECT_EQ(d->size(), QSize(750, 358));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
    auto *tabs = Get<QTabWidget>(d.get(), "tabWidget");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->widget(i)->objectName() + "=" + tabs->tabText(i);
    EXPECT_EQ(titles, QStringList({"image=Image", "avs=Stitch", "Save=Save", "sendcfg=Sendcfg", "hardware=Hardware",
                                   "WaterMarkSettingTab=WaterMark", "RunBe=RunBe"}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(Items(Get<QComboBox>(d.get(), "cbAvsPipe0Index")), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(Items(d->HardwareComboBox()), QStringList({"Disable", "Direct3D11 Video Acceleration",
                                                         "Directx Video Acceleration (DXVA) 2.0"}));
    EXPECT_EQ(Get<QLineEdit>(d.get(), "edRecPath")->text(), "/rec");
    EXPECT_EQ(Get<QLineEdit>(d.get(), "edYUVPath")->text(), "/yuv");
    // Goes with the ticked check box on the next line: while YUV saving follows the opened file,
    // there is no folder to browse for. PathsAndTheYuvCheckBox walks through the other states.
    EXPECT_FALSE(Get<QPushButton>(d.get(), "btnYUVBrowser")->isEnabled());
    EXPECT_TRUE(Get<QCheckBox>(d.get(), "checkBoxYUV")->isChecked());
    EXPECT_EQ(Get<QDoubleSpinBox>(d.get(), "spinBoxStitchDistance")->minimum(), 0.5);
    EXPECT_EQ(Get<QDoubleSpinBox>(d.get(), "spinBoxStitchDistance")->maximum(), 10000.0);
    EXPECT_TRUE(m_host->calls.empty());
}

// The combo's index stands for a position in the list of modes, not for the mode itself. With {0,
// 4, 8, 12} the board's mode 4 is index 1, choosing index 2 posts 8 and index 3 posts 12.
TEST_F(Config, ImageTabListsDevicesAndModesAndSetsTheChosenMode)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.130", [](LocalBoard &b) { SettingsBoard(b); });
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(3, {0, 4, 8, 12}), true));
    auto *dev = Get<QComboBox>(d.get(), "comDev");
    auto *wdr = Get<QComboBox>(d.get(), "comWdr");
    EXPECT_EQ(Items(dev), QStringList({"Dev_0", "Dev_1", "Dev_2"}));
    // An id without a name keeps its place, so the entry still sets that id.
    EXPECT_EQ(Items(wdr), QStringList({"linear", "2to1_frame", "4to1_frame", "mode 12"}));
    EXPECT_EQ(wdr->currentIndex(), 1) << "connected: the board's mode 4 is selected";
    EXPECT_EQ(Count(*board, "getimagebasecfg.cgi?&-chnnum=0"), 1u);
    EXPECT_EQ(Count(*board, "param.cgi"), 0u) << "selecting the current mode sets nothing";

    wdr->setCurrentIndex(2);
    ASSERT_TRUE(PumpUntil([&] { return Posted(*board, "cmd=setimagebasecfg&-chnnum=0&-wdrmode=8"); }));
    wdr->setCurrentIndex(3);
    ASSERT_TRUE(PumpUntil([&] { return Posted(*board, "cmd=setimagebasecfg&-chnnum=0&-wdrmode=12"); }));
    // The bytes are logged as they come in, the request once the board has
    // read its header.
    ASSERT_TRUE(PumpUntil([&] { return Count(*board, "param.cgi") >= 2u; }));
    EXPECT_EQ(Count(*board, "param.cgi"), 2u);
    // The board's current mode again: read, no post.
    wdr->setCurrentIndex(1);
    // A request that must not come cannot be waited for, so the loop runs for a while to give a
    // wrong post time to arrive before the count is checked again.
    PumpFor(200);
    EXPECT_EQ(Count(*board, "param.cgi"), 2u);
    EXPECT_EQ(m_rec.Count(), 0u);
    EXPECT_TRUE(m_host->calls.empty()) << "a WDR change does not touch live viewing";
}

// Choosing a mode first reads the current one. In the first case that read is refused, which gives
// a box and no post. In the second the board reports 0 and index 1 of {0, 4} means 4, so the mode
// differs and is posted without a box.
TEST_F(Config, WdrReadAndSetFailuresAreReported)
{
    struct Case {
        bool connected;
        const char *wdrReply; // null: the mode read is refused
        int choose;
        const char *box;
    } cases[] = {
        {false, nullptr, 1, "Get wdr mode error."},
        {false, "wdrmode=\"0\"", 1, nullptr},
    };
    for (const Case &c : cases) {
        // Declared inside the loop, so each case has a fresh board with an empty request log. The
        // dialog is declared after it and is therefore destroyed first, which frees the address
        // for the next round.
        CVX_BOARD_OR_SKIP(board, "127.0.0.131", [&](LocalBoard &b) {
            // Leaving the route out is what makes the board refuse the read.
            if (c.wdrReply)
                b.AddCgiRoute({"getimagebasecfg", std::string("HTTP/1.0 200 OK\r\n\r\n") + c.wdrReply});
            CgiRoute post;
            post.match = "param.cgi";
            post.readBodyUntilClose = true;
            b.AddCgiRoute(post);
        });
        m_rec.Clear();
        std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0, 4}), c.connected, 0, "127.0.0.131"));
        Get<QComboBox>(d.get(), "comWdr")->setCurrentIndex(c.choose);
        ASSERT_TRUE(SettleBoard(*d));
        if (c.box) {
            EXPECT_TRUE(PumpUntil([&] { return m_rec.Contains(MsgKind::Critical, "Error", c.box); }, 5000));
            EXPECT_EQ(Count(*board, "param.cgi"), 0u);
        } else {
            EXPECT_TRUE(PumpUntil([&] { return Posted(*board, "cmd=setimagebasecfg&-chnnum=0&-wdrmode=4"); }, 5000));
            EXPECT_EQ(m_rec.Count(), 0u);
        }
    }
}

// Selecting a tab sends that tab's reads and no others, in the listed order, and Refresh repeats
// them. Tab 0 comes last because the dialog opens on it: selecting the current tab is no change,
// so Qt would emit no signal and nothing would be asked.
TEST_F(Config, WhichTabAsksWhat)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.132", [](LocalBoard &b) { SettingsBoard(b); });
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0, 4}), true, 0, "127.0.0.132"));
    auto *tabs = Get<QTabWidget>(d.get(), "tabWidget");
    struct Case {
        int tab;
        std::vector<const char *> asks;
    } cases[] = {
        {1, {"getavschnattr", "getstitchparam"}},
        {2, {}},
        {3, {}},
        {4, {}},
        {5, {}},
        {6, {"getrunbe"}},
        {0, {"getimagebasecfg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        // The opening read and the earlier rounds are in the log already, so each round is judged
        // by what it adds.
        const size_t before = board->Requests().size();
        tabs->setCurrentIndex(c.tab);
        ASSERT_TRUE(SettleBoard(*d));
        ASSERT_TRUE(board->WaitForRequests(before + c.asks.size()));
        std::vector<std::string> now = board->Requests();
        // Checked exactly and not as a minimum, which is what gives the tabs with an empty list
        // their meaning: they must ask nothing.
        ASSERT_EQ(now.size() - before, c.asks.size());
        for (size_t i = 0; i < c.asks.size(); ++i)
            EXPECT_NE(now[before + i].find(c.asks[i]), std::string::npos) << now[before + i];
        // The Refresh button asks the same again.
        Get<QPushButton>(d.get(), "btnRefresh")->click();
        ASSERT_TRUE(SettleBoard(*d));
        EXPECT_TRUE(board->WaitForRequests(now.size() + c.asks.size()));
        EXPECT_EQ(board->Requests().size() - now.size(), c.asks.size());
    }
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(SettleBoard(*d));
    // The figures come from SettingsBoard: leftmipiid=3, rightmipiid=5 and distance="12".
    EXPECT_EQ(Get<QComboBox>(d.get(), "cbAvsPipe0Index")->currentIndex(), 3);
    EXPECT_EQ(Get<QComboBox>(d.get(), "cbAvsPipe1Index")->currentIndex(), 5);
    EXPECT_EQ(Get<QDoubleSpinBox>(d.get(), "spinBoxStitchDistance")->value(), 12.0);
    tabs->setCurrentIndex(6);
    ASSERT_TRUE(SettleBoard(*d));
    EXPECT_TRUE(Get<QCheckBox>(d.get(), "rbtnRunBe")->isChecked());
}

TEST_F(Config, FailedReadsLeaveThePresets)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.133", nullptr); // answers nothing it is asked
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0, 4}), false, 0, "127.0.0.133"));
    // Moves the first pipe off its preset beforehand. The 0 found after the failed read then shows
    // that the dialog put the preset back, and not merely that nobody had touched the combo.
    Get<QComboBox>(d.get(), "cbAvsPipe0Index")->setCurrentIndex(6);
    Get<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(1);
    ASSERT_TRUE(SettleBoard(*d));
    EXPECT_EQ(Get<QComboBox>(d.get(), "cbAvsPipe0Index")->currentIndex(), 0);
    EXPECT_EQ(Get<QComboBox>(d.get(), "cbAvsPipe1Index")->currentIndex(), 1);
    EXPECT_EQ(Get<QDoubleSpinBox>(d.get(), "spinBoxStitchDistance")->value(), 0.5);
    Get<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(6);
    ASSERT_TRUE(SettleBoard(*d));
    EXPECT_FALSE(Get<QCheckBox>(d.get(), "rbtnRunBe")->isChecked());
    // A failed read of these tabs is silent, unlike a failed WDR read, which puts up a box.
    EXPECT_EQ(m_rec.Count(), 0u);
}

// Applying the pipe sources or RunBe wraps the post in a stop and a start of live viewing, while
// the stitching distance is posted on its own. That is why the call list holds two pairs after two
// applies and does not grow with the third.
TEST_F(Config, AppliesStopPostAndRestart)
{
    CVX_BOARD_OR_SKIP(board, "127.0.0.134", [](LocalBoard &b) { SettingsBoard(b); });
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false, 0, "127.0.0.134"));
    Get<QComboBox>(d.get(), "cbAvsPipe0Index")->setCurrentIndex(2);
    Get<QComboBox>(d.get(), "cbAvsPipe1Index")->setCurrentIndex(7);
    Get<QPushButton>(d.get(), "btnAvsApplay")->click();
    EXPECT_TRUE(PumpUntil([&] { return Posted(*board, "cmd=setavschnattr&-leftmipiid=2&-rightmipiid=7"); }));
    // The first apply has to be over before the second begins. Otherwise the second StopLive could
    // be logged ahead of the first StartLive, and the order compared below would not hold.
    ASSERT_TRUE(SettleBoard(*d));
    Get<QCheckBox>(d.get(), "rbtnRunBe")->setChecked(true);
    Get<QPushButton>(d.get(), "btnRunBeApply")->click();
    EXPECT_TRUE(PumpUntil([&] { return Posted(*board, "cmd=runbe&-enable=1"); }));
    ASSERT_TRUE(SettleBoard(*d)); // live viewing restarts once the setting was sent
    EXPECT_EQ(m_host->calls, std::vector<std::string>({"StopLive", "StartLive", "StopLive", "StartLive"}));
    Get<QDoubleSpinBox>(d.get(), "spinBoxStitchDistance")->setValue(3.25);
    Get<QPushButton>(d.get(), "btnStitchParamApply")->click();
    // The result is not checked here: if the third post does not arrive, the search through the
    // bytes below finds nothing and fails the test.
    PumpUntil([&] { return Count(*board, "param.cgi") == 3; });
    EXPECT_EQ(m_host->calls.size(), 4u) << "the stitching distance does not touch live viewing";
    bool stitch = false;
    // The value set is 3.25, but the search ends at "3." and so does not depend on how many
    // decimals are sent.
    for (const std::string &bytes : board->ConnectionBytes())
        stitch = stitch || bytes.find("cmd=stitchparam&-distance=3.") != std::string::npos;
    EXPECT_TRUE(stitch);
}

TEST_F(Config, PathsAndTheYuvCheckBox)
{
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false));
    // Answers are pushed before the click that opens a file dialog, since the host's calls are
    // compared as soon as click() returns.
    DialogResponder r;
    // A cancelled browse still passes the path on.
    r.Push(DialogResponder::Reject());
    Get<QPushButton>(d.get(), "btnRecBrowser")->click();
    EXPECT_EQ(m_host->calls, std::vector<std::string>({"SetRecFilePath /rec"}));
    // A chosen folder becomes the record path.
    r.Push([&](QWidget *w) {
        // A widget that is not a file dialog is turned down with false and left untouched.
        auto *fd = qobject_cast<QFileDialog *>(w);
        if (fd == nullptr)
            return false;
        // The dialog lists a folder in the background: accepting before it
        // has taken the new one in hands back the folder it showed before.
        fd->setDirectory(Dir());
        EXPECT_TRUE(PumpUntil([&] { return fd->selectedFiles() == QStringList{Dir()}; }))
            << fd->selectedFiles().join(", ").toStdString();
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(fd, "accept");
        return true;
    });
    Get<QPushButton>(d.get(), "btnRecBrowser")->click();
    EXPECT_EQ(m_host->calls.back(), "SetRecFilePath " + Dir().toStdString());
    EXPECT_EQ(Get<QLineEdit>(d.get(), "edRecPath")->text(), Dir());
    EXPECT_EQ(d->RecFilePath(), Dir());

    // Unchecking offers the YUV browse; checking without an opened file changes nothing else.
    auto *box = Get<QCheckBox>(d.get(), "checkBoxYUV");
    // The box starts ticked, as TheFormAndItsTabs shows, so this click clears it.
    box->click();
    EXPECT_TRUE(Get<QPushButton>(d.get(), "btnYUVBrowser")->isEnabled());
    const size_t calls = m_host->calls.size();
    box->click();
    EXPECT_TRUE(box->isChecked());
    // Ticked again, but there is no opened file to take a folder from, so the browse button stays
    // usable and the host hears nothing.
    EXPECT_TRUE(Get<QPushButton>(d.get(), "btnYUVBrowser")->isEnabled());
    EXPECT_EQ(m_host->calls.size(), calls);
    // With an opened file its folder becomes the YUV path.
    m_host->hasOpenFile = true;
    m_host->openFile = "/media/clips/a.svac3";
    // Two clicks, because the box is ticked at this point: the first clears it, and the second
    // ticks it with a file open, which takes over the folder "/media/clips".
    box->click();
    box->click();
    EXPECT_EQ(m_host->calls.back(), "SetYuvSavePath /media/clips");
    EXPECT_FALSE(Get<QPushButton>(d.get(), "btnYUVBrowser")->isEnabled());
    EXPECT_EQ(Get<QLineEdit>(d.get(), "edYUVPath")->text(), "/media/clips");
    // With the box ticked, the folder of a played file is taken over and passed on to the host.
    d->SetYuvPathFromFile("/other");
    EXPECT_EQ(m_host->calls.back(), "SetYuvSavePath /other");
    box->click(); // unchecked: a playback folder is no longer taken
    d->SetYuvPathFromFile("/third");
    EXPECT_EQ(d->YuvSavePath(), "/other");
}

// Each edit is read on its own: a filled one overwrites the caller's value and an empty one leaves
// it alone. In the last row the seeds "305419896", "-5", "2147483647" and "" turn {1, 2, 3, 4}
// into {305419896, 0, 2147483647, 4}.
TEST_F(Config, WaterMarkParameters)
{
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false));
    struct Case {
        const char *frames, *component, *seeds[4];
        OSAL_U32 wantFrames;
        OSAL_U8 wantComponent;
        OSAL_U32 wantSeeds[4];
    } cases[] = {
        {"100", "0", {"0", "0", "0", "0"}, 100, 0, {0, 0, 0, 0}},
        {"", "", {"", "", "", ""}, 77, 9, {1, 2, 3, 4}}, // empty edits keep the caller's values
        {"4", "1", {"305419896", "-5", "2147483647", ""}, 4, 1, {305419896, 0, 2147483647, 4}},
    };
    const char *seedEdits[4] = {"waterMarkSeeds1LE", "waterMarkSeeds2LE", "waterMarkSeeds3LE", "waterMarkSeeds4LE"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        Get<QLineEdit>(d.get(), "waterMarkFramesLE")->setText(c.frames);
        Get<QLineEdit>(d.get(), "waterMarkComponentLE")->setText(c.component);
        for (int i = 0; i < 4; ++i)
            Get<QLineEdit>(d.get(), seedEdits[i])->setText(c.seeds[i]);
        // The starting values differ from each other and from what the filled edits give, so a
        // value left alone can be told from one that was read as 0.
        OSAL_U32 frames = 77;
        OSAL_U8 component = 9;
        OSAL_U32 seeds[4] = {1, 2, 3, 4};
        d->GetWaterMarkParam(&frames, &component, seeds, 4);
        EXPECT_EQ(frames, c.wantFrames);
        EXPECT_EQ(component, c.wantComponent);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seeds[i], c.wantSeeds[i]) << i;
        // Fewer than four seeds: nothing is read.
        OSAL_U32 f2 = 5;
        // The count is the size of the caller's array. With 3 even the frame number stays
        // untouched, so the count is checked before anything is written.
        d->GetWaterMarkParam(&f2, &component, seeds, 3);
        EXPECT_EQ(f2, 5u);
    }
    // A negative seed passes the validator (it is read as 0 above).
    int pos = 0;
    // validate() takes the text and the position by non-const reference, so both have to be
    // variables.
    QString neg = "-5";
    EXPECT_NE(Get<QLineEdit>(d.get(), "waterMarkSeeds2LE")->validator()->validate(neg, pos), QValidator::Invalid);
}

// Walks an upload through its possible ends. The port, the file and its size are checked before
// live viewing is stopped; the address and the board's reply matter after that. So a refused file
// leaves viewing running, while a failed connection or a bad reply leaves it stopped. The sizes
// 2097152 and 2097153 sit on either side of the limit.
TEST_F(Config, UploadOutcomes)
{
    struct Case {
        const char *name;
        qint64 size;      // bytes in the file (-1: no file)
        int reply;        // the board's byte (-1: closes without one)
        OSAL_U32 port;    // 0: the board's INI port
        const char *ip;   // null: the board's
        const char *box;  // the status shown
        bool success;
        bool sent;        // the board received the upload
        bool stopped;     // live viewing was stopped (a file that cannot be sent leaves it running)
    } cases[] = {
        {"port 0", 1, 0xB0, 1u << 31, nullptr, nullptr, false, false, false},
        {"port 70000", 1, 0xB0, 70000, nullptr, nullptr, false, false, false},
        {"one byte", 1, 0xB0, 0, nullptr, "send success!", true, true, true},
        {"2 MiB", 2097152, 0xB0, 0, nullptr, "send success!", true, true, true},
        {"2 MiB + 1", 2097153, 0xB0, 0, nullptr, "fail! file size error!", false, false, false},
        {"empty", 0, 0xB0, 0, nullptr, "fail! file size error!", false, false, false},
        {"no file", -1, 0xB0, 0, nullptr, "get file error!", false, false, false},
        {"server error", 10, 0xE0, 0, nullptr, "Internal Server Error!", false, true, true},
        {"closed", 10, -1, 0, nullptr, "connect error! please check your network!", false, true, true},
        {"unexpected byte", 10, 0x42, 0, nullptr, "unexpected reply 0x42 from the board!", false, true, true},
        {"no IPv4 address", 10, 0xB0, 0, "board.local", "connect error! please check your network!", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case, so that the uploads and connections counted below belong to
        // this case alone.
        LocalBoard board("127.0.0.1", 0);
        const uint16_t iniPort = board.StartIniPort(c.reply);
        ASSERT_NE(iniPort, 0);
        // In the table 0 already means the board's own INI port, so a real port 0 is written as 1u
        // << 31 and translated here. Another value, such as 70000, which is above the highest port
        // 65535, goes through as it is.
        const OSAL_U32 port = c.port == 1u << 31 ? 0 : (c.port != 0 ? c.port : iniPort);
        const QString file = Dir() + "/cfg.ini";
        // The "no file" case needs this: the working directory is shared by the whole loop, and
        // the file of the case before would still be there.
        QFile::remove(file);
        std::string bytes;
        // The content runs through the alphabet, so a lost, doubled or shifted byte shows in the
        // comparison. For size -1 the loop does not run.
        for (qint64 i = 0; i < c.size; ++i)
            bytes.push_back(static_cast<char>('a' + i % 26));
        // Size 0 still writes an empty file, which is a different case from having none.
        if (c.size >= 0)
            WriteText(file, QByteArray::fromStdString(bytes));
        m_rec.Clear();
        m_host->calls.clear();
        std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false, port, c.ip ? c.ip : "127.0.0.1"));
        d->SetIniFilePath(file);
        auto *send = Get<QPushButton>(d.get(), "btnIniSend");
        send->click();
        // Waits for the button as well as the box, because both are checked below and the box
        // alone does not show that the dialog is ready for another upload.
        ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1 && send->isEnabled(); }, 15000));
        ASSERT_EQ(m_rec.Count(), 1u);
        const RecordedMessage box = m_rec.Messages()[0];
        if (c.box == nullptr) {
            // Refused before anything happens.
            EXPECT_EQ(box.kind, MsgKind::Critical);
            EXPECT_EQ(box.title, "Error");
            EXPECT_TRUE(box.text.startsWith("SendCfgPort ")) << box.text.toStdString();
        } else if (c.success) {
            EXPECT_EQ(box.kind, MsgKind::Information);
            EXPECT_EQ(box.title, "success");
            EXPECT_EQ(box.text, c.box);
        } else {
            EXPECT_EQ(box.kind, MsgKind::Critical);
            EXPECT_EQ(box.title, "Error");
            EXPECT_EQ(box.text, c.box);
        }
        // The expected calls are put together from the flags. A success gives StopLive,
        // QueryBoardInfo, SelectEncodedLiveChannel0, FillRouteCombo, StartLive; a server error
        // gives StopLive alone; a refused file gives none.
        std::vector<std::string> calls;
        if (c.stopped)
            calls.push_back("StopLive");
        if (c.success)
            for (const char *s : {"QueryBoardInfo", "SelectEncodedLiveChannel0", "FillRouteCombo", "StartLive"})
                calls.push_back(s); // all before the box
        EXPECT_EQ(m_host->calls, calls);
        EXPECT_EQ(!board.IniUploads().empty(), c.sent);
        if (c.sent) {
            const std::string up = board.IniUploads()[0];
            // An upload is a four-byte length followed by the file's bytes.
            ASSERT_EQ(up.size(), static_cast<size_t>(c.size) + 4);
            const uint32_t n = static_cast<uint32_t>(c.size);
            // The length goes lowest byte first: 2097152 is 0x200000 and is sent as 00 00 20 00.
            EXPECT_EQ(up.substr(0, 4), std::string({char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF),
                                                    char((n >> 24) & 0xFF)}));
            EXPECT_EQ(up.substr(4), bytes);
        }
        // Among the unsent cases this leaves out just the one without an IPv4 address, whose file
        // has 10 bytes. The others are refused for their port or file before a connection is
        // tried.
        if (!c.sent && c.size != 10) {
            EXPECT_EQ(board.ConnectionCount(), 0) << "no connection for a file refused before it";
        }
        EXPECT_TRUE(send->isEnabled());
    }
}

// After a successful upload the dialog asks the host for the board's capabilities again. When that
// query fails, the channel and the route combo are still reset, but StartLive is not called.
TEST_F(Config, ASuccessfulUploadWithoutCapabilitiesDoesNotRestartLive)
{
    LocalBoard board("127.0.0.1", 0);
    const uint16_t iniPort = board.StartIniPort(0xB0);
    WriteText(Dir() + "/cfg.ini", "[a]\nb=1\n");
    m_host->answer = false;
    std::unique_ptr<ConfigDialog> d(MakeDialog(Caps(1, {0}), false, iniPort, "127.0.0.1"));
    d->SetIniFilePath(Dir() + "/cfg.ini");
    d->findChild<QPushButton *>("btnIniSend")->click();
    ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() == 1; }));
    EXPECT_EQ(m_host->calls,
              std::vector<std::string>({"StopLive", "QueryBoardInfo", "SelectEncodedLiveChannel0", "FillRouteCombo"}));
}

TEST_F(Config, ClosingTheDialogDuringAnUploadEndsItFirst)
{
    // A board that takes the upload and keeps its answer until the client
    // goes, so the deletion always meets a running upload.
    std::atomic<bool> held{false};
    LocalBoard board("127.0.0.1", 0);
    board.SetConnectionHandler([&](BoardConn &c) {
        // Four length bytes plus the three of "abc". The flag is set after this read, so the test
        // goes on once the board has had its chance to take the whole upload.
        c.ReadBytes(4 + 3, ScaledMs(2000));
        held = true;
        c.WaitForPeerClose();
    });
    // A plain pointer, because deleting the dialog in mid-upload is the step under test. The
    // board's port is known only after Start(), so the dialog is made with port 0 and given the
    // real one afterwards.
    auto *d = MakeDialog(Caps(1, {0}), false, 0, "127.0.0.1");
    ASSERT_TRUE(board.Start());
    d->SetSendPort(board.Port());
    WriteText(Dir() + "/cfg.ini", "abc");
    d->SetIniFilePath(Dir() + "/cfg.ini");
    d->findChild<QPushButton *>("btnIniSend")->click();
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
    EXPECT_TRUE(d->UploadRunning());
    delete d; // gives the upload up and waits for its end; its queued outcome then has no receiver
    EXPECT_TRUE(board.WaitForOpenConnections(0, 2000)) << "the upload's connection outlived the dialog";
    // Delivers whatever the ended upload may still have queued. A box put up by it would be in the
    // recorder by the time the loop below looks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (const RecordedMessage &m : m_rec.Messages())
        ADD_FAILURE() << m.text.toStdString();
    // StopLive alone: the upload was given up, so none of the calls that follow a success may
    // appear.
    EXPECT_TRUE(m_host->calls == std::vector<std::string>({"StopLive"}));
    EXPECT_EQ(board.ConnectionCount(), 1);
}

// Closing the main window while the board holds an upload unanswered (it
// took the bytes and says nothing): the window goes at once, not after the
// 10 s reply time-out, and the board sees the connection end.
TEST_F(Config, ClosingTheWindowDuringAnUploadGivesItUpAtOnce)
{
    // Two boards share this address: this one takes the upload on a port of its own and keeps
    // silent, while the one on port 80 serves the login and the live stream.
    LocalBoard ini("127.0.0.181", 0);
    ini.SetConnectionHandler([](BoardConn &c) {
        // Four length bytes plus the 12 of "[isp]\nwdr=1\n".
        c.ReadBytes(4 + 12, ScaledMs(5000));
        c.WaitForPeerClose();
    });
    ASSERT_TRUE(ini.Start());
    CVX_BOARD_OR_SKIP(board, "127.0.0.181", [](LocalBoard &b) { StandardBoard(b, 1); });
    // The settings file has to be written before the window exists, so that the widget can find
    // the upload port in it.
    UseSoftwareDecoder("SendCfgPort=" + QByteArray::number(ini.Port()) + "\n");
    WriteText(Dir() + "/cfg.ini", "[isp]\nwdr=1\n");
    // Declared outside the block, so it can be read after the window's destructor has run.
    QElapsedTimer closing;
    {
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.181"));
        VeskStreamMain win;
        win.LogIn();
        win.show();
        StreamWidget *sw = win.GetStreamWidget();
        ASSERT_TRUE(PumpUntil([&] { return sw->IsLivePlaying(); }));
        sw->findChild<QPushButton *>("btnConfig")->click();
        ConfigDialog *d = sw->GetConfigDialog();
        ASSERT_NE(d, nullptr);
        d->SetIniFilePath(Dir() + "/cfg.ini");
        d->findChild<QPushButton *>("btnIniSend")->click();
        ASSERT_TRUE(PumpUntil([&] {
            // Waits for the full 16 bytes on a single connection. From then on the client has
            // nothing left to send and can only be waiting for the reply.
            const std::vector<std::string> got = ini.ConnectionBytes();
            return got.size() == 1 && got[0].size() == 4 + 12;
        }));
        EXPECT_TRUE(d->UploadRunning());
        win.close();
        // Started after close() has returned, so the time measured is that of the destructors at
        // the end of the block.
        closing.start();
    } // the window's tear-down
    const qint64 ms = closing.elapsed();
    // Half the TCP time-out leaves room for a slow machine, yet a tear-down that sat out the reply
    // would exceed it.
    EXPECT_LT(ms, kTcpTimeoutMs / 2) << "the upload's reply was waited for (" << ms << " ms)";
    EXPECT_TRUE(ini.WaitForOpenConnections(0, 2000)) << "the upload's connection is still open";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (const RecordedMessage &m : m_rec.Messages())
        ADD_FAILURE() << "box after the close: " << m.text.toStdString();
}

// A failed upload leaves live viewing stopped, and the status bar says so
// as after any other stop: "Live Stop" and no figures of the stream that is
// gone (nor a description a recording could be named after).
TEST_F(Config, AFailedUploadShowsLiveStopWithoutTheStreamFigures)
{
    const struct {
        const char *name;
        int reply; // -1: the board closes without one
        const char *box;
    } cases[] = {{"server error", 0xE0, "Internal Server Error!"},
                 {"no reply", -1, "connect error! please check your network!"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_rec.Clear();
        uint16_t iniPort = 0;
        CVX_BOARD_OR_SKIP(board, "127.0.0.184", [&](LocalBoard &b) {
            StandardBoard(b, 1);
            // StartBoard runs this script before it starts the board, so the port is known when
            // the settings are written below.
            iniPort = b.StartIniPort(c.reply);
        });
        UseSoftwareDecoder("SendCfgPort=" + QByteArray::number(iniPort) + "\n");
        WriteText(Dir() + "/cfg.ini", "[isp]\nwdr=1\n");
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.184"));
        StreamWidget sw;
        sw.LogIn();
        sw.show();
        ASSERT_TRUE(PumpUntil([&] {
            // The figures must be showing before the upload. Otherwise finding the label empty
            // afterwards would prove nothing.
            return sw.IsLivePlaying() && !sw.findChild<QLabel *>("labTimeInfo")->text().isEmpty();
        }));
        ASSERT_FALSE(sw.StreamDescription().isEmpty());
        sw.findChild<QPushButton *>("btnConfig")->click();
        ConfigDialog *d = sw.GetConfigDialog();
        ASSERT_NE(d, nullptr);
        d->SetIniFilePath(Dir() + "/cfg.ini");
        d->findChild<QPushButton *>("btnIniSend")->click();
        ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1; }, 15000));
        EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", c.box));
        // Lets status queries still under way finish first, as a late answer could write the
        // figures back after the check.
        ASSERT_TRUE(SettleBoard(sw));
        EXPECT_FALSE(sw.IsLivePlaying());
        EXPECT_EQ(sw.findChild<QLabel *>("labPlayStat")->text().toStdString(), "Live Stop");
        EXPECT_EQ(sw.findChild<QLabel *>("labTimeInfo")->text().toStdString(), "");
        EXPECT_EQ(sw.StreamDescription().toStdString(), "");
        // The one request is the login's; a restart of live viewing would have added a second.
        EXPECT_EQ(board->PlayRequests().size(), 1u) << "live viewing stays stopped";
    }
}

// The whole road through the stream widget: a login, Config, Send, and live
// viewing restarted on channel 0 after the board accepted the file.
TEST_F(Config, UploadFromTheStreamWidgetRestartsLiveOnChannel0)
{
    // Declared before the board, and so destroyed after it: the board's request handler keeps a
    // pointer to this script.
    StatusScript status;
    uint16_t iniPort = 0;
    CVX_BOARD_OR_SKIP(board, "127.0.0.135", [&](LocalBoard &b) {
        StandardBoard(b, 2, BoardStream(), &status);
        iniPort = b.StartIniPort(0xB0);
    });
    UseSoftwareDecoder("SendCfgPort=" + QByteArray::number(iniPort) + "\n");
    WriteText(Dir() + "/cfg.ini", "[isp]\nwdr=1\n");
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.135"));
    StreamWidget sw;
    sw.LogIn();
    sw.show();
    ASSERT_TRUE(PumpUntil([&] { return sw.IsLivePlaying(); }));
    auto *combo = sw.findChild<QComboBox *>("cbVideoRoute");
    // Moves to the second channel first, so that the return to channel 0 after the upload is a
    // visible change.
    combo->setCurrentIndex(1);
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw.IsLivePlaying(); }));
    sw.findChild<QPushButton *>("btnConfig")->click();
    ConfigDialog *d = sw.GetConfigDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->parentWidget(), &sw);
    // Index 0 comes from the DecodeHardwareType=0 that UseSoftwareDecoder wrote into the settings
    // file.
    EXPECT_EQ(d->HardwareComboBox()->currentIndex(), 0) << "the decoder setting";
    const size_t caps = Count(*board, "getmediacapabilities");
    d->SetIniFilePath(Dir() + "/cfg.ini");
    d->findChild<QPushButton *>("btnIniSend")->click();
    // Checked without running the event loop in between, so the stop has to happen within the
    // click itself.
    EXPECT_FALSE(sw.IsLivePlaying()) << "live viewing stops before the upload";
    ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1; }, 15000));
    EXPECT_TRUE(m_rec.Contains(MsgKind::Information, "success", "send success!"));
    ASSERT_EQ(board->IniUploads().size(), 1u);
    // The file has 12 bytes, 0x0c. The length 4 is passed explicitly because a string built from
    // the bare literal would end at the first zero byte.
    EXPECT_EQ(board->IniUploads()[0], std::string("\x0c\x00\x00\x00", 4) + "[isp]\nwdr=1\n");
    EXPECT_EQ(Count(*board, "getmediacapabilities"), caps + 1);
    // The third session: the first came from the login, the second from the channel change.
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 3 && sw.IsLivePlaying(); }));
    EXPECT_NE(board->PlayRequests()[2].find("/livestream/0?"), std::string::npos);
    EXPECT_EQ(sw.Channel(), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(d->findChild<QPushButton *>("btnIniSend")->isEnabled());

    // The pipe sources: stop, the post, a new session.
    d->findChild<QPushButton *>("btnAvsApplay")->click();
    EXPECT_TRUE(PumpUntil([&] { return Count(*board, "param.cgi") == 1; }));
    // The fourth session, which shows that the real host restarts viewing after this apply just as
    // the fake one was asked to in AppliesStopPostAndRestart.
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 4 && sw.IsLivePlaying(); }));

    // The hardware combo of the dialog drives the widget's setting.
    d->HardwareComboBox()->setCurrentIndex(1);
    EXPECT_EQ(sw.HardwareDecoder(), 1);
    // The file is read straight after the change, so the setting must be written at once and not
    // only when the widget closes.
    EXPECT_TRUE(ReadAll(Settings()).contains("DecodeHardwareType=1\n"));
    // A second click shows the same dialog.
    sw.findChild<QPushButton *>("btnConfig")->click();
    EXPECT_EQ(sw.GetConfigDialog(), d);
}
