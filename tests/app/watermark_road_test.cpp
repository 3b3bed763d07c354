// The watermark button end to end: a board streaming pictures that carry a
// watermark, the parameters from the configuration dialog's WaterMark tab,
// and the text read from the live pictures in the widget.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "ConfigDialog.h"
#include "DialogResponder.h"
#include "ShellTestSupport.h"
#include "StreamWidget.h"
#include "WatermarkSeeds.h"

using namespace Corvanex;
using namespace Corvanex::test;

using WatermarkRoad = ShellFixture;

TEST_F(WatermarkRoad, TheButtonReadsTheTextOfTheLivePictures)
{
    const std::string marked = std::string(CVX_WATERMARK_DATA_DIR) + "/marked_960x544_full.h264";
    if (ReadFileBytes(marked).empty())
        GTEST_SKIP() << "no marked stream at " << marked;
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.140", [&](LocalBoard &b) {
        StandardBoard(b, 1);
        b.Live().SetUnits(SplitAtAccessUnitDelimiters(ReadFileBytes(marked), false), 96, 25);
        b.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                 "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                 "m=video 96 H264/90000/960/544/25/2048\r\n\r\n";
    });
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.140"));
    StreamWidget sw;
    sw.LogIn();
    sw.show();
    ASSERT_TRUE(PumpUntil([&] { return sw.IsLivePlaying(); }));
    sw.findChild<QPushButton *>("btnConfig")->click();
    ConfigDialog *d = sw.GetConfigDialog();
    ASSERT_NE(d, nullptr);
    // The V plane (component 1) of four pictures, under the test seeds.
    d->findChild<QLineEdit *>("waterMarkFramesLE")->setText("4");
    d->findChild<QLineEdit *>("waterMarkComponentLE")->setText("1");
    const char *seeds[4] = {"waterMarkSeeds1LE", "waterMarkSeeds2LE", "waterMarkSeeds3LE", "waterMarkSeeds4LE"};
    for (int i = 0; i < 4; ++i)
        d->findChild<QLineEdit *>(seeds[i])->setText(QString::number(kSeeds[static_cast<size_t>(i)]));
    auto *button = sw.findChild<QPushButton *>("btnRefreshWaterMark");
    auto *text = sw.findChild<QTextEdit *>("waterMarkTextEdit");
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return button->isEnabled(); }, 15000)) << text->toPlainText().toStdString();
    EXPECT_EQ(text->toPlainText(), "Corvanex live watermark");
}
