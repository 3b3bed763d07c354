// The stream-information reply: which figures a reply holds and their values,
// read without a byte past the reply. Every reply is laid at the very end of
// a readable page followed by an unreadable one, without a terminator, so a
// read past its length faults whatever the build.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "MsgMng.h"

using Corvanex::CgiReply::ParseStreamStatus;
using Corvanex::CgiReply::StreamStatus;

namespace {

// A reply placed so that its last byte is the last readable one.
class GuardedText {
public:
    GuardedText()
    {
        m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_base = static_cast<char *>(p);
        if (mprotect(m_base + m_page, m_page, PROT_NONE) != 0) {
            munmap(m_base, 2 * m_page);
            m_base = nullptr;
        }
    }
    ~GuardedText()
    {
        if (m_base != nullptr)
            munmap(m_base, 2 * m_page);
    }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    bool Ok() const { return m_base != nullptr; }
    // The bytes of s, ending where the page ends.
    const char *Place(const std::string &s)
    {
        char *at = m_base + m_page - s.size();
        std::memcpy(at, s.data(), s.size());
        return at;
    }

private:
    size_t m_page = 0;
    char *m_base = nullptr;
};

StreamStatus Parse(GuardedText &g, const std::string &reply)
{
    return ParseStreamStatus(g.Place(reply), reply.size());
}

struct Expected {
    bool hasResolution, hasWidth, hasHeight;
    int width, height;
    bool hasFps;
    int fps;
    bool hasRate;
    int rate;
    bool hasExposure;
    int iso, exposure;
};

void ExpectFigures(const StreamStatus &st, const Expected &e)
{
    EXPECT_EQ(st.hasResolution, e.hasResolution);
    EXPECT_EQ(st.hasWidth, e.hasWidth);
    EXPECT_EQ(st.hasHeight, e.hasHeight);
    EXPECT_EQ(st.width, e.width);
    EXPECT_EQ(st.height, e.height);
    EXPECT_EQ(st.hasFps, e.hasFps);
    EXPECT_EQ(st.fps, e.fps);
    EXPECT_EQ(st.hasRate, e.hasRate);
    EXPECT_EQ(st.rateKbps, e.rate);
    EXPECT_EQ(st.hasExposure, e.hasExposure);
    EXPECT_EQ(st.iso, e.iso);
    EXPECT_EQ(st.exposureTime, e.exposure);
}

const std::string kFull = "resolution=\"640\"\"360\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"";

} // namespace

TEST(StreamStatusReply, FiguresOfTheReplies)
{
    GuardedText g;
    ASSERT_TRUE(g.Ok());
    struct Case {
        const char *what;
        std::string reply;
        Expected e;
    } cases[] = {
        {"every figure", kFull, {true, true, true, 640, 360, true, 25, true, 2048, true, 100, 20000}},
        {"one per line, CRLF", "resolution=\"1920\"\"1080\"\r\nFps=\"30\"\r\nRate=\"4096\"\r\nExposure=\"8\"\"33\"\r\n",
         {true, true, true, 1920, 1080, true, 30, true, 4096, true, 8, 33}},
        {"keys in another order", "Exposure=\"7\"\"33\" Rate=\"512\" Fps=\"15\"",
         {false, false, false, 0, 0, true, 15, true, 512, true, 7, 33}},
        {"empty", "", {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"no known key", "nothing here", {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"keys are case-sensitive", "fps=\"25\" rate=\"9\" RESOLUTION=\"1\"\"2\"",
         {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"the first occurrence counts", "Fps=\"25\" Fps=\"30\"", {false, false, false, 0, 0, true, 25, false, 0, false, 0, 0}},
        // Keys at the end whose value would start past the reply read nothing.
        {"bare key at the end", "Fps", {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"key and quote at the end", "Rate=\"", {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"resolution without its value", "resolution=\"", {true, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"resolution, one short", "resolution=", {true, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        {"second value cut after its quotes", "resolution=\"64\"\"", {true, true, false, 64, 0, false, 0, false, 0, false, 0, 0}},
        {"exposure cut after its quotes", "Exposure=\"100\"\"", {false, false, false, 0, 0, false, 0, false, 0, false, 0, 0}},
        // Without the quote pair the height counts as 0 and the exposure is absent.
        {"one value only", "resolution=\"640\" Fps=\"25\" Exposure=\"100\"",
         {true, true, false, 640, 0, true, 25, false, 0, false, 0, 0}},
        // Truncated values read the digits there are.
        {"truncated value", "Fps=\"2", {false, false, false, 0, 0, true, 2, false, 0, false, 0, 0}},
        // The number reader skips white space, takes a sign, stops at the
        // first non-digit and reads 0 without digits, as atoi would.
        {"spaces inside the quotes", "Fps=\"  25\" Rate=\"\t7 kbps\"",
         {false, false, false, 0, 0, true, 25, true, 7, false, 0, 0}},
        {"space before the quote moves the value", "Fps= \"25\"", {false, false, false, 0, 0, true, 0, false, 0, false, 0, 0}},
        {"non-numeric", "Fps=\"abc\" Rate=\"x1\"", {false, false, false, 0, 0, true, 0, true, 0, false, 0, 0}},
        {"signed", "Rate=\"-5\" Fps=\"+3\"", {false, false, false, 0, 0, true, 3, true, -5, false, 0, 0}},
        {"beyond int", "Rate=\"99999999999\" Fps=\"-99999999999\"",
         {false, false, false, 0, 0, true, INT_MIN, true, INT_MAX, false, 0, 0}},
        // The second value follows the next "" after the first, wherever it is.
        {"pair quotes of a later key", "resolution=\"640\" Exposure=\"1\"\"2\"",
         {true, true, true, 640, 2, false, 0, false, 0, true, 1, 2}},
        // Nothing after a zero byte is read.
        {"zero byte", std::string("Fps=\"25\"\0Rate=\"9\"", 17), {false, false, false, 0, 0, true, 25, false, 0, false, 0, 0}},
        {"zero byte inside a value", std::string("Fps=\"2\0" "5\"", 9), {false, false, false, 0, 0, true, 2, false, 0, false, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFigures(Parse(g, c.reply), c.e);
    }
    EXPECT_FALSE(ParseStreamStatus(nullptr, 100).hasResolution);
}

// Every cut of a full reply: a figure is there exactly when its value starts
// inside the cut, and reads the digits the cut kept.
TEST(StreamStatusReply, EveryTruncationReadsOnlyWhatIsLeft)
{
    GuardedText g;
    ASSERT_TRUE(g.Ok());
    auto valueAt = [](const char *marker) { return kFull.find(marker) + std::strlen(marker); };
    struct Value {
        size_t pos;
        std::string digits;
    };
    const Value width {valueAt("resolution=\""), "640"}, height {valueAt("640\"\""), "360"},
        fps {valueAt("Fps=\""), "25"}, rate {valueAt("Rate=\""), "2048"}, iso {valueAt("Exposure=\""), "100"},
        exposure {valueAt("100\"\""), "20000"};
    auto kept = [](const Value &v, size_t n) {
        return v.pos < n ? std::stoi(v.digits.substr(0, n - v.pos)) : 0;
    };
    for (size_t n = 0; n <= kFull.size(); ++n) {
        SCOPED_TRACE(kFull.substr(0, n));
        const StreamStatus st = Parse(g, kFull.substr(0, n));
        EXPECT_EQ(st.hasResolution, n >= std::strlen("resolution"));
        EXPECT_EQ(st.hasWidth, width.pos < n);
        EXPECT_EQ(st.width, kept(width, n));
        EXPECT_EQ(st.hasHeight, height.pos < n);
        EXPECT_EQ(st.height, kept(height, n));
        EXPECT_EQ(st.hasFps, fps.pos < n);
        EXPECT_EQ(st.fps, kept(fps, n));
        EXPECT_EQ(st.hasRate, rate.pos < n);
        EXPECT_EQ(st.rateKbps, kept(rate, n));
        EXPECT_EQ(st.hasExposure, exposure.pos < n);
        EXPECT_EQ(st.iso, exposure.pos < n ? kept(iso, n) : 0);
        EXPECT_EQ(st.exposureTime, kept(exposure, n));
    }
}
