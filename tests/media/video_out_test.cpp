// Video output: pictures reach the bound frame sink as they are, a missing
// plane or a binding without a sink shows nothing. (The shell's own sink, the
// widget's hand-over, is tested with the widgets in tests/ui.)
#include <gtest/gtest.h>

#include <QObject>
#include <vector>

#include "TestFrameSink.h"
#include "VideoModule.h"
#include "VideoOutGl.h"
#include "YuvFrame.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// A picture with padded rows; samples hold a value from plane, row and column.
struct TestPicture {
    // pic points into these vectors, so a copied TestPicture would still refer to the samples of
    // the original; hand it on by pointer or reference.
    std::vector<uint8_t> y, u, v;
    VideoPicture pic{};
    TestPicture(int w, int h, int yPitch, int uvPitch, int seed)
    {
        // 0xEE fills the padding behind each row and one byte past the last row; the loops then
        // overwrite only the samples, whose values wrap at 256.
        y.assign(static_cast<size_t>(yPitch) * h + 1, 0xEE);
        u.assign(static_cast<size_t>(uvPitch) * (h / 2 + 1) + 1, 0xEE);
        v.assign(u.size(), 0xEE);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[static_cast<size_t>(r) * yPitch + c] = static_cast<uint8_t>(r * 3 + c + seed);
        for (int r = 0; r < h / 2; ++r)
            for (int c = 0; c < w / 2; ++c) {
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
        pic.u64TimeStamp = static_cast<OSAL_U64>(seed);
    }
};

// Records every picture record the output hands on.
class SeenSink : public TestFrameSink {
public:
    // Copies the record but not the samples, so the plane pointers can be compared with the source
    // picture's. p must not be null here; the module refuses a null picture before it reaches the
    // sink.
    void SetFrame(VideoPicture *p) override
    {
        seen.push_back(*p);
        TestFrameSink::SetFrame(p);
    }
    std::vector<VideoPicture> seen;
};

} // namespace

TEST(VideoModuleTest, PicturesReachTheSinkAndTheSizeIsRemembered)
{
    VideoModule module;
    SeenSink sink;
    ASSERT_EQ(module.PrepareOutput(0), 0);
    ASSERT_EQ(module.BindWidget(&sink), 0);
    EXPECT_EQ(module.GetOutput()->GetSink(), &sink);
    EXPECT_EQ(module.GetYuvFrame(), sink.GetFrame());

    TestPicture a(64, 32, 80, 48, 1);
    // Both sides are odd: the size must be reported as 1281x721 unrounded, while chroma halves
    // downwards to 640x360 in the sink's frame.
    TestPicture b(1281, 721, 1300, 660, 2);
    for (const TestPicture *p : {&a, &b}) {
        ASSERT_EQ(module.ShowPicture(&p->pic), 0);
        const VideoPicture &got = sink.seen.back();
        EXPECT_EQ(got.pu8Y, p->pic.pu8Y);
        EXPECT_EQ(got.pu8U, p->pic.pu8U);
        EXPECT_EQ(got.pu8V, p->pic.pu8V);
        EXPECT_EQ(got.u16YPitch, p->pic.u16YPitch);
        EXPECT_EQ(got.u16UvPitch, p->pic.u16UvPitch);
        EXPECT_EQ(got.u64TimeStamp, p->pic.u64TimeStamp);
        OSAL_S32 w = 0, h = 0;
        module.GetPictureSize(&w, &h);
        EXPECT_EQ(w, p->pic.u16Width);
        EXPECT_EQ(h, p->pic.u16Height);
    }
    EXPECT_EQ(sink.GetFrame()->chromaWidth, 640);
    EXPECT_EQ(sink.GetFrame()->chromaHeight, 360);

    // A missing plane is refused before the sink sees it; the size stays.
    for (int which = 0; which < 3; ++which) {
        TestPicture p(32, 16, 32, 16, 9);
        (which == 0 ? p.pic.pu8Y : which == 1 ? p.pic.pu8U : p.pic.pu8V) = nullptr;
        EXPECT_EQ(module.ShowPicture(&p.pic), MEDIA_ERR_NO_VO);
    }
    EXPECT_EQ(module.ShowPicture(nullptr), MEDIA_ERR_NO_VO);
    // Still only a and b: the three pictures lacking a plane and the null one were stopped before
    // the sink.
    EXPECT_EQ(sink.seen.size(), 2u);
    OSAL_S32 w = 0, h = 0;
    module.GetPictureSize(&w, &h);
    EXPECT_EQ(w, 1281);
    EXPECT_EQ(h, 721);
}

TEST(VideoModuleTest, WithoutOutputAndWithAnObjectThatIsNoSink)
{
    VideoModule module;
    // Starting from -1 shows that the call writes both values; before any picture the size is 0x0.
    OSAL_S32 w = -1, h = -1;
    EXPECT_EQ(module.GetPictureSize(&w, &h), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    TestPicture p(16, 8, 16, 8, 0);
    // Until PrepareOutput has run there is no output to bind to, draw on, clear or release, so
    // each of these is refused, and GetYuvFrame has only null to give.
    EXPECT_EQ(module.BindWidget(nullptr), MEDIA_ERR_NO_VO);
    EXPECT_EQ(module.ShowPicture(&p.pic), MEDIA_ERR_NO_VO);
    EXPECT_EQ(module.ClearOutput(), MEDIA_ERR_NO_VO);
    EXPECT_EQ(module.Release(), MEDIA_ERR_NO_VO);
    EXPECT_EQ(module.GetYuvFrame(), nullptr);

    ASSERT_EQ(module.PrepareOutput(0), 0);
    VideoOutGl *out = module.GetOutput();
    // A second preparation succeeds and keeps the existing output, so a pointer taken before it
    // stays good.
    ASSERT_EQ(module.PrepareOutput(0), 0);
    EXPECT_EQ(module.GetOutput(), out);

    QObject plain;
    // Binding succeeds although plain is no frame sink; the output then has no sink, and pictures
    // are accepted and dropped. This differs from having no output, where ShowPicture fails.
    EXPECT_EQ(module.BindWidget(&plain), 0);
    EXPECT_EQ(out->GetSink(), nullptr);
    EXPECT_EQ(module.ShowPicture(&p.pic), 0);
    EXPECT_EQ(module.GetYuvFrame(), nullptr);
    // A sink bound after the plain object is used; null unbinds it again.
    SeenSink sink;
    EXPECT_EQ(module.BindWidget(&sink), 0);
    EXPECT_EQ(module.ShowPicture(&p.pic), 0);
    EXPECT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(module.BindWidget(nullptr), 0);
    EXPECT_EQ(module.ShowPicture(&p.pic), 0);
    // Still 1: the picture shown after unbinding did not reach the old sink.
    EXPECT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(module.ClearOutput(), 0);
    EXPECT_EQ(module.Release(), 0);
    EXPECT_EQ(module.GetOutput(), nullptr);
}
