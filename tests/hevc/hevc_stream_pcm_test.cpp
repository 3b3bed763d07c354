// Streams of PCM CUs from the test stream writer (8/10 bit; PCM depths equal to,
// below and differing from the picture depth; PCM CUs of 8, 16 and 32 mixed in
// one picture; 32x32 at PCM depth 9 in a 10-bit stream; pcm_loop_filter_disabled
// on and off with deblocking on, and with SAO on) against FFmpeg's decode of
// the same files, at both thread types. With SAO, libde265 is the oracle where
// FFmpeg 5.1 departs from the standard (it applies SAO to PCM samples that
// pcm_loop_filter_disabled_flag keeps unfiltered, and with CTB 16 it reads
// chroma before deblocking); there the test also shows FFmpeg does differ.
#include <gtest/gtest.h>

#include "hevc_md5_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

TEST(PcmStreams, WrittenStreamsDecodeToTheirOracle)
{
    const std::string dir = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_pcm";
    const struct {
        const char *name;
        int bytesPerSample;  // 0: FFmpeg is the oracle; else libde265, picture 96x64
    } cases[] = {
        {"pcm_8_8_sizes", 0}, {"pcm_10_10_sizes", 0}, {"pcm_8_low", 0},        {"pcm_10_9_32", 0},
        {"pcm_10_7_9", 0},    {"pcm_8_lf_off", 0},    {"pcm_10_lf_off", 0},    {"pcm_8_ctb64", 0},
        {"pcm_10_sao", 0},    {"pcm_8_sao", 1},       {"pcm_8_sao_lf_off", 1}, {"pcm_10_sao_lf_off", 2},
    };
    for (const auto &c : cases) {
        const auto d = ReadFile(dir + "/" + c.name + ".hevc");
        ASSERT_FALSE(d.empty()) << c.name << ": made by the hevc_make_pcm_streams fixture";
        const auto ffmpeg = FrameMd5s(dir + "/" + c.name + ".framemd5");
        ASSERT_EQ(ffmpeg.size(), 2u) << c.name;
        EXPECT_NE(ffmpeg[0], ffmpeg[1]) << c.name;
        auto want = ffmpeg;
        if (c.bytesPerSample) {
            want = YuvMd5s(dir + "/" + c.name + ".d265.yuv", (size_t)96 * 64 * 3 / 2 * c.bytesPerSample);
            ASSERT_EQ(want.size(), 2u) << c.name;
            EXPECT_NE(want, ffmpeg) << c.name << ": FFmpeg no longer departs here; use it as the oracle";
        }
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(d, 3807, tt);
            EXPECT_TRUE(r.errors.empty()) << c.name << " thread type " << tt;
            EXPECT_EQ(r.md5, want) << c.name << " thread type " << tt;
        }
    }
}

}  // namespace
