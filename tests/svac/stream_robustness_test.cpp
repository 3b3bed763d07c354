// Damaged streams through both entry points: bit flips, truncations, inserted
// start codes and oversize fields. Nothing may crash, hang or leak, and every
// call returns one of the library's codes.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "svac3enc.h"
#include "svac_test_support.h"

using namespace svactest;
using svac3enc::Bytes;

namespace {

// Results are checked by membership in this set, so a return code added to the library must be
// added here too, or the damaged streams that trigger it fail the test.
const std::set<uint32_t> kCodes = {
    0, 1, 2, SVAC3D_ERR_FAIL, SVAC3D_ERR_ARG, SVAC3D_ERR_WIDTH, SVAC3D_ERR_HEIGHT, SVAC3D_ERR_REFNUM,
    SVAC3D_ERR_SEI, SVAC3D_ERR_NAL, SVAC3D_ERR_SEQ, SVAC3D_ERR_PPS, SVAC3D_ERR_PIC, SVAC3D_ERR_REF, SVAC3D_ERR_CU};

// The options object is reused from picture to picture, so settings carry over: the third picture
// repeats the second's mode and seed and differs only in its type.
Bytes base_stream(uint32_t seed)
{
    svac3enc::StreamOptions so;
    so.width = 160;
    so.height = 128;
    so.patch_height_lcu = 2;
    svac3enc::StreamWriter sw(so);
    auto f = svac3enc::make_test_frame(160, 128, seed);
    sw.add_sei({svac3enc::SeiMessage{16, Bytes(20, 3)}});
    svac3enc::PictureOptions po;
    po.pcm_cu_size = 16;
    sw.add_picture(po, &f);
    po.mode = svac3enc::PictureMode::kRandom;
    po.seed = seed;
    sw.add_picture(po, &f);
    po.picture_type = svac3enc::kPictureP;
    sw.add_picture(po, &f);
    return sw.bytes();
}

// Applies one kind of damage to a copy. The input must not be empty, because positions are drawn
// modulo its size; the result can be empty, since truncation may pick length 0.
Bytes mutate(const Bytes &in, std::mt19937 &rng)
{
    Bytes b = in;
    switch (rng() % 5) {
    case 0:  // bit flips
        for (int i = 0, n = 1 + rng() % 8; i < n; ++i)
            b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    case 1:  // truncation
        b.resize(rng() % b.size());
        break;
    case 2: {  // an inserted start code
        const size_t at = rng() % b.size();
        // The fifth and sixth bytes are random. The access-unit loop below looks at the low five
        // bits of the sixth, so an inserted code can also add a cut there.
        const Bytes sc = {0, 0, 0, 1, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        b.insert(b.begin() + static_cast<long>(at), sc.begin(), sc.end());
        break;
    }
    case 3: {  // a run of 0xFF (oversize ue/SEI sizes) or zeros (long prefixes)
        const size_t at = rng() % b.size();
        const uint8_t v = rng() % 2 ? 0xFF : 0x00;
        for (size_t i = at; i < b.size() && i < at + 1 + rng() % 64; ++i)
            b[i] = v;
        break;
    }
    default:  // a deleted range
    {
        const size_t at = rng() % b.size();
        b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 1 + rng() % 200)));
        break;
    }
    }
    return b;
}

// One generator drives both the damage and the chunk sizes, and the number of chunks depends on
// how many bytes the decoder takes. A failing round is therefore reproduced by running the test
// from its start, not by starting at that round.
TEST(StreamRobustness, DamagedStreamsNeverCrash)
{
    std::mt19937 rng(20261226);
    Allocator::reset();
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Bytes s = mutate(base_stream(1 + round % 4), rng);
        for (int mode = 0; mode < 2; ++mode) {
            LogCapture::reset();
            Rozo3RivInitParam p = default_params(160, 128);
            void *h = nullptr;
            ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
            if (mode == 0) {
                size_t pos = 0;
                int calls = 0;
                // The call cap ends the loop if the decoder keeps taking no bytes, since the
                // position would then never move.
                while (pos < s.size() && calls++ < 100000) {
                    const size_t n = std::min<size_t>(1 + rng() % 900, s.size() - pos);
                    Rozo3RivInArgs in{s.data() + pos, static_cast<uint32_t>(n), 0, 0};
                    Rozo3RivOutArgs o{};
                    const uint32_t r = ZM_SVAC3D_DecodeStream(h, &in, &o);
                    ASSERT_TRUE(kCodes.count(r)) << std::hex << r;
                    ASSERT_LE(o.uiBytesUsed, n);
                    // Advances by what was taken, even after an error, so untaken bytes are
                    // offered again in a chunk of a new size.
                    pos += o.uiBytesUsed;
                }
                // Errors are tolerated while flushing, but one of at most 40 calls must return 0
                // with status 2.
                for (int k = 0; k < 40; ++k) {
                    uint8_t d = 0;
                    Rozo3RivInArgs in{&d, 0, 0, SVAC3D_DECODE_END};
                    Rozo3RivOutArgs o{};
                    const uint32_t r = ZM_SVAC3D_DecodeStream(h, &in, &o);
                    ASSERT_TRUE(kCodes.count(r)) << std::hex << r;
                    if (r == 0 && o.eDecodeStatus == 2)
                        break;
                    ASSERT_LT(k, 39) << "the flush never ends";
                }
            } else {
                // Access units cut at every start code of the damaged stream.
                size_t start = 0;
                // Starting at 1 avoids an empty unit before a leading start code. The bound runs
                // one position past the last full four-byte window, and that pass sends the tail:
                // with 10 bytes, i = 7 fits no window, so end becomes 10.
                for (size_t i = 1; i + 4 <= s.size() + 1; ++i) {
                    // Only a start code whose sixth byte has 3 in its low five bits cuts; other
                    // units stay with the access unit around them.
                    const bool cut = i + 4 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 &&
                                     i + 5 < s.size() && (s[i + 5] & 31) == 3;
                    if (!cut && i + 4 <= s.size())
                        continue;
                    const size_t end = cut ? i : s.size();
                    Rozo3RivInArgs in{s.data() + start, static_cast<uint32_t>(end - start), 0, 0};
                    Rozo3RivOutArgs o{};
                    const uint32_t r = ZM_SVAC3D_DecodeAU(h, &in, &o);
                    ASSERT_TRUE(kCodes.count(r)) << std::hex << r;
                    start = end;
                    if (!cut)
                        break;
                }
            }
            // The access-unit path never flushes, so Destroy must also release whatever the
            // decoder still holds.
            ASSERT_EQ(ZM_SVAC3D_Destroy(h), 0u);
            ASSERT_EQ(Allocator::live(), 0);
        }
    }
}

} // namespace
