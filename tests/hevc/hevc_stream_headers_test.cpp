// Every coded header value the decoder reads, compared with FFmpeg's
// trace_headers of the same stream, for the corpus and the x265 option matrix;
// plus the VUI values the decoder replaces and the SEI values it keeps.
#include <gtest/gtest.h>

#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

struct Dump {
    std::vector<std::pair<std::string, int64_t>> values;
    std::set<std::string> names;
};

void Collect(void *ctx, const char *name, int64_t value)
{
    Dump *d = static_cast<Dump *>(ctx);
    d->values.push_back({name, value});
    d->names.insert(name);
}

std::string StreamPath(const std::string &name)
{
    const std::string corpus = DataDir() + "/" + name + ".hevc";
    if (std::ifstream(corpus).good()) {
        return corpus;
    }
    return GenDir() + "/" + name + ".hevc";
}

class HeaderTrace : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureGenerated()) << "no stream oracles in " << GenDir(); }
};

TEST_P(HeaderTrace, CodedValuesEqualFfmpegTrace)
{
    const std::string name = GetParam();
    const auto stream = ReadFile(StreamPath(name));
    ASSERT_FALSE(stream.empty()) << name;
    Dump dump;
    V265UvuInitParam p = DefaultParam(101);
    p.uiMvcEnable = 1;  // the two-layer paths run for single-layer streams too
    Decoder dec(p);
    ASSERT_EQ(dec.createRet(), 0u);
    dec.h()->traceFxn = Collect;
    dec.h()->traceCtx = &dump;
    dec.Feed(stream, 0);
    EXPECT_TRUE(dec.errors.empty()) << name << " first error 0x" << std::hex
                                    << (dec.errors.empty() ? 0 : dec.errors[0]);
    // FFmpeg's elements that this decoder reads, in order.
    std::vector<std::pair<std::string, int64_t>> ref;
    for (const auto &l : ReadLines(GenDir() + "/" + name + ".trace")) {
        std::istringstream is(l);
        std::string n;
        int64_t v;
        if (is >> n >> v && dump.names.count(n)) {
            ref.push_back({n, v});
        }
    }
    ASSERT_GT(ref.size(), 50u) << name;
    const size_t n = std::min(ref.size(), dump.values.size());
    for (size_t i = 0; i < n; i++) {
        if (ref[i] != dump.values[i]) {
            std::ostringstream ctx;
            for (size_t k = i >= 6 ? i - 6 : 0; k < i; k++) {
                ctx << "  " << ref[k].first << " " << ref[k].second << "\n";
            }
            FAIL() << name << ": element " << i << " ffmpeg " << ref[i].first << "=" << ref[i].second
                   << " decoder " << dump.values[i].first << "=" << dump.values[i].second << "\nafter:\n"
                   << ctx.str();
        }
    }
    EXPECT_EQ(ref.size(), dump.values.size()) << name;
}

const std::vector<std::string> kStreams = {
    // The corpus (kvz_tiles_wpp is refused: see the refusal table).
    "kvz_lossless", "kvz_smp_amp_signhide", "kvz_tiles2x2", "kvz_tiles_uneven", "kvz_wpp_dslices",
    "x265_ctu16_nosao", "x265_intra_only", "x265_lossless", "x265_main10", "x265_main10_tools", "x265_main_ra",
    "x265_odd350", "x265_opengop_cra", "x265_slices_wp", "x265_tools",
    // x265 at test time.
    "g_d10", "g_nowpp", "g_slices4", "g_weight", "g_sl_default", "g_sl_file", "g_tskip", "g_lossless", "g_temporal",
    "g_hdr", "g_hrd", "g_odd", "g_vui", "g_b8", "g_opengop", "g_radl", "g_pocwrap", "g_aud", "g_vpstiming"};

INSTANTIATE_TEST_SUITE_P(Streams, HeaderTrace, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// Stored values beyond the coded ones: SEI kept for output, VUI and timing.
TEST(HeaderValues, MasteringDisplayAndLightLevelReachTheOutput)
{
    ASSERT_TRUE(EnsureGenerated());
    Decoder dec(DefaultParam(102));
    dec.Feed(ReadFile(GenDir() + "/g_hdr.hevc"), 0);
    ASSERT_FALSE(dec.pics.empty());
    const V265UvuOutArgs &o = dec.pics.back().rec;
    // G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1): SEI order is G, B, R.
    EXPECT_EQ(o.uiDisplayPrimariesX[0], 13250u);
    EXPECT_EQ(o.uiDisplayPrimariesY[0], 34500u);
    EXPECT_EQ(o.uiDisplayPrimariesX[1], 7500u);
    EXPECT_EQ(o.uiDisplayPrimariesY[1], 3000u);
    EXPECT_EQ(o.uiDisplayPrimariesX[2], 34000u);
    EXPECT_EQ(o.uiDisplayPrimariesY[2], 16000u);
    EXPECT_EQ(o.uiWhitePointX, 15635u);
    EXPECT_EQ(o.uiWhitePointY, 16450u);
    EXPECT_EQ(o.uiMaxDisplayMasteringLuminance, 10000000u);
    EXPECT_EQ(o.uiMinDisplayMasteringLuminance, 1u);
    EXPECT_EQ(o.uiMaxContentLightLevel, 1000u);
    EXPECT_EQ(o.uiMaxPicAverageLightLevel, 400u);
    EXPECT_EQ(o.iBitDepthY, 10);
    // x265's info SEI (user data unregistered, over 2 KB) is skipped: no error, no user data.
    EXPECT_TRUE(dec.errors.empty());
    for (const auto &pic : dec.pics) {
        EXPECT_EQ(pic.userDataLen, 0u);
    }
}

TEST(HeaderValues, VuiAspectAndDefaultTiming)
{
    ASSERT_TRUE(EnsureGenerated());
    Decoder dec(DefaultParam(103));
    dec.Feed(ReadFile(GenDir() + "/g_vui.hevc"), 0);
    ASSERT_FALSE(dec.pics.empty());
    const SpsRecord *sps = dec.h()->activeSps;
    ASSERT_NE(sps, nullptr);
    // --sar 4:3 is coded as aspect_ratio_idc 255 with the explicit ratio.
    EXPECT_EQ(dec.pics[0].rec.iAspectRatioIdc, sps->vui.aspect_ratio_idc);
    if (sps->vui.aspect_ratio_idc == 255) {
        EXPECT_EQ(dec.pics[0].rec.iSarWidth, 4);
        EXPECT_EQ(dec.pics[0].rec.iSarHeight, 3);
    }
    EXPECT_EQ(sps->vui.video_format, 1);  // pal
    EXPECT_EQ(sps->vui.video_full_range_flag, 1);
    EXPECT_EQ(sps->vui.colour_primaries, 1);
    EXPECT_EQ(sps->vui.transfer_characteristics, 1);
    EXPECT_EQ(sps->vui.matrix_coeffs, 1);
    // x265 writes no VPS timing: the output carries the defaults.
    EXPECT_EQ(dec.pics[0].rec.uiVpsNumUnitsInTick, 1001u);
    EXPECT_EQ(dec.pics[0].rec.uiVpsTimeScale, 60000u);
}

TEST(HeaderValues, VpsTimingReachesTheOutput)
{
    ASSERT_TRUE(EnsureGenerated());
    Decoder dec(DefaultParam(104));
    dec.Feed(ReadFile(GenDir() + "/g_vpstiming.hevc"), 0);
    ASSERT_FALSE(dec.pics.empty());
    EXPECT_TRUE(dec.errors.empty());
    // hevc_metadata's tick_rate=25 writes 1 / 25.
    EXPECT_EQ(dec.pics[0].rec.uiVpsNumUnitsInTick, 1u);
    EXPECT_EQ(dec.pics[0].rec.uiVpsTimeScale, 25u);
}

}  // namespace
