// SBAC engine: the worked values of the arithmetic decoder and its context
// update, hand-computed from the engine's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "entropy/sbac.h"

namespace {

uint32_t Word(uint32_t mps, uint32_t p2, uint32_t p1, uint32_t cnt, uint32_t top = 0)
{
    return top << 26 | cnt << 21 | p1 << 11 | p2 << 1 | mps;
}

struct Engine {
    SbacEngine e{};
    std::vector<uint8_t> data;
    explicit Engine(std::vector<uint8_t> bytes, int pic_type = 1) : data(std::move(bytes))
    {
        svac3_sbac_set_pic_type(&e, pic_type);
        svac3_sbac_ctx_init(&e);
        svac3_sbac_set_data(&e, data.data(), data.data() + data.size());
        dec_sbac_init(&e);
    }
    size_t pos() const { return (size_t)(e.bstream - data.data()); }
};

TEST(SbacEngine, StartAndContextReset)
{
    Engine g({0x12, 0x34, 0x56});
    EXPECT_EQ(g.e.range, 511u);
    EXPECT_EQ(g.e.value, 0x2468u);
    EXPECT_EQ(g.e.bits, -7);
    EXPECT_EQ(g.pos(), 2u);
    for (uint32_t w : g.e.ctx) {
        ASSERT_EQ(w, 0x001FFFFEu);
    }
    // First bin of a fresh context: lps 255, rMPS 256, no renormalisation on MPS.
    EXPECT_EQ(sbac_decode_bin(&g.e, &g.e.ctx[0]), 0u);
    EXPECT_EQ(g.e.range, 256u);
}

TEST(SbacEngine, StartPastTheEndReadsZeros)
{
    Engine one({0xAB});
    EXPECT_EQ(one.e.value, 0xAB00u << 1);
    EXPECT_EQ(one.pos(), 1u);
    Engine none({});
    EXPECT_EQ(none.e.value, 0u);
    EXPECT_EQ(none.pos(), 0u);
}

struct UpdateCase {
    const char *name;
    int pic_type;
    uint32_t before;
    std::vector<uint8_t> bytes;  // chooses the MPS (low value) or LPS (high value) path
    uint32_t bin;
    uint32_t after;
};

TEST(SbacEngine, ContextUpdateTable)
{
    const UpdateCase cases[] = {
        // LPS: p1 1000 + 95 passes 1023 and is mirrored to 952, mps flips; at
        // cnt = max_count (8 for I) p2 gains 23 and cnt stays.
        {"lps mirror at max_count", 1, Word(0, 500, 1000, 8), {0xF0, 0x00}, 1, Word(1, 523, 952, 8)},
        // LPS below max_count: p2 follows the new p1, cnt + 1; both mirrored.
        {"lps both follow", 1, Word(0, 1000, 1000, 2), {0xFF, 0x00}, 1, Word(1, 952, 952, 3)},
        // Fast adaptation in P pictures (cnt < 3): + 197.
        {"lps fast", 2, Word(0, 100, 100, 1), {0xFF, 0x00}, 1, Word(0, 297, 297, 2)},
        // MPS at max_count (16 for P): p1 shrinks by >>4 and >>6, p2 by >>6 and >>8.
        {"mps at max_count", 2, Word(1, 512, 512, 16), {0x00, 0x00}, 1, Word(1, 512 - 8 - 2, 512 - 32 - 8, 16)},
        // MPS below max_count: p2 takes the new p1; a zero counter becomes 1.
        {"mps counter starts", 1, Word(0, 700, 640, 0), {0x00, 0x00}, 0, Word(0, 640 - 40 - 10, 640 - 40 - 10, 1)},
        // Fast MPS in P pictures: >>3 and >>5.
        {"mps fast", 2, Word(0, 640, 640, 2), {0x00, 0x00}, 0, Word(0, 640 - 80 - 20, 640 - 80 - 20, 2)},
        // Bits 26..31 survive every update.
        {"top bits kept", 1, Word(0, 1000, 1000, 2, 0x2A), {0xFF, 0x00}, 1, Word(1, 952, 952, 3, 0x2A)},
    };
    for (const UpdateCase &c : cases) {
        Engine g(c.bytes, c.pic_type);
        uint32_t w = c.before;
        EXPECT_EQ(sbac_decode_bin(&g.e, &w), c.bin) << c.name;
        EXPECT_EQ(w, c.after) << c.name << std::hex << " got 0x" << w << " want 0x" << c.after;
    }
}

TEST(SbacEngine, LpsRenormalisationReadsBytes)
{
    // lps 255 from a fresh context; value 0xFF00 << 1 lies in the LPS part.
    Engine g({0xFF, 0x00, 0x81, 0x42});
    uint32_t w = SVAC3_SBAC_CTX_INIT;
    EXPECT_EQ(sbac_decode_bin(&g.e, &w), 1u);
    // rMPS 256, base 256, T 0x10000; rLPS 255 -> n 1, range 510.
    EXPECT_EQ(g.e.range, 510u);
    EXPECT_EQ(g.e.bits, -6);
    EXPECT_EQ(g.e.value, (0x1FE00u - 0x10000u) << 1);
    EXPECT_EQ(g.pos(), 2u);
}

TEST(SbacEngine, BypassCompareAndByteInput)
{
    Engine g({0xC0, 0x00, 0x80});
    // value 0x18000 >= 511 << 7: bin 1.
    EXPECT_EQ(sbac_decode_bypass(&g.e), 1u);
    EXPECT_EQ(g.e.value, (0x18000u - (511u << 7)) << 1);
    for (int i = 0; i < 5; i++) {
        sbac_decode_bypass(&g.e);
    }
    // The seventh bin brings bits to 0: the third byte enters at shift 0.
    EXPECT_EQ(g.pos(), 2u);
    sbac_decode_bypass(&g.e);
    EXPECT_EQ(g.pos(), 3u);
    EXPECT_EQ(g.e.bits, -8);
}

TEST(SbacEngine, TerminatingBinBytePosition)
{
    // bits -8 before a terminating 1 without renormalisation: bits end at 0
    // and no byte is taken.
    std::vector<uint8_t> d = {1, 2, 3, 4};
    SbacEngine e{};
    svac3_sbac_set_data(&e, d.data(), d.data() + d.size());
    e.bstream = d.data() + 1;
    e.range = 300;
    e.bits = -8;
    e.value = 299u << 8;
    EXPECT_EQ(decode_patch_end_flag(&e), 1u);
    EXPECT_EQ(e.bits, 0);
    EXPECT_EQ(e.range, 256u);
    EXPECT_EQ(e.bstream, d.data() + 1);
    // From bits -7 one byte is taken.
    e.bstream = d.data() + 1;
    e.range = 300;
    e.bits = -7;
    e.value = 299u << 8;
    EXPECT_EQ(decode_patch_end_flag(&e), 1u);
    EXPECT_EQ(e.bits, -7);
    EXPECT_EQ(e.bstream, d.data() + 2);
    EXPECT_EQ(e.value, 2u << 1);
    // With s = 1 the shift is 9 bits.
    e.range = 256;
    e.bits = -8;
    e.value = (511u << 7) + 64u;
    EXPECT_EQ(decode_patch_end_flag(&e), 1u);
    EXPECT_EQ(e.bits, -7);
    EXPECT_EQ(e.value, (1u << 15) + (3u << 1));
    // A 0: range keeps base; with s = 1 one bit of renormalisation.
    e.range = 256;
    e.bits = -3;
    e.value = 0;
    EXPECT_EQ(decode_patch_end_flag(&e), 0u);
    EXPECT_EQ(e.range, 511u);
    EXPECT_EQ(e.bits, -2);
}

// The context bin step by step, one branch per rule, as a model for the
// engine's branch-free form.
uint32_t ModelBin(SbacEngine *e, uint32_t *ctx)
{
    uint32_t w = *ctx;
    uint32_t mps = w & 1u, p2 = (w >> 1) & 1023u, p1 = (w >> 11) & 1023u, cnt = (w >> 21) & 31u;
    uint32_t p = (p1 + p2 + 1) >> 1;
    if (p < 6) {
        p = 6;
    }
    uint32_t rmps = e->range - (p >> 2);
    uint32_t s = rmps < 256 ? 1u : 0u;
    uint32_t base = rmps | 256u;
    uint32_t t = base << (8 - s);
    bool fast = cnt < e->fast_count;
    uint32_t bin;
    if (e->value < t) {
        bin = mps;
        e->range = base;
        if (s) {
            e->value <<= 1;
            e->bits += 1;
        }
        p1 = p1 - (p1 >> (fast ? 3 : 4)) - (p1 >> (fast ? 5 : 6));
        p2 = cnt == e->max_count ? p2 - (p2 >> 6) - (p2 >> 8) : p1;
        if (cnt == 0) {
            cnt = 1;
        }
    } else {
        bin = 1u - mps;
        uint32_t rlps = (e->range << s) - base;
        int n = 8 - sbac_highest_bit(rlps);
        e->range = rlps << n;
        e->value = (e->value - t) << (n + s);
        e->bits += n + (int)s;
        p1 += fast ? 197u : 95u;
        if (cnt == e->max_count) {
            p2 += 23;
        } else {
            p2 = p1;
            cnt = (cnt + 1) & 31u;
        }
        bool flip = false;
        if (p1 > 1023) {
            p1 = 2047 - p1;
            flip = true;
        }
        if (p2 > 1023) {
            p2 = 2047 - p2;
            flip = true;
        }
        mps ^= flip ? 1u : 0u;
    }
    while (e->bits >= 0 && e->bstream < e->bs_end) {
        e->value += (uint32_t)*e->bstream++ << e->bits;
        e->bits -= 8;
    }
    *ctx = (w & 0xFC000000u) | cnt << 21 | p1 << 11 | p2 << 1 | mps;
    return bin;
}

uint32_t ModelBypass(SbacEngine *e)
{
    uint32_t t = e->range << 7;
    uint32_t bin = e->value >= t ? 1u : 0u;
    if (bin) {
        e->value -= t;
    }
    e->value <<= 1;
    e->bits += 1;
    if (e->bits >= 0 && e->bstream < e->bs_end) {
        e->value += (uint32_t)*e->bstream++ << e->bits;
        e->bits -= 8;
    }
    return bin;
}

bool SameState(const SbacEngine &a, const SbacEngine &b)
{
    return a.range == b.range && a.value == b.value && a.bits == b.bits && a.bstream == b.bstream;
}

// Random context words (every count, both adaptation speeds, estimates near
// the mirror) decoded from random and from too short data: every bin, word
// and engine state as the model gives, and no byte read past the end.
TEST(SbacEngine, BinsAgreeWithTheStepByStepModel)
{
    std::mt19937 rng(49);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes(rng() % 40 + 2);
        const int fill = (int)(rng() % 3);  // random, all zeros, all ones
        for (uint8_t &b : bytes) {
            b = fill == 0 ? (uint8_t)rng() : fill == 1 ? 0 : 0xFF;
        }
        Engine g(bytes, round % 2 ? 1 : 2);
        std::vector<uint32_t> ctx(8);
        for (uint32_t &w : ctx) {
            uint32_t p1 = rng() % 4 ? rng() % 1024 : 1000 + rng() % 24;
            uint32_t p2 = rng() % 4 ? rng() % 1024 : p1;
            w = Word(rng() & 1u, p2, p1, rng() % 32, rng() % 64);
        }
        for (int i = 0; i < 600; i++) {
            SbacEngine model = g.e;
            if (rng() % 5 == 0) {
                uint32_t want = ModelBypass(&model);
                ASSERT_EQ(sbac_decode_bypass(&g.e), want) << round << " " << i;
            } else {
                uint32_t *w = &ctx[rng() % ctx.size()];
                uint32_t model_w = *w;
                uint32_t want = ModelBin(&model, &model_w);
                ASSERT_EQ(sbac_decode_bin(&g.e, w), want) << round << " " << i;
                ASSERT_EQ(*w, model_w) << round << " " << i;
            }
            ASSERT_TRUE(SameState(g.e, model)) << round << " " << i;
            ASSERT_LE(g.pos(), bytes.size());
        }
    }
}

TEST(SbacEngine, PastTheEndDecodesZeroBits)
{
    Engine g({0x00, 0x00, 0x00});
    uint32_t w = SVAC3_SBAC_CTX_INIT;
    for (int i = 0; i < 200; i++) {
        sbac_decode_bypass(&g.e);
        sbac_decode_bin(&g.e, &w);
        ASSERT_LE(g.pos(), 3u);
    }
    EXPECT_EQ(g.pos(), 3u);
    EXPECT_EQ(decode_patch_end_flag(&g.e), 0u);
    EXPECT_EQ(g.pos(), 3u);
}

TEST(SbacEngine, ExportedTable)
{
    const int16_t want[10] = {427, 427, 427, 197, 95, 46, 23, 12, 6, 3};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(cwr2LGS[i], i < 10 ? want[i] : 0) << i;
    }
}

}  // namespace
