// Pictures that went through a codec, and natural pictures that carry no
// mark, from the watermark_data fixture (FFmpeg and libx264).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "WatermarkTestUtil.h"

namespace Corvanex {
namespace test {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kW = 960, kH = 544;
constexpr size_t kLuma = static_cast<size_t>(kW) * kH;
constexpr size_t kChroma = kLuma / 4;
constexpr size_t kFrame = kLuma + 2 * kChroma;

std::vector<uint8_t> ReadData(const std::string &name)
{
    std::ifstream in(std::string(WATERMARK_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Read {
    int32_t result;
    std::string text;
    std::string said;
    uint32_t valid;
};

// Hands every picture's U (component 0) or V (1) plane to a reader the way
// the player does: chroma pitch, height x pitch / 2 bytes.
Read ReadPlanes(const std::vector<uint8_t> &yuv, int component)
{
    const size_t frames = yuv.size() / kFrame;
    EXPECT_GT(frames, 0u);
    Reader r = MakeReader(kW, kH, static_cast<uint32_t>(frames));
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t *plane = yuv.data() + f * kFrame + kLuma + component * kChroma;
        EXPECT_EQ(zm_watermark_parses(r.get(), plane, kH * (kW / 2) / 2, kW / 2), 0);
    }
    char text[WATERMARK_TEXT_BUF] = {0};
    CaptureStdout();
    const int32_t ret = zm_watermark_extract(r.get(), text, sizeof text);
    return {ret, text, GetCapturedStdout(), r->valid_frames};
}

TEST(WatermarkCodec, LosslessH264KeepsTheText)
{
    const std::vector<uint8_t> source = ReadData("marked_960x544.yuv");
    const std::vector<uint8_t> decoded = ReadData("marked_960x544_dec.yuv");
    ASSERT_EQ(source.size(), 4 * kFrame);
    ASSERT_TRUE(source == decoded) << "libx264 -qp 0 was not lossless";
    const Read v = ReadPlanes(decoded, 1);
    EXPECT_EQ(v.result, 23);
    EXPECT_EQ(v.text, "Corvanex live watermark");
    EXPECT_EQ(v.valid, 4u);
    // The U plane is unmarked: no text verifies (see below).
    const Read u = ReadPlanes(decoded, 0);
    EXPECT_LE(u.result, 0);
    EXPECT_EQ(u.said, u.valid == 0 ? kNoValidLine : "");
}

// Unmarked natural pictures never give a verified text. Their quality sits
// near 0.45-0.49, so under the 0.47 threshold some of them count as valid
// frames; the digest check is what keeps their votes from verifying.
TEST(WatermarkCodec, NaturalPicturesGiveNoText)
{
    for (const char *name : {"testsrc2_960x544.yuv", "mandelbrot_960x544.yuv"}) {
        const std::vector<uint8_t> yuv = ReadData(name);
        ASSERT_EQ(yuv.size(), 4 * kFrame) << name;
        for (int component : {0, 1}) {
            const Read r = ReadPlanes(yuv, component);
            SCOPED_TRACE(std::string(name) + " component " + std::to_string(component) + ", valid frames " +
                         std::to_string(r.valid));
            EXPECT_EQ(r.result, r.valid == 0 ? -1 : 0);
            EXPECT_EQ(r.said, r.valid == 0 ? kNoValidLine : "");
        }
    }
}

} // namespace
} // namespace test
} // namespace Corvanex
