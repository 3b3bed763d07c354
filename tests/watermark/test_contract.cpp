// The argument contract of the four entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "WatermarkTestUtil.h"

namespace Corvanex {
namespace test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Calls create, parses, extract and destroy with good and bad arguments and checks the return
// values, the reports on stderr and the reader's counters. A reader carries its frame counts from
// call to call, so table rows that parse planes make a new one each time. A stderr capture has to
// be closed by GetCapturedStderr before the next one starts. IsReports then requires the expected
// reports in order with nothing around them.
TEST(WatermarkContract, CreateArguments)
{
    struct Case {
        const char *name;
        int width, height;
        uint32_t frames;
        int32_t result;
    };
    const Case cases[] = {
        {"largest picture", 7680, 4320, 1, 0},
        {"one column too wide", 7681, 4320, 1, -1},
        {"one row too high", 7680, 4321, 1, -1},
        {"no columns", 0, 64, 1, -1},
        {"no rows", 64, 0, 1, -1},
        {"smallest picture", 1, 1, 1, 0},
        {"no frames", 64, 64, 0, -1},
    };
    for (const Case &c : cases) {
        watermark_param p{static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height), c.frames, {1, 2, 3, 4}};
        watermark_handle *h = reinterpret_cast<watermark_handle *>(&p); // must stay untouched on failure
        watermark_handle *const before = h;
        CaptureStderr();
        const int32_t ret = zm_watermark_create(&p, &h);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ret, c.result) << c.name;
        if (c.result == 0) {
            EXPECT_NE(h, before) << c.name;
            EXPECT_EQ(err, "") << c.name;
            EXPECT_EQ(zm_watermark_destroy(&h), 0);
            EXPECT_EQ(h, nullptr);
        } else {
            EXPECT_EQ(h, before) << c.name;
            EXPECT_TRUE(IsReports(err, {"watermark_create: invalid parameter!\n"})) << c.name << ": " << err;
        }
    }

    watermark_param p{64, 64, 1, {1, 2, 3, 4}};
    watermark_handle *h = nullptr;
    CaptureStderr();
    EXPECT_EQ(zm_watermark_create(nullptr, &h), -1);
    EXPECT_EQ(zm_watermark_create(&p, nullptr), -1);
    EXPECT_TRUE(IsReports(GetCapturedStderr(), {"watermark_create: invalid parameter!\n",
                                                "watermark_create: invalid parameter!\n"}));
}

TEST(WatermarkContract, CreateOutOfMemoryFreesAndReports)
{
    // Each argument is within its limits, so the parameter check passes and the huge frame count
    // makes the allocation itself fail.
    watermark_param p{7680, 4320, 0xFFFFFFFFu, {1, 2, 3, 4}};
    watermark_handle *h = nullptr;
    CaptureStderr();
    EXPECT_EQ(zm_watermark_create(&p, &h), -1);
    // Drop the warnings a sanitizer's allocator adds for the refused request.
    std::string err;
    std::istringstream lines(GetCapturedStderr());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Sanitizer") == std::string::npos) {
            // getline drops the newline, and the expected reports end in one.
            err += line + "\n";
        }
    }
    // The inner allocation step reports first, then the init step that called for it, so one
    // failed create gives two reports.
    EXPECT_TRUE(IsReports(err, {"dec_data_alloc_mem: malloc failed!\n", "dec_init: malloc failed!\n"})) << err;
    EXPECT_EQ(h, nullptr);
}

TEST(WatermarkContract, CreateStartsClean)
{
    Reader r = MakeReader(1920, 1080, 4);
    ASSERT_TRUE(r);
    // The chroma plane is half the picture each way, 1920x1080 to 960x540, and blocks are 4x4
    // chroma samples: 960 / 4 = 240 columns and 540 / 4 = 135 rows.
    EXPECT_EQ(r->chroma_width, 960u);
    EXPECT_EQ(r->chroma_height, 540u);
    EXPECT_EQ(r->block_cols, 240u);
    EXPECT_EQ(r->block_rows, 135u);
    EXPECT_EQ(r->frame_limit, 4u);
    EXPECT_EQ(r->parsed_frames, 0u);
    EXPECT_EQ(r->valid_frames, 0u);
    EXPECT_EQ(r->threshold, 0.47);
    // The explicit length compares the whole buffer, including the bytes after the first
    // terminator.
    EXPECT_EQ(std::string(r->result_text, WATERMARK_TEXT_BUF), std::string(WATERMARK_TEXT_BUF, '\0'));
    for (uint32_t j = 0; j < mark_entries(r.get()); ++j) {
        ASSERT_EQ(r->entry_medians[j], 0.0);
    }
}

// Plane sizes at the reader's pitch. 64x48 reads 8x6 blocks, i.e. columns
// 0..31 of rows 0..23; 66x48 has one chroma column beyond the blocks.
TEST(WatermarkContract, ParsesPlaneBounds)
{
    struct Case {
        const char *name;
        int width;
        unsigned pitch;
        size_t length; // bytes readable
        bool accepted;
    };
    // The last byte needed is in row 23, column 31, so the length must reach 23 * pitch + 32.
    // Pitch 32 needs 768 bytes and pitch 48 needs 1136, which is why 32 * 24 is enough for the
    // first and too short for the second. Width 66 has 33 chroma columns but still 8 whole blocks,
    // so pitch 32 is enough. The pitch 31 row has bytes to spare, 856, so only its pitch can be
    // the reason for the refusal.
    const Case cases[] = {
        {"exactly Wc x Hc", 64, 32, 32 * 24, true},
        {"one byte less than Wc x Hc", 64, 32, 32 * 24 - 1, false},
        {"wide pitch, reaching the last block", 64, 48, 23 * 48 + 32, true},
        {"wide pitch, one byte short of the last block", 64, 48, 23 * 48 + 31, false},
        {"wide pitch, Wc x Hc only", 64, 48, 32 * 24, false},
        {"pitch below the blocks", 66, 31, 33 * 24 + 64, false},
        {"pitch covering the blocks only", 66, 32, 33 * 24, true},
    };
    for (const Case &c : cases) {
        Reader r = MakeReader(c.width, 48, 1);
        ASSERT_TRUE(r);
        // The plane holds exactly the length passed on, so reading the blocks past it would leave
        // the allocation.
        std::vector<uint8_t> plane(c.length, 77);
        CaptureStderr();
        const int32_t ret = zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(c.length), c.pitch);
        const std::string err = GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(ret, 0) << c.name;
            EXPECT_EQ(err, "") << c.name;
            EXPECT_EQ(r->parsed_frames, 1u) << c.name;
        } else {
            EXPECT_EQ(ret, -1) << c.name;
            EXPECT_TRUE(IsReports(err, {"watermark_parses: invalid parameter!\n"})) << c.name << ": " << err;
            EXPECT_EQ(r->parsed_frames, 0u) << c.name << ": a refused plane must not count";
        }
    }
}

TEST(WatermarkContract, ParsesNullArguments)
{
    Reader r = MakeReader(64, 48, 1);
    // Length and pitch are right for 64x48, which leaves the null pointer as the only reason to
    // refuse.
    std::vector<uint8_t> plane(32 * 24, 0);
    CaptureStderr();
    EXPECT_EQ(zm_watermark_parses(nullptr, plane.data(), 32 * 24, 32), -1);
    EXPECT_EQ(zm_watermark_parses(r.get(), nullptr, 32 * 24, 32), -1);
    EXPECT_TRUE(IsReports(GetCapturedStderr(), {"watermark_parses: invalid parameter!\n",
                                                "watermark_parses: invalid parameter!\n"}));
    EXPECT_EQ(r->parsed_frames, 0u);
}

// With frames = 3 the fourth picture is refused and the three stored ones
// still give the text.
TEST(WatermarkContract, FrameLimitKeepsStoredPictures)
{
    const int w = 960, h = 544;
    const WatermarkEmbedder emb(kSeeds);
    const MarkPayload payload = MakeMarkPayload("limit");
    Reader r = MakeReader(w, h, 3);
    std::vector<uint8_t> last;
    for (int f = 0; f < 3; ++f) {
        // The same payload in a different style per frame. The final plane is kept for the call
        // beyond the limit.
        last = MarkedPlane(emb, {payload}, w, h, w / 2, FrameStyle(f));
        ASSERT_EQ(zm_watermark_parses(r.get(), last.data(), static_cast<unsigned>(last.size()), w / 2), 0);
    }
    ASSERT_EQ(r->valid_frames, 3u);
    CaptureStderr();
    // This plane was accepted a moment ago as the third picture, so only the frame limit can
    // refuse it now.
    EXPECT_EQ(zm_watermark_parses(r.get(), last.data(), static_cast<unsigned>(last.size()), w / 2), -1);
    EXPECT_TRUE(IsReports(GetCapturedStderr(), {"watermark_parses: exceed the frames limit!\n"}));
    EXPECT_EQ(r->parsed_frames, 3u);
    EXPECT_EQ(r->valid_frames, 3u);
    char text[WATERMARK_TEXT_BUF];
    // The result is the text length without the terminator.
    EXPECT_EQ(zm_watermark_extract(r.get(), text, sizeof text), 5);
    EXPECT_STREQ(text, "limit");
}

// Buffer sizes against the result: the text plus its terminator must fit.
TEST(WatermarkContract, ExtractBufferSizes)
{
    const int w = 960, h = 544;
    const WatermarkEmbedder emb(kSeeds);
    const std::string text64(64, 'x');
    struct Case {
        std::string text;
        unsigned size;
        int32_t result;
    };
    // "thirteen char" has 13 characters and needs 14 bytes; the 64 character text needs 65. With
    // size 0 not even a terminator fits.
    const Case cases[] = {
        {"thirteen char", 14, 13}, {"thirteen char", 13, -1}, {text64, 65, 64}, {text64, 64, -1}, {"a", 0, -1},
    };
    for (const Case &c : cases) {
        Reader r = MakeReader(w, h, 3);
        const MarkPayload payload = MakeMarkPayload(c.text);
        for (int f = 0; f < 3; ++f) {
            const std::vector<uint8_t> plane = MarkedPlane(emb, {payload}, w, h, w / 2, FrameStyle(f));
            ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), w / 2), 0);
        }
        // One extra byte stands guard behind the size passed to extract. It also keeps the vector
        // from being empty at size 0, so that row tests the size and not a null buffer.
        std::vector<char> out(c.size + 1, '#');
        CaptureStderr();
        EXPECT_EQ(zm_watermark_extract(r.get(), out.data(), c.size), c.result) << c.text.size() << " in " << c.size;
        const std::string err = GetCapturedStderr();
        if (c.result < 0) {
            EXPECT_TRUE(IsReports(err, {"watermark_extract: strcpy_s failed!\n"})) << err;
        }
        if (c.result > 0) {
            EXPECT_EQ(std::string(out.data()), c.text);
        }
        EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
    }
}

TEST(WatermarkContract, ExtractWithoutValidPictures)
{
    const int w = 960, h = 544;
    // Marked under kOtherSeeds but read with MakeReader's default kSeeds. The plane is still
    // accepted, as its size is right, but it does not count as a valid frame.
    const WatermarkEmbedder emb(kOtherSeeds);
    const std::vector<uint8_t> plane = MarkedPlane(emb, {MakeMarkPayload("other key")}, w, h, w / 2, FrameStyle(0));
    Reader r = MakeReader(w, h, 2);
    ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), w / 2), 0);
    ASSERT_EQ(r->valid_frames, 0u);
    char text[WATERMARK_TEXT_BUF];
    std::memset(text, '#', sizeof text);
    CaptureStdout();
    CaptureStderr();
    // Having no valid frame is told on stdout and leaves stderr empty, unlike a bad argument. The
    // '#' fill shows that the caller's buffer is not written.
    EXPECT_EQ(zm_watermark_extract(r.get(), text, sizeof text), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), kNoValidLine);
    EXPECT_EQ(text[0], '#') << "nothing is copied";

    CaptureStderr();
    EXPECT_EQ(zm_watermark_extract(nullptr, text, sizeof text), -1);
    // This reader has no valid frames either, yet the report is about the parameter, so the
    // arguments are checked first.
    EXPECT_EQ(zm_watermark_extract(r.get(), nullptr, sizeof text), -1);
    EXPECT_TRUE(IsReports(GetCapturedStderr(), {"watermark_extract: invalid parameter!\n",
                                                "watermark_extract: invalid parameter!\n"}));
}

TEST(WatermarkContract, DestroyTwice)
{
    watermark_param p{64, 48, 1, {1, 2, 3, 4}};
    watermark_handle *h = nullptr;
    ASSERT_EQ(zm_watermark_create(&p, &h), 0);
    // Destroy sets the caller's pointer to null. The second call therefore finds a null handle and
    // refuses it instead of freeing the memory again.
    EXPECT_EQ(zm_watermark_destroy(&h), 0);
    EXPECT_EQ(h, nullptr);
    CaptureStderr();
    EXPECT_EQ(zm_watermark_destroy(&h), -1);
    EXPECT_EQ(zm_watermark_destroy(nullptr), -1);
    EXPECT_TRUE(IsReports(GetCapturedStderr(), {"watermark_destroy: invalid parameter!\n",
                                                "watermark_destroy: invalid parameter!\n"}));
}

} // namespace
} // namespace test
} // namespace Corvanex
