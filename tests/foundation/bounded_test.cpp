/*
 * Runs tables of calls through the bounds-checked memory, string, token, format and scan functions
 * of bounded.h and compares the return code and the resulting buffer with fixed values. Each table
 * row starts from a fresh buffer, so rows do not depend on each other. The first two tests pin
 * error codes together with what is left in the destination: untouched, cleared or filled. The
 * last three check tokens, character counts and converted fields, with failures reported as a null
 * pointer or -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bounded.h"

namespace {

// Selects the function a row calls; Set ignores the source columns and writes the letter x.
enum class Op { Copy, Move, Set };

struct MemCase {
    const char *name;
    Op op;
    bool nullDest;
    // The size told to the call, not the real one: the destination area is 8 bytes in every row.
    size_t destMax;
    bool nullSrc;
    // With 2 and a count of 4, the source is "CDEF" inside "ABCDEFGH". A move to the start must
    // give "CDEFEFGH", while a copy must refuse and clear.
    int srcOffset;  // source inside the destination buffer (overlap) when >= 0
    size_t count;
    // 0 is success. In this table 22 goes with an untouched destination, and 150, 162 and 182 with
    // one that was reset over destMax bytes: zeros for copy and move, the fill letter for set.
    int expect;
    const char *expectDest;  // the first 8 bytes afterwards
};

// The destination starts as "ABCDEFGH"; the source is "12345678".
const MemCase kMemCases[] = {
    {"copy ok", Op::Copy, false, 8, false, -1, 4, 0, "1234EFGH"},
    {"copy zero count", Op::Copy, false, 8, false, -1, 0, 0, "ABCDEFGH"},
    {"copy full", Op::Copy, false, 8, false, -1, 8, 0, "12345678"},
    {"copy null dest", Op::Copy, true, 8, false, -1, 4, 22, "ABCDEFGH"},
    {"copy zero destMax", Op::Copy, false, 0, false, -1, 4, 22, "ABCDEFGH"},
    {"copy oversized destMax", Op::Copy, false, BND_MEM_MAX_LEN + 1, false, -1, 4, 22, "ABCDEFGH"},
    {"copy null src clears", Op::Copy, false, 8, true, -1, 4, 150, "\0\0\0\0\0\0\0\0"},
    {"copy count too big clears", Op::Copy, false, 8, false, -1, 9, 162, "\0\0\0\0\0\0\0\0"},
    {"copy overlap clears", Op::Copy, false, 8, false, 2, 4, 182, "\0\0\0\0\0\0\0\0"},
    {"move overlap ok", Op::Move, false, 8, false, 2, 4, 0, "CDEFEFGH"},
    {"move null src clears", Op::Move, false, 8, true, -1, 4, 150, "\0\0\0\0\0\0\0\0"},
    {"move count too big clears", Op::Move, false, 8, false, -1, 9, 162, "\0\0\0\0\0\0\0\0"},
    {"move null dest", Op::Move, true, 8, false, -1, 1, 22, "ABCDEFGH"},
    {"set ok", Op::Set, false, 8, false, -1, 3, 0, "xxxDEFGH"},
    {"set count too big fills destMax", Op::Set, false, 8, false, -1, 9, 162, "xxxxxxxx"},
    {"set null dest", Op::Set, true, 8, false, -1, 3, 22, "ABCDEFGH"},
    {"set zero destMax", Op::Set, false, 0, false, -1, 0, 22, "ABCDEFGH"},
};

TEST(Bounded, CopyMoveSetCodes)
{
    for (const auto &c : kMemCases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        // Fills all 16 bytes without a terminator: the first 8 are the destination and the last 8
        // a guard that no call may change.
        std::memcpy(buf, "ABCDEFGHguardXYZ", 16);
        const char src[] = "12345678";
        void *dest = c.nullDest ? nullptr : buf;
        // A null source wins over an offset, and an offset of -1 selects the separate array.
        const void *s = c.nullSrc ? nullptr : (c.srcOffset >= 0 ? static_cast<const void *>(buf + c.srcOffset) : src);
        // destMax beyond the buffer is only used where the call must refuse before touching memory.
        int rc = -1;
        switch (c.op) {
        case Op::Copy:
            rc = memcpy_s(dest, c.destMax, s, c.count);
            break;
        case Op::Move:
            rc = memmove_s(dest, c.destMax, s, c.count);
            break;
        case Op::Set:
            rc = memset_s(dest, c.destMax, 'x', c.count);
            break;
        }
        EXPECT_EQ(rc, c.expect);
        // Compared by length, because a cleared destination holds zero bytes at which a C string
        // comparison would stop.
        EXPECT_EQ(std::string(buf, 8), std::string(c.expectDest, 8));
        EXPECT_EQ(std::string(buf + 8, 8), "guardXYZ") << "wrote past the destination";
    }
}

// One string copy. The count matters only when useN selects strncpy_s; the strcpy_s rows leave it
// 0.
struct StrCase {
    const char *name;
    bool useN;
    // Has to include the terminator: "abc" fits in 4 and fails with 162 in 3.
    size_t destMax;
    const char *src;
    size_t count;
    int expect;
    const char *expectDest;
};

const StrCase kStrCases[] = {
    {"strcpy fits", false, 8, "abc", 0, 0, "abc"},
    {"strcpy exact fit", false, 4, "abc", 0, 0, "abc"},
    {"strcpy too long clears", false, 3, "abc", 0, 162, ""},
    {"strcpy null src clears", false, 8, nullptr, 0, 150, ""},
    {"strcpy zero destMax", false, 0, "abc", 0, 22, "old"},
    {"strncpy count shorter", true, 8, "abcdef", 3, 0, "abc"},
    {"strncpy count longer than src", true, 8, "ab", 5, 0, "ab"},
    {"strncpy too long clears", true, 4, "abcdef", 5, 162, ""},
    {"strncpy huge count", true, 8, "ab", BND_STRING_MAX_LEN + 1, 34, ""},
};

TEST(Bounded, StringCopyCodes)
{
    for (const auto &c : kStrCases) {
        SCOPED_TRACE(c.name);
        char buf[16] = "old";
        // The buffer starts as "old", so an unchanged destination can be told from an emptied one.
        // With a count of 5 and the source "ab", the copy ends at the terminator and succeeds in 8
        // bytes.
        int rc = c.useN ? strncpy_s(buf, c.destMax, c.src, c.count) : strcpy_s(buf, c.destMax, c.src);
        EXPECT_EQ(rc, c.expect);
        EXPECT_STREQ(buf, c.expectDest);
    }
    // The table always passes a real buffer, so the null destination is tried here.
    EXPECT_EQ(strcpy_s(nullptr, 8, "a"), 22);
}

TEST(Bounded, Tokenizer)
{
    // Writable arrays are needed, since the tokenizer ends each token by writing into the text.
    char text[] = ",,alpha, beta,,gamma,";
    char *ctx = nullptr;
    std::vector<std::string> got;
    // The first call gets the text and later ones null, with ctx carrying the position. Runs of
    // commas and spaces count as one separator, so no empty token appears at the start, middle or
    // end.
    for (char *t = strtok_s(text, ", ", &ctx); t != nullptr; t = strtok_s(nullptr, ", ", &ctx))
        got.emplace_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    char empty[] = ",,,";
    ctx = nullptr;
    EXPECT_EQ(strtok_s(empty, ",", &ctx), nullptr);
    EXPECT_EQ(strtok_s(nullptr, ",", nullptr), nullptr);
}

TEST(Bounded, Formatters)
{
    // count limits the characters without the terminator, and expect is the return value. "v=1234"
    // has 6 characters, so 7 bytes hold it exactly. A count of 3 cuts it to "v=1" and returns 3,
    // but 4 bytes with a count of 10 is a failure that empties the buffer.
    struct Case {
        const char *name;
        size_t destMax;
        size_t count;
        int expect;
        const char *expectDest;
    } cases[] = {
        {"fits", 16, 15, 6, "v=1234"},
        {"count truncates", 16, 3, 3, "v=1"},
        {"too small without truncation request", 4, 10, -1, ""},
        {"exact", 7, 6, 6, "v=1234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16] = "zzz";
        EXPECT_EQ(snprintf_s(buf, c.destMax, c.count, "v=%d", 1234), c.expect);
        EXPECT_STREQ(buf, c.expectDest);
    }
    char small[5] = "old";
    EXPECT_EQ(sprintf_s(small, sizeof small, "%s", "toolong"), -1);
    EXPECT_STREQ(small, "");
    // The same buffer must be usable again after the failed call emptied it.
    EXPECT_EQ(sprintf_s(small, sizeof small, "%d", 42), 2);
    EXPECT_STREQ(small, "42");
    EXPECT_EQ(snprintf_s(nullptr, 4, 3, "x"), -1);
}

TEST(Bounded, Scanner)
{
    int a = 0;
    unsigned b = 0;
    // Room for three letters and the terminator: "abcdef" is split, "abc" going here and "def" to
    // the next conversion, so "tail" is not reached.
    char word[4] = {0};
    char rest[32] = {0};
    // The string conversion is bounded by the buffer size that follows it.
    EXPECT_EQ(sscanf_s("12 0x1f abcdef tail", "%d %x %s %s", &a, &b, word, sizeof word, rest, sizeof rest), 4);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 0x1fu);
    EXPECT_STREQ(word, "abc");
    EXPECT_STREQ(rest, "def");
    char key[16] = {0};
    int v = 0;
    // The bracket conversion takes a buffer size as %s does, while %d takes the pointer alone.
    EXPECT_EQ(sscanf_s("wdrmode=\"3\"", "%[a-z]=\"%d\"", key, sizeof key, &v), 2);
    EXPECT_STREQ(key, "wdrmode");
    EXPECT_EQ(v, 3);
    // Input that does not match gives 0 conversions; input that ends before the first one gives
    // -1.
    EXPECT_EQ(sscanf_s("abc", "%d", &a), 0);
    EXPECT_EQ(sscanf_s("", "%d", &a), -1);
}

} // namespace
