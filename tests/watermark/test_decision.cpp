// Round trips through the embedder: the decision's result and text for
// verified, repairable, unrepairable and unmarked inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "WatermarkTestUtil.h"
#include "mark_digest.h"

namespace Corvanex {
namespace test {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

enum class Frames { Distinct, Identical };
enum class Want { Text, BestEffort, Empty, AllOnes, Nothing };

struct Case {
    const char *name;
    int width, height;
    unsigned pitch_extra;
    std::string text;
    int frames;
    Frames kind;
    std::vector<int> flips; // payload bits flipped in every copy
    bool other_seeds;
    int foreign_frames; // pictures marked under other seeds, handed in between
    int32_t result;
    Want want;
};

std::string BestEffort(const MarkPayload &p)
{
    char text[65];
    std::memcpy(text, p.data(), 64);
    text[64] = '\0';
    return text;
}

TEST(WatermarkDecision, RoundTrips)
{
    const std::string text64 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
    const std::string text = "Corvanex watermark";
    const Case cases[] = {
        {"verified", 960, 544, 0, text, 3, Frames::Distinct, {}, false, 0, 18, Want::Text},
        {"64-byte text, wide pitch", 1280, 720, 40, text64, 4, Frames::Distinct, {}, false, 0, 64, Want::Text},
        {"one-byte text", 960, 544, 0, "A", 5, Frames::Distinct, {}, false, 0, 1, Want::Text},
        {"foreign pictures in between", 960, 544, 8, text, 3, Frames::Distinct, {}, false, 3, 18, Want::Text},
        {"one text bit wrong", 960, 544, 0, text, 3, Frames::Distinct, {5}, false, 0, 18, Want::Text},
        {"one digest bit wrong", 960, 544, 0, text, 3, Frames::Distinct, {671}, false, 0, 18, Want::Text},
        {"text and digest bit wrong", 1280, 720, 0, text, 3, Frames::Distinct, {100, 600}, false, 0, 18, Want::Text},
        {"two length bits wrong", 960, 544, 0, text, 3, Frames::Distinct, {515, 519}, false, 0, 18, Want::Text},
        {"first and last bit wrong", 960, 544, 0, text, 3, Frames::Distinct, {0, 671}, false, 0, 18, Want::Text},
        {"two text bits wrong", 960, 544, 0, text, 3, Frames::Distinct, {7, 511}, false, 0, 18, Want::Text},
        {"three bits wrong", 960, 544, 0, text, 3, Frames::Distinct, {3, 200, 650}, false, 0, 0, Want::BestEffort},
        {"fewer than 672 cells", 320, 240, 0, text, 3, Frames::Distinct, {}, false, 0, 0, Want::Empty},
        {"other seeds", 960, 544, 0, text, 3, Frames::Distinct, {}, true, 0, -1, Want::Nothing},
        {"identical frames", 960, 544, 0, text, 3, Frames::Identical, {}, false, 0, 0, Want::AllOnes},
        {"two frames", 960, 544, 0, text, 2, Frames::Distinct, {}, false, 0, 0, Want::AllOnes},
        {"one frame", 960, 544, 0, text, 1, Frames::Distinct, {}, false, 0, 0, Want::AllOnes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WatermarkEmbedder emb(c.other_seeds ? kOtherSeeds : kSeeds);
        MarkPayload payload = MakeMarkPayload(c.text);
        for (int b : c.flips) {
            FlipMarkBit(payload, b);
        }
        const unsigned pitch = static_cast<unsigned>(c.width / 2) + c.pitch_extra;
        Reader r = MakeReader(c.width, c.height, static_cast<uint32_t>(c.frames + c.foreign_frames));
        const WatermarkEmbedder foreign(kOtherSeeds);
        std::vector<uint8_t> plane;
        for (int f = 0; f < c.frames; ++f) {
            if (f == 0 || c.kind == Frames::Distinct) {
                plane = MarkedPlane(emb, {payload}, c.width, c.height, pitch, FrameStyle(f));
            }
            ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), pitch), 0);
            if (f < c.foreign_frames) {
                const std::vector<uint8_t> other =
                    MarkedPlane(foreign, {payload}, c.width, c.height, pitch, FrameStyle(f + 5));
                ASSERT_EQ(zm_watermark_parses(r.get(), other.data(), static_cast<unsigned>(other.size()), pitch), 0);
            }
        }
        EXPECT_EQ(r->valid_frames, c.other_seeds ? 0u : static_cast<uint32_t>(c.frames));

        char out[WATERMARK_TEXT_BUF];
        std::memset(out, '#', sizeof out);
        CaptureStdout();
        const int32_t ret = zm_watermark_extract(r.get(), out, sizeof out);
        const std::string said = GetCapturedStdout();
        EXPECT_EQ(ret, c.result);
        EXPECT_EQ(said, c.result < 0 ? kNoValidLine : "");
        switch (c.want) {
        case Want::Text:
            EXPECT_EQ(std::string(out), c.text);
            // Copies that agree: as they stand, or restored by the repair of
            // their majority.
            EXPECT_EQ(r->decided_by, c.flips.empty() ? MARK_STAGE_COPY : MARK_STAGE_MAJORITY_REPAIRED);
            break;
        case Want::BestEffort:
            EXPECT_EQ(std::string(out), BestEffort(payload));
            break;
        case Want::Empty:
            EXPECT_EQ(std::string(out), "");
            break;
        case Want::AllOnes:
            EXPECT_EQ(std::string(out), std::string(64, '\xFF'));
            break;
        case Want::Nothing:
            EXPECT_EQ(out[0], '#');
            break;
        }
    }
}

// Copies that differ from each other, one payload per copy: each stage of the
// decision gets the case only it can settle.
TEST(WatermarkDecision, CopiesThatDisagree)
{
    const std::string text = "per-copy errors";
    const MarkPayload good = MakeMarkPayload(text);
    auto flipped = [&](std::vector<int> bits) {
        MarkPayload p = good;
        for (int b : bits) {
            FlipMarkBit(p, b);
        }
        return p;
    };
    // Bits that are 0 in the payload, in distinct bytes.
    std::vector<int> zeros;
    for (int b = 0; b < 512 && zeros.size() < 4; ++b) {
        if (((good[b / 8] >> (7 - b % 8)) & 1) == 0 && (zeros.empty() || zeros.back() / 8 != b / 8)) {
            zeros.push_back(b);
        }
    }
    ASSERT_EQ(zeros.size(), 4u);
    auto lsb = [](int byte, int k) { return 8 * byte + 7 - k; }; // bit k (0 = least significant) of a byte
    struct Copies {
        const char *name;
        int width, height; // 960x544: three copies; 768x448: two
        std::vector<MarkPayload> copies;
        int32_t stage;
    };
    const Copies cases[] = {
        // No copy is right, the bitwise majority is.
        {"majority", 960, 544, {flipped({10}), flipped({20, 300}), flipped({30})}, MARK_STAGE_MAJORITY},
        // Two copies share a wrong bit in three bytes, so the bitwise majority
        // is three bits off; per byte the first copy's value is the medoid.
        {"byte vote",
         960,
         544,
         {flipped({400}),
          flipped({lsb(2, 0), lsb(2, 1), lsb(30, 0), lsb(30, 1), lsb(70, 0), lsb(70, 1)}),
          flipped({lsb(2, 0), lsb(2, 2), lsb(30, 0), lsb(30, 2), lsb(70, 0), lsb(70, 2)})},
         MARK_STAGE_BYTE_VOTE},
        // Two copies: ties make the majority 1 at four wrong bits; the byte
        // vote keeps the first copy, two bits off, which repair restores.
        {"repaired byte vote",
         768,
         448,
         {flipped({zeros[0], zeros[1]}), flipped({zeros[2], zeros[3]})},
         MARK_STAGE_BYTE_VOTE_REPAIRED},
    };
    const WatermarkEmbedder emb(kSeeds);
    for (const Copies &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r = MakeReader(c.width, c.height, 3);
        for (int f = 0; f < 3; ++f) {
            const std::vector<uint8_t> plane =
                MarkedPlane(emb, c.copies, c.width, c.height, static_cast<unsigned>(c.width / 2), FrameStyle(f));
            ASSERT_EQ(zm_watermark_parses(r.get(), plane.data(), static_cast<unsigned>(plane.size()), c.width / 2),
                      0);
        }
        char out[WATERMARK_TEXT_BUF] = {0};
        EXPECT_EQ(zm_watermark_extract(r.get(), out, sizeof out), static_cast<int32_t>(text.size()));
        EXPECT_EQ(std::string(out), text);
        EXPECT_EQ(r->decided_by, c.stage);
    }
}

TEST(WatermarkDecision, LengthByteOutOfRangeIsNeverAccepted)
{
    for (int length : {0, 65, 255}) {
        MarkPayload p = MakeMarkPayload("x");
        p[64] = static_cast<uint8_t>(length);
        uint8_t digest[32];
        get_digest_bytes(p.data(), 65, digest);
        std::memcpy(p.data() + 65, digest, 19); // check bytes that match
        EXPECT_EQ(mark_payload_valid(p.data()), 0) << length;
    }
    EXPECT_EQ(mark_payload_valid(MakeMarkPayload(std::string(64, 'q')).data()), 64);
}

} // namespace
} // namespace test
} // namespace Corvanex
