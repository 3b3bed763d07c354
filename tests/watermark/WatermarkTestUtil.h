// Helpers shared by the watermark reader tests.
#ifndef CORVANEX_TEST_WATERMARK_TEST_UTIL_H
#define CORVANEX_TEST_WATERMARK_TEST_UTIL_H

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "WatermarkEmbedder.h"
#include "WatermarkSeeds.h"
#include "gen_mark.h"
#include "mark_internal.h"

namespace Corvanex {
namespace test {

// Creates readers, makes marked planes to feed them, and checks what the reader prints. MakeReader
// hands the created handle to a Reader, whose deleter destroys it when the test ends or returns
// early. MarkedPlane embeds the payloads in one plane under a FrameStyle look, and IsReports
// matches captured stderr text without fixing the line numbers in it.
constexpr char kNoValidLine[] = "======= watermark parses valid frames are 0 !!! =======\n";

struct ReaderCloser {
    void operator()(watermark_handle *h) const
    {
        if (h != nullptr) {
            zm_watermark_destroy(&h);
        }
    }
};
using Reader = std::unique_ptr<watermark_handle, ReaderCloser>;

inline Reader MakeReader(int width, int height, uint32_t frames, const std::array<uint32_t, 4> &seeds = kSeeds)
{
    watermark_param p{};
    p.width = static_cast<uint16_t>(width);
    p.height = static_cast<uint16_t>(height);
    p.frames = frames;
    for (int i = 0; i < 4; ++i) {
        p.seeds[i] = seeds[i];
    }
    watermark_handle *h = nullptr;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failed create
    // leaves h null and gives an empty Reader.
    EXPECT_EQ(zm_watermark_create(&p, &h), 0);
    return Reader(h);
}

// Whether text is exactly the given reports, each written "step: message"
// and expected as "step[<line>]: message".
inline bool IsReports(const std::string &text, const std::vector<std::string> &reports)
{
    size_t at = 0;
    for (const std::string &r : reports) {
        // "a: b" splits into "a[" and ": b", so the text "a[57]: b" matches.
        const size_t colon = r.find(": ");
        const std::string step = r.substr(0, colon) + "[";
        const std::string msg = r.substr(colon);
        if (text.compare(at, step.size(), step) != 0) {
            return false;
        }
        at += step.size();
        const size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        // At least one digit is required. The offset at + 1 is used only once "]" has matched, so
        // it cannot pass the end of text.
        if (at == digits || text.compare(at, 1, "]") != 0 || text.compare(at + 1, msg.size(), msg) != 0) {
            return false;
        }
        at += 1 + msg.size();
    }
    // Leftover text fails, so an empty list matches only empty text.
    return at == text.size();
}

inline std::vector<uint8_t> MarkedPlane(const WatermarkEmbedder &emb, const std::vector<MarkPayload> &copies,
                                        int width, int height, unsigned pitch, const MarkStyle &style)
{
    std::vector<uint8_t> plane;
    EXPECT_TRUE(emb.Mark(copies, width, height, pitch, style, &plane))
        << "embedder left " << emb.last_wrong << " wrong blocks";
    return plane;
}

// Three or more frame styles with different masks, strengths and noise, so the
// stored weights of the frames differ.
inline MarkStyle FrameStyle(int f)
{
    MarkStyle s;
    // Frames 0 to 3 get masks 2, 5, 8, 1 and deltas 5, 7, 9, 11.
    s.mask_index = (3 * f + 2) % 10;
    s.delta = 5 + 2 * (f % 4);
    s.base = 110 + 7 * (f % 3);
    s.noise_seed = 100 + static_cast<uint32_t>(f);
    return s;
}

} // namespace test
} // namespace Corvanex

#endif
