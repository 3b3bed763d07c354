// Loop-filter driver fixtures for the places where FFmpeg 5.1 departs from the
// standard (checked here against the standard's rule instead of a stream):
// deblocking offsets of the held-back columns, SAO across slices with differing
// flags, and SAO of transquant-bypass chroma anywhere in the CTB.
#include <gtest/gtest.h>

#include "recon_fixture.h"

namespace {

// Two CTBs of the second CTB row (x = 0 and 16, y = 16); strength 2 on their top edge (row 16).
void DeblockRow(Fixture &fx, const uint8_t *bsTop)
{
    for (int col = 0; col < 2; ++col) {
        fx.AtCtb(col, 1);
        uint8_t ver[256] = {}, hor[256] = {};
        for (int i = 0; i < 4; ++i) hor[i] = bsTop[col * 4 + i];
        DeblockFilter(fx.h.get(), fx.ctb.get(), static_cast<uint32_t>(16 * col), 16, ver, hor);
    }
}

TEST(DeblockDriver, HeldBackColumnsUseTheLeftCtbOffsets)
{
    Fixture fx(8);
    // A step across row 16 that the filter smooths more with a larger tc.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            fx.SetSample(0, x, y, y < 16 ? 100 : 112);
            fx.SetSample(1, x / 2, y / 2, y < 16 ? 100 : 120);
        }
    // The CTB at (16, 16) belongs to a slice with the largest offsets.
    const int addr = 1 * 4 + 1;
    fx.dbOffsets[2 * addr] = 12;
    fx.dbOffsets[2 * addr + 1] = 12;
    const uint8_t bs[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    DeblockRow(fx, bs);
    // Columns 8..15 belong to the first CTB: filtered after the second CTB's vertical
    // edges but with the first slice's offsets, exactly like columns 0..7.
    for (int y = 12; y < 20; ++y)
        for (int x = 8; x < 16; ++x) EXPECT_EQ(fx.Sample(0, x, y), fx.Sample(0, x - 8, y)) << x << "," << y;
    EXPECT_NE(fx.Sample(0, 16, 15), fx.Sample(0, 0, 15)); // the second slice filters harder
    // Chroma: segment 0 of the unit at luma x = 8 is held back and takes the left tc offset.
    for (int y = 7; y < 9; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(fx.Sample(1, x, y), fx.Sample(1, x - 4, y)) << "chroma " << x << "," << y;
    EXPECT_NE(fx.Sample(1, 8, 7), fx.Sample(1, 0, 7));
}

TEST(DeblockDriver, PcmAndBypassSamplesKeepTheirValues)
{
    Fixture fx(8);
    fx.sps.pcm_enabled_flag = 1;
    fx.sps.pcm_loop_filter_disabled_flag = 1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) fx.SetSample(0, x, y, y < 16 ? 100 : 110);
    fx.bypass[2 * 8 + 0] = 1; // PCM 8x8 block below the edge at x 0..7
    fx.bypass[1 * 8 + 1] = 2; // bypass block above the edge at x 8..15
    const uint8_t bs[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    DeblockRow(fx, bs);
    for (int y = 16; y < 19; ++y) EXPECT_EQ(fx.Sample(0, 3, y), 110); // Q side of the PCM block untouched
    EXPECT_NE(fx.Sample(0, 3, 15), 100);                              // its P side filtered
    for (int y = 13; y < 16; ++y) EXPECT_EQ(fx.Sample(0, 11, y), 100); // bypass P side untouched
    EXPECT_NE(fx.Sample(0, 11, 16), 110);
}

// Two CTBs side by side with edge offset class 0 (horizontal) in every plane.
void SaoPair(Fixture &fx, int leftFlag, int rightFlag)
{
    fx.sps.sample_adaptive_offset_enabled_flag = 1;
    fx.sliceAddr[0] = 0;
    fx.sliceAddr[1] = 1; // the second CTB starts a new slice
    fx.ctbFlags[0] = static_cast<uint8_t>(leftFlag);
    fx.ctbFlags[1] = static_cast<uint8_t>(rightFlag);
    for (int a = 0; a < 2; ++a) {
        SaoParams &s = fx.Sao(a);
        for (int c = 0; c < 3; ++c) {
            s.type[c] = 2;
            s.eoClass[c] = 0;
            s.offset[c][1] = 5;
            s.offset[c][2] = 3;
            s.offset[c][3] = -3;
            s.offset[c][4] = -5;
        }
    }
    // A local minimum at every sample of columns 15 and 16 (the boundary) and at 7.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) fx.SetSample(0, x, y, (x == 7 || x == 15 || x == 16) ? 50 : 90);
    for (int c = 1; c <= 2; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) fx.SetSample(c, x, y, (x == 3 || x == 7 || x == 8) ? 50 : 90);
    fx.AtCtb(0, 0);
    SaoFilter(fx.h.get(), fx.ctb.get(), 0, 0);
    SaoFilter(fx.h.get(), fx.ctb.get(), 16, 0);
}

TEST(SaoDriver, SliceBoundaryFollowsTheLaterSlicesFlag)
{
    struct Case {
        int leftFlag, rightFlag;
        bool restricted;
    };
    // The later slice decides: FFmpeg 5.1 would use each CTB's own flag on all its sides.
    const Case cases[] = {{1, 0, true}, {0, 1, false}, {1, 1, false}, {0, 0, true}};
    for (const Case &t : cases) {
        Fixture fx(8);
        SaoPair(fx, t.leftFlag, t.rightFlag);
        SCOPED_TRACE(testing::Message() << "flags " << t.leftFlag << t.rightFlag);
        // Column 7 is inside the first CTB: always offset (local minimum: +5).
        EXPECT_EQ(fx.Sample(0, 7, 4), 55);
        // Columns 15 and 16 read across the boundary (their minimum class uses both sides).
        EXPECT_EQ(fx.Sample(0, 15, 4), t.restricted ? 50 : 53); // 90 left, 50 right: edge category 2
        EXPECT_EQ(fx.Sample(0, 16, 4), t.restricted ? 50 : 53);
        EXPECT_EQ(fx.Sample(1, 7, 2), t.restricted ? 50 : 53);
        EXPECT_EQ(fx.Sample(2, 8, 2), t.restricted ? 50 : 53);
        EXPECT_EQ(fx.Sao(0).type[0], 4); // marked as offset
    }
}

TEST(SaoDriver, BypassChromaKeepsItsValuesAnywhereInTheCtb)
{
    Fixture fx(8);
    fx.pps.transquant_bypass_enabled_flag = 1;
    fx.sps.sample_adaptive_offset_enabled_flag = 1;
    SaoParams &s = fx.Sao(0);
    for (int c = 0; c < 3; ++c) {
        s.type[c] = 1; // band offset: +7 on band 11 (88..95)
        s.bandPosition[c] = 11;
        s.offset[c][1] = 7;
    }
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < (c ? 8 : 16); ++y)
            for (int x = 0; x < (c ? 8 : 16); ++x) fx.SetSample(c, x, y, 90);
    // The bottom-right 8x8 luma block is transquant-bypass: its chroma 4x4 too.
    fx.bypass[1 * 8 + 1] = 2;
    fx.AtCtb(0, 0);
    SaoFilter(fx.h.get(), fx.ctb.get(), 0, 0);
    for (int c = 0; c < 3; ++c) {
        const int n = c ? 8 : 16, half = n / 2;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                EXPECT_EQ(fx.Sample(c, x, y), (x >= half && y >= half) ? 90 : 97) << "plane " << c << " (" << x << "," << y << ")";
    }
}

} // namespace
