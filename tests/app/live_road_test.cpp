// The stream widget's live road against the local board: the status tick and
// its line, recording with the key-frame request (the file against FFmpeg),
// the record clock, restarts for stream type and hardware decoder, colour
// space, the watermark button, zoom steps and the luma readout.
#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDate>
#include <QDirIterator>
#include <QFileInfo>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTextEdit>
#include <QWheelEvent>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AppConstants.h"
#include "ConfigDialog.h"
#include "DialogResponder.h"
#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "ShellTestSupport.h"
#include "ShowWidget.h"
#include "SVAC3LoadAu.h"
#include "StreamWidget.h"
#include "VideoView.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "YuvFrame.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Gives the text of the child label with this object name. A missing label yields the marker text
// instead of a null dereference, so a renamed label shows up as a readable mismatch in the
// assertion.
QString Label(QWidget *w, const char *name)
{
    auto *l = w->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// Lets FFmpeg decode a file and returns one MD5 per decoded picture, in output order. Two files
// hold the same pictures exactly when their lists agree. Errors are dropped and an empty list
// comes back, so callers check the size before they compare.
std::vector<std::string> FrameMd5s(const std::string &path)
{
    std::vector<std::string> out;
    // The path becomes a single-quoted shell word and so must not hold a single quote. -nostdin
    // keeps FFmpeg from taking input away from the test process.
    FILE *p = popen(("ffmpeg -v error -nostdin -i '" + path + "' -f framemd5 - 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        // framemd5 starts with header lines marked by '#'; counting them as pictures would shift
        // each later comparison.
        if (line[0] == '#')
            continue;
        std::string s(line);
        // The hash is the last comma-separated field. From "0, 3, 3, 1, 115200, ab12\n" the text
        // after the last comma is " ab12\n", and trimming both ends leaves "ab12".
        const size_t c = s.rfind(',');
        if (c == std::string::npos)
            continue;
        std::string md5 = s.substr(c + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        md5.erase(md5.find_last_not_of(" \r\n") + 1);
        out.push_back(md5);
    }
    pclose(p);
    return out;
}

// Collects what a shell command writes to standard output. The exit status is dropped, and error
// output is included just when the command itself redirects it. If the pipe cannot be opened the
// result is a non-empty text, so a check for "no output" fails instead of passing by accident.
std::string CommandOutput(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "<popen failed>";
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Fixture of the tests that drive a whole StreamWidget. m_rec, used throughout, records the
// message boxes the widget raises, so a test can demand a certain box or demand that there was
// none.
class LiveRoad : public ShellFixture {
protected:
    // Logs in to the board at host and waits until live plays.
    std::unique_ptr<StreamWidget> LoginAndPlay(const char *host, bool waitForPictures = true)
    {
        auto sw = LoginWindow<StreamWidget>(host);
        EXPECT_TRUE(SettleBoard(*sw)); // the first status answer
        // This waits on the size the live channel reports, not on the one from the status answer.
        // Tests pass false when they wait for something else themselves, such as the codec, or
        // when the status answer is all they need.
        if (waitForPictures) {
            EXPECT_TRUE(PumpUntil([&] {
                // GetResolution takes the height first, then the width.
                OSAL_S32 h = 0, w = 0;
                return sw->GetLiveMng()->GetResolution(&h, &w) == 0 && w > 0 && h > 0;
            }));
        }
        // The checks above are EXPECTs because a function that returns a value cannot use ASSERT.
        // The widget is therefore returned even after a failed wait, and the caller's own checks
        // follow.
        return sw;
    }
};

} // namespace

// Feeds the status parser a table of replies. It pins that a value group appears in the line just
// when all its values are there: a resolution with no height, or an exposure with one value, is
// left out of both texts. A width without a height is still stored, and hasResolution is set by
// the key alone.
TEST(StatusReply, ReadAtTheOffsetsOnlyWhereTheCharactersExist)
{
    // The line is for display and includes the resolution. The description is for file names: it
    // leaves the resolution out and joins the rest with underscores, as in 25fps_2048kbps.
    struct Case {
        const char *reply;
        const char *line;
        const char *description;
        bool hasResolution;
        unsigned width, height;
    } cases[] = {
        {"resolution=\"640\"\"360\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"",
         " Resolution:640*360  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ",
         "25fps_2048kbps_ISO100_ExpTime20000", true, 640, 360},
        {"resolution=\"640\" Fps=\"25\"", " Frame:25 fps ", "25fps", true, 640, 0},
        {"resolution=\"1920\"\"1080\"", " Resolution:1920*1080 ", "", true, 1920, 1080},
        {"Rate=\"512\" Exposure=\"100\"", " Rate:512 kbps ", "512kbps", false, 0, 0},
        {"Exposure=\"7\"\"33\"", " ISO:7  Exp_Time:33 ", "ISO7_ExpTime33", false, 0, 0},
        {"nothing", "", "", false, 0, 0},
        // Keys whose values would start past the end of the reply read nothing.
        {"Fps=\"", "", "", false, 0, 0},
        {"Fps", "", "", false, 0, 0},
        {"Exposure=\"100\"\"", "", "", false, 0, 0},
        {"resolution=", "", "", true, 0, 0},
        {"resolution=\"64\"\"", "", "", true, 64, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Padded with bytes after the terminator: nothing beyond it is read.
        char buf[2049];
        // The filler is a digit on purpose. If the parser ran past the terminator after a reply
        // such as Fps=", it would pick up 9s and report a frame rate instead of the expected empty
        // text.
        std::memset(buf, '9', sizeof buf);
        std::strcpy(buf, c.reply);
        // The length passed is that of the buffer, 2048, not that of the text, so the terminator
        // has to stop the parser.
        const BoardStatus st = StreamWidget::ParseStatusReply(buf, sizeof buf - 1);
        EXPECT_EQ(st.statusText, QString::fromLatin1(c.line));
        EXPECT_EQ(st.description, QString::fromLatin1(c.description));
        EXPECT_EQ(st.hasResolution, c.hasResolution);
        EXPECT_EQ(st.width, c.width);
        EXPECT_EQ(st.height, c.height);
    }
    // A key at the very end of a full reply buffer.
    char full[2049];
    // The key fills bytes 2045 to 2047 and the terminator is byte 2048. A value after Fps=" would
    // begin five bytes past the key's start, at 2050, which is outside the array of 2049 bytes.
    std::memset(full, ' ', sizeof full);
    std::memcpy(full + 2048 - 3, "Fps", 3);
    full[2048] = '\0';
    EXPECT_EQ(StreamWidget::ParseStatusReply(full, 2048).statusText, "");
}

// Checks the two pure helpers behind recording: the clock text and the file path.
TEST(RecordNames, ClockPathAndExtension)
{
    // Hours are not wrapped at a day and may take three digits: 360061 seconds are 100 hours
    // (360000) plus 61 seconds, so 100:01:01. The rows sit on either side of the minute, hour and
    // day borders.
    struct Clock {
        int seconds;
        const char *text;
    } clocks[] = {{0, "00:00:00"}, {59, "00:00:59"}, {61, "00:01:01"}, {3600, "01:00:00"},
                  {86399, "23:59:59"}, {360000, "100:00:00"}, {360061, "100:01:01"}};
    for (const Clock &c : clocks)
        EXPECT_EQ(StreamWidget::RecordClockText(c.seconds), c.text) << c.seconds;

    // A separator is added just when the folder does not end in one, so "D:" and "D:/" give the
    // same path. The extension follows the codec, and a codec without a known extension gets none.
    struct Path {
        const char *dir;
        OSAL_S32 codec;
        const char *path;
    } paths[] = {
        {"D:", CODEC_H264, "D:/Record_25fps_At_260101120000.h264"},
        {"D:/", CODEC_H264, "D:/Record_25fps_At_260101120000.h264"},
        {"/rec/x", CODEC_H265, "/rec/x/Record_25fps_At_260101120000.h265"},
        {"/rec/x/", CODEC_SVAC3, "/rec/x/Record_25fps_At_260101120000.svac3"},
        {"rec", CODEC_OTHER, "rec/Record_25fps_At_260101120000"},
        {"rec", 0, "rec/Record_25fps_At_260101120000"},
    };
    for (const Path &p : paths)
        EXPECT_EQ(StreamWidget::RecordFilePath(p.dir, "25fps", "260101120000", p.codec), p.path) << p.dir;
}

// Runs the status tick against scripted answers and follows three results separately: the
// displayed line, the stored picture size and the size of the overlay. The rows build on each
// other, because what one answer leaves behind is what the next one must keep or replace.
TEST_F(LiveRoad, StatusTickFillsTheLineAndGuardsThePictureSize)
{
    UseSoftwareDecoder();
    // Declared ahead of the board, which gets a pointer to it, so that it is destroyed after the
    // board.
    StatusScript status;
    // Each test with a board uses a loopback address of its own; no two tests here share one.
    CVX_BOARD_OR_SKIP(board, "127.0.0.120", [&](LocalBoard &b) { StandardBoard(b, 1, BoardStream(), &status); });
    auto sw = LoginAndPlay("127.0.0.120", false);
    ShowWidget *show = sw->GetVideoView()->GetShowWidget();
    EXPECT_EQ(Label(sw.get(), "labTimeInfo"), " Resolution:320*240  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ");
    EXPECT_EQ(sw->StreamDescription(), "25fps_2048kbps_ISO100_ExpTime20000");
    // The zoom is 50 %, so the board's 320x240 becomes 160x120.
    EXPECT_EQ(show->maximumSize(), QSize(160, 120)) << "the overlay gets the board's size at the zoom";

    // Once 640x360 has set the overlay to 320x180, the later rows must leave it there: an answer
    // without a height, one far too large and one far too small. The refused answer in the last
    // row clears both texts but keeps the stored 16x16.
    struct Case {
        const char *body;
        bool refuse;
        const char *line;
        const char *description;
        unsigned width, height;
        QSize overlay;
    } cases[] = {
        {"resolution=\"640\"\"360\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"", false,
         " Resolution:640*360  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ",
         "25fps_2048kbps_ISO100_ExpTime20000", 640, 360, QSize(320, 180)},
        {"resolution=\"640\" Fps=\"30\"", false, " Frame:30 fps ", "30fps", 640, 0, QSize(320, 180)},
        {"resolution=\"640\"\"360\"", false, " Resolution:640*360 ", "", 640, 360, QSize(320, 180)},
        // A bogus size is stored but never sizes the display.
        {"resolution=\"100000\"\"100000\" Fps=\"25\"", false, " Resolution:100000*100000  Frame:25 fps ", "25fps",
         100000, 100000, QSize(320, 180)},
        {"resolution=\"16\"\"16\"", false, " Resolution:16*16 ", "", 16, 16, QSize(320, 180)},
        {"", true, "", "", 16, 16, QSize(320, 180)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // The answer has to be scripted before the tick, since the tick sends the request that it
        // answers. SettleBoard then waits until the widget has taken the reply in.
        status.Set(c.body, c.refuse);
        QMetaObject::invokeMethod(sw.get(), "OnStartTick");
        ASSERT_TRUE(SettleBoard(*sw));
        EXPECT_EQ(Label(sw.get(), "labTimeInfo"), c.line);
        EXPECT_EQ(sw->StreamDescription(), c.description);
        EXPECT_EQ(sw->PictureWidth(), c.width);
        EXPECT_EQ(sw->PictureHeight(), c.height);
        EXPECT_EQ(show->maximumSize(), c.overlay);
    }
    // Without a good answer a recording is refused.
    sw->RecordMenu()->actions()[0]->trigger();
    // The refused last row left the description empty, and that is what makes the widget turn the
    // recording down. Another row after it with a good answer would break this check.
    EXPECT_TRUE(m_rec.Contains(MsgKind::Warning, "warning", "Network connection instability,Please click record again."));
    // Entry 0 of the record menu starts and entry 1 stops. One of them is visible at a time, so a
    // hidden stop entry means nothing is being recorded.
    EXPECT_FALSE(sw->RecordMenu()->actions()[1]->isVisible());
}

// Follows one recording from the menu to the finished file. The window must show the recording
// state, the board must receive one key-frame request, and the file must hold exactly the board's
// pictures from a key frame on.
TEST_F(LiveRoad, RecordingStartsAtAKeyFrameAfterTheKeyFrameRequest)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.121", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.121");
    // A recording is refused while the description is empty, and the file name below is built from
    // it.
    ASSERT_FALSE(sw->StreamDescription().isEmpty());
    // Taken before the start as a lower bound for the time in the file name. With a fixed twelve
    // digits from year down to second, comparing as text orders by time.
    const QString before = QDateTime::currentDateTime().toString("yyMMddhhmmss");
    sw->RecordMenu()->actions()[0]->trigger();
    EXPECT_EQ(Label(sw.get(), "labPlayStat"), "Start Record");
    EXPECT_FALSE(sw->RecordMenu()->actions()[0]->isVisible());
    EXPECT_TRUE(sw->RecordMenu()->actions()[1]->isVisible());
    EXPECT_TRUE(sw->findChild<QLabel *>("labRecTime")->isVisible());
    EXPECT_EQ(sw->findChild<QPushButton *>("btnRecordMenu")->styleSheet(), AppConstants::kStyleRecording);
    EXPECT_TRUE(sw->GetVideoView()->GetShowWidget()->Recording());
    // The request travels over the connection, so it is waited for; the window's own state above
    // changes within the trigger and is checked at once.
    ASSERT_TRUE(PumpUntil([&] { return board->KeyFrameRequests().size() == 1; }));
    const std::string key = board->KeyFrameRequests()[0];
    EXPECT_NE(key.find("action=requestkeyframe"), std::string::npos) << key;
    EXPECT_NE(key.find("Session: 1234"), std::string::npos) << key;
    EXPECT_NE(key.find("Cseq: 2"), std::string::npos) << key;
    // The clock label is driven by a timer, so the event loop has to run until it reaches two
    // seconds. That also gives the recording time to collect the 25 pictures demanded below.
    ASSERT_TRUE(PumpUntil([&] { return Label(sw.get(), "labRecTime") == "00:00:02"; }, 5000));
    sw->RecordMenu()->actions()[1]->trigger();
    EXPECT_EQ(Label(sw.get(), "labPlayStat"), "Stop Rec");
    EXPECT_FALSE(sw->findChild<QLabel *>("labRecTime")->isVisible());
    EXPECT_TRUE(sw->RecordMenu()->actions()[0]->isVisible());
    // The counter returns to 0 on stop. Other tests rely on this to tell that nothing is being
    // recorded.
    EXPECT_EQ(sw->RecordSeconds(), 0);
    // Stopping must not ask for another key frame.
    EXPECT_EQ(board->KeyFrameRequests().size(), 1u);

    // <RecFilePath>/Record/yy_MM_dd/<board>/<channel>/Record_<description>_At_<time>.h264
    const QString dayDir = recDir + "/Record/" + QDate::currentDate().toString("yy_MM_dd") + "/127.0.0.121/0";
    QStringList files = QDir(dayDir).entryList(QDir::Files);
    // Exactly one file: a second one would mean the recording was split or started twice.
    ASSERT_EQ(files.size(), 1) << dayDir.toStdString();
    const QRegularExpression name("^Record_25fps_2048kbps_ISO100_ExpTime20000_At_(\\d{12})\\.h264$");
    const QRegularExpressionMatch m = name.match(files[0]);
    ASSERT_TRUE(m.hasMatch()) << files[0].toStdString();
    EXPECT_GE(m.captured(1), before);
    const std::string file = (dayDir + "/" + files[0]).toStdString();
    // At this log level ffprobe prints errors and nothing else, so with error output merged in, an
    // empty result means it found no fault in the file.
    EXPECT_EQ(CommandOutput("ffprobe -v error -i '" + file + "' 2>&1"), "") << "ffprobe reads it cleanly";

    // The file starts at a key frame and decodes to the board's pictures from there.
    const std::vector<std::string> source = FrameMd5s(StreamPath("live_320x240.h264"));
    const std::vector<std::string> recorded = FrameMd5s(file);
    // The source has 100 pictures with key frames at 0, 25, 50 and 75.
    ASSERT_EQ(source.size(), 100u);
    ASSERT_GE(recorded.size(), 25u);
    // Looks up where in the source the recording begins. This relies on the source pictures
    // differing from one another, since find returns the first match.
    const auto first = std::find(source.begin(), source.end(), recorded[0]);
    ASSERT_NE(first, source.end());
    const size_t start = static_cast<size_t>(first - source.begin());
    EXPECT_EQ(start % 25, 0u) << "key frames are every 25th picture";
    // The board repeats its stream, so the expected index wraps. A recording that begins at
    // picture 75 expects source picture 99 at i = 24 and picture 0 at i = 25. A lost or doubled
    // picture shifts the rest and fails at its own index.
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], source[(start + i) % source.size()]) << "picture " << i;
    EXPECT_EQ(m_rec.Count(), 0u);
}

// A failed start must leave the window as if the menu had not been used: start entry visible,
// clock hidden and at 0, overlay not recording, and no key-frame request sent.
TEST_F(LiveRoad, AFailedRecordStartIsReportedAndNothingIsShownAsRecording)
{
    // The record folder cannot be made below a plain file.
    WriteText(Dir() + "/plain", "x");
    // The setting names the plain file itself, so making the day folders beneath it fails on any
    // account, whatever its permissions.
    UseSoftwareDecoder("RecFilePath=" + (Dir() + "/plain").toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.122", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.122");
    sw->RecordMenu()->actions()[0]->trigger();
    EXPECT_EQ(Label(sw.get(), "labPlayStat"), "Record failed");
    // The recorder may say why first; the widget names the live control's result.
    bool named = false;
    // More than one box may come up, so the whole list is searched and printed instead of taking
    // the first. The text is compared by its beginning, which leaves the last digits of the code
    // open.
    for (const RecordedMessage &msg : m_rec.Messages()) {
        std::printf("box: %s / %s\n", qPrintable(msg.title), qPrintable(msg.text));
        named = named || (msg.kind == MsgKind::Critical && msg.title == "Error" &&
                          msg.text.startsWith("Start record failed! ret = 0xa18660"));
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(sw->RecordMenu()->actions()[0]->isVisible());
    EXPECT_FALSE(sw->RecordMenu()->actions()[1]->isVisible());
    EXPECT_FALSE(sw->findChild<QLabel *>("labRecTime")->isVisible());
    EXPECT_FALSE(sw->GetVideoView()->GetShowWidget()->Recording());
    EXPECT_EQ(sw->RecordSeconds(), 0);
    EXPECT_TRUE(board->KeyFrameRequests().empty());
}

// Uses the number of play requests at the board as a count of restarts: one from the login, plus
// one for each change that has to reopen the stream.
TEST_F(LiveRoad, PlayerChoicesRestartLiveViewing)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.123", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.123");
    ASSERT_EQ(board->PlayRequests().size(), 1u);

    // Stream type: data first (0) differs from the player's rate first (1).
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeStreamType", Q_ARG(int, 0));
    // Both conditions are needed. The board sees the request before the widget has handled the
    // reply, so the count alone could let the next step run in the middle of the restart.
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw->IsLivePlaying(); }));
    EXPECT_EQ(sw->StreamType(), 0);
    OSAL_S32 type = -1;
    // The widget and the live manager each hold the type; both are read so that they cannot drift
    // apart unnoticed.
    EXPECT_EQ(sw->GetLiveMng()->GetStreamType(&type), 0);
    EXPECT_EQ(type, 0);
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeStreamType", Q_ARG(int, 0));
    // That something does not happen cannot be waited for, so the loop runs for a while to give a
    // wrong restart time to reach the board.
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 2u) << "the same type restarts nothing";

    // Colour space: no restart; 4 and more are refused.
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeVO", Q_ARG(int, 2));
    EXPECT_EQ(Label(sw.get(), "labVOType"), "VO Type:BT601_FULL");
    EXPECT_EQ(sw->GetVideoView()->GetVideoWidget()->ColorSpace(), 2);
    // The refusal must come before anything is stored: label and value both stay at 2 from the
    // accepted choice.
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeVO", Q_ARG(int, 4));
    EXPECT_TRUE(m_rec.Contains(MsgKind::Warning, "warning", "can not support"));
    EXPECT_EQ(Label(sw.get(), "labVOType"), "VO Type:BT601_FULL");
    EXPECT_EQ(sw->VoType(), 2);

    // Hardware decoder: saved; an H.264 stream restarts with it.
    QMetaObject::invokeMethod(sw.get(), "HardwareComboBoxChanged", Q_ARG(int, 0));
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 2u) << "the same decoder changes nothing";
    // Decoder 0 was in use, so 1 is a real change. The third play request shows the restart, and
    // the settings file shows that the choice was saved.
    QMetaObject::invokeMethod(sw.get(), "HardwareComboBoxChanged", Q_ARG(int, 1));
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 3; }));
    EXPECT_TRUE(ReadAll(Settings()).contains("DecodeHardwareType=1\n"));
    EXPECT_EQ(sw->HardwareDecoder(), 1);
}

// Counterpart of the H.264 case: with H.265 the choice is saved for later, but the running stream
// is left alone.
TEST_F(LiveRoad, AHardwareDecoderChangeDoesNotRestartAnH265Stream)
{
    UseSoftwareDecoder();
    BoardStream hevc;
    hevc.file = "live_320x240.h265";
    hevc.hevc = true;
    CVX_BOARD_OR_SKIP(board, "127.0.0.124", [&](LocalBoard &b) { StandardBoard(b, 1, hevc); });
    auto sw = LoginAndPlay("127.0.0.124", false);
    // The codec has to be known before the change. Earlier, the absence of a restart would say
    // nothing about how H.265 is treated.
    ASSERT_TRUE(PumpUntil([&] {
        OSAL_S32 codec = 10;
        return sw->GetLiveMng()->GetCodec(&codec) == 0 && codec == CODEC_H265;
    }));
    QMetaObject::invokeMethod(sw.get(), "HardwareComboBoxChanged", Q_ARG(int, 1));
    PumpFor(300);
    // Still the single request from the login.
    EXPECT_EQ(board->PlayRequests().size(), 1u);
    EXPECT_TRUE(ReadAll(Settings()).contains("DecodeHardwareType=1\n"));
}

// Checks H.265 at three points in turn: the pictures in the frame handed from player to view, the
// colours the view really draws, and the recorded file. FFmpeg's hashes of the source file are the
// reference for the first and the last.
TEST_F(LiveRoad, LiveH265ShowsInTheWindowAndItsRecordingDecodesFromItsFirstPicture)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    BoardStream hevc;
    hevc.file = "live_320x240.h265";
    hevc.hevc = true;
    CVX_BOARD_OR_SKIP(board, "127.0.0.141", [&](LocalBoard &b) { StandardBoard(b, 1, hevc); });
    auto sw = LoginAndPlay("127.0.0.141");
    const std::vector<std::string> source = FrameMd5s(StreamPath("live_320x240.h265"));
    // Fifty pictures with key frames at 0 and 25.
    ASSERT_EQ(source.size(), 50u);
    ASSERT_TRUE(PumpUntil([&] { return board->UnitsSent() > 10; }));

    // The window's hand-over holds FFmpeg's pictures of the stream, and the
    // view draws them (not the black of a decoder that shows nothing).
    VideoWidget *view = sw->GetVideoView()->GetVideoWidget();
    // This one frame object is filled by the player and read by the view. It has to be locked for
    // each look at it, or a picture could change while it is being hashed.
    YuvFrame *frame = view->GetController()->GetFrame();
    // Counted on the player's thread, which may still hand over a picture
    // while the window closes after this test's locals are gone.
    auto handedOver = std::make_shared<std::atomic<int>>(0);
    // The direct connection runs the counter on the thread that emits, so pictures are counted
    // even while the GUI thread is busy. That is why the count is atomic. With the view as
    // context, the connection ends when the view is destroyed.
    QObject::connect(
        view->GetController(), &VideoWidgetController::newFrameReady, view, [handedOver](YuvFrame *) { ++*handedOver; },
        Qt::DirectConnection);
    // Hashes Y, U and V one after the other, the layout FFmpeg hashes for a 4:2:0 picture: 76800 +
    // 19200 + 19200 = 115200 bytes here. The size is read under the same lock as the planes. Any
    // other size gives an empty string, which matches no source hash, so the caller keeps waiting.
    auto shownNow = [&] {
        frame->Lock();
        QCryptographicHash h(QCryptographicHash::Md5);
        for (const std::vector<uint8_t> *plane : {&frame->yPlane, &frame->uPlane, &frame->vPlane})
            h.addData(reinterpret_cast<const char *>(plane->data()), static_cast<int>(plane->size()));
        const bool size = frame->width == 320 && frame->height == 240;
        frame->Unlock();
        return size ? h.result().toHex().toStdString() : std::string();
    };
    auto isSource = [&](const std::string &md5) {
        return std::find(source.begin(), source.end(), md5) != source.end();
    };
    std::vector<std::string> shown;
    // Three different pictures show that the display moves on; a single match could also come from
    // a decoder stuck on its first picture.
    for (int i = 0; i < 3; ++i) {
        // Each grab waits for a picture of the stream other than the last one.
        std::string now;
        ASSERT_TRUE(PumpUntil([&] {
            now = shownNow();
            return isSource(now) && (shown.empty() || now != shown.back());
        })) << "grab " << i << ": the picture does not move on to one of the stream's";
        shown.push_back(now);
        // The view takes the picture from its queue of the GUI thread, which
        // a loaded machine may not have reached yet.
        int colourCount = 0;
        EXPECT_TRUE(PumpUntil([&] {
            // Reads back what was drawn, sampling every fourth pixel in both directions. A black
            // or single-coloured window gives one colour, far below the limit of 50.
            const QImage img = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            QSet<QRgb> colours;
            for (int y = 0; y < img.height(); y += 4)
                for (int x = 0; x < img.width(); x += 4)
                    colours.insert(img.pixel(x, y));
            // Kept outside the lambda so that the failure message can name the last count.
            colourCount = colours.size();
            return colourCount > 50;
        })) << "grab " << i << ": " << colourCount << " colours";
    }

    // Two seconds on the record clock, and pictures enough after the start
    // that the recording holds a whole group of pictures past its first key
    // frame (a loaded machine may take longer than the clock for them).
    const int before = handedOver->load();
    sw->RecordMenu()->actions()[0]->trigger();
    EXPECT_EQ(Label(sw.get(), "labPlayStat"), "Start Record");
    ASSERT_TRUE(PumpUntil([&] { return sw->RecordSeconds() >= 2; }, 5000));
    // At worst the recording waits 24 pictures for its key frame. Of 55 pictures that leaves 31,
    // still more than the 25 demanded below.
    ASSERT_TRUE(PumpUntil([&] { return handedOver->load() - before >= 55; }, 20000)) << handedOver->load() - before;
    sw->RecordMenu()->actions()[1]->trigger();
    EXPECT_EQ(Label(sw.get(), "labPlayStat"), "Stop Rec");
    QStringList files;
    // Searches the whole tree by extension, so the test does not depend on the names of the day,
    // board and channel folders.
    for (QDirIterator it(recDir, {"*.h265"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    ASSERT_EQ(files.size(), 1);
    const std::vector<std::string> recorded = FrameMd5s(files[0].toStdString());
    ASSERT_GE(recorded.size(), 25u);
    const auto first = std::find(source.begin(), source.end(), recorded[0]);
    ASSERT_NE(first, source.end()) << "the recording decodes from its first picture";
    const size_t start = static_cast<size_t>(first - source.begin());
    EXPECT_EQ(start % 25, 0u) << "it starts at a key frame";
    // Picture for picture the units the board sent, in the order sent, from a
    // key frame on: the board answers the recording's key-frame request by
    // jumping to its next key frame, which may come after the recording has
    // already begun at one of its own.
    const std::vector<int> sent = board->SentChunks();
    size_t longest = 0;
    // Tries each sent key frame as the start of the recording. The entries of sent are source
    // picture numbers, so a jump is followed correctly: for units 25 to 30 followed by 0 and 1,
    // the picture after 30 is expected to be 0, not 31. The bound on p keeps p + same inside the
    // list, and the search ends once the whole recording has matched.
    for (size_t p = 0; p + recorded.size() <= sent.size() && longest < recorded.size(); ++p) {
        if (sent[p] % 25 != 0)
            continue;
        size_t same = 0;
        while (same < recorded.size() && recorded[same] == source[static_cast<size_t>(sent[p + same])])
            ++same;
        // The best partial match is kept so that a failure can say how far the recording followed
        // the board.
        longest = std::max(longest, same);
    }
    EXPECT_EQ(longest, recorded.size()) << "the recording's pictures follow the board's units only up to picture "
                                        << longest << " of " << recorded.size();
}

// The real svac_decoder in the window: a file of the test-stream writer's
// all-PCM I pictures (every 30th) and P pictures, each known exactly.
TEST_F(LiveRoad, AWriterMadeSvac3FilePlaysInTheWindowWithTheRealDecoder)
{
    // The writer is given the same size, and the offsets into its YUV file are computed from it.
    const int w = 320, h = 256;
    const QString path = Dir() + "/gop.svac3";
    const QString yuvPath = Dir() + "/gop.yuv";
    // The arguments are width, height, 90 pictures and a restart point every 30, then the stream
    // to write and the matching raw pictures. The call blocks until the writer has finished, and a
    // missing program also fails the comparison with 0.
    ASSERT_EQ(QProcess::execute(QStringLiteral(CVX_BINARY_DIR "/tests/media/svac3_gop_writer"),
                                {"320", "256", "90", "30", path, yuvPath}),
              0);
    QFile yuvFile(yuvPath);
    ASSERT_TRUE(yuvFile.open(QIODevice::ReadOnly));
    const QByteArray source = yuvFile.readAll();
    // 8-bit 4:2:0: 81920 bytes of Y plus two planes of 20480, together 122880.
    const int pictureBytes = w * h * 3 / 2;
    ASSERT_EQ(source.size(), 90 * pictureBytes);
    // Counts pictures from 0, while the frame label counts from 1. Frame n on the label is
    // therefore expected(n - 1).
    auto expected = [&](int n) { return source.mid(n * pictureBytes, pictureBytes); };

    // Whole PCM pictures need the "Data First" stream type's larger chunks.
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.143", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.143");
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeStreamType", Q_ARG(int, 0));
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw->IsLivePlaying(); }));
    DialogResponder r;
    // The answer is queued before the click, because the click is what opens the dialog.
    r.Push(DialogResponder::SetTextAndAccept("edFilePath", path));
    sw->findChild<QPushButton *>("btnOpenFile")->click();
    // Skips the 15 characters of text before the number. If the label is missing or shorter, the
    // result is 0, which keeps the waits below waiting.
    auto frame = [&] { return Label(sw.get(), "labelCurrentFrame").mid(15).toInt(); };
    // Played at the file's pace once decoded: a loaded machine takes longer.
    ASSERT_TRUE(PumpUntil([&] { return frame() >= 63; }, 30000)) << frame();
    EXPECT_EQ(Label(sw.get(), "labelReaolution"), " Resolution: 320 * 256");
    VideoWidget *view = sw->GetVideoView()->GetVideoWidget();
    // Copies the three planes under the lock in the order of the writer's YUV file, so the result
    // compares byte for byte with expected().
    auto onScreen = [&] {
        YuvFrame *f = view->GetController()->GetFrame();
        f->Lock();
        QByteArray b(reinterpret_cast<const char *>(f->yPlane.data()), static_cast<int>(f->yPlane.size()));
        b += QByteArray(reinterpret_cast<const char *>(f->uPlane.data()), static_cast<int>(f->uPlane.size()));
        b += QByteArray(reinterpret_cast<const char *>(f->vPlane.data()), static_cast<int>(f->vPlane.size()));
        f->Unlock();
        return b;
    };

    // Paused: the picture on screen is the one the frame number names.
    sw->findChild<QPushButton *>("btnPlay")->click();
    LiveCtrl *ctrl = sw->GetLiveMng()->GetChannel()->GetLiveCtrl();
    // The click just asks for the pause. The extra pumping after this lets a picture and label
    // already under way arrive, so that both belong to the same frame.
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsPlaying() == 0; }));
    PumpFor(200);
    const int paused = frame();
    // At frame 63 playback is past picture 60, the third restart point, which the step back needs.
    // The upper limit leaves at least one frame to step forward to.
    ASSERT_GE(paused, 63);
    ASSERT_LT(paused, 90) << "paused before the end";
    // Compared as a bool, so a failure does not print two pictures of 122880 bytes.
    EXPECT_TRUE(onScreen() == expected(paused - 1)) << "frame " << paused;
    const QImage img = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 50) << "the window draws the picture";

    // A step forward, then a step back: two restart points back (0, 30, 60
    // recorded), picture 30.
    sw->findChild<QPushButton *>("btnForward")->click();
    // The label now reads paused + 1, which is picture number paused when counted from 0.
    ASSERT_TRUE(PumpUntil([&] { return frame() == paused + 1; }));
    EXPECT_TRUE(onScreen() == expected(paused));
    sw->findChild<QPushButton *>("btnBackward")->click();
    // The step back leaves from a picture after 60. The nearest restart point behind it is 60 and
    // the one before that is 30, which the label shows as 31.
    ASSERT_TRUE(PumpUntil([&] { return frame() == 31; })) << frame();
    EXPECT_TRUE(onScreen() == expected(30));

    // Capture: Y rows, then rows of Cr, Cb pairs, of picture 30.
    m_rec.Clear();
    // The step back left picture 30 on screen, so this is the picture the captured file must hold.
    sw->findChild<QPushButton *>("btnCaptureYUV")->click();
    ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1; }));
    const RecordedMessage m = m_rec.Messages()[0];
    EXPECT_EQ(m.title, "success");
    // The name carries the size, the frame number as the label counts it (31f for picture 30), a
    // twelve-digit time and the base name of the played file in brackets.
    const QRegularExpressionMatch cap =
        QRegularExpression("^Capture success! \\n (.*/YUV_320x256_8bits_420sp_linear_31f_\\d{12}\\(gop\\)\\.yuv)$")
            .match(m.text);
    ASSERT_TRUE(cap.hasMatch()) << m.text.toStdString();
    QFile capFile(cap.captured(1));
    ASSERT_TRUE(capFile.open(QIODevice::ReadOnly));
    const QByteArray got = capFile.readAll();
    const QByteArray want = expected(30);
    ASSERT_EQ(got.size(), pictureBytes);
    EXPECT_TRUE(got.left(w * h) == want.left(w * h));
    QByteArray vu;
    // Builds the expected chroma rows from the planar source, where Cb starts at 81920 and Cr at
    // 102400. The first pair is byte 102400 followed by byte 81920, so Cr comes first.
    for (int i = 0; i < w * h / 4; ++i) {
        vu += want[w * h + w * h / 4 + i];
        vu += want[w * h + i];
    }
    EXPECT_TRUE(got.mid(w * h) == vu);

    // At 2x to the end of the file: a black picture, and after two seconds
    // the file plays again from its first picture. Stop brings the live
    // layout back.
    for (QAction *a : sw->RateMenu()->actions())
        if (a->text() == "2x")
            a->trigger();
    EXPECT_EQ(sw->findChild<QPushButton *>("btnPlayRateMenu")->text(), "2x");
    // Playback was paused, so this click resumes it, now at 2x.
    sw->findChild<QPushButton *>("btnPlay")->click();
    // Black in YUV: Y is 0 and both chroma planes hold 128, the neutral value. Chroma of 0 would
    // show as green.
    const QByteArray black = QByteArray(w * h, 0) + QByteArray(w * h / 2, static_cast<char>(128));
    ASSERT_TRUE(PumpUntil([&] { return onScreen() == black; })) << "frame " << frame();
    // A low frame number after the black picture shows the return to the start. Waiting for frame
    // 2 after that shows that the file is playing again and the number was not merely reset.
    ASSERT_TRUE(PumpUntil([&] { return frame() < 10; }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return frame() >= 2; }));
    sw->findChild<QPushButton *>("btnStop")->click();
    // The toolbar belongs to file playback, so hiding it marks the live layout.
    EXPECT_FALSE(sw->findChild<QWidget *>("toolbar")->isVisible());
}

// Live SVAC3 with the real svac_decoder: the writer's all-PCM pictures, one
// per RTP unit as the unit finder cuts them, on the "Data First" stream type
// (whose read buffer holds a whole PCM picture).
TEST_F(LiveRoad, LiveSvac3FromTheWriterShowsInTheWindowWithTheRealDecoder)
{
    const int w = 320, h = 256;
    const QString path = Dir() + "/live.svac3";
    const QString yuvPath = Dir() + "/live.yuv";
    // Forty pictures with a restart point every ten, which must agree with the key-frame marks
    // given to the units below.
    ASSERT_EQ(QProcess::execute(QStringLiteral(CVX_BINARY_DIR "/tests/media/svac3_gop_writer"),
                                {"320", "256", "40", "10", path, yuvPath}),
              0);
    const std::string stream = ReadFileBytes(path.toStdString());
    QFile yuvFile(yuvPath);
    ASSERT_TRUE(yuvFile.open(QIODevice::ReadOnly));
    const QByteArray source = yuvFile.readAll();
    const int pictureBytes = w * h * 3 / 2;
    std::vector<BoardUnit> units;
    // Cuts the stream into units the way the product's own finder sees them. end is relative to
    // the position passed in, so it is both the length of the unit and the step to the next one.
    for (size_t at = 0; at < stream.size();) {
        OSAL_S32 end = 0, type = 20;
        FindSvac3Unit(reinterpret_cast<const OSAL_U8 *>(stream.data()) + at, static_cast<OSAL_S32>(stream.size() - at),
                      &end, &type);
        // Without this a result of 0 would keep the loop at the same position forever.
        ASSERT_GT(end, 0);
        // The list's size before the insertion is the number of the new unit, so units 0, 10, 20
        // and 30 are marked as key frames.
        units.push_back({stream.substr(at, static_cast<size_t>(end)), units.size() % 10 == 0});
        at += static_cast<size_t>(end);
    }
    // One unit per picture; otherwise the marks above would sit on the wrong units.
    ASSERT_EQ(units.size(), 40u);

    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.144", [&](LocalBoard &b) {
        // The standard setup comes first and is then overridden; the other way round it could
        // replace the SVAC3 units again. The payload type 110 and the rate 25 given to SetUnits
        // are the ones announced in the reply's media line.
        StandardBoard(b, 1);
        b.Live().SetUnits(units, 110, 25);
        b.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                 "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                 "m=video 110 SVAC3/90000/320/256/25/2048\r\n\r\n";
    });
    // No wait for pictures here, since the stream type the widget starts with has no read buffer
    // for a whole PCM picture. They are waited for after the switch.
    auto sw = LoginAndPlay("127.0.0.144", false);
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeStreamType", Q_ARG(int, 0));
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw->IsLivePlaying(); }));
    VideoWidget *view = sw->GetVideoView()->GetVideoWidget();
    // Which of the writer's pictures the hand-over holds, -1 for none.
    auto shownPicture = [&] {
        YuvFrame *f = view->GetController()->GetFrame();
        f->Lock();
        QByteArray b(reinterpret_cast<const char *>(f->yPlane.data()), static_cast<int>(f->yPlane.size()));
        b += QByteArray(reinterpret_cast<const char *>(f->uPlane.data()), static_cast<int>(f->uPlane.size()));
        b += QByteArray(reinterpret_cast<const char *>(f->vPlane.data()), static_cast<int>(f->vPlane.size()));
        f->Unlock();
        // Compares with each of the forty source pictures, so the result also tells which one is
        // shown. A frame of another size or with damaged content equals none of them and gives -1.
        for (int n = 0; n < 40; ++n)
            if (b == source.mid(n * pictureBytes, pictureBytes))
                return n;
        return -1;
    };
    int first = -1;
    ASSERT_TRUE(PumpUntil([&] { return (first = shownPicture()) >= 0; }));
    // A different valid picture is demanded, so neither a frozen picture nor one that decodes
    // wrongly counts as progress.
    ASSERT_TRUE(PumpUntil([&] {
        const int n = shownPicture();
        return n >= 0 && n != first;
    })) << "the pictures move on";
    // The hand-over is ahead of the paint that it schedules.
    int colourCount = 0;
    EXPECT_TRUE(PumpUntil([&] {
        const QImage img = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                colours.insert(img.pixel(x, y));
        colourCount = colours.size();
        return colourCount > 50;
    })) << "the window draws the picture: " << colourCount << " colours";
}

// The button is disabled while a watermark is awaited, and the arriving mark enables it again. In
// cases where no mark could arrive, the click must therefore leave it enabled and say why nothing
// was read.
TEST_F(LiveRoad, TheWatermarkButtonNeverSticks)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.125", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.125");
    auto *button = sw->findChild<QPushButton *>("btnRefreshWaterMark");
    auto *text = sw->findChild<QTextEdit *>("waterMarkTextEdit");

    button->click();
    EXPECT_EQ(text->toPlainText(), "Refreshing...");
    EXPECT_FALSE(button->isEnabled());
    // The test emits the live manager's signal itself, so the outcome does not depend on a
    // watermark in the stream.
    emit sw->GetLiveMng()->LiveMngWaterMarkReceived("a mark");
    PumpFor(50);
    EXPECT_EQ(text->toPlainText(), "a mark");
    EXPECT_TRUE(button->isEnabled());

    // A frame count of 0 from the WaterMark tab reads nothing.
    sw->findChild<QPushButton *>("btnConfig")->click();
    ASSERT_NE(sw->GetConfigDialog(), nullptr);
    sw->GetConfigDialog()->findChild<QLineEdit *>("waterMarkFramesLE")->setText("0");
    // The refusal has to come before the button is disabled, as no answer would follow to enable
    // it.
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(text->toPlainText(), "Frame count is 0: no watermark read.");
    // Put back so that the next click is turned down because live is stopped, not because of the
    // frame count.
    sw->GetConfigDialog()->findChild<QLineEdit *>("waterMarkFramesLE")->setText("100");

    // Live stopped: nothing would answer.
    sw->LiveMenu()->actions()[1]->trigger();
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(text->toPlainText(), "Live video is not playing: no watermark read.");
}

// Rejecting the login leaves the widget without a channel, a third reason to refuse apart from the
// frame count and stopped live viewing.
TEST_F(LiveRoad, WatermarkWithoutLiveChannel)
{
    DialogResponder r;
    r.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    auto *button = sw.findChild<QPushButton *>("btnRefreshWaterMark");
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(sw.findChild<QTextEdit *>("waterMarkTextEdit")->toPlainText(), "No live channel: no watermark read.");
}

// Walks the zoom through its three inputs, the spin box, the wheel and the buttons, and checks
// that all of them stay within 10 to 100 and keep the spin box in step.
TEST_F(LiveRoad, ZoomStepsAndTheViewSize)
{
    UseSoftwareDecoder();
    BoardStream big;
    big.file = "big_1920x1080.h264";
    big.width = 1920;
    big.height = 1080;
    CVX_BOARD_OR_SKIP(board, "127.0.0.126", [&](LocalBoard &b) { StandardBoard(b, 1, big); });
    auto sw = LoginAndPlay("127.0.0.126");
    VideoWidget *view = sw->GetVideoView()->GetVideoWidget();
    ShowWidget *show = sw->GetVideoView()->GetShowWidget();
    auto *spin = sw->findChild<QSpinBox *>("spbZoom");
    // Setting the value from code does not emit editingFinished, which Qt sends when the user
    // leaves the box or presses Enter. It is invoked by name to stand for that.
    auto typed = [&](int v) {
        spin->setValue(v);
        QMetaObject::invokeMethod(spin, "editingFinished");
    };
    // A delta of 120 is one notch of a usual mouse wheel; a positive one zooms in. The events are
    // delivered directly, so the zoom has changed when the lambda returns.
    auto wheel = [&](int delta, int times) {
        for (int i = 0; i < times; ++i) {
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(sw.get(), &e);
        }
    };
    // 50 % of 1920x1080 after a step there and back.
    typed(51);
    // The zoom is 50 from the start, so the detour over 51 makes this a real change that has to
    // resize the view.
    typed(50);
    EXPECT_EQ(sw->Zoom(), 50);
    EXPECT_EQ(view->size(), QSize(960, 540));
    EXPECT_DOUBLE_EQ(show->Zoom(), 0.5);

    // Each row continues from the zoom the row before it left. Six notches from 95 end at 100
    // instead of running past it, and two clicks out from 11 reach 10 and stay there. The rows
    // that type 50 move away from a limit, so that the next one has to be reached again.
    struct Step {
        const char *what;
        std::function<void()> act;
        int zoom;
    } steps[] = {
        {"typed 95", [&] { typed(95); }, 95},
        {"six wheel steps in", [&] { wheel(120, 6); }, 100},
        {"typed 15", [&] { typed(15); }, 15},
        {"out by 10", [&] { typed(5); }, 10},
        {"wheel out at 10", [&] { wheel(-120, 3); }, 10},
        {"button in", [&] { sw->findChild<QPushButton *>("btnZoomIn")->click(); }, 11},
        {"button out twice", [&] { for (int i = 0; i < 2; ++i) sw->findChild<QPushButton *>("btnZoomOut")->click(); }, 10},
        {"typed 50", [&] { typed(50); }, 50},
        {"typed 0", [&] { typed(0); }, 10},
        {"typed 50 again", [&] { typed(50); }, 50},
        {"typed 500", [&] { typed(500); }, 100},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(sw->Zoom(), s.zoom);
        EXPECT_EQ(spin->value(), s.zoom) << "the spin box follows the zoom";
    }
    EXPECT_EQ(view->size(), QSize(1920, 1080));
    EXPECT_DOUBLE_EQ(show->Zoom(), 1.0);
}

// Without a channel there is no picture to scale, so the zoom keeps its starting value of 50 and,
// unlike in the live case, the spin box is not set back.
TEST_F(LiveRoad, ZoomDoesNothingWithoutALiveChannel)
{
    DialogResponder r;
    r.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    auto *spin = sw.findChild<QSpinBox *>("spbZoom");
    spin->setValue(80);
    QMetaObject::invokeMethod(spin, "editingFinished");
    EXPECT_EQ(sw.Zoom(), 50);
    EXPECT_EQ(spin->value(), 80) << "the box keeps what was typed";
}

// Selects rectangles over a flat picture and compares the label with a mean computed from the raw
// luma. The rows cover the clipping at each edge and the rectangles that hold no pixel.
TEST_F(LiveRoad, LumaMeanOfARectangleOverAFlatPicture)
{
    // FFmpeg's decode of the flat stream is the oracle.
    const std::string raw = ReadFileBytes(StreamPath("flat_320x240.yuv"));
    // The Y plane of the first picture is all that is read: 76800 bytes at the start of the file.
    ASSERT_GE(raw.size(), 320u * 240u);
    // The right column and bottom row are excluded: (10,10) to (100,80) covers 90 x 70 = 6300
    // pixels. Both extents are raised to at least 1, so an empty or inverted rectangle gives 0 / 1
    // = 0 rather than a division by zero. The quotient is cut off, not rounded.
    auto mean = [&](int x1, int y1, int x2, int y2) {
        long long sum = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                sum += static_cast<uint8_t>(raw[static_cast<size_t>(y) * 320 + x]);
        const long long n = std::max(1, x2 - x1) * static_cast<long long>(std::max(1, y2 - y1));
        return static_cast<int>(sum / n);
    };
    UseSoftwareDecoder();
    BoardStream flat;
    flat.file = "flat_320x240.h264";
    StatusScript status;
    CVX_BOARD_OR_SKIP(board, "127.0.0.127", [&](LocalBoard &b) { StandardBoard(b, 1, flat, &status); });
    auto sw = LoginAndPlay("127.0.0.127");
    // The two points go in as corners. Negative ones are expected to be moved to 0 and large ones
    // to 319 and 239, the last column and row. As the far edge is excluded, even the largest
    // selection leaves that column and row out.
    struct Case {
        QRect rect;
        int expected;
    } cases[] = {
        {QRect(QPoint(10, 10), QPoint(100, 80)), mean(10, 10, 100, 80)},
        {QRect(QPoint(0, 0), QPoint(319, 239)), mean(0, 0, 319, 239)},
        {QRect(QPoint(-20, -5), QPoint(30, 30)), mean(0, 0, 30, 30)},
        {QRect(QPoint(300, 200), QPoint(5000, 5000)), mean(300, 200, 319, 239)},
        {QRect(QPoint(40, 10), QPoint(40, 90)), 0},  // no column
        {QRect(QPoint(10, 50), QPoint(90, 50)), 0},  // no row
        {QRect(QPoint(100, 100), QPoint(50, 50)), 0}, // inverted
    };
    // Makes sure the reference is well above 0; otherwise a readout stuck at 0 would pass all
    // rows.
    ASSERT_GT(cases[0].expected, 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        QRect r = c.rect;
        emit sw->GetVideoView()->GetShowWidget()->SendLumaStatSignal(r);
        // Checked right after the signal, with no pumping between: the label is updated within the
        // emit.
        EXPECT_EQ(Label(sw.get(), "LabLuma"), QStringLiteral("(Y:%1)").arg(c.expected));
        EXPECT_TRUE(sw->findChild<QLabel *>("LabLuma")->isVisible());
    }
    // A board size larger than the picture is cut to the picture.
    status.Set("resolution=\"1920\"\"1080\"");
    QMetaObject::invokeMethod(sw.get(), "OnStartTick");
    ASSERT_TRUE(SettleBoard(*sw));
    QRect wide(QPoint(300, 200), QPoint(1900, 1000));
    // By the board's size, x = 1900 and y = 1000 would be valid, but the picture has 320 x 240
    // pixels. Clipping by the reported size alone would read past the plane.
    sw->OnRevLumaStatSignal(wide);
    EXPECT_EQ(Label(sw.get(), "LabLuma"), QStringLiteral("(Y:%1)").arg(mean(300, 200, 319, 239)));
    // No size from the board: nothing is summed, nothing wraps.
    status.Set("resolution=\"0\"\"0\"");
    QMetaObject::invokeMethod(sw.get(), "OnStartTick");
    ASSERT_TRUE(SettleBoard(*sw));
    QRect any(QPoint(10, 10), QPoint(100, 80));
    sw->OnRevLumaStatSignal(any);
    // Clipping to size - 1 would give -1 here, so a size of 0 has to end in a plain 0.
    EXPECT_EQ(Label(sw.get(), "LabLuma"), "(Y:0)");
    EXPECT_EQ(m_rec.Count(), 0u);
}

// Without a picture the selection must end in an error box instead of reading a plane that does
// not exist.
TEST_F(LiveRoad, LumaWithoutAPictureSaysSo)
{
    DialogResponder r;
    r.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    // Drops whatever the rejected login may have recorded, so the box found below comes from the
    // luma request.
    m_rec.Clear();
    QRect rect(0, 0, 10, 10);
    sw.OnRevLumaStatSignal(rect);
    EXPECT_TRUE(m_rec.Contains(MsgKind::Critical, "Error", "get temp error!"));
}

// The layer is handed over when the stream is opened, so a change takes effect through a restart.
// It must do nothing when the layer is already in use or when live viewing is stopped.
TEST_F(LiveRoad, OutputLayerRestartsOnlyWhileLivePlays)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.128", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.128");
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeOutLayer", Q_ARG(bool, false));
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 1u) << "the layer in use changes nothing";
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeOutLayer", Q_ARG(bool, true));
    // The second play request is the restart; waiting for live as well lets the layer be read from
    // the new run.
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw->IsLivePlaying(); }));
    OSAL_S32 layer = -1;
    EXPECT_EQ(sw->GetLiveMng()->GetOutLayer(&layer), 0);
    EXPECT_EQ(layer, 1);
    sw->LiveMenu()->actions()[1]->trigger();
    // Layer 1 is in use, so this asks for a real change. The stopped state is the sole reason for
    // nothing to happen.
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeOutLayer", Q_ARG(bool, false));
    PumpFor(200);
    EXPECT_EQ(board->PlayRequests().size(), 2u) << "stopped: nothing happens";
    EXPECT_EQ(m_rec.Count(), 0u);
}

// Goes through two ways of opening a file that end in no playback: a cancelled dialog and a file
// the player refuses. Recording and live viewing are stopped before the dialog is answered, so
// they stay stopped in both cases.
TEST_F(LiveRoad, OpeningAFileStopsRecordingAndLiveAndARefusedFileBringsTheLiveLayoutBack)
{
    const QString recDir = Dir() + "/rec";
    UseSoftwareDecoder("RecFilePath=" + recDir.toUtf8() + "\n");
    CVX_BOARD_OR_SKIP(board, "127.0.0.129", [&](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginAndPlay("127.0.0.129");
    sw->RecordMenu()->actions()[0]->trigger();
    // The counter is already above 0 right after the start, which makes 0 usable as the sign for
    // not recording.
    ASSERT_NE(sw->RecordSeconds(), 0);
    std::vector<QString> states;
    // Notes the state texts in the order they are emitted, to prove the order of the two stops and
    // not just their result.
    const QMetaObject::Connection spy = QObject::connect(sw.get(), &StreamWidget::SignalConnectState, sw.get(),
                                                         [&](QString s) { states.push_back(s); });

    // Cancelled: recording and live viewing are stopped, the live layout stays.
    DialogResponder r;
    r.Push(DialogResponder::Reject("OpenFileDialog"));
    sw->findChild<QPushButton *>("btnOpenFile")->click();
    EXPECT_EQ(sw->RecordSeconds(), 0);
    ASSERT_GE(states.size(), 3u);
    // The recording has to be closed while its live stream still exists, so its stop is reported
    // first.
    EXPECT_EQ(states[0], "Stop Rec");
    EXPECT_EQ(states[1], "Live Stop");
    EXPECT_FALSE(sw->IsLivePlaying());
    EXPECT_FALSE(sw->findChild<QLabel *>("labIP")->isVisible());
    EXPECT_FALSE(sw->findChild<QWidget *>("toolbar")->isVisible());
    EXPECT_TRUE(sw->findChild<QWidget *>("parameterBar")->isVisible());
    // The playback controls do nothing while nothing runs.
    sw->findChild<QPushButton *>("btnForward")->click();
    // With neither live nor file playback running, these clicks must be harmless.
    sw->findChild<QPushButton *>("btnCaptureYUV")->click();
    sw->RateMenu()->actions()[3]->trigger();
    // The rate menu still takes the choice with nothing playing. Opening the next file has to set
    // it back to 1x, which is checked after that click.
    EXPECT_EQ(sw->findChild<QPushButton *>("btnPlayRateMenu")->text(), "2x");

    // A file that is no SVAC3 stream: the playback reports the failure and
    // the live layout comes back.
    m_rec.Clear();
    const QString h264 = QString::fromStdString(StreamPath("live_320x240.h264"));
    r.Push(DialogResponder::SetTextAndAccept("edFilePath", h264));
    sw->findChild<QPushButton *>("btnOpenFile")->click();
    EXPECT_EQ(sw->findChild<QPushButton *>("btnPlayRateMenu")->text(), "1x");
    // The refusal comes from the running playback and not from the click, so the box is waited
    // for.
    ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1; }));
    const RecordedMessage m = m_rec.Messages()[0];
    EXPECT_EQ(m.kind, MsgKind::Critical);
    EXPECT_EQ(m.title, "Error");
    // Lets the change of layout that follows the error take place before the widgets are checked.
    PumpFor(100);
    EXPECT_FALSE(sw->findChild<QWidget *>("toolbar")->isVisible());
    EXPECT_TRUE(sw->findChild<QWidget *>("parameterBar")->isVisible());
    EXPECT_TRUE(sw->findChild<QPushButton *>("btnLiveMenu")->isEnabled());
    // The folder for captures is taken from the chosen file even though its playback failed.
    EXPECT_EQ(sw->YuvSavePath(), QFileInfo(h264).path());
    // The live layout returns, but live viewing is not started again: the login's play request
    // remains the single one.
    EXPECT_EQ(board->PlayRequests().size(), 1u);
    // states is destroyed before the widget, which was created earlier. Without this, a state
    // emitted while the window closes would write into a vector that is gone.
    QObject::disconnect(spy);
}
