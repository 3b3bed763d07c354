// Syntax-element binarisations on bins crafted with the writer's arithmetic
// encoder: the targeted values of the element rules, and the saturation of
// Exp-Golomb values that would otherwise shift out of range.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "entropy/sbac.h"
#include "entropy/srcc.h"
#include "entropy/syntax.h"
#include "svac3enc.h"

namespace {

struct Crafted {
    std::vector<uint8_t> bytes;
    SbacEngine e{};
    explicit Crafted(const std::function<void(svac3enc::SbacEncoder &)> &write, int pic_type = 1)
    {
        svac3enc::SbacEncoder enc(pic_type);
        write(enc);
        enc.encode_bin(5, 1);  // a tail, so the last element is not cut by the flush
        enc.flush();
        bytes = enc.output();
        svac3_sbac_set_pic_type(&e, pic_type);
        svac3_sbac_ctx_init(&e);
        svac3_sbac_set_data(&e, bytes.data(), bytes.data() + bytes.size());
        dec_sbac_init(&e);
    }
};

void Bypass(svac3enc::SbacEncoder &enc, std::initializer_list<int> bins)
{
    for (int b : bins) {
        enc.encode_bypass(b);
    }
}

TEST(SyntaxElements, ChromaModeUnarySkipsTheLumaCandidate)
{
    struct Case {
        int luma;
        std::vector<int> unary;  // bins after a derived-mode bin of 0
        int chroma;
        int warn;
    };
    const Case cases[] = {
        {12, {0, 0, 1}, 2, 0},   // m = 3, raised to 4 past vertical: bilinear
        {12, {1}, 0, 0},         // m = 1: DC
        {0, {1}, 24, 0},         // DC is the first candidate: m = 1 becomes 2
        {5, {0, 0, 0}, 2, 0},    // three 0-bins, no candidate matched: m = 4
        {2, {0, 0, 0}, 5, 2},    // the last candidate matched: m = 5, logged
        {40, {0, 1}, 24, 1},     // a luma mode beyond the basic range matches none
    };
    for (const Case &c : cases) {
        Crafted cr([&](svac3enc::SbacEncoder &enc) {
            enc.encode_bin(CTX_CHROMA_DM, 0);
            for (int b : c.unary) {
                enc.encode_bin(CTX_CHROMA_UNARY, b);
            }
        });
        int warn = -1;
        EXPECT_EQ(decode_intra_dir_c(&cr.e, c.luma, &warn), c.chroma) << "luma " << c.luma;
        EXPECT_EQ(warn, c.warn) << "luma " << c.luma;
    }
    Crafted dm([](svac3enc::SbacEncoder &enc) { enc.encode_bin(CTX_CHROMA_DM, 1); });
    int warn = 0;
    EXPECT_EQ(decode_intra_dir_c(&dm.e, 33, &warn), 33);
}

TEST(SyntaxElements, LumaModeFromTheRemainder)
{
    // r = 16 b1 + 8 b2 + 4 b3 + 2 b4 + b5 + 32 b6, then r + (r >= mpm0) + (r + 1 >= mpm1).
    Crafted cr([](svac3enc::SbacEncoder &enc) {
        enc.encode_bin(CTX_INTRA_MPM_FLAG, 0);
        const int bits[5] = {0, 1, 0, 1, 1};  // 11
        for (int i = 0; i < 5; i++) {
            enc.encode_bin(CTX_INTRA_BITS + i, bits[i]);
        }
        enc.encode_bin(CTX_INTRA_BIT6, 1);  // + 32: r = 43
        enc.encode_bin(CTX_INTRA_MPM_FLAG, 1);
        enc.encode_bin(CTX_INTRA_MPM_IDX, 1);
    });
    const int32_t mpm[2] = {3, 44};
    EXPECT_EQ(decode_intra_dir(&cr.e, mpm), 43 + 1 + 1);
    EXPECT_EQ(decode_intra_dir(&cr.e, mpm), 44);
}

TEST(SyntaxElements, SaoMergeAndOffsets)
{
    Crafted cr([](svac3enc::SbacEncoder &enc) {
        enc.encode_bin(CTX_SAO_MERGE_TWO, 0);      // two candidates: 0, 1 -> up
        enc.encode_bin(CTX_SAO_MERGE_TWO + 1, 1);
        enc.encode_bin(CTX_SAO_MERGE_ONE, 1);      // only the upper candidate: 1 -> up
        // Band offsets: 0 | 1 + three 0-bins, negative | 7 without a 1-bin | 1, positive.
        enc.encode_bin(CTX_SAO_OFFSET, 1);
        enc.encode_bin(CTX_SAO_OFFSET, 0);
        Bypass(enc, {0, 0, 0, 1, 1});
        enc.encode_bin(CTX_SAO_OFFSET, 0);
        Bypass(enc, {0, 0, 0, 0, 0, 0, 0});
        enc.encode_bin(CTX_SAO_OFFSET, 0);
        Bypass(enc, {1, 0});
        // Edge offsets: category 0 n = 3 (-1), category 1 n = 1, 2 n = 0, 3 n = 7 (-6).
        Bypass(enc, {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0});
        // Band position 19 (first bin least significant) and a second value of 0.
        Bypass(enc, {1, 1, 0, 0, 1, 1, 0});
    });
    EXPECT_EQ(decode_sao_merge_mode(&cr.e, true, true), 1);
    EXPECT_EQ(decode_sao_merge_mode(&cr.e, false, true), 1);
    int8_t band[4], edge[4];
    decode_sao_offsets(&cr.e, 1, band);
    EXPECT_EQ(band[0], 0);
    EXPECT_EQ(band[1], -4);
    EXPECT_EQ(band[2], 7);
    EXPECT_EQ(band[3], 1);
    decode_sao_offsets(&cr.e, 2, edge);
    EXPECT_EQ(edge[0], -1);
    EXPECT_EQ(edge[1], 1);
    EXPECT_EQ(edge[2], 0);
    EXPECT_EQ(edge[3], -6);
    int second = -1;
    EXPECT_EQ(decode_sao_bo_position(&cr.e, &second), 19);
    EXPECT_EQ(second, 0);
}

TEST(SyntaxElements, DeltaQpRefIdxAndMvd)
{
    Crafted cr([](svac3enc::SbacEncoder &enc) {
        enc.encode_bin(CTX_DQP_FIRST, 0);  // |dqp| = 40: 39 0-bins, a 1-bin, sign 1
        for (int i = 0; i < 39; i++) {
            enc.encode_bin(CTX_DQP_REST, 0);
        }
        enc.encode_bin(CTX_DQP_REST, 1);
        enc.encode_bypass(1);
        enc.encode_bin(CTX_REFIDX, 0);  // ref_idx 2 of 3: two 0-bins, no 1-bin
        enc.encode_bin(CTX_REFIDX + 1, 0);
        enc.encode_bin(CTX_MVD_X, 1);  // 3 + 2E + b with b = 1, E = 2 (011): 8
        enc.encode_bin(CTX_MVD_X + 1, 1);
        enc.encode_bin(CTX_MVD_X + 2, 1);
        Bypass(enc, {1, 0, 1, 1});
        enc.encode_bin(CTX_MVD_Y, 1);  // 1
        enc.encode_bin(CTX_MVD_Y + 1, 0);
    });
    cr.e.dqp_count = 0;
    EXPECT_EQ(decode_cu_delta_qp(&cr.e), -40);
    EXPECT_EQ(decode_refidx(&cr.e, 3), 2);
    EXPECT_EQ(decode_abs_mvd(&cr.e, true), 8);
    EXPECT_EQ(decode_abs_mvd(&cr.e, false), 1);
}

TEST(SyntaxElements, ExpGolombValuesSaturate)
{
    // Prefixes of 31, 40 and 65 zeros: the MVD stays at 32767, the engine
    // stays in step with the bins (the suffix is still read).
    for (int zeros : {31, 40, 65}) {
        Crafted cr([&](svac3enc::SbacEncoder &enc) {
            enc.encode_bin(CTX_MVD_X, 1);
            enc.encode_bin(CTX_MVD_X + 1, 1);
            enc.encode_bin(CTX_MVD_X + 2, 1);
            enc.encode_bypass(0);
            for (int i = 0; i < zeros; i++) {
                enc.encode_bypass(0);
            }
            if (zeros < 65) {
                enc.encode_bypass(1);
            }
            for (int i = 0; i < zeros; i++) {
                enc.encode_bypass(1);
            }
            enc.encode_bin(CTX_MVD_Y, 0);
        });
        EXPECT_EQ(decode_abs_mvd(&cr.e, true), SVAC3_MAX_ABS_MVD) << zeros;
        EXPECT_EQ(decode_abs_mvd(&cr.e, false), 0) << zeros;  // still in step
    }
}

TEST(SyntaxElements, CoefficientLevelsClipToInt16)
{
    // A 4x4 block with one coefficient (sr 0, 0: inferred significant),
    // greater than two, remainder 2^20 - 1 + 0: clipped to 32767, or -32768.
    for (int sign : {0, 1}) {
        Crafted cr([&](svac3enc::SbacEncoder &enc) {
            enc.encode_bin(CTX_SRX_LUMA, 0);
            enc.encode_bin(CTX_SRY_LUMA, 0);
            enc.encode_bin(CTX_GT_LUMA, 1);
            enc.encode_bin(CTX_GT_LUMA, 1);
            for (int i = 0; i < 20; i++) {
                enc.encode_bypass(0);
            }
            enc.encode_bypass(1);
            for (int i = 0; i < 20; i++) {
                enc.encode_bypass(0);
            }
            enc.encode_bypass(sign);
        });
        int16_t coef[16] = {};
        SrccRegion r = srcc_parse_block(&cr.e, 2, true, true, coef);
        EXPECT_EQ(r.coef_extent, 1);
        EXPECT_EQ(r.region_width, 4);
        EXPECT_EQ(coef[0], sign ? -32768 : 32767);
        for (int i = 1; i < 16; i++) {
            EXPECT_EQ(coef[i], 0);
        }
    }
}

TEST(SyntaxElements, RegionPrefixWithSuffix)
{
    // 32x32 luma: a width prefix of 9 1-bins takes 3 suffix bits (24..31).
    Crafted cr([](svac3enc::SbacEncoder &enc) {
        const int offset = 10, shift = 1;  // log2 N = 5
        for (int i = 0; i < 9; i++) {
            enc.encode_bin(CTX_SRX_LUMA + offset + (i >> shift), 1);
        }
        enc.encode_bypass_bits(5, 3);  // sr_x = 29
        enc.encode_bin(CTX_SRY_LUMA + offset, 0);  // sr_y = 0
    });
    // The levels that follow decode from the tail bins; only the region counts here.
    int16_t coef[1024] = {};
    SrccRegion r = srcc_parse_block(&cr.e, 5, true, false, coef);
    EXPECT_EQ(r.coef_extent, 30);
    EXPECT_EQ(r.region_width, 32);
}

TEST(SyntaxElements, RegionOfANonSquareBlock)
{
    // sr_x is coded against the width, sr_y against the height, each with
    // its own prefix length and contexts; positions run with the width as
    // row stride. 4x32 luma: sr_x prefix of 3 1-bins (the maximum for 4,
    // contexts 130 + i) = 3; sr_y prefix of 9 (the maximum for 32, contexts
    // 158 + 10 + (i >> 1)) and suffix 5: 29. 32x4 luma the other way round;
    // 8x4 chroma: sr_x prefix 1, 0 at 155 + (i >> 1), sr_y 0 at 183.
    struct {
        int log2w, log2h;
        bool luma;
        int srx, sry;
    } cases[] = {{2, 5, true, 3, 29}, {5, 2, true, 29, 3}, {3, 2, false, 1, 0}};
    const int offset[8] = {0, 0, 0, 3, 6, 10, 15, 21};
    for (const auto &k : cases) {
        Crafted cr([&](svac3enc::SbacEncoder &enc) {
            const auto prefix = [&](int base, int log2n, int value) {
                const int ctx = base + (k.luma ? offset[log2n] : 0);
                const int shift = k.luma ? (log2n + 1) >> 2 : log2n - 2;
                const int max = 2 * log2n - 1;
                if (value <= 3) {
                    for (int i = 0; i < value; i++) enc.encode_bin(ctx + (i >> shift), 1);
                    if (value < max) enc.encode_bin(ctx + (value >> shift), 0);
                    return;
                }
                // 24..31 only here: the full prefix of 9 and three suffix bits.
                for (int i = 0; i < max; i++) enc.encode_bin(ctx + (i >> shift), 1);
                enc.encode_bypass_bits(value - 24, 3);
            };
            prefix(k.luma ? CTX_SRX_LUMA : CTX_SRX_CHROMA, k.log2w, k.srx);
            prefix(k.luma ? CTX_SRY_LUMA : CTX_SRY_CHROMA, k.log2h, k.sry);
        });
        std::vector<int16_t> coef(1024, 0);
        SrccRegion r = srcc_parse_rect(&cr.e, k.log2w, k.log2h, k.luma, true, coef.data());
        EXPECT_EQ(r.coef_extent, k.sry * (1 << k.log2w) + k.srx + 1) << k.log2w << "x" << k.log2h;
        EXPECT_EQ(r.region_width, (k.srx + 4) & ~3) << k.log2w << "x" << k.log2h;
    }
}

}  // namespace
