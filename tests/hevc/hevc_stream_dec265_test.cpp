// The x265 configurations where FFmpeg 5.1 departs from the standard
// (transquant bypass with SAO; CTU 16 with deblocking and SAO), 8 and 10 bit at
// several sizes, against libde265's reconstruction (made by the fixture
// script) at both thread types.
#include <gtest/gtest.h>

#include <sstream>

#include "hevc_md5_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

TEST(Dec265Oracle, StreamsWhereFfmpegDepartsMatchLibde265)
{
    const std::string dir = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_dec265";
    const auto list = ReadLines(dir + "/list.txt");
    ASSERT_EQ(list.size(), 24u) << "made by the hevc_make_dec265_streams fixture";
    int ffmpegDiffers = 0;
    for (const auto &line : list) {
        std::istringstream ls(line);
        std::string name;
        int w = 0, h = 0, depth = 0, differs = 0;
        ls >> name >> w >> h >> depth >> differs;
        ffmpegDiffers += differs;
        const auto yuv = ReadFile(dir + "/" + name + ".yuv");
        const size_t frame = (size_t)w * h * 3 / 2 * (depth > 8 ? 2 : 1);
        ASSERT_TRUE(frame > 0 && !yuv.empty() && yuv.size() % frame == 0) << name;
        const std::vector<std::string> want = YuvMd5s(yuv, frame);
        const auto d = ReadFile(dir + "/" + name + ".hevc");
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(d, 3806, tt);
            EXPECT_TRUE(r.errors.empty()) << name << " thread type " << tt;
            EXPECT_EQ(r.md5, want) << name << " thread type " << tt;
        }
    }
    // The set must keep reaching the pictures where FFmpeg departs, or it proves nothing extra.
    EXPECT_GT(ffmpegDiffers, 0);
}

}  // namespace
