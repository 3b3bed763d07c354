// The live picture in the window: after a login to the local board the
// renderer's image at 100 % zoom matches FFmpeg's decode of the stream the
// board sends, and the matched picture moves on as the stream plays.
#include <gtest/gtest.h>

#include <QImage>
#include <QSpinBox>
#include <cmath>
#include <vector>

#include "DialogResponder.h"
#include "LiveMng.h"
#include "ShellTestSupport.h"
#include "StreamWidget.h"
#include "VideoView.h"
#include "VideoWidget.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

struct DecodedFrames {
    std::vector<std::vector<uint8_t>> y, u, v;
};

// FFmpeg's own decode of the stream (raw yuv420p, made by the stream fixture).
DecodedFrames LoadDecode(const char *name)
{
    DecodedFrames d;
    const std::string raw = ReadFileBytes(StreamPath(name));
    const size_t ySize = static_cast<size_t>(kW) * kH;
    const size_t cSize = ySize / 4;
    for (size_t off = 0; off + ySize + 2 * cSize <= raw.size(); off += ySize + 2 * cSize) {
        const auto *p = reinterpret_cast<const uint8_t *>(raw.data()) + off;
        d.y.emplace_back(p, p + ySize);
        d.u.emplace_back(p + ySize, p + ySize + cSize);
        d.v.emplace_back(p + ySize + cSize, p + ySize + 2 * cSize);
    }
    return d;
}

double Psnr(double sse, double n)
{
    return sse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * n / sse);
}

// BT.709 full range, as the default shader converts; chroma sampled
// bilinearly at the luma position, as the texture sampler does.
void ReferenceRgb(const DecodedFrames &d, size_t f, int x, int y, double rgb[3])
{
    auto chroma = [&](const std::vector<uint8_t> &plane) {
        const double cx = std::clamp((x + 0.5) / 2.0 - 0.5, 0.0, kW / 2.0 - 1.0);
        const double cy = std::clamp((y + 0.5) / 2.0 - 0.5, 0.0, kH / 2.0 - 1.0);
        const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
        const int x1 = std::min(x0 + 1, kW / 2 - 1), y1 = std::min(y0 + 1, kH / 2 - 1);
        const double fx = cx - x0, fy = cy - y0;
        auto at = [&](int xx, int yy) { return static_cast<double>(plane[static_cast<size_t>(yy) * (kW / 2) + xx]); };
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    };
    const double Y = d.y[f][static_cast<size_t>(y) * kW + x] / 255.0;
    const double U = (chroma(d.u[f]) - 128.0) / 255.0;
    const double V = (chroma(d.v[f]) - 128.0) / 255.0;
    const double r = Y + 1.5748 * V;
    const double b = Y + 1.8556 * U;
    const double g = (Y - 0.2126 * r - 0.0722 * b) / 0.7152;
    rgb[0] = std::clamp(r, 0.0, 1.0) * 255.0;
    rgb[1] = std::clamp(g, 0.0, 1.0) * 255.0;
    rgb[2] = std::clamp(b, 0.0, 1.0) * 255.0;
}

struct Match {
    int frame = -1;
    double psnr = 0;
};

Match BestMatch(const QImage &img, const DecodedFrames &d)
{
    Match best;
    for (size_t f = 0; f < d.y.size(); ++f) {
        double sse = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                double ref[3];
                ReferenceRgb(d, f, x, y, ref);
                const QRgb px = img.pixel(x, y);
                const double got[3] = {double(qRed(px)), double(qGreen(px)), double(qBlue(px))};
                for (int c = 0; c < 3; ++c)
                    sse += (got[c] - ref[c]) * (got[c] - ref[c]);
            }
        const double p = Psnr(sse, 3.0 * kW * kH);
        if (p > best.psnr) {
            best.psnr = p;
            best.frame = static_cast<int>(f);
        }
    }
    return best;
}

using Picture = ShellFixture;

} // namespace

TEST_F(Picture, TheViewShowsTheBoardsStreamAtFullSize)
{
    const DecodedFrames decoded = LoadDecode("live_320x240.yuv");
    ASSERT_EQ(decoded.y.size(), 100u);
    UseSoftwareDecoder();
    CVX_BOARD_OR_SKIP(board, "127.0.0.110", [](LocalBoard &b) { StandardBoard(b, 1); });
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.110"));
    StreamWidget sw;
    sw.LogIn();
    sw.resize(1200, 750);
    sw.show();
    ASSERT_TRUE(PumpUntil([&] { return sw.IsLivePlaying(); }));
    // The zoom sizes the view from the size of the pictures being decoded.
    ASSERT_TRUE(PumpUntil([&] {
        OSAL_S32 h = 0, w = 0;
        return sw.GetLiveMng()->GetResolution(&h, &w) == 0 && w == kW && h == kH;
    }));
    auto *zoom = sw.findChild<QSpinBox *>("spbZoom");
    zoom->setValue(100);
    QMetaObject::invokeMethod(zoom, "editingFinished");
    EXPECT_EQ(sw.Zoom(), 100);
    VideoWidget *view = sw.GetVideoView()->GetVideoWidget();
    ASSERT_TRUE(PumpUntil([&] { return view->size() == QSize(kW, kH); })) << view->width() << "x" << view->height();
    ASSERT_TRUE(PumpUntil([&] { return board->UnitsSent() > 10; }));
    PumpFor(300);

    std::vector<Match> matches;
    for (int i = 0; i < 3; ++i) {
        QImage img = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.size(), QSize(kW, kH));
        matches.push_back(BestMatch(img, decoded));
        EXPECT_GE(matches.back().psnr, 40.0) << "grab " << i << " best frame " << matches.back().frame;
        // Ten more pictures out of the board before the next grab (a slow
        // build sends them later, never fewer).
        const int sent = board->UnitsSent();
        ASSERT_TRUE(PumpUntil([&] { return board->UnitsSent() >= sent + 10; }));
        PumpFor(100);
    }
    // Ten pictures a grab apart at 25 fps; the stream loops every 100.
    EXPECT_NE(matches[0].frame, matches[1].frame);
    EXPECT_NE(matches[1].frame, matches[2].frame);
    for (const Match &m : matches)
        std::printf("matched frame %d at %.1f dB\n", m.frame, m.psnr);
}
