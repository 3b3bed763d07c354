// The intra CU driver on hand-built CU / TU records: mode check, neighbour
// availability, reference sources (line buffer at a CTU top, 128 when none),
// PCM, 4x4 groups, the coefficient-buffer guard, and a whole picture of random
// CUs decoded the same with portable kernels and SSE4.1 twins.
#include <gtest/gtest.h>

#include <algorithm>

#include "recon/intra_pred.h"
#include "recon/recon_drivers.h"
#include "recon/recon_tables.h"
#include "svac_recon_fixture.h"
#include "recon_test_util.h"

using svactest::RandInt;
using svactest::ReconPicture;

namespace {

Svac3CuRecord IntraCu(int x0, int y0, int log2, int mode, int chromaMode, int tus)
{
    Svac3CuRecord cu{};
    cu.x0 = x0;
    cu.y0 = y0;
    cu.log2_size = uint8_t(log2);
    cu.pred_mode = 0;
    for (int &m : cu.intra_luma_mode) m = mode;
    cu.intra_chroma_mode = chromaMode;
    cu.iQPLuma = cu.iQpCb = cu.iQpCr = 20;
    cu.iTUIdx = tus;
    return cu;
}

Svac3TuRecord Tu(int x, int y, int log2, bool y_ = false, bool cb = false, bool cr = false)
{
    Svac3TuRecord t{};
    t.x0 = x;
    t.y0 = y;
    t.log2_size = uint8_t(log2);
    t.cbf_y = y_;
    t.cbf_cb = cb;
    t.cbf_cr = cr;
    return t;
}

TEST(SvacIntraPred, CheckModeRefusesOutOfRangeModes)
{
    struct {
        int pred, pcm, bad, badChroma;
        uint32_t want;
    } cases[] = {{0, 0, -1, 0, SVAC3D_OK},  {0, 0, 0, 66, 0xF0404006u}, {0, 0, 1, 0, 0xF0404006u},
                 {0, 0, 3, 0, 0xF0404006u}, {0, 1, 3, 70, 0xF0404006u},   {1, 0, 2, 99, SVAC3D_OK},
                 {0, 0, 0, -1, 0xF0404006u}, {0, 1, 3, 33, SVAC3D_OK}, {0, 1, 0, -1, 0xF0404006u}};
    for (const auto &c : cases) {
        Svac3CuRecord cu = IntraCu(0, 0, 3, 65, 65, 1);
        cu.pred_mode = c.pred;
        cu.pcm_flag = uint8_t(c.pcm);
        if (c.bad >= 0) cu.intra_luma_mode[c.bad] = c.bad == 0 ? 65 : 66;
        if (c.bad == 3) cu.intra_luma_mode[3] = -2;
        cu.intra_chroma_mode = c.badChroma;
        EXPECT_EQ(intra_pred_check_mode(&cu), c.want) << c.pred << c.pcm << c.bad << c.badChroma;
    }
}

TEST(SvacIntraPred, FirstBlockOfAPictureIs128)
{
    for (int mode : {0, 1, 2, 12, 24, 6, 30, 18}) {
        ReconPicture pic(96, 96);
        Svac3CtuRecord &ctu = pic.handle()->ctu;
        pic.SetupCtu(ctu, 0, 0);
        ctu.cu[0] = IntraCu(0, 0, 4, mode, mode == 1 ? 1 : 0, 1);
        ctu.tu[0] = Tu(0, 0, 4);
        pic.MarkCu(0, 0, 16, 0);
        std::fill(pic.cur().plane[0].begin(), pic.cur().plane[0].end(), 9);
        intra_pred(pic.handle(), &ctu, 0, 0, 0);
        for (int comp = 0; comp < 3; ++comp) {
            const int n = comp ? 8 : 16;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) ASSERT_EQ(*pic.at(comp, x, y), 128) << mode << " comp " << comp;
        }
    }
}

TEST(SvacIntraPred, FlatNeighboursGiveFlatBlocksForEveryMode)
{
    ReconPicture pic(96, 96);
    for (int c = 0; c < 3; ++c) std::fill(pic.cur().plane[c].begin(), pic.cur().plane[c].end(), 77);
    Svac3CtuRecord &ctu = pic.handle()->ctu;
    pic.SetupCtu(ctu, 1, 1);
    const Svac3IntraAvail all{1, 1, 1, 1, 1};
    for (int mode = 0; mode < 66; ++mode)
        for (int log2 = 2; log2 <= 5; ++log2)
            for (int comp = 0; comp < 2; ++comp) {
                const int n = 1 << log2;
                // Away from the CTU top, so the picture row above is the source.
                const int x = 40, y = 36;
                uint8_t *dst = comp ? pic.at(1, x / 2, y / 2) : pic.at(0, x, y);
                if (log2 == 2) {
                    intra_pred_tu4x4(pic.handle(), &ctu, x, y, comp, mode, &all, pic.stride(comp), dst);
                } else {
                    intra_pred_tu(pic.handle(), &ctu, x, y, log2, comp, mode, &all, pic.stride(comp), dst);
                }
                for (int v = 0; v < n; ++v)
                    for (int u = 0; u < n; ++u)
                        ASSERT_EQ(dst[v * pic.stride(comp) + u], 77)
                            << "mode " << mode << " n " << n << " comp " << comp;
            }
}

TEST(SvacIntraPred, NeighbourAvailability)
{
    // 3 x 3 CTUs of 32; patch 0 is CTU row 0, patch 1 rows 1 and 2.
    ReconPicture pic(96, 96);
    for (int rx = 0; rx < 3; ++rx)
        for (int ry = 1; ry < 3; ++ry) pic.frame().patch_map[ry * 3 + rx] = 1;
    // Everything before CTU (1, 1) is decoded; inside it a 16x16 CU at (32, 32)
    // (order 100) split into four 8x8 TUs, and the next CU (48, 32) not yet.
    uint32_t order = 0;
    for (int ry = 0; ry < 2; ++ry)
        for (int rx = 0; rx < 3; ++rx)
            if (ry == 0 || rx == 0) pic.MarkCu(rx * 32, ry * 32, 32, order++);
    pic.MarkCu(32, 32, 16, 100);
    struct Case {
        int rx, ry, x, y, n;
        Svac3IntraAvail want; // below-left, left, above-left, above, above-right
    } cases[] = {
        // Upper-left 8x8 TU of the CU: the CTU above is in the other patch.
        {1, 1, 32, 32, 8, {1, 1, 0, 0, 0}},
        // Lower-left TU: above-right is the same CU (not earlier).
        {1, 1, 32, 40, 8, {1, 1, 1, 1, 0}},
        // Upper-right TU: below-left belongs to the same CU.
        {1, 1, 40, 32, 8, {0, 1, 0, 0, 0}},
        // The whole CU at the CTU's top-left: left CTU same patch, above not.
        {1, 1, 32, 32, 16, {1, 1, 0, 0, 0}},
        // CTU (1, 0): first row, left same patch; above-right beyond the picture top.
        {1, 0, 32, 0, 8, {1, 1, 0, 0, 0}},
        // CTU (0, 1), one 32x32 CU: a block inside it sees only its own CU above-right.
        {0, 1, 0, 40, 8, {0, 0, 0, 1, 0}},
        // CTU (2, 0): right CTU column, block at the CTU's right edge, not top row.
        {2, 0, 88, 8, 8, {0, 1, 1, 1, 0}},
    };
    for (const auto &c : cases) {
        Svac3CtuRecord &ctu = pic.handle()->ctu;
        pic.SetupCtu(ctu, c.rx, c.ry);
        if (c.rx == 2 && c.ry == 0) {
            // Only the first CU of CTU (2, 0) and its left column are decoded.
            pic.MarkCu(64, 0, 32, 0xFFFFFFFFu);
            pic.MarkCu(64, 0, 8, 200);
            pic.MarkCu(88, 0, 8, 201);
            pic.MarkCu(80, 8, 8, 202);
            pic.MarkCu(88, 8, 8, 203);
        }
        Svac3IntraAvail a;
        get_intra_neighbour_avail(pic.handle(), &ctu, c.x, c.y, c.n, &a);
        EXPECT_EQ(a.below_left, c.want.below_left) << c.x << "," << c.y << " n " << c.n;
        EXPECT_EQ(a.left, c.want.left) << c.x << "," << c.y;
        EXPECT_EQ(a.above_left, c.want.above_left) << c.x << "," << c.y;
        EXPECT_EQ(a.above, c.want.above) << c.x << "," << c.y;
        EXPECT_EQ(a.above_right, c.want.above_right) << c.x << "," << c.y;
    }
}

TEST(SvacIntraPred, CtuTopReadsTheLineBufferNotThePicture)
{
    ReconPicture pic(96, 96);
    Svac3CtuRecord &ctu = pic.handle()->ctu;
    pic.MarkCu(0, 0, 96, 0);
    pic.MarkCu(32, 32, 32, 50);
    pic.MarkCu(64, 32, 32, 0xFFFFFFFFu);
    pic.SetupCtu(ctu, 1, 1);
    Svac3FrameState &f = pic.frame();
    for (int x = 0; x < 96; ++x) {
        *pic.at(0, x, 31) = 10;                    // filtered picture row
        f.intra_line[0][x + 1] = uint8_t(100 + x); // unfiltered copy of row 31
    }
    for (int x = 0; x < 48; ++x) {
        *pic.at(1, x, 15) = 10;
        f.intra_line[1][x + 1] = uint8_t(50 + x);
    }
    ctu.cu[0] = IntraCu(32, 32, 3, 12, 12, 1);
    ctu.tu[0] = Tu(32, 32, 3);
    intra_pred(pic.handle(), &ctu, 0, 0, 0);
    for (int y = 32; y < 40; ++y)
        for (int x = 32; x < 40; ++x) ASSERT_EQ(*pic.at(0, x, y), 100 + x);
    for (int y = 16; y < 20; ++y)
        for (int x = 16; x < 20; ++x) ASSERT_EQ(*pic.at(1, x, y), 50 + x);
    // The next row of 8x8 blocks reads the picture row just reconstructed.
    for (int x = 32; x < 48; ++x) *pic.at(0, x, 39) = uint8_t(x * 3);
    ctu.cu[1] = IntraCu(32, 40, 3, 12, 12, 1);
    ctu.tu[1] = Tu(32, 40, 3);
    pic.MarkCu(32, 40, 8, 60);
    intra_pred(pic.handle(), &ctu, 1, 64, 1);
    for (int x = 32; x < 40; ++x) ASSERT_EQ(*pic.at(0, x, 44), x * 3);
}

TEST(SvacIntraPred, PcmCopiesAtTheCoefficientOffsets)
{
    ReconPicture pic(64, 64);
    Svac3CtuRecord &ctu = pic.handle()->ctu;
    pic.SetupCtu(ctu, 0, 0);
    Svac3CuRecord cu = IntraCu(8, 0, 3, 33, SVAC3D_INTRA_PCM, 0); // chroma: the derived mode
    cu.pcm_flag = 1;
    ctu.cu[1] = cu;
    for (int i = 0; i < SVAC3_COEF_BUF_NUM; ++i) ctu.coef[i] = int16_t(i + 256);
    intra_pred(pic.handle(), &ctu, 1, 64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(*pic.at(0, 8 + x, y), (64 + y * 8 + x + 256) & 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(*pic.at(1, 4 + x, y), (1024 + 16 + y * 4 + x + 256) & 255);
            ASSERT_EQ(*pic.at(2, 4 + x, y), (1280 + 16 + y * 4 + x + 256) & 255);
        }
    EXPECT_EQ(*pic.at(0, 7, 0), 0); // nothing outside the CU
    EXPECT_EQ(*pic.at(1, 8, 0), 0);
}

TEST(SvacIntraPred, FourByFourGroupUsesQuadrantModesAndTheFourthChromaFlags)
{
    for (int chromaOn = 0; chromaOn < 2; ++chromaOn) {
        ReconPicture pic(64, 64);
        Svac3CtuRecord &ctu = pic.handle()->ctu;
        pic.SetupCtu(ctu, 0, 0);
        pic.MarkCu(0, 0, 8, 0);
        pic.MarkCu(8, 0, 8, 1);
        // Left CU (0, 0) holds a ramp; the group CU is at (8, 0).
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) *pic.at(0, x, y) = uint8_t(20 * y + x);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) *pic.at(1, x, y) = *pic.at(2, x, y) = uint8_t(60);
        Svac3CuRecord cu = IntraCu(8, 0, 3, 0, 24, 4);
        cu.part_type = 3;
        cu.intra_luma_mode[0] = 24; // horizontal from the ramp
        cu.intra_luma_mode[1] = 24; // horizontal from quadrant 0
        cu.intra_luma_mode[2] = 12; // vertical from quadrant 0
        cu.intra_luma_mode[3] = 24; // horizontal from quadrant 2
        ctu.cu[0] = cu;
        ctu.tu[0] = Tu(8, 0, 2, false, true, true); // chroma flags of the first record are ignored
        ctu.tu[1] = Tu(12, 0, 2);
        ctu.tu[2] = Tu(8, 4, 2);
        ctu.tu[3] = Tu(12, 4, 2, false, chromaOn, chromaOn);
        ctu.coef[SVAC3_COEF_CB_OFFSET] = 8; // DC of the chroma 4x4 blocks
        ctu.coef[SVAC3_COEF_CR_OFFSET] = 8;
        intra_pred(pic.handle(), &ctu, 0, 0, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 16; ++x) {
                const int want = y < 4 ? 20 * y + 7 : (x < 12 ? 20 * 3 + 7 : 20 * 3 + 7);
                ASSERT_EQ(*pic.at(0, x, y), want) << x << "," << y;
            }
        // Chroma: horizontal from the left chroma block (60), plus DC 8 at QP 20 when coded.
        int16_t dq = 8;
        const int shift = DEQUANT_SHIFT_TAB[20] - 4;
        dq = int16_t((dq * DEQUANT_SCALE_TAB[20] + (1 << (shift - 1))) >> shift);
        const int res = (32 * ((32 * dq + 16) >> 5) + 2048) >> 12;
        for (int comp = 1; comp < 3; ++comp)
            for (int y = 0; y < 4; ++y)
                for (int x = 4; x < 8; ++x) ASSERT_EQ(*pic.at(comp, x, y), 60 + (chromaOn ? res : 0));
    }
}

TEST(SvacIntraPred, BlocksThatWouldEndPastTheCoefficientBufferAreSkipped)
{
    for (int offset : {0, 16}) {
        ReconPicture pic(64, 64);
        Svac3CtuRecord &ctu = pic.handle()->ctu;
        pic.SetupCtu(ctu, 0, 0);
        ctu.cu[0] = IntraCu(0, 0, 5, 0, 0, 1);
        ctu.tu[0] = Tu(0, 0, 5, true, true, true);
        intra_pred(pic.handle(), &ctu, 0, offset, 0);
        // At offset 16 a 32x32 block would run 16 values past the luma buffer.
        EXPECT_EQ(*pic.at(0, 0, 0), offset ? 0 : 128);
        EXPECT_EQ(*pic.at(1, 15, 15), offset ? 0 : 128);
    }
    // The same for a 4x4 group whose chroma would end past 256.
    ReconPicture pic(64, 64);
    Svac3CtuRecord &ctu = pic.handle()->ctu;
    pic.SetupCtu(ctu, 0, 0);
    Svac3CuRecord cu = IntraCu(0, 0, 3, 0, 0, 4);
    cu.part_type = 3;
    ctu.cu[0] = cu;
    for (int i = 0; i < 4; ++i) ctu.tu[i] = Tu((i & 1) * 4, (i >> 1) * 4, 2);
    intra_pred(pic.handle(), &ctu, 0, 1024 - 48, 0);
    EXPECT_EQ(*pic.at(1, 0, 0), 0); // chroma offset 244 + 16 > 256: not reconstructed
}

// A 3 x 3-CTU picture with two patches, random CUs, modes and residuals,
// reconstructed in CTU order as the CTU driver would (line buffer copy
// after each CTU): portable kernels and SSE4.1 twins give the same picture.
void DecodeRandomIntraPicture(ReconPicture &pic, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Svac3FrameState &f = pic.frame();
    for (int rx = 0; rx < 3; ++rx)
        for (int ry = 1; ry < 3; ++ry) f.patch_map[ry * 3 + rx] = 1;
    uint32_t order = 0;
    for (int ry = 0; ry < 3; ++ry)
        for (int rx = 0; rx < 3; ++rx) {
            Svac3CtuRecord &ctu = pic.handle()->ctu;
            std::fill(std::begin(ctu.coef), std::end(ctu.coef), int16_t(0));
            pic.SetupCtu(ctu, rx, ry);
            int cuN = 0, tuN = 0, off = 0;
            for (int q = 0; q < 4; ++q) {
                const int qx = rx * 32 + (q & 1) * 16, qy = ry * 32 + (q >> 1) * 16;
                const int kind = R(0, 3);
                auto addCu = [&](int x0, int y0, int log2, int tuLog2, bool group) {
                    Svac3CuRecord cu = IntraCu(x0, y0, log2, R(0, 65), 0, 0);
                    const int cm[5] = {0, 24, 12, 2, cu.intra_luma_mode[0]};
                    cu.intra_chroma_mode = cm[R(0, 4)];
                    for (int &m : cu.intra_luma_mode) m = R(0, 65);
                    cu.iQPLuma = uint8_t(R(0, 63));
                    cu.iQpCb = uint8_t(R(0, 51));
                    cu.iQpCr = uint8_t(R(0, 51));
                    cu.part_type = group ? 3 : 0;
                    cu.pcm_flag = uint8_t(R(0, 9) == 0 && !group);
                    const int size = 1 << log2, ts = 1 << tuLog2;
                    int tus = 0;
                    for (int ty = 0; ty < size; ty += ts)
                        for (int tx = 0; tx < size; tx += ts) {
                            ctu.tu[tuN + tus++] = Tu(x0 + tx, y0 + ty, tuLog2, R(0, 1), R(0, 1), R(0, 1));
                        }
                    cu.iTUIdx = cu.pcm_flag ? 0 : tus;
                    for (int i = off; i < off + size * size; ++i) ctu.coef[i] = int16_t(R(0, 5) ? 0 : R(-40, 40));
                    for (int i = off / 4; i < (off + size * size) / 4; ++i) {
                        ctu.coef[SVAC3_COEF_CB_OFFSET + i] = int16_t(R(0, 5) ? 0 : R(-40, 40));
                        ctu.coef[SVAC3_COEF_CR_OFFSET + i] = int16_t(R(0, 5) ? 0 : R(-40, 40));
                    }
                    if (cu.pcm_flag)
                        for (int i = off; i < off + size * size; ++i) ctu.coef[i] = int16_t(R(0, 255));
                    pic.MarkCu(x0, y0, size, order++);
                    ctu.cu[cuN] = cu;
                    intra_pred(pic.handle(), &ctu, cuN, off, tuN);
                    ++cuN;
                    tuN += cu.pcm_flag ? 0 : tus;
                    off += size * size;
                };
                if (kind == 0) {
                    addCu(qx, qy, 4, 4, false);
                } else if (kind == 1) {
                    addCu(qx, qy, 4, 3, false);
                } else {
                    for (int s = 0; s < 4; ++s)
                        addCu(qx + (s & 1) * 8, qy + (s >> 1) * 8, 3, kind == 2 ? 3 : 2, kind == 3);
                }
            }
            // The CTU driver's line-buffer copy (last sample row, before filtering).
            for (int c = 0; c < 3; ++c) {
                const int s = c ? 1 : 0;
                uint8_t *row = f.intra_line[c] + size_t(ry) * f.intra_line_stride[c] + (rx * 32 >> s) + 1;
                std::copy(pic.at(c, rx * 32 >> s, (ry * 32 + 31) >> s),
                          pic.at(c, (rx * 32 >> s) + (32 >> s), (ry * 32 + 31) >> s), row);
            }
        }
}

TEST(SvacIntraPred, WholePictureIsTheSameWithSse41Twins)
{
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        ReconPicture a(96, 96, 0), b(96, 96, 0x20u);
        DecodeRandomIntraPicture(a, seed);
        DecodeRandomIntraPicture(b, seed);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a.cur().plane[c], b.cur().plane[c]) << "seed " << seed << " comp " << c;
    }
}

} // namespace
