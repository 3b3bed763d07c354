// Streams of PCM CUs from the test stream writer (8/10 bit; PCM depths equal to,
// below and differing from the picture depth; PCM CUs of 8, 16 and 32 mixed in
// one picture; 32x32 at PCM depth 9 in a 10-bit stream; pcm_loop_filter_disabled
// on and off with deblocking on) against FFmpeg's decode of the same files, at
// both thread types.
#include <gtest/gtest.h>

#include "hevc_md5_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

TEST(PcmStreams, WrittenStreamsDecodeToFfmpegHashes)
{
    const std::string dir = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_pcm";
    for (const char *name : {"pcm_8_8_sizes", "pcm_10_10_sizes", "pcm_8_low", "pcm_10_9_32", "pcm_10_7_9",
                             "pcm_8_lf_off", "pcm_10_lf_off", "pcm_8_ctb64"}) {
        const auto d = ReadFile(dir + "/" + name + ".hevc");
        ASSERT_FALSE(d.empty()) << name << ": made by the hevc_make_pcm_streams fixture";
        const auto want = FrameMd5s(dir + "/" + name + ".framemd5");
        ASSERT_EQ(want.size(), 2u) << name;
        EXPECT_NE(want[0], want[1]) << name;
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(d, 3807, tt);
            EXPECT_TRUE(r.errors.empty()) << name << " thread type " << tt;
            EXPECT_EQ(r.md5, want) << name << " thread type " << tt;
        }
    }
}

}  // namespace
