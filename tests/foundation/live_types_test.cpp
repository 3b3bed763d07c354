/*
 * Table-driven checks of the functions that turn encoding names, payload types and file names into
 * codec numbers, and that narrow a STREAM_INFO_S into a PLAYER_MEDIA_INFO_S. The name lookups
 * answer 10 for whatever they do not recognise, while the payload lookup reports failure through
 * its return value. The tests share no state, and SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include "LiveTypes.h"

using namespace Corvanex;

namespace {

TEST(CodecMapping, EncodingNamesAndPayloadTypes)
{
    // The whole name has to match: H26 and H2645 fall to 10 just as the empty string does.
    struct Case {
        const char *name;
        OSAL_S32 codec;
    } names[] = {{"H264", 4}, {"h264", 4}, {"H265", 8}, {"h265", 8}, {"H261", 0}, {"H263", 1},
                 {"JPEG", 7}, {"jpeg", 7}, {"YUV", 6}, {"SVAC3", 9}, {"svac3", 9}, {"MPEG4", 10},
                 {"", 10},    {"H26", 10}, {"H2645", 10}};
    for (const auto &c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodecFromEncodingName(c.name), c.codec);
    }
    EXPECT_EQ(CodecFromEncodingName(nullptr), 10);

    struct PtCase {
        OSAL_S32 pt;
        bool known;
        OSAL_S32 codec;
    } types[] = {{26, true, 7},  {31, true, 0},   {34, true, 1},  {96, true, 4}, {98, true, 8},
                 {103, true, 6}, {110, true, 9},  {97, false, 0}, {0, false, 0}, {-1, false, 0}};
    for (const auto &c : types) {
        SCOPED_TRACE(c.pt);
        // Starts at 10, which no known row expects, so a missing write shows up as well as an
        // unwanted one.
        OSAL_S32 codec = 10;
        EXPECT_EQ(CodecFromPayloadType(c.pt, &codec), c.known);
        EXPECT_EQ(codec, c.known ? c.codec : 10) << "unknown types leave the codec alone";
    }
}

TEST(CodecMapping, FileEndingsAreCaseSensitive)
{
    // Only the last ending counts, so b.h265.bak gives 10, and a bare svac3 without a dot is no
    // ending.
    struct Case {
        const char *path;
        OSAL_S32 codec;
    } cases[] = {{"/rec/a.h265", 8}, {"a.h264", 4}, {"C:/x/b.svac3", 9}, {"b.SVAC3", 10},
                 {"b.H264", 10},     {"b.h265.bak", 10}, {"svac3", 10}, {"", 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CodecFromFileName(QString::fromUtf8(c.path)), c.codec);
    }
}

TEST(MediaDescription, ClampsAndLowBits)
{
    // Inputs list width before height, outputs height before width. Sizes are cut to 16 bits, so
    // 0x12345 becomes 0x2345. A refused codec still gets a filled record, with codec 10.
    struct Case {
        const char *name;
        STREAM_INFO_S in;
        bool handedOn;
        PLAYER_MEDIA_INFO_S out;
    } cases[] = {
        {"plain", {4, 1920, 1080, 30, 4096}, true, {4, 0, 1080, 1920, 4096, 30}},
        {"bit rate just below the limit keeps its low 16 bits", {8, 640, 480, 25, 20971519}, true,
         {8, 0, 480, 640, 65535, 25}},
        {"bit rate at the limit", {8, 640, 480, 25, 20971520}, true, {8, 0, 480, 640, 33920, 25}},
        {"frame rate 120 stays", {9, 640, 480, 120, 100}, true, {9, 0, 480, 640, 100, 120}},
        {"frame rate 121 becomes 25", {9, 640, 480, 121, 100}, true, {9, 0, 480, 640, 100, 25}},
        {"negative frame rate becomes 25", {4, 640, 480, -1, 100}, true, {4, 0, 480, 640, 100, 25}},
        {"negative bit rate becomes 33920", {4, 640, 480, 30, -5}, true, {4, 0, 480, 640, 33920, 30}},
        {"sizes keep low 16 bits", {4, 0x12345, 0x10002, 30, 1}, true, {4, 0, 2, 0x2345, 1, 30}},
        {"codec 10", {10, 640, 480, 30, 1}, false, {10, 0, 480, 640, 1, 30}},
        {"codec -1", {-1, 640, 480, 30, 1}, false, {10, 0, 480, 640, 1, 30}},
        {"codec 200", {200, 640, 480, 30, 1}, false, {10, 0, 480, 640, 1, 30}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLAYER_MEDIA_INFO_S out;
        // The fill pattern exposes any checked field the conversion leaves unwritten, such as the
        // stream type that must be 0.
        memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(StreamInfoToMediaInfo(c.in, &out), c.handedOn);
        EXPECT_EQ(out.eCodec, c.out.eCodec);
        EXPECT_EQ(out.s32StreamType, 0);
        EXPECT_EQ(out.u16Height, c.out.u16Height);
        EXPECT_EQ(out.u16Width, c.out.u16Width);
        EXPECT_EQ(out.u16BitRate, c.out.u16BitRate);
        EXPECT_EQ(out.u16FrameRate, c.out.u16FrameRate);
    }
    STREAM_INFO_S s{4, 1, 1, 1, 1};
    EXPECT_FALSE(StreamInfoToMediaInfo(s, nullptr));
}

} // namespace
