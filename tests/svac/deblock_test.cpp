// Deblocking: the motion test and boundary strengths as tables, the listed
// line cases, SSE4.1 luma twins against the portable filter, and CTU-by-CTU
// filtering with its deferral and carry-over against a picture-order model
// (every vertical edge of the picture, then every horizontal one).
#include <gtest/gtest.h>

#include <algorithm>

#include "recon/deblock.h"
#include "recon/recon_drivers.h"
#include "recon/recon_kernels.h"
#include "recon/recon_maps.h"
#include "recon/recon_tables.h"
#include "svac_recon_fixture.h"
#include "recon_test_util.h"
#include "simd/recon_sse4.h"

using svactest::RandInt;
using svactest::ReconPicture;

namespace {

// Checks deblocking from the bottom up: first the motion comparison, then the edge strengths, then
// the filters on single lines, and last the whole per-CTU filter. The strength functions and
// deblock_filter share two 64-entry arrays per CTU, one for vertical edges indexed by column then
// row, one for horizontal edges indexed by row then column, in units of 4 samples. For the
// whole-picture tests, FillRandom builds equal inputs from a seed; deblock_filter works on one
// copy CTU by CTU, and ModelDeblock filters the other in plain picture order.
Svac3MvInfo Mv(int x, int y, int slot, bool l0 = true, bool l1 = false, int x1 = 0, int y1 = 0, int slot1 = 0)
{
    Svac3MvInfo m{};
    m.mv_l0_x = int16_t(x);
    m.mv_l0_y = int16_t(y);
    m.mv_l1_x = int16_t(x1);
    m.mv_l1_y = int16_t(y1);
    // By default a block uses list 0 alone; the second vector and slot are stored anyway but carry
    // no meaning until l1 is set.
    m.uses_l0 = l0;
    m.uses_l1 = l1;
    m.ref_slot_l0 = int8_t(slot);
    m.ref_slot_l1 = int8_t(slot1);
    return m;
}

TEST(SvacDeblock, MotionTest)
{
    // A difference of 4 in either vector component is the first that counts, so 3 gives 0 and 4
    // gives 1. Vectors are paired by the reference slot they point to, not by list: in the
    // crosswise case (1, 1) in slot 1 meets its equal in the other list. Changing that partner to
    // (6, 1) makes a difference of 5 and the result 1.
    struct {
        Svac3MvInfo a, b;
        int want;
    } cases[] = {
        {Mv(0, 0, 1), Mv(3, -3, 1), 0},
        {Mv(0, 0, 1), Mv(4, 0, 1), 1},
        {Mv(0, 0, 1), Mv(0, -4, 1), 1},
        {Mv(0, 0, 1), Mv(0, 0, 2), 1},
        {Mv(0, 0, 1), Mv(0, 0, 1, true, true, 0, 0, 1), 1},  // one list against two
        {Mv(0, 0, 1, false, true, 2, 2, 1), Mv(1, 1, 1), 0}, // list 1 against list 0, same slot
        {Mv(1, 1, 1, true, true, 9, 9, 2), Mv(1, 1, 1, true, true, 9, 9, 2), 0},
        {Mv(1, 1, 1, true, true, 9, 9, 2), Mv(9, 9, 2, true, true, 1, 1, 1), 0}, // crosswise
        {Mv(1, 1, 1, true, true, 9, 9, 2), Mv(9, 9, 2, true, true, 6, 1, 1), 1},
        {Mv(1, 1, 1, true, true, 9, 9, 2), Mv(1, 1, 3, true, true, 9, 9, 2), 1},
        {Mv(0, 0, 0, false, false), Mv(0, 0, 0, false, false), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(cal_boundary_strength(&c.a, &c.b), c.want);
}

// Two CUs side by side (left and top neighbours of a 16x16 CU at (16, 16)).
struct BsCase {
    const char *name;
    int nbMode;   // 255 inter, else intra
    int curCoded; // luma coded map on the CU's top-left block
    int nbCoded;
    int nbChroma; // chroma coded map at the neighbour
    // The CU itself has motion (0, 0) in slot 1, so dx is the difference directly; slot 1 means
    // the same reference and slot 2 another one.
    int dx, slot; // neighbour motion relative to the CU
    int want;
};

TEST(SvacDeblock, BoundaryStrengthTable)
{
    const BsCase cases[] = {
        {"equal motion", 255, 0, 0, 0, 0, 1, 0}, {"intra neighbour", 3, 0, 0, 0, 0, 1, 1},
        {"coded cur", 255, 1, 0, 0, 0, 1, 1},    {"coded neighbour", 255, 0, 1, 0, 0, 1, 1},
        {"chroma coded", 255, 0, 0, 1, 0, 1, 1}, {"motion 4", 255, 0, 0, 0, 4, 1, 1},
        {"motion 3", 255, 0, 0, 0, 3, 1, 0},     {"other reference", 255, 0, 0, 0, 0, 2, 1},
    };
    for (const auto &c : cases) {
        // A new picture for each case, so that coded flags and modes set for one row of the table
        // do not reach the next.
        ReconPicture pic(64, 64);
        Rozo3RivHandle *h = pic.handle();
        Svac3FrameState &f = h->frame;
        Svac3CtuRecord &ctu = h->ctu;
        pic.SetupCtu(ctu, 0, 0);
        // Record 0: the CU (16..31, 16..31); record 1: everything else.
        f.mv_info[0] = Mv(0, 0, 1);
        f.mv_info[1] = Mv(c.dx, 0, c.slot);
        for (int y = 0; y < 64; y += 4)
            for (int x = 0; x < 64; x += 4) {
                const bool inCu = x >= 16 && x < 32 && y >= 16 && y < 32;
                // The map holds indexes into mv_info, so two records are enough to describe the
                // motion of the whole picture.
                f.mv_index_map[svac3_map4(h, x, y)] = inCu ? 0 : 1;
                // The CU's own blocks keep the mode the fixture gave them, which has to be inter
                // for the cases expecting 0 to hold.
                if (!inCu) f.mode_map[svac3_map4(h, x, y)] = uint8_t(c.nbMode);
                if (!inCu && c.nbCoded) f.luma_coded_map[svac3_map4(h, x, y)] = 1;
            }
        if (c.nbChroma) {
            // The chroma map has one entry per 8x8 luma area, 8 to a row in this 64-wide picture,
            // so entry 1 * 8 + 2 starts at (16, 8).
            f.chroma_coded_map[1 * 8 + 2] = 1; // above the first two top segments: (16..23, 8..15)
            f.chroma_coded_map[2 * 8 + 1] = 1; // left of the first two left segments: (8..15, 16..23)
        }
        // One coded 4x4 block is enough for strength 1 on all eight segments, because the top-left
        // block speaks for the whole CU.
        if (c.curCoded) f.luma_coded_map[svac3_map4(h, 16, 16)] = 1;
        uint8_t ver[64] = {}, hor[64] = {};
        get_boundary_strength_skip(h, &ctu, 16, 16, 16, ver, hor);
        for (int k = 0; k < 4; ++k) {
            // A chroma entry spans two 4-sample segments, so just the first two of each edge see
            // the coded neighbour. In the other cases the neighbours are alike along the edge and
            // all four segments agree.
            const int want = c.nbChroma ? (k < 2 ? 1 : 0) : c.want;
            // The CU starts at segment column 4 and row 4, so both arrays begin at 36. Adding k
            // moves right in the horizontal array and down in the vertical one.
            EXPECT_EQ(hor[4 * 8 + 4 + k], want) << c.name << " top " << k;
            EXPECT_EQ(ver[4 * 8 + 4 + k], want) << c.name << " left " << k;
        }
        // Nothing else is written.
        int set = 0;
        for (int i = 0; i < 64; ++i) set += ver[i] + hor[i];
        EXPECT_LE(set, 8) << c.name;
    }
}

TEST(SvacDeblock, StrengthRulesAtGridPictureAndPatchEdges)
{
    ReconPicture pic(64, 64);
    Rozo3RivHandle *h = pic.handle();
    // Intra blocks give strength 1 wherever an edge is judged at all, so a 0 in this test can come
    // only from the position rules.
    std::fill(h->frame.mode_map, h->frame.mode_map + h->frame.size_in_4x4, uint8_t(5)); // all intra
    Svac3CtuRecord &ctu = h->ctu;
    pic.SetupCtu(ctu, 0, 0);
    uint8_t ver[64] = {}, hor[64] = {};
    get_boundary_strength_skip(h, &ctu, 0, 0, 8, ver, hor);  // picture edges
    // Neither x = 4 nor y = 12 is a multiple of 8, so neither edge of this block takes part.
    get_boundary_strength_skip(h, &ctu, 4, 12, 4, ver, hor); // off the 8-grid
    for (int i = 0; i < 64; ++i) ASSERT_EQ(ver[i] + hor[i], 0);
    // The CTU above in another patch: no top edge unless the cross-patch flag is set.
    for (int cross = 0; cross < 2; ++cross) {
        // With both neighbours in other patches, the strength of the CTU's outer edges should
        // simply equal this flag.
        h->sqh.cross_patch_loop_filter_flag = cross;
        pic.SetupCtu(ctu, 1, 1);
        ctu.up_other_patch = 1;
        ctu.left_other_patch = 1;
        uint8_t v[64] = {}, t[64] = {};
        // CTU (1, 1) starts at (32, 32), and the arrays are relative to the CTU, so this corner is
        // entry 0.
        get_boundary_strength_skip(h, &ctu, 32, 32, 8, v, t);
        EXPECT_EQ(t[0], cross);
        EXPECT_EQ(v[0], cross);
        // Inside the CTU the patch flags do not matter.
        get_boundary_strength_skip(h, &ctu, 40, 40, 8, v, t);
        // Block (40, 40) is 8 samples into the CTU, which is segment 2 both ways and entry 18. Its
        // edges count whichever value the cross-patch flag has.
        EXPECT_EQ(t[2 * 8 + 2], 1);
        EXPECT_EQ(v[2 * 8 + 2], 1);
    }
}

TEST(SvacDeblock, EdgesOfRectangularCusAndOfLumaOnlyBlocks)
{
    ReconPicture pic(64, 64);
    Rozo3RivHandle *h = pic.handle();
    std::fill(h->frame.mode_map, h->frame.mode_map + h->frame.size_in_4x4, uint8_t(5)); // all intra
    Svac3CtuRecord &ctu = h->ctu;
    pic.SetupCtu(ctu, 0, 0);
    // A 16x8 CU at (16, 8): four top segments, two left ones.
    uint8_t ver[64] = {}, hor[64] = {};
    get_boundary_strength_rect(h, &ctu, 16, 8, 16, 8, ver, hor);
    for (int i = 0; i < 64; ++i) {
        // These names fit the horizontal array. For the vertical one the same i is read the other
        // way round, so "row" is the segment column (4 is x = 16) and "col" the segment row (2 and
        // 3 are y = 8 to 15).
        const int row = i / 8, col = i % 8;
        EXPECT_EQ(hor[i], row == 2 && col >= 4 ? 1 : 0) << "hor " << col << "," << row;
        // The vertical array is by column: col * 8 + row.
        EXPECT_EQ(ver[i], row == 4 && (col == 2 || col == 3) ? 1 : 0) << "ver " << row << "," << col;
    }
    // An 8x16 node at (8, 16) split into two 4x16 luma-only blocks: the first
    // is intra, the second inter with the motion of the block above it, so
    // the top segment of each is judged by its own block: 1, then 0. The
    // second block's left edge is off the 8 grid.
    Svac3FrameState &f = h->frame;
    // The second block and the block above it both point to this record, so their motion is equal
    // and the edge between them gets 0.
    f.mv_info[0] = Mv(3, 3, 1);
    for (int y = 0; y < 32; y += 4)
        for (int x = 12; x < 16; x += 4) {
            f.mode_map[svac3_map4(h, x, y)] = 255;
            f.mv_index_map[svac3_map4(h, x, y)] = 0;
        }
    Svac3CuRecord cu{};
    cu.x0 = 8;
    cu.y0 = 16;
    cu.log2_size = 3;
    cu.log2_height = 4;
    // The group is passed as one CU record of 8x16 with a split direction; svac3_cu_edge_strengths
    // has to find the two 4x16 blocks by itself.
    cu.part_type = 3;
    cu.group_split = SVAC3_GROUP_VER;
    uint8_t v2[64] = {}, h2[64] = {};
    svac3_cu_edge_strengths(h, &ctu, cu, v2, h2);
    EXPECT_EQ(h2[4 * 8 + 2], 1);
    EXPECT_EQ(h2[4 * 8 + 3], 0);
    for (int r = 4; r < 8; ++r) EXPECT_EQ(v2[2 * 8 + r], 1) << r;
    int set = 0;
    for (int i = 0; i < 64; ++i) set += v2[i] + h2[i];
    // One top segment and four left ones. The border at x = 12 adds nothing, although it separates
    // an intra block from an inter one.
    EXPECT_EQ(set, 5);
}

TEST(SvacDeblock, TopLeftBlockDecidesTheCurrentSide)
{
    // The CU's other top-row block is coded, its top-left one is not, and the
    // neighbour above has equal motion: those segments get strength 0.
    ReconPicture pic(64, 64);
    Rozo3RivHandle *h = pic.handle();
    Svac3CtuRecord &ctu = h->ctu;
    pic.SetupCtu(ctu, 0, 0);
    // Setting a single record is enough because the map entries still hold index 0, so the CU and
    // its neighbours share the same motion.
    h->frame.mv_info[0] = Mv(5, 5, 1);
    h->frame.luma_coded_map[svac3_map4(h, 12, 8)] = 1;
    uint8_t ver[64] = {}, hor[64] = {};
    get_boundary_strength_skip(h, &ctu, 8, 8, 8, ver, hor);
    EXPECT_EQ(hor[2 * 8 + 2], 0);
    // This is the segment right above the coded block at (12, 8). If each segment looked at its
    // own block, it would be 1.
    EXPECT_EQ(hor[2 * 8 + 3], 0);
}

// One line across an edge: p3 p2 p1 p0 | q0 q1 q2 q3.
struct LineCase {
    const char *name;
    int s[8], beta, alpha, want[8];
    bool chroma;
};

TEST(SvacDeblock, LineCases)
{
    // The cases differ in how far the change reaches. FS4 and FS3 share the same line with a step
    // of 4: with alpha 5 the change reaches p2 on one side and q1 on the other, with alpha 4 just
    // p0 and q0 move. The chroma pair shows the same switch at p1. With beta 0 even a wildly
    // uneven line stays as it is.
    const LineCase cases[] = {
        {"FS4", {60, 60, 60, 60, 64, 64, 64, 64}, 3, 5, {60, 61, 61, 61, 63, 63, 64, 64}, false},
        {"FS3", {60, 60, 60, 60, 64, 64, 64, 64}, 3, 4, {60, 60, 60, 61, 63, 64, 64, 64}, false},
        {"flat", {90, 90, 90, 90, 90, 90, 90, 90}, 5, 5, {90, 90, 90, 90, 90, 90, 90, 90}, false},
        {"beta 0", {10, 40, 10, 40, 200, 0, 200, 0}, 0, 59, {10, 40, 10, 40, 200, 0, 200, 0}, false},
        {"FS1", {0, 50, 90, 50, 60, 60, 60, 0}, 3, 20, {0, 50, 90, 53, 58, 60, 60, 0}, false},
        {"FS2", {0, 100, 50, 50, 60, 60, 0, 100}, 3, 20, {0, 100, 50, 52, 58, 60, 0, 100}, false},
        {"no change FL<3", {0, 0, 90, 50, 60, 0, 0, 0}, 3, 20, {0, 0, 90, 50, 60, 0, 0, 0}, false},
        {"chroma FL6 smooth", {0, 60, 60, 60, 64, 64, 64, 0}, 3, 5, {0, 60, 61, 61, 63, 64, 64, 0}, true},
        {"chroma FL6", {0, 60, 60, 60, 64, 64, 64, 0}, 3, 4, {0, 60, 60, 61, 63, 64, 64, 0}, true},
    };
    for (const auto &c : cases) {
        for (int dir = 0; dir < 2; ++dir) {
            uint8_t buf[8 * 8];
            std::fill(buf, buf + 64, 7);
            // One call handles a 4-sample luma segment; in chroma, at half the resolution, the
            // same segment is 2 samples long.
            const int lines = c.chroma ? 2 : 4;
            for (int l = 0; l < lines; ++l)
                for (int i = 0; i < 8; ++i) (dir ? buf[i * 8 + l] : buf[l * 8 + i]) = uint8_t(c.s[i]);
            // The filters take a pointer to the first sample on the q side and reach the p side
            // through negative offsets, so four samples must exist before it.
            uint8_t *q0 = dir ? &buf[4 * 8] : &buf[4];
            if (c.chroma)
                (dir ? deblock_filter_chroma_hor : deblock_filter_chroma_ver)(q0, 8, c.beta, c.alpha);
            else
                (dir ? deblock_filter_luma_hor : deblock_filter_luma_ver)(q0, 8, c.beta, c.alpha);
            for (int l = 0; l < lines; ++l)
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(dir ? buf[i * 8 + l] : buf[l * 8 + i], c.want[i])
                        << c.name << " dir " << dir << " at " << i;
        }
    }
}

TEST(SvacDeblock, LumaTwinsEqualPortable)
{
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    for (int rep = 0; rep < 20000; ++rep) {
        const int stride = 16;
        uint8_t a[16 * 16], b[16 * 16];
        // Two out of three rounds keep the noise at 3 or less, because strong noise makes the
        // filter leave lines alone and the twins would then agree without filtering. The step at x
        // = 8 is the edge to be smoothed.
        const int base = RandInt(0, 255), step = RandInt(-20, 20), noise = RandInt(0, rep % 3 == 0 ? 40 : 3);
        for (int i = 0; i < 256; ++i) {
            const int x = i % 16;
            a[i] = uint8_t(std::clamp(base + (x >= 8 ? step : 0) + RandInt(-noise, noise), 0, 255));
        }
        // Every seventh round uses just 0 and 255, the extremes at which narrow SIMD arithmetic
        // would overflow first.
        if (rep % 7 == 0)
            for (auto &v : a) v = uint8_t(RandInt(0, 1) * 255);
        const int qp = RandInt(0, 63);
        // Alpha is looked up at an index up to 8 away from beta's, as separate picture offsets
        // would cause, and is clamped to the 64 table entries.
        const int beta = beta_table[qp], alpha = alpha_table[std::clamp(qp + RandInt(-8, 8), 0, 63)];
        const bool hor = rep & 1;
        std::copy(a, a + 256, b);
        if (hor) {
            // Transpose the pattern so the step lies across rows.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) b[y * 16 + x] = a[x * 16 + y];
            // Copies the transposed pattern back, so both filters start from identical input.
            std::copy(b, b + 256, a);
            deblock_filter_luma_hor(&a[8 * 16 + 4], stride, beta, alpha);
            svac3_db_hor_luma_sse4(&b[8 * 16 + 4], stride, beta, alpha);
        } else {
            deblock_filter_luma_ver(&a[4 * 16 + 8], stride, beta, alpha);
            svac3_db_ver_luma_sse4(&b[4 * 16 + 8], stride, beta, alpha);
        }
        // Compares all 256 samples, so a write outside the 4-line segment fails as well as a wrong
        // result.
        ASSERT_TRUE(std::equal(a, a + 256, b)) << "rep " << rep << " beta " << beta << " alpha " << alpha;
    }
}

// ---- the schedule against picture order ----
int Clip63(int v) { return std::clamp(v, 0, 63); }

// One element per CTU in raster order. A zero entry means that the segment is not filtered.
struct Strengths {
    std::vector<uint8_t> ver, hor; // per CTU, 64 each
};

// The reference result: it filters the vertical edges of the whole picture before touching a
// horizontal one, which needs no deferral at all. It calls the portable filters directly, whatever
// flags the picture was made with.
void ModelDeblock(ReconPicture &pic, const std::vector<Strengths> &bs)
{
    Rozo3RivHandle *h = pic.handle();
    const Svac3FrameState &f = h->frame;
    const int W = f.width, H = f.height, wl = f.width_in_lcu;
    const auto qp = [&](int x, int y) { return int(f.qp_map[(y >> 2) * f.width_in_4x4 + (x >> 2)]); };
    // Returns beta and alpha for the two sides of an edge. For chroma, each side's QP is offset,
    // clipped and mapped before averaging, because the mapping need not be linear. The average
    // rounds up: 30 and 33 give 32.
    const auto th = [&](int p, int q, int c) {
        if (c) {
            const int off = c == 1 ? h->ph.cb_qp_offset : h->ph.cr_qp_offset;
            p = chroma_qp_map[Clip63(p + off)];
            q = chroma_qp_map[Clip63(q + off)];
        }
        const int avg = (p + q + 1) >> 1;
        return std::pair<int, int>(beta_table[Clip63(avg + h->ph.beta_offset)],
                                   alpha_table[Clip63(avg + h->ph.alpha_c_offset)]);
    };
    // Turns picture coordinates into a CTU and an entry: (40, 36) lies in CTU (1, 1), segment
    // column 2 and row 1, so entry 2 * 8 + 1 = 17.
    const auto ver = [&](int x, int y) { return bs[(y >> 5) * wl + (x >> 5)].ver[((x & 31) / 4) * 8 + (y & 31) / 4]; };
    const auto hor = [&](int x, int y) { return bs[(y >> 5) * wl + (x >> 5)].hor[((y & 31) / 4) * 8 + (x & 31) / 4]; };
    // Starts at 8 because the left picture edge is never filtered, and steps by 8 because edges
    // lie on the 8-sample grid.
    for (int x = 8; x < W; x += 8)
        for (int y = 0; y < H; y += 4) {
            if (!ver(x, y)) continue;
            auto t = th(qp(x - 1, y), qp(x, y), 0);
            deblock_filter_luma_ver(pic.at(0, x, y), pic.stride(0), t.first, t.second);
            // Chroma has half the resolution, so an 8-sample chroma grid corresponds to every
            // second luma edge.
            if (x % 16 == 0)
                for (int c = 1; c < 3; ++c) {
                    t = th(qp(x - 1, y), qp(x, y), c);
                    deblock_filter_chroma_ver(pic.at(c, x / 2, y / 2), pic.stride(c), t.first, t.second);
                }
        }
    // Must not start before the loop above has finished, since horizontal edges have to read
    // samples already changed by the vertical pass.
    for (int y = 8; y < H; y += 8)
        for (int x = 0; x < W; x += 4) {
            if (!hor(x, y)) continue;
            auto t = th(qp(x, y - 1), qp(x, y), 0);
            deblock_filter_luma_hor(pic.at(0, x, y), pic.stride(0), t.first, t.second);
            if (y % 16 == 0)
                for (int c = 1; c < 3; ++c) {
                    t = th(qp(x, y - 1), qp(x, y), c);
                    deblock_filter_chroma_hor(pic.at(c, x / 2, y / 2), pic.stride(c), t.first, t.second);
                }
        }
}

// Everything is drawn from a generator seeded here, so two calls with the same seed and picture
// size give equal samples, QPs, offsets and strengths. The tests depend on this to prepare two
// copies; the second call refills bs with the same values.
void FillRandom(ReconPicture &pic, unsigned seed, std::vector<Strengths> &bs)
{
    std::mt19937 rng(seed);
    Rozo3RivHandle *h = pic.handle();
    Svac3FrameState &f = h->frame;
    // Odd seeds give samples between 100 and 126 in flat blocks with small steps; even seeds give
    // pure noise, where many lines should be left alone.
    const int blocky = seed % 2; // smooth blocks with steps, so filters engage
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < pic.height(c); ++y)
            for (int x = 0; x < pic.width(c); ++x) {
                // Blocks are 8 samples wide in luma and 4 in chroma, so their borders fall at the
                // same places in the picture.
                const int b = ((x >> (3 - (c > 0))) * 7 + (y >> (3 - (c > 0))) * 13) % 9;
                *pic.at(c, x, y) = uint8_t(blocky ? std::clamp(100 + 3 * b + int(rng() % 3), 0, 255) : rng() & 255);
            }
    for (int i = 0; i < f.size_in_4x4; ++i) f.qp_map[i] = int8_t(20 + rng() % 40);
    h->ph.beta_offset = int(rng() % 7) - 3;
    h->ph.alpha_c_offset = int(rng() % 7) - 3;
    h->ph.cb_qp_offset = int8_t(int(rng() % 5) - 2);
    h->ph.cr_qp_offset = int8_t(int(rng() % 5) - 2);
    bs.assign(size_t(f.width_in_lcu) * f.height_in_lcu, Strengths{std::vector<uint8_t>(64), std::vector<uint8_t>(64)});
    for (int ry = 0; ry < f.height_in_lcu; ++ry)
        for (int rx = 0; rx < f.width_in_lcu; ++rx)
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    auto &s = bs[ry * f.width_in_lcu + rx];
                    const int x = rx * 32 + 4 * i, y = ry * 32 + 4 * j;
                    // Strengths are set just on the 8-sample grid, off the outer picture edge and
                    // inside the picture, with odds of three in four. Entries of a partial CTU
                    // beyond the border stay 0.
                    if (i % 2 == 0 && x > 0 && x < f.width && y < f.height) s.ver[i * 8 + j] = uint8_t(rng() % 4 != 0);
                    if (j % 2 == 0 && y > 0 && y < f.height && x < f.width) s.hor[j * 8 + i] = uint8_t(rng() % 4 != 0);
                }
}

TEST(SvacDeblock, CtuScheduleEqualsPictureOrder)
{
    const struct {
        // Apart from 96x96, the heights leave a last CTU row of 16 lines, and 64x16 consists of
        // nothing else, so the end of the picture has to flush deferred work in short rows too.
        int w, h;
    } sizes[] = {{96, 96}, {96, 80}, {128, 48}, {64, 16}, {160, 112}};
    for (const auto &sz : sizes) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            // Runs the portable path first, then the 0x20 path if the processor has SSE4.1.
            for (uint32_t flags : {0u, 0x20u}) {
                if (flags && !__builtin_cpu_supports("sse4.1")) continue;
                ReconPicture a(sz.w, sz.h, flags), b(sz.w, sz.h, flags);
                std::vector<Strengths> bs;
                FillRandom(a, seed, bs);
                FillRandom(b, seed, bs);
                Rozo3RivHandle *h = a.handle();
                for (int ry = 0; ry < h->frame.height_in_lcu; ++ry)
                    for (int rx = 0; rx < h->frame.width_in_lcu; ++rx) {
                        a.SetupCtu(h->ctu, rx, ry);
                        const auto &s = bs[ry * h->frame.width_in_lcu + rx];
                        // CTUs go in raster order, as in decoding. The vertical edge at x = 32
                        // still changes samples left of it, so horizontal filtering near the right
                        // side of CTU 0 has to wait for CTU 1; the comparison below shows whether
                        // that is done correctly.
                        deblock_filter(h, &h->ctu, rx * 32, ry * 32, s.ver.data(), s.hor.data());
                    }
                ModelDeblock(b, bs);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(a.cur().plane[c], b.cur().plane[c])
                        << sz.w << "x" << sz.h << " seed " << seed << " flags " << flags << " comp " << c;
                }
            }
        }
    }
}

TEST(SvacDeblock, EqualMotionSkipPictureIsUnchanged)
{
    ReconPicture pic(64, 64);
    Rozo3RivHandle *h = pic.handle();
    for (int c = 0; c < 3; ++c)
        for (auto &v : pic.cur().plane[c]) v = uint8_t(RandInt(0, 255));
    const auto before = pic.cur().plane[0];
    // Both records get the same motion, so blocks that point to either one compare as equal.
    h->frame.mv_info[0] = h->frame.mv_info[svac3_mv_segment(h)] = Mv(6, -2, 1);
    for (int ry = 0; ry < 2; ++ry)
        for (int rx = 0; rx < 2; ++rx) {
            pic.SetupCtu(h->ctu, rx, ry);
            uint8_t ver[64] = {}, hor[64] = {};
            // Cuts each CTU into sixteen 8x8 CUs, so all edges of the grid are judged, including
            // those between CTUs.
            for (int y = 0; y < 32; y += 8)
                for (int x = 0; x < 32; x += 8)
                    get_boundary_strength_skip(h, &h->ctu, rx * 32 + x, ry * 32 + y, 8, ver, hor);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(ver[i] + hor[i], 0);
            // Still called with all strengths zero, to show that the filter itself leaves the luma
            // plane alone.
            deblock_filter(h, &h->ctu, rx * 32, ry * 32, ver, hor);
        }
    EXPECT_EQ(pic.cur().plane[0], before);
}

} // namespace

namespace {

// Offsets from the picture header carry no range: any value past what the
// tables can use acts as the nearest end of them (no overflow on the way).
TEST(SvacDeblock, ExtremeOffsetsPinTheTableIndex)
{
    // The last two columns are moderate offsets that reach the same table end. Luma QPs here run
    // from 20 to 59, so 200 or 64 lifts the index past 63 and -200 pushes it below 0. INT32_MAX -
    // 10 is the case where adding a QP of 20 would overflow a plain 32-bit sum.
    const struct {
        int32_t alpha, beta, alpha_eq, beta_eq;
    } cases[] = {
        {INT32_MAX, INT32_MAX, 200, 200},
        {INT32_MIN, INT32_MIN, -200, -200},
        {INT32_MAX, INT32_MIN, 200, -200},
        {INT32_MAX - 10, 5, 64, 5},
    };
    for (const auto &c : cases) {
        ReconPicture a(96, 64), b(96, 64);
        std::vector<Strengths> bs;
        // Seed 1 is one of the smooth pictures, so the filters engage and a wrong threshold shows
        // in the samples.
        FillRandom(a, 1, bs);
        FillRandom(b, 1, bs);
        // Has to follow FillRandom, which sets small offsets of its own.
        a.handle()->ph.alpha_c_offset = c.alpha;
        a.handle()->ph.beta_offset = c.beta;
        b.handle()->ph.alpha_c_offset = c.alpha_eq;
        b.handle()->ph.beta_offset = c.beta_eq;
        for (ReconPicture *p : {&a, &b}) {
            Rozo3RivHandle *h = p->handle();
            for (int ry = 0; ry < h->frame.height_in_lcu; ++ry)
                for (int rx = 0; rx < h->frame.width_in_lcu; ++rx) {
                    p->SetupCtu(h->ctu, rx, ry);
                    const auto &s = bs[ry * h->frame.width_in_lcu + rx];
                    deblock_filter(h, &h->ctu, rx * 32, ry * 32, s.ver.data(), s.hor.data());
                }
        }
        for (int comp = 0; comp < 3; ++comp)
            ASSERT_EQ(a.cur().plane[comp], b.cur().plane[comp]) << c.alpha << " " << c.beta << " comp " << comp;
    }
}

} // namespace
