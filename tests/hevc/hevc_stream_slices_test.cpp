// PCM streams from the test stream writer with several slices and slice
// segments per picture: slices starting mid-row with WPP, dependent segments,
// tiles (uniform and explicit) with one slice per tile column, several slices
// inside a tile and two tile rows with two slices, the loop filters on and off
// across tiles and slices with deblocking and SAO running (SAO in some slices
// only, too); picture sizes that are not a multiple of the CTB, CTBs of 16, 32
// and 64, and dark pictures whose substreams hold emulation prevention bytes.
// Each is decoded at both thread types through
// both entry points and compared with FFmpeg's decode of the same file; the
// fixture has libde265 check the written entry points. Two streams carry wrong
// entry points: the decoder must not trust them over the slice data.
//
// Where slices beside one another have different
// slice_loop_filter_across_slices_enabled_flag values, the edge offset of a
// sample next to a later slice follows the later slice's flag; FFmpeg 5.1
// follows the flag of the sample's own slice throughout, so there libde265 is
// the oracle (luma SAO only: libde265 departs on chroma next to slice and tile
// boundaries) and the test shows that FFmpeg does differ. So it is where slices
// beside one another have their own deblocking tC offsets: FFmpeg filters some
// chroma edges next to the boundary with the other slice's offset (the luma is
// right); there is no SAO in those streams, and libde265 is the oracle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestTime.h"
#include "hevc_md5_run.h"
#include "hevc_stream_util.h"
#include "threads/row_decode.h"

using namespace hevctest;

namespace {

struct AuRun : Decoded {
    int32_t pooled = 0, sequential = 0, rowsParsedOnPool = 0;
};

// One access unit per IH265D_DecodeAU call; hashes in delivery order, and how
// many pictures the worker pool took.
AuRun DecodeAus(const std::vector<uint8_t> &d, uint32_t id, int threadType)
{
    AuRun out;
    V265UvuInitParam p = DefaultParam(id);
    p.eThreadType = threadType ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    ResetRec(id);
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    if (h == nullptr) {
        return out;
    }
    HevcFeed feed;
    feed.accessUnits = true;
    out.errors = RunHevc(h, d, feed, [&](const V265UvuOutArgs &o) { out.md5.push_back(PictureMd5(o)); }).failures;
    RowDecodeCounts(h, &out.pooled, &out.sequential);
    out.rowsParsedOnPool = RowDecodeRowsParsedOnPool(h);
    IH265D_Delete(h);
    return out;
}

struct Case {
    const char *name;
    size_t frameBytes;  // 0: FFmpeg is the oracle; else libde265, pictures of this size
    int pooled;         // pictures the pool takes at thread type 1 (two tile rows with slices stay on
                        // one thread); -1: not checked
    bool rowsOnPool;    // wavefront rows parsed on the pool from their entry points
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

constexpr size_t kLarge8 = (size_t)232 * 136 * 3 / 2, kSmall8 = (size_t)200 * 72 * 3 / 2;

const Case kCases[] = {
    {"wpp_mid_row_8", 0, 3, true},
    {"wpp_mid_row_10_sao", 0, 3, true},
    {"wpp_mid_row_10_sao_mixed", 2 * kLarge8, 3, true},
    {"wpp_per_slice_sao_10", 0, 3, true},
    {"tiles_per_slice_sao_10", 0, 1, false},
    {"wpp_slice_deblocking_8", kSmall8, 3, true},
    {"tiles_slice_deblocking_8", kSmall8, 3, false},
    {"wpp_dependent_8", 0, 3, true},
    {"wpp_dependent_10_sao", 0, 3, true},
    {"wpp_ctb64_8_sao", 0, 3, true},
    {"slices_dependent_10", 0, 3, false},
    {"wpp_one_ctb_wide_8", 0, 3, false},
    {"wpp_two_ctbs_wide_8", 0, 3, true},
    {"wpp_dark_8", 0, 3, true},
    {"tiles_dark_8", 0, 3, false},
    {"wpp_short_entry_points_8", 0, -1, false},
    {"wpp_long_entry_points_8", 0, -1, false},
    {"tiles_many_8", 0, 1, false},
    {"tiles_thin_8", 0, 1, false},
    {"tiles_cols_8", 0, 3, false},
    {"tiles_cols_10_sao", 0, 3, false},
    {"tiles_in_tile_slices_8", 0, 3, false},
    {"tiles_two_rows_10", 0, 1, false},
    {"tiles_two_rows_8_sao", 0, 0, false},
    {"tiles_two_rows_8_sao_mixed", kLarge8, 0, false},
};

std::string Dir() { return std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_slices"; }

class SliceStreams : public ::testing::TestWithParam<Case> {};

TEST_P(SliceStreams, DecodeToFfmpegAtBothThreadTypesAndEntryPoints)
{
    const Case &c = GetParam();
    const auto d = ReadFile(Dir() + "/" + c.name + ".hevc");
    ASSERT_FALSE(d.empty()) << c.name << ": made by the hevc_make_slice_streams fixture";
    const auto ffmpeg = FrameMd5s(Dir() + "/" + c.name + ".framemd5");
    ASSERT_EQ(ffmpeg.size(), 3u) << c.name;
    EXPECT_NE(ffmpeg[0], ffmpeg[1]) << c.name;
    auto want = ffmpeg;
    if (c.frameBytes) {
        want = YuvMd5s(Dir() + "/" + c.name + ".d265.yuv", c.frameBytes);
        ASSERT_EQ(want.size(), 3u) << c.name;
        EXPECT_NE(want, ffmpeg) << c.name << ": FFmpeg no longer departs here; use it as the oracle";
    }
    for (int tt = 0; tt < 2; tt++) {
        const Decoded r = Decode(d, 3811, tt);
        EXPECT_TRUE(r.errors.empty()) << c.name << " thread type " << tt;
        EXPECT_EQ(r.md5, want) << c.name << " thread type " << tt;
        const AuRun a = DecodeAus(d, 3812, tt);
        EXPECT_TRUE(a.errors.empty()) << c.name << " access units, thread type " << tt;
        EXPECT_EQ(a.md5, want) << c.name << " access units, thread type " << tt;
        if (tt == 1 && c.pooled >= 0) {
            EXPECT_EQ(a.pooled, c.pooled) << c.name;
            EXPECT_EQ(a.sequential, 3 - c.pooled) << c.name;
            // Wavefront rows start at their entry points on the pool.
            EXPECT_EQ(a.rowsParsedOnPool > 0, c.rowsOnPool) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Written, SliceStreams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Wavefront segments that end inside a row parsed on the pool, the rest of the
// row coming from the next (mid-row) segment and the rows below from later
// ones: the rows below must wait for that rest, not take the cut row as done.
// The fault showed in one decode of some dozens, so each stream is decoded
// many times at thread type 1, every run against the oracle (fewer under a
// sanitizer, which runs each decode several times slower and sees the race
// itself).
TEST(SliceStreamsRepeated, RowsUnderASegmentEndingMidRowWaitForTheRestOfIt)
{
    const char *const names[] = {"wpp_mid_row_8", "wpp_mid_row_10_sao", "wpp_per_slice_sao_10", "wpp_ctb64_8_sao",
                                 "wpp_dependent_10_sao"};
    // The build's factor when the environment names none: the cases CTest
    // discovers do not get the environment of the suite's scripts.
    const int scale = Corvanex::test::TimeScale();
    const int kRuns = 100 / (scale * scale);
    for (const char *name : names) {
        const auto d = ReadFile(Dir() + "/" + name + ".hevc");
        ASSERT_FALSE(d.empty()) << name << ": made by the hevc_make_slice_streams fixture";
        const auto want = FrameMd5s(Dir() + "/" + name + ".framemd5");
        ASSERT_EQ(want.size(), 3u) << name;
        int wrong = 0;
        for (int run = 0; run < kRuns; run++) {
            const AuRun a = DecodeAus(d, 3813, 1);
            wrong += a.md5 != want || !a.errors.empty();
        }
        EXPECT_EQ(wrong, 0) << name << ": runs of " << kRuns << " with other pictures or errors";
    }
}

}  // namespace
