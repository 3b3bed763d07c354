// Damaged input never crashes, hangs or leaks: corpus streams with bytes
// flipped, dropped and duplicated, cut short, and plain noise, fed whole and in
// odd chunks (run under ASan/UBSan in the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

std::vector<uint8_t> Damage(const std::vector<uint8_t> &src, std::mt19937 &rng, int kind)
{
    std::vector<uint8_t> d = src;
    const size_t n = d.size();
    switch (kind) {
    case 0:  // flip bits in the first kilobytes, where the headers are
        for (int i = 0; i < 12; i++) {
            d[rng() % std::min<size_t>(n, 2048)] ^= (uint8_t)(1u << (rng() % 8));
        }
        break;
    case 1:  // flip bits anywhere
        for (int i = 0; i < 40; i++) {
            d[rng() % n] ^= (uint8_t)(1u << (rng() % 8));
        }
        break;
    case 2: {  // drop a run of bytes
        const size_t at = rng() % n, len = 1 + rng() % 300;
        d.erase(d.begin() + (long)at, d.begin() + (long)std::min(n, at + len));
        break;
    }
    case 3: {  // duplicate a run
        const size_t at = rng() % n, len = 1 + rng() % 500;
        std::vector<uint8_t> run(d.begin() + (long)at, d.begin() + (long)std::min(n, at + len));
        d.insert(d.begin() + (long)(rng() % n), run.begin(), run.end());
        break;
    }
    case 4:  // cut short
        d.resize(rng() % n);
        break;
    default:  // start codes sprinkled over noise
        for (size_t i = 0; i < n; i++) {
            d[i] = (uint8_t)rng();
            if (rng() % 64 == 0 && i + 3 < n) {
                d[i] = 0;
                d[i + 1] = 0;
                d[i + 2] = 1;
                i += 2;
            }
        }
        break;
    }
    return d;
}

class Robustness : public ::testing::TestWithParam<bool> {};

TEST_P(Robustness, DamagedStreamsDecodeWithoutCrashOrLeak)
{
    const bool headersOnly = GetParam();
    const char *names[] = {"x265_main_ra", "x265_slices_wp", "kvz_tiles_uneven", "kvz_wpp_dslices", "x265_main10",
                           "x265_opengop_cra"};
    std::mt19937 rng(20261221);
    int runs = 0;
    for (const char *name : names) {
        const auto src = ReadFile(DataDir() + "/" + name + ".hevc");
        ASSERT_FALSE(src.empty());
        for (int k = 0; k < 12; k++) {
            const auto d = Damage(src, rng, k % 6);
            for (int order = 0; order < 2; order++) {
                V265UvuInitParam p = DefaultParam(701);
                p.iMaxWidth = 512;
                p.iMaxHeight = 512;
                p.iMaxRefNum = (int)(rng() % 16);
                p.eOutputOrder = order ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
                p.uiMvcEnable = rng() % 2;
                // Both thread types: the pool and the NAL queue meet the same damage.
                p.eThreadType = (k + order) % 2 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
                {
                    Decoder dec(p, headersOnly);
                    ASSERT_EQ(dec.createRet(), 0u);
                    dec.Feed(d, order ? 0 : 1 + rng() % 5000);
                    for (const auto &pic : dec.pics) {
                        EXPECT_GT(pic.width, 0);
                        EXPECT_LE(pic.width, 512);
                        EXPECT_GE(pic.yStride, pic.width);
                    }
                }
                EXPECT_EQ(Rec(701).live, 0);
                runs++;
            }
            // The access-unit entry point on the same data.
            V265UvuInitParam p = DefaultParam(702);
            p.iMaxWidth = p.iMaxHeight = 512;
            p.eThreadType = k % 2 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
            {
                Decoder dec(p, headersOnly);
                dec.FeedAccessUnits(d);
            }
            EXPECT_EQ(Rec(702).live, 0);
        }
    }
    EXPECT_EQ(runs, 6 * 12 * 2);
}

// Headers only, and the whole decoder (slice data, reconstruction, loop filters).
INSTANTIATE_TEST_SUITE_P(Modes, Robustness, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "HeadersOnly" : "FullDecode"; });

// FFmpeg's noise filter over corpus streams (made by the fixture script):
// the whole decoder through both entry points, nothing crashes or leaks.
TEST(Robustness, NoiseFilteredStreams)
{
    ASSERT_TRUE(EnsureGenerated());
    int decoded = 0;
    for (int k = 0; k < 200; k++) {
        const auto d = ReadFile(GenDir() + "/noise_" + std::to_string(k) + ".hevc");
        if (d.empty()) {
            continue;  // every packet dropped
        }
        V265UvuInitParam p = DefaultParam(703);
        p.iMaxWidth = 512;
        p.iMaxHeight = 512;
        p.eOutputOrder = (k % 2) ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
        p.eThreadType = (k / 2) % 2 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
        {
            Decoder dec(p, false);
            ASSERT_EQ(dec.createRet(), 0u);
            if (k % 3 == 0) {
                dec.FeedAccessUnits(d);
            } else {
                dec.Feed(d, (k % 3 == 1) ? 0 : 997);
            }
            for (const auto &pic : dec.pics) {
                EXPECT_GT(pic.width, 0);
                EXPECT_LE(pic.width, 512);
            }
        }
        EXPECT_EQ(Rec(703).live, 0) << k;
        decoded++;
    }
    EXPECT_GT(decoded, 150);
}

}  // namespace
