// What one picture contributes: validity, mask index, quality and the stored
// estimates, for pictures made by the embedder and for edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "WatermarkTestUtil.h"

namespace Corvanex {
namespace test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

int PayloadBit(const MarkPayload &p, int b) { return (p[b / 8] >> (7 - b % 8)) & 1; }

// A marked picture is valid with quality 0 and the mask index it was made
// with, and every one of its four estimates per cell is the payload bit.
TEST(WatermarkFrame, MarkedPictureIsValidWithItsMask)
{
    struct Case {
        int width, height;
        unsigned pitch;
    };
    const Case cases[] = {
        {960, 544, 480}, // three payload copies
        {1010, 570, 520}, // odd block counts, samples beyond the blocks, wide pitch
        {448, 384, 224},  // exactly one copy
        {96, 96, 64},     // fewer cells than payload bits
    };
    const WatermarkEmbedder emb(kSeeds);
    const MarkPayload payload = MakeMarkPayload("frame analysis");
    for (const Case &c : cases) {
        for (int j = 0; j < 10; ++j) {
            MarkStyle style = FrameStyle(j);
            style.mask_index = j;
            const std::vector<uint8_t> plane = MarkedPlane(emb, {payload}, c.width, c.height, c.pitch, style);
            Reader r = MakeReader(c.width, c.height, 1);
            ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), c.pitch), 0);
            const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " mask " +
                                      std::to_string(j);
            EXPECT_EQ(r->last_mask_index, j) << where;
            EXPECT_EQ(r->last_quality, 0.0) << where;
            ASSERT_EQ(r->valid_frames, 1u) << where;
            const uint32_t cells = mark_cells(r.get());
            int wrong = 0;
            for (uint32_t e = 0; e < 4 * cells; ++e) {
                wrong += r->entry_bits[e] != PayloadBit(payload, static_cast<int>((e / 4) % MARK_PAYLOAD_BITS));
                ASSERT_GT(r->entry_weights[e], 10.0f) << where;
            }
            EXPECT_EQ(wrong, 0) << where;
        }
    }
}

TEST(WatermarkFrame, OtherSeedsFindNoMask)
{
    const WatermarkEmbedder emb(kOtherSeeds);
    const MarkPayload payload = MakeMarkPayload("frame analysis");
    for (int j = 0; j < 10; ++j) {
        MarkStyle style = FrameStyle(j);
        style.mask_index = j;
        const std::vector<uint8_t> plane = MarkedPlane(emb, {payload}, 960, 544, 480, style);
        Reader r = MakeReader(960, 544, 1);
        ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), 480), 0);
        EXPECT_GT(r->last_quality, 0.47) << "mask " << j;
        EXPECT_EQ(r->valid_frames, 0u) << "mask " << j;
    }
}

// All blocks flat: every cell decides 0 with full confidence, so a mask's
// mismatch is its count of 1-bits over the cells.
TEST(WatermarkFrame, AllZeroPlaneQualityIsTheSmallestShareOfOnes)
{
    for (const auto &size : {std::pair<int, int>{960, 544}, {96, 96}, {1920, 1080}}) {
        const int w = size.first, h = size.second;
        Reader r = MakeReader(w, h, 1);
        std::vector<uint8_t> plane(static_cast<size_t>(w / 2) * (h / 2), 0);
        ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), w / 2), 0);
        const uint32_t cells = mark_cells(r.get());
        int best = -1;
        uint32_t best_ones = 0;
        for (int j = 0; j < 10; ++j) {
            uint32_t ones = 0;
            for (uint32_t l = 0; l < cells; ++l) {
                ones += r->frame_masks[j * MARK_PAYLOAD_BITS + l % MARK_PAYLOAD_BITS];
            }
            if (best < 0 || ones < best_ones) {
                best = j;
                best_ones = ones;
            }
        }
        const double expected = static_cast<float>(static_cast<double>(best_ones) / cells);
        EXPECT_EQ(r->last_quality, expected) << w << "x" << h;
        EXPECT_EQ(r->last_mask_index, best) << w << "x" << h;
        EXPECT_EQ(r->valid_frames, expected <= 0.47 ? 1u : 0u) << w << "x" << h;
    }
}

// Only whole 4x4 chroma blocks are read: samples right of and below them, and
// the bytes between the plane's width and its pitch, change nothing.
TEST(WatermarkFrame, SamplesOutsideWholeBlocksChangeNothing)
{
    const int w = 1010, h = 570; // chroma 505 x 285, blocks cover 504 x 284
    const unsigned pitch = 520;
    const WatermarkEmbedder emb(kSeeds);
    const std::vector<uint8_t> a = MarkedPlane(emb, {MakeMarkPayload("edges")}, w, h, pitch, FrameStyle(1));
    std::vector<uint8_t> b = a;
    std::mt19937 rng(5);
    for (unsigned y = 0; y < 285; ++y) {
        for (unsigned x = 0; x < pitch; ++x) {
            if (x >= 504 || y >= 284) {
                b[y * pitch + x] = static_cast<uint8_t>(rng());
            }
        }
    }
    ASSERT_NE(a, b);
    Reader ra = MakeReader(w, h, 1), rb = MakeReader(w, h, 1);
    ASSERT_EQ(zm_watermark_parses(ra.get(), a.data(), static_cast<unsigned>(a.size()), pitch), 0);
    ASSERT_EQ(zm_watermark_parses(rb.get(), b.data(), static_cast<unsigned>(b.size()), pitch), 0);
    ASSERT_EQ(ra->valid_frames, 1u);
    ASSERT_EQ(rb->valid_frames, 1u);
    const size_t entries = mark_entries(ra.get());
    EXPECT_EQ(0, std::memcmp(ra->entry_bits, rb->entry_bits, entries));
    EXPECT_EQ(0, std::memcmp(ra->entry_weights, rb->entry_weights, entries * sizeof(float)));
}

// Block maps too small for the filters add nothing; with no block columns
// at all the spread has no row to repeat and the call fails.
TEST(WatermarkFrame, SmallPictures)
{
    struct Case {
        int width, height;
        int32_t result;
        bool reported;
    };
    const Case cases[] = {
        {8, 48, 0, false},  {47, 47, 0, false}, {48, 47, 0, false}, {47, 48, 0, false}, {64, 8, 0, false},
        {4, 64, -1, true},  {7, 24, -1, true},  {4, 16, 0, false},  {64, 7, 0, false},  {1, 1, 0, false},
        {48, 48, 0, false}, {49, 63, 0, false},
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        const unsigned pitch = static_cast<unsigned>(c.width / 2 + 3);
        std::vector<uint8_t> plane(static_cast<size_t>(pitch) * (c.height / 2 + 1));
        for (auto &v : plane) {
            v = static_cast<uint8_t>(rng());
        }
        Reader r = MakeReader(c.width, c.height, 2);
        CaptureStderr();
        const int32_t ret = zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), pitch);
        const std::string err = GetCapturedStderr();
        const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(ret, c.result) << where;
        EXPECT_EQ(r->parsed_frames, 1u) << where << ": counted as parsed either way";
        if (c.reported) {
            EXPECT_TRUE(IsReports(err, {"cal_mean_and_std: memcpy_s error!", "dec_mark_frame: cal_mean_and_std failed!\n"}))
                << where << ": " << err;
        } else {
            EXPECT_EQ(err, "") << where;
        }
        if (c.width < 48 || c.height < 48) {
            EXPECT_EQ(r->valid_frames, 0u) << where;
        }
    }
}

} // namespace
} // namespace test
} // namespace Corvanex
