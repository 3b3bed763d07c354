// The SVAC3 road in a real window with the real svac_decoder: files and live
// streams of every kind the project's test-stream writer makes, each picture
// at the frame hand-over and each captured YUV file against the pictures the
// decode tool svac3_decode gives for the same stream; and the open-file
// dialog without a file.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "DialogResponder.h"
#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "OpenFileDialog.h"
#include "ShellTestSupport.h"
#include "StreamWidget.h"
#include "Svac3Kinds.h"
#include "VideoView.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "YuvFrame.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Every frame handed over to the window's renderer, copied on the player's
// thread as it is handed over, so none is missed.
class HandOver {
public:
    explicit HandOver(VideoWidgetController *c)
    {
        m_conn = QObject::connect(c, &VideoWidgetController::newFrameReady, c,
                                  [this](YuvFrame *f) {
                                      f->Lock();
                                      QByteArray b(reinterpret_cast<const char *>(f->yPlane.data()),
                                                   static_cast<int>(f->yPlane.size()));
                                      b.append(reinterpret_cast<const char *>(f->uPlane.data()),
                                               static_cast<int>(f->uPlane.size()));
                                      b.append(reinterpret_cast<const char *>(f->vPlane.data()),
                                               static_cast<int>(f->vPlane.size()));
                                      f->Unlock();
                                      std::lock_guard<std::mutex> lock(m_mutex);
                                      m_frames.push_back(b);
                                  },
                                  Qt::DirectConnection);
    }
    ~HandOver() { QObject::disconnect(m_conn); }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    std::vector<QByteArray> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.clear();
    }

private:
    QMetaObject::Connection m_conn;
    std::mutex m_mutex;
    std::vector<QByteArray> m_frames;
};

class Svac3Road : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        m_kinds = LoadSvac3Kinds(QStringLiteral(CVX_SVAC3_KINDS_DIR));
        ASSERT_EQ(m_kinds.size(), 8u) << "the svac3_kinds fixture makes them";
    }
    const Svac3Kind &Kind(const char *name) const
    {
        for (const Svac3Kind &k : m_kinds)
            if (k.name == name)
                return k;
        return m_kinds.front();
    }
    // Plays the kind's file in the window: one pass, every picture at the
    // hand-over; then, paused in the next pass, every picture captured in turn.
    void PlayAndCapture(StreamWidget &sw, const Svac3Kind &k)
    {
        SCOPED_TRACE(k.name.toStdString());
        const size_t n = k.pictures.size();
        HandOver shown(sw.GetVideoView()->GetVideoWidget()->GetController());
        Svac3LogWatch log;
        DialogResponder r;
        r.Push(DialogResponder::SetTextAndAccept("edFilePath", k.stream));
        m_rec.Clear();
        sw.findChild<QPushButton *>("btnOpenFile")->click();
        // Live viewing was stopped (its black picture handed over) before the dialog.
        shown.Clear();
        ASSERT_TRUE(PumpUntil([&] { return shown.Count() >= n + 1; }, 30000)) << shown.Count() << " shown";
        // In the 2 s before the next pass: pause, so it stops at its first picture.
        sw.findChild<QPushButton *>("btnPlay")->click();
        LiveCtrl *ctrl = sw.GetLiveMng()->GetChannel()->GetLiveCtrl();
        const std::vector<QByteArray> pass = shown.Frames();
        for (size_t i = 0; i < n; ++i)
            EXPECT_TRUE(pass[i] == k.pictures[i]) << "picture " << i << " at the hand-over";
        EXPECT_EQ(sw.findChild<QLabel *>("labelReaolution")->text(),
                  QStringLiteral(" Resolution: %1 * %2").arg(k.width).arg(k.height));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(PumpUntil([&] { return shown.Count() == n + 2 + i && ctrl->IsPlaying() == 0; }))
                << shown.Count();
            sw.findChild<QPushButton *>("btnCaptureYUV")->click();
            ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= i + 1; }));
            const RecordedMessage m = m_rec.Messages()[i];
            EXPECT_EQ(m.title, "success");
            const QRegularExpressionMatch cap =
                QRegularExpression(QStringLiteral("^Capture success! \\n (.*/YUV_%1x%2_8bits_420sp_linear_%3f_\\d{12}\\(%4\\)\\.yuv)$")
                                       .arg(k.width)
                                       .arg(k.height)
                                       .arg(i + 1)
                                       .arg(k.name))
                    .match(m.text);
            ASSERT_TRUE(cap.hasMatch()) << m.text.toStdString();
            EXPECT_TRUE(ReadAll(cap.captured(1)) == k.Captured(i)) << "capture of picture " << i;
            EXPECT_TRUE(shown.Frames().back() == k.pictures[i]) << "picture " << i << " on screen";
            sw.findChild<QPushButton *>("btnForward")->click();
        }
        sw.findChild<QPushButton *>("btnStop")->click();
        EXPECT_EQ(log.BadLines(), 0) << log.FirstBadLine().toStdString();
    }

    std::vector<Svac3Kind> m_kinds;
};

} // namespace

// The default stream type reads W x H x 3 / 4 bytes a chunk: every all-PCM
// picture outgrows it.
TEST_F(Svac3Road, EveryKindPlaysWholeOnTheDefaultStreamType)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.158", [](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginWindow<StreamWidget>("127.0.0.158");
    ASSERT_EQ(sw->StreamType(), 1);
    for (const Svac3Kind &k : m_kinds)
        ASSERT_NO_FATAL_FAILURE(PlayAndCapture(*sw, k));
}

TEST_F(Svac3Road, EveryKindPlaysWholeOnDataFirst)
{
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.159", [](LocalBoard &b) { StandardBoard(b, 1); });
    auto sw = LoginWindow<StreamWidget>("127.0.0.159");
    QMetaObject::invokeMethod(sw.get(), "OnMenuChangeStreamType", Q_ARG(int, 0));
    ASSERT_TRUE(PumpUntil([&] { return board->PlayRequests().size() == 2 && sw->IsLivePlaying(); }));
    ASSERT_EQ(sw->StreamType(), 0);
    for (const Svac3Kind &k : m_kinds)
        ASSERT_NO_FATAL_FAILURE(PlayAndCapture(*sw, k));
}

// Live SVAC3 on the default stream type, the board packing the stream in each
// of the three ways, for all-PCM pictures of four patches and for compressed
// pictures with loop filters: the pictures handed over are the decode tool's,
// one after the other.
TEST_F(Svac3Road, LiveSvac3ShowsTheToolsPicturesInEveryFraming)
{
    struct Case {
        const char *kind;
        Svac3Framing framing;
        const char *host;
    } cases[] = {
        {"pcm_640x480_4patches", Svac3Framing::kHeadersWithPicture, "127.0.0.152"},
        {"pcm_640x480_4patches", Svac3Framing::kHeadersApart, "127.0.0.153"},
        {"pcm_640x480_4patches", Svac3Framing::kOneNalPerPacket, "127.0.0.154"},
        {"loop_filters_352x288_2patches", Svac3Framing::kHeadersWithPicture, "127.0.0.155"},
        {"loop_filters_352x288_2patches", Svac3Framing::kHeadersApart, "127.0.0.156"},
        {"loop_filters_352x288_2patches", Svac3Framing::kOneNalPerPacket, "127.0.0.157"},
    };
    UseSoftwareDecoder();
    for (const Case &c : cases) {
        const Svac3Kind &k = Kind(c.kind);
        SCOPED_TRACE(std::string(c.kind) + " framing " + std::to_string(static_cast<int>(c.framing)));
        const std::vector<BoardUnit> units = SplitSvac3Stream(ReadFileBytes(k.stream.toStdString()), c.framing);
        ASSERT_GE(units.size(), k.pictures.size());
        Svac3LogWatch log;
        // The board announces about the stream's real rate (the ring is sized
        // from it), and paces it so that a sanitizer build keeps up: a ring
        // running full drops up to a key frame (NAL types 4, 14, 17), which
        // the writer's streams do not use.
        const int fps = 25 / CVX_TEST_TIME_SCALE;
        const qint64 kbps = std::min<qint64>(20000, QFileInfo(k.stream).size() * 8 * 25 / 1000 /
                                                        static_cast<qint64>(k.pictures.size()));
        CVX_BOARD_OR_SKIP(board, c.host, [&](LocalBoard &b) {
            StandardBoard(b, 1);
            b.Live().SetUnits(units, 110, fps);
            b.Live().loops = 0;
            b.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                     "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                     "m=video 110 SVAC3/90000/" +
                                     std::to_string(k.width) + "/" + std::to_string(k.height) + "/25/" +
                                     std::to_string(kbps) + "\r\n\r\n";
        });
        auto sw = LoginWindow<StreamWidget>(c.host);
        ASSERT_EQ(sw->StreamType(), 1);
        const size_t n = k.pictures.size();
        HandOver shown(sw->GetVideoView()->GetVideoWidget()->GetController());
        ASSERT_TRUE(PumpUntil([&] { return shown.Count() >= 2 * n + 1; }, 30000)) << shown.Count() << " shown";
        const std::vector<QByteArray> frames = shown.Frames();
        size_t at = n;
        for (size_t j = 0; j < n; ++j)
            if (frames[0] == k.pictures[j])
                at = j;
        std::string seen;
        for (const QByteArray &f : frames) {
            int which = -1;
            for (size_t j = 0; j < n; ++j)
                if (f == k.pictures[j])
                    which = static_cast<int>(j);
            seen += std::to_string(which) + " ";
        }
        SCOPED_TRACE("pictures handed over: " + seen);
        ASSERT_LT(at, n) << "the first picture handed over is one of the tool's";
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_TRUE(frames[i] == k.pictures[(at + i) % n]) << "hand-over " << i << ", picture " << (at + i) % n;
        EXPECT_EQ(log.BadLines(), 0) << log.FirstBadLine().toStdString();
        EXPECT_EQ(m_rec.Count(), 0u);
    }
}

// "Open SVAC3 File", OK without a file: the box says what is missing, nothing
// plays and the live layout stays. The Path field looks read-only.
TEST_F(Svac3Road, OkWithoutAFileSaysSoAndPlaysNothing)
{
    DialogResponder r;
    r.Push(DialogResponder::Reject("LoginDialog"));
    StreamWidget sw;
    sw.LogIn();
    sw.resize(1200, 750);
    sw.show();
    HandOver shown(sw.GetVideoView()->GetVideoWidget()->GetController());
    m_rec.Clear();
    r.Push(DialogResponder::Accept("OpenFileDialog"));
    sw.findChild<QPushButton *>("btnOpenFile")->click();
    ASSERT_TRUE(PumpUntil([&] { return m_rec.Count() >= 1; }));
    const RecordedMessage m = m_rec.Messages()[0];
    EXPECT_EQ(m.kind, MsgKind::Critical);
    EXPECT_EQ(m.title, "Error");
    EXPECT_EQ(m.text, "Failed to open the file, please choose an SVAC3 file!");
    PumpFor(300);
    EXPECT_EQ(m_rec.Count(), 1u);
    EXPECT_EQ(shown.Count(), 0u);
    EXPECT_FALSE(sw.findChild<QWidget *>("toolbar")->isVisible());
    EXPECT_TRUE(sw.findChild<QWidget *>("parameterBar")->isVisible());
    ASSERT_NE(sw.GetLiveMng(), nullptr);
    EXPECT_EQ(sw.GetLiveMng()->GetChannel()->GetLiveCtrl()->IsPlaying(), 0);

    OpenFileDialog dlg;
    dlg.show();
    ASSERT_TRUE(PumpUntil([&] { return dlg.isVisible(); }));
    PumpFor(100);
    auto *path = dlg.findChild<QLineEdit *>("edFilePath");
    auto *rate = dlg.findChild<QLineEdit *>("edFrameRate");
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_EQ(path->focusPolicy(), Qt::NoFocus);
    const QImage pathImage = path->grab().toImage();
    const QImage rateImage = rate->grab().toImage();
    const QImage dialogImage = dlg.grab().toImage();
    const QColor field = pathImage.pixelColor(pathImage.width() / 2, pathImage.height() / 2);
    EXPECT_NE(field, rateImage.pixelColor(rateImage.width() - 4, rateImage.height() / 2))
        << "not the look of the editable Frame Rate field";
    EXPECT_EQ(field, dialogImage.pixelColor(5, dialogImage.height() - 5)) << "the window's colour";
}
