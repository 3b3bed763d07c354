// Motion derivation and compensation on crafted P pictures over a random,
// border-extended reference: predictor tables, integer and far-out vectors,
// skip candidates, neighbour rules, the residual walk and its coded maps, and
// the whole picture the same with the SSE4.1 twins.
#include <gtest/gtest.h>

#include <algorithm>

#include "interp/interp_kernels.h"
#include "recon/inter_pred.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"
#include "recon/recon_tables.h"
#include "svac_recon_fixture.h"
#include "recon_test_util.h"

using svactest::PictureBuffers;
using svactest::ReconPicture;

namespace {

// A P picture: DPB entry 0 is current (POC 4), entries 1 and 2 references
// (POC 3 and 1) with random pictures and replicated margins.
struct PPicture {
    ReconPicture pic;
    PictureBuffers ref[2];
    explicit PPicture(uint32_t flags = 0, unsigned seed = 7) : pic(96, 96, flags)
    {
        std::mt19937 rng(seed);
        Rozo3RivHandle *h = pic.handle();
        const int S = pic.stride(0);
        for (int r = 0; r < 2; ++r) {
            ref[r].Make(96, S, 0);
            for (int c = 0; c < 3; ++c) {
                const int w = c ? 48 : 96, hh = c ? 48 : 96, s = c ? S / 2 : S, mx = c ? 32 : 64, my = c ? 40 : 80;
                uint8_t *o = ref[r].origin[c];
                for (int y = 0; y < hh; ++y)
                    for (int x = 0; x < w; ++x) o[y * s + x] = uint8_t(rng() & 255);
                for (int y = -my; y < hh + my; ++y)
                    for (int x = -mx; x < w + mx; ++x)
                        o[y * s + x] = o[std::clamp(y, 0, hh - 1) * s + std::clamp(x, 0, w - 1)];
            }
            Svac3DpbEntry &e = h->dpb[1 + r];
            for (int c = 0; c < 3; ++c) {
                e.plane_base[c] = ref[r].base[c];
                e.origin[c] = ref[r].origin[c];
            }
            e.display_index = r == 0 ? 3 : 1;
        }
        Svac3DpbEntry &cur = h->dpb[0];
        cur.display_index = 4;
        cur.refs.num[0] = 2;
        cur.refs.dpb_index[0][0] = 1;
        cur.refs.dpb_index[0][1] = 2;
        cur.refs.display_index[0][0] = 3;
        cur.refs.display_index[0][1] = 1;
    }
    uint8_t refAt(int r, int c, int x, int y) { return ref[r].origin[c][y * pic.stride(c) + x]; }
};

Svac3CuRecord InterCu(int x0, int y0, int log2, int mvdx, int mvdy, int refIdx = 0)
{
    Svac3CuRecord cu{};
    cu.x0 = x0;
    cu.y0 = y0;
    cu.log2_size = uint8_t(log2);
    cu.pred_mode = 1;
    cu.pu[0].ref_idx = refIdx;
    cu.pu[0].mvd_x = mvdx;
    cu.pu[0].mvd_y = mvdy;
    cu.iQPLuma = cu.iQpCb = cu.iQpCr = 20;
    return cu;
}

Svac3CuRecord SkipCu(int x0, int y0, int log2, int index)
{
    Svac3CuRecord cu = InterCu(x0, y0, log2, 0, 0);
    cu.pred_mode = 2;
    cu.skip_flag = 1;
    cu.pu[0].direct_skip = 1;
    cu.pu[0].skip_index = index;
    return cu;
}

// Runs one CU as the CTU driver would (CU order map first).
void RunCu(PPicture &p, Svac3CtuRecord &ctu, int index, const Svac3CuRecord &cu, uint32_t order, int off = 0,
           int tu = 0)
{
    ctu.cu[index] = cu;
    p.pic.MarkCu(cu.x0, cu.y0, 1 << cu.log2_size, order);
    inter_pred(p.pic.handle(), &ctu, index, off, tu);
}

TEST(SvacInterPred, MedianAndScalingTables)
{
    struct {
        int a, b, c, want;
    } med[] = {{-4, 6, 8, 7}, {0, 6, 8, 7}, {1, 3, 5, 2}, {-3, -4, 9, -3}, {5, 5, 5, 5}, {0, 0, 7, 0}, {-7, 2, -1, -4}};
    for (const auto &m : med) EXPECT_EQ(mvp_median(m.a, m.b, m.c), m.want) << m.a << " " << m.b << " " << m.c;
    EXPECT_EQ(svac3_mv_scale_factor(3, 1), 5460);
    EXPECT_EQ(svac3_mv_scale_factor(0, 1), 16384);
    EXPECT_EQ(svac3_mv_scale_factor(2, 0), 16384);
    EXPECT_EQ(svac3_mv_scale_factor(1, 1), 16384);
    EXPECT_EQ(svac3_scale_mv(12, 5460), 4);
    EXPECT_EQ(svac3_scale_mv(-12, 5460), -4);
    EXPECT_EQ(svac3_scale_mv(0, 5460), 0);
    EXPECT_EQ(svac3_scale_mv(32767, 16384 * 3), 32767);
    EXPECT_EQ(svac3_scale_mv(-32768, 16384 * 3), -32768);
}

TEST(SvacInterPred, IntegerVectorsCopyAndFarVectorsReplicateTheEdge)
{
    PPicture p;
    Svac3CtuRecord &ctu = p.pic.handle()->ctu;
    p.pic.SetupCtu(ctu, 0, 0);
    // (0, 0): no candidate, so the vector is the difference: (+2, -1) samples.
    RunCu(p, ctu, 0, InterCu(0, 0, 4, 8, -4), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(*p.pic.at(0, x, y), p.refAt(0, 0, std::min(x + 2, 95), std::max(y - 1, 0)));
    const Svac3MvInfo *rec = svac3_mv_at(p.pic.handle(), 0, 0);
    EXPECT_EQ(rec->mv_l0_x, 8);
    EXPECT_EQ(rec->mv_l0_y, -4);
    EXPECT_EQ(rec->ref_slot_l0, 1);
    EXPECT_EQ(rec->uses_l0, 1);
    // Chroma reads the same vector in eighth samples: (1, -1/2) -> fractions (0, 4) one column right.
    uint8_t want[8 * 8];
    EighthPelUnWp0y(want, 8, p.ref[0].origin[1] + (0 + (-4 >> 3)) * p.pic.stride(1) + 1, p.pic.stride(1), 8, 8, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(*p.pic.at(1, x, y), want[y * 8 + x]);

    // x0 = 16 and a vector far to the left: predicted from column -39 (edge
    // replication), while the record keeps -464 for later neighbours.
    Svac3CuRecord far = InterCu(16, 0, 3, 0, 0);
    far.pu[0].direct_skip = 0;
    PPicture q;
    Svac3CtuRecord &c2 = q.pic.handle()->ctu;
    q.pic.SetupCtu(c2, 0, 0);
    c2.left_avail = 0;
    // No neighbour is inter-coded yet apart from nothing: mark (0..15) intra.
    std::fill(q.pic.frame().mode_map, q.pic.frame().mode_map + q.pic.frame().size_in_4x4, uint8_t(0));
    for (int y = 0; y < 8; y += 4)
        for (int x = 16; x < 24; x += 4) q.pic.frame().mode_map[(y >> 2) * 24 + (x >> 2)] = 255;
    far.pu[0].mvd_x = -464;
    RunCu(q, c2, 0, far, 5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(*q.pic.at(0, 16 + x, y), q.refAt(0, 0, 0, y));
    EXPECT_EQ(svac3_mv_at(q.pic.handle(), 16, 0)->mv_l0_x, -464);
}

TEST(SvacInterPred, PredictorsFollowTheNeighbourRules)
{
    PPicture p;
    Rozo3RivHandle *h = p.pic.handle();
    Svac3CtuRecord &ctu = h->ctu;
    p.pic.SetupCtu(ctu, 0, 0);
    RunCu(p, ctu, 0, InterCu(0, 0, 3, 12, 8), 0); // A for the next CU
    RunCu(p, ctu, 1, InterCu(8, 0, 3, 0, 0), 1);  // predictor = A: (12, 8)
    EXPECT_EQ(svac3_mv_at(h, 8, 0)->mv_l0_x, 12);
    EXPECT_EQ(svac3_mv_at(h, 8, 0)->mv_l0_y, 8);
    // Reference index 1 (3 back) against a neighbour 1 back: scaled by 3.
    RunCu(p, ctu, 2, InterCu(16, 0, 3, 0, 0, 1), 2);
    EXPECT_EQ(svac3_mv_at(h, 16, 0)->mv_l0_x, 36);
    EXPECT_EQ(svac3_mv_at(h, 16, 0)->ref_slot_l0, 2);
    // Below: A = (0, 8) left (12, 8), B = above (12, 8), C = above-right (8, 0) = (12, 8)... median 12.
    RunCu(p, ctu, 3, InterCu(0, 8, 3, 1, 0), 3);
    EXPECT_EQ(svac3_mv_at(h, 0, 8)->mv_l0_x, 12 + 1);
    // Skip with candidate 3 copies the first neighbour (left at the bottom row).
    RunCu(p, ctu, 4, SkipCu(8, 8, 3, 3), 4);
    EXPECT_EQ(svac3_mv_at(h, 8, 8)->mv_l0_x, 13);
    EXPECT_EQ(svac3_mv_at(h, 8, 8)->ref_idx_l0, 0);
    // A difference pushing a component past 32767 saturates.
    RunCu(p, ctu, 5, InterCu(24, 0, 3, 40000, -40000), 5);
    EXPECT_EQ(svac3_mv_at(h, 24, 0)->mv_l0_x, 32767);
    EXPECT_EQ(svac3_mv_at(h, 24, 0)->mv_l0_y, -32768 + 0); // -40000 + predictor clamps
    EXPECT_EQ(h->frame.mv_row_count[0], 6);

    // CTU (0, 1) in another patch: the CU at its top sees nothing above.
    PPicture q;
    Rozo3RivHandle *g = q.pic.handle();
    for (int rx = 0; rx < 3; ++rx) g->frame.patch_map[3 + rx] = g->frame.patch_map[6 + rx] = 1;
    Svac3CtuRecord &c0 = g->ctu;
    q.pic.SetupCtu(c0, 0, 0);
    RunCu(q, c0, 0, InterCu(0, 24, 3, 20, 20), 0);
    Svac3CtuRecord c1{};
    q.pic.SetupCtu(c1, 0, 1);
    c1.cu[0] = InterCu(0, 32, 3, 1, 1);
    q.pic.MarkCu(0, 32, 8, 1);
    inter_pred(g, &c1, 0, 0, 0);
    EXPECT_EQ(svac3_mv_at(g, 0, 32)->mv_l0_x, 1); // B lies in the other patch
    // Same patch: B (0, 31) is taken from the segment of CTU row 0.
    g->frame.patch_map[3] = 0;
    q.pic.SetupCtu(c1, 0, 1);
    g->frame.mv_row_count[1] = 0;
    inter_pred(g, &c1, 0, 0, 0);
    EXPECT_EQ(svac3_mv_at(g, 0, 32)->mv_l0_x, 21);
}

TEST(SvacInterPred, TemporalCandidateScalesTheCollocatedMotion)
{
    // List-0 reference 0 (POC 3) pointed at POC 1 (distance 2) with (16, -8) in
    // the 16x16 block at (32, 32); the current picture is 1 from it: the
    // vector halves to (8, -4), two samples right and one up. The block at
    // (48, 32) holds no list-0 motion: zero motion. Nothing is logged and
    // the picture is not flagged.
    PPicture p;
    Rozo3RivHandle *h = p.pic.handle();
    std::vector<Svac3ColMotion> col(6 * 6);
    for (auto &m : col) m = Svac3ColMotion{0, 0, -1, {}};
    col[2 * 6 + 2] = Svac3ColMotion{16, -8, 0, {}};
    Svac3DpbEntry &ref = h->dpb[1];
    ref.col_motion = col.data();
    ref.refs.num[0] = 1;
    ref.refs.display_index[0][0] = 1;
    Svac3CtuRecord &ctu = h->ctu;
    p.pic.SetupCtu(ctu, 1, 1);
    svactest::LogLines().clear();
    RunCu(p, ctu, 0, SkipCu(40, 40, 3, 0), 0);
    for (int y = 40; y < 48; ++y)
        for (int x = 40; x < 48; ++x) ASSERT_EQ(*p.pic.at(0, x, y), p.refAt(0, 0, x + 2, y - 1)) << x << "," << y;
    const Svac3MvInfo *m = svac3_mv_at(h, 40, 40);
    EXPECT_EQ(m->mv_l0_x, 8);
    EXPECT_EQ(m->mv_l0_y, -4);
    EXPECT_EQ(m->ref_idx_l0, 0);
    RunCu(p, ctu, 1, SkipCu(48, 40, 3, 0), 1);
    for (int y = 40; y < 48; ++y)
        for (int x = 48; x < 56; ++x) ASSERT_EQ(*p.pic.at(0, x, y), p.refAt(0, 0, x, y)) << x << "," << y;
    EXPECT_TRUE(svactest::LogLines().empty());
    EXPECT_EQ(h->frame.cur->error_flag[0], 0);
    // What this picture keeps for later ones: the CTU's blocks at (32..63, 32..63).
    std::vector<Svac3ColMotion> own(6 * 6);
    h->frame.cur->col_motion = own.data();
    p.pic.frame().mode_map[svac3_map4(h, 40, 40)] = 255;
    p.pic.frame().mode_map[svac3_map4(h, 56, 40)] = 0;
    svac3_store_col_motion(h, &ctu);
    EXPECT_EQ(own[2 * 6 + 2].mv_x, 8);
    EXPECT_EQ(own[2 * 6 + 2].mv_y, -4);
    EXPECT_EQ(own[2 * 6 + 2].ref_idx, 0);
    EXPECT_EQ(own[2 * 6 + 3].ref_idx, -1);  // unit (56, 40) is intra
    h->frame.cur->col_motion = nullptr;
}

TEST(SvacInterPred, LumaOnlyGroupClosedByAnInterBlock)
{
    // An 8x16 node at (16, 0) split into two 4x16 luma-only blocks: the first
    // intra (horizontal), the second inter with (16, 8) quarter samples and
    // no neighbour to predict from. Luma: the left column, then the
    // reference 4 columns right and 2 rows down; the node's 4x8 chroma
    // follows the inter block: the reference 2 right and 1 down.
    PPicture p;
    Rozo3RivHandle *h = p.pic.handle();
    Svac3FrameState &f = h->frame;
    Svac3CtuRecord &ctu = h->ctu;
    p.pic.SetupCtu(ctu, 0, 0);
    for (int y = 0; y < 16; ++y) *p.pic.at(0, 15, y) = uint8_t(10 + 7 * y);
    for (int y = 0; y < 16; y += 4) {
        f.cu_order_map[svac3_map4(h, 16, y)] = 10;
        f.cu_order_map[svac3_map4(h, 20, y)] = 14;
        f.mode_map[svac3_map4(h, 16, y)] = 24;
        f.mode_map[svac3_map4(h, 20, y)] = 255;
    }
    Svac3CuRecord cu{};
    cu.x0 = 16;
    cu.y0 = 0;
    cu.log2_size = 3;
    cu.log2_height = 4;
    cu.part_type = 3;
    cu.group_split = SVAC3_GROUP_VER;
    cu.pred_mode = 1;
    cu.sub_pred_mode[0] = 0;
    cu.intra_luma_mode[0] = 24;
    cu.sub_pred_mode[1] = 1;
    cu.pu[1].mvd_x = 16;
    cu.pu[1].mvd_y = 8;
    cu.sub_tu[0] = cu.sub_tu[1] = -1;
    cu.iQPLuma = cu.iQpCb = cu.iQpCr = 20;
    ctu.cu[0] = cu;
    inter_pred(h, &ctu, 0, 0, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 16; x < 20; ++x) ASSERT_EQ(*p.pic.at(0, x, y), 10 + 7 * y) << x << "," << y;
        for (int x = 20; x < 24; ++x) ASSERT_EQ(*p.pic.at(0, x, y), p.refAt(0, 0, x + 4, y + 2)) << x << "," << y;
    }
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 12; ++x) ASSERT_EQ(*p.pic.at(c, x, y), p.refAt(0, c, x + 2, y + 1)) << c << " " << x;
    // The inter block's motion covers its own units only.
    EXPECT_EQ(svac3_mv_at(h, 20, 12)->mv_l0_x, 16);
    EXPECT_EQ(f.mv_row_count[0], 1);
}

TEST(SvacInterPred, ResidualWalkAndCodedMaps)
{
    PPicture p;
    Rozo3RivHandle *h = p.pic.handle();
    Svac3CtuRecord &ctu = h->ctu;
    p.pic.SetupCtu(ctu, 0, 0);
    // A 16x16 CU with four 8x8 TUs: only the second has luma, the third chroma.
    Svac3CuRecord cu = InterCu(0, 0, 4, 0, 0);
    cu.iTUIdx = 4;
    for (int i = 0; i < 4; ++i) {
        ctu.tu[i] = Svac3TuRecord{};
        ctu.tu[i].x0 = (i & 1) * 8;
        ctu.tu[i].y0 = (i >> 1) * 8;
        ctu.tu[i].log2_size = 3;
    }
    ctu.tu[1].cbf_y = 1;
    ctu.tu[2].cbf_cb = 1;
    ctu.coef[64] = 50;                        // DC of TU 1 (luma offset 64)
    ctu.coef[SVAC3_COEF_CB_OFFSET + 32] = 50; // DC of TU 2's Cb (chroma offset 32)
    RunCu(p, ctu, 0, cu, 0);
    // A 8x8 CU of four 4x4 TUs with chroma flags on the first record only.
    Svac3CuRecord g = InterCu(16, 0, 3, 0, 0);
    g.iTUIdx = 4;
    for (int i = 0; i < 4; ++i) {
        ctu.tu[4 + i] = Svac3TuRecord{};
        ctu.tu[4 + i].x0 = 16 + (i & 1) * 4;
        ctu.tu[4 + i].y0 = (i >> 1) * 4;
        ctu.tu[4 + i].log2_size = 2;
    }
    ctu.tu[4].cbf_cr = 1;
    ctu.coef[SVAC3_COEF_CR_OFFSET + 64] = 50;
    RunCu(p, ctu, 1, g, 1, 256, 4);
    const Svac3FrameState &f = h->frame;
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 6; ++bx)
            EXPECT_EQ(f.luma_coded_map[by * 24 + bx], (bx == 2 || bx == 3) && by < 2 ? 1 : 0) << bx << "," << by;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f.chroma_coded_map[i], i == 12 * 1 + 0 ? 1 : 0) << i;
    EXPECT_EQ(f.chroma_coded_map[12], 1); // (0, 8): row 1 of a 12-entry row
    const int shift8 = DEQUANT_SHIFT_TAB[20] - 3, shift4 = DEQUANT_SHIFT_TAB[20] - 4;
    const auto dcRes = [](int dq) { return (32 * ((32 * dq + 16) >> 5) + 2048) >> 12; };
    const int res8 = dcRes((50 * DEQUANT_SCALE_TAB[20] + (1 << (shift8 - 1))) >> shift8);
    const int res4c = dcRes((50 * DEQUANT_SCALE_TAB[20] + (1 << (shift4 - 1))) >> shift4);
    EXPECT_EQ(*p.pic.at(0, 8, 0), std::clamp(p.refAt(0, 0, 8, 0) + res8, 0, 255));
    EXPECT_EQ(*p.pic.at(0, 0, 0), p.refAt(0, 0, 0, 0));
    EXPECT_EQ(
        *p.pic.at(1, 0, 4),
        std::clamp(p.refAt(0, 1, 0, 4) + dcRes((50 * DEQUANT_SCALE_TAB[20] + (1 << (shift4 - 1))) >> shift4), 0, 255));
    EXPECT_EQ(*p.pic.at(2, 8, 0), std::clamp(p.refAt(0, 2, 8, 0) + res4c, 0, 255));
    // The chroma coded map entry of (0, 4) is row 0, not entry 120 of row 0.
    EXPECT_EQ(svac3_map8(h, 0, 4), 0);
    EXPECT_EQ(svac3_map8(h, 8, 12), 1 * 12 + 1);
}

// Random P pictures of inter, skip and intra-free CUs: the SSE4.1 twins
// give the same picture as the portable kernels.
void DecodeRandomP(PPicture &p, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    uint32_t order = 0;
    for (int ry = 0; ry < 3; ++ry)
        for (int rx = 0; rx < 3; ++rx) {
            Svac3CtuRecord &ctu = p.pic.handle()->ctu;
            std::fill(std::begin(ctu.coef), std::end(ctu.coef), int16_t(0));
            p.pic.SetupCtu(ctu, rx, ry);
            int cuN = 0, tuN = 0, off = 0;
            for (int q = 0; q < 4; ++q) {
                const int qx = rx * 32 + (q & 1) * 16, qy = ry * 32 + (q >> 1) * 16;
                const bool split = R(0, 1);
                for (int s = 0; s < (split ? 4 : 1); ++s) {
                    const int log2 = split ? 3 : 4, size = 1 << log2;
                    const int x0 = qx + (split ? (s & 1) * 8 : 0), y0 = qy + (split ? (s >> 1) * 8 : 0);
                    Svac3CuRecord cu =
                        R(0, 3) ? InterCu(x0, y0, log2, R(-300, 300), R(-300, 300), R(0, 1)) : SkipCu(x0, y0, log2, 3);
                    if (R(0, 9) == 0) cu.pu[0].mvd_x = R(0, 1) ? 4000 : -4000;
                    cu.iQPLuma = uint8_t(R(10, 50));
                    int tus = 0;
                    if (cu.pred_mode == 1) {
                        const int tl = R(2, log2);
                        for (int ty = 0; ty < size; ty += 1 << tl)
                            for (int tx = 0; tx < size; tx += 1 << tl) {
                                Svac3TuRecord t{};
                                t.x0 = x0 + tx;
                                t.y0 = y0 + ty;
                                t.log2_size = uint8_t(tl);
                                t.cbf_y = uint8_t(R(0, 1));
                                t.cbf_cb = uint8_t(R(0, 1));
                                t.cbf_cr = uint8_t(R(0, 1));
                                ctu.tu[tuN + tus++] = t;
                            }
                        for (int i = off; i < off + size * size; ++i) ctu.coef[i] = int16_t(R(0, 4) ? 0 : R(-30, 30));
                        for (int i = off / 4; i < (off + size * size) / 4; ++i) {
                            ctu.coef[SVAC3_COEF_CB_OFFSET + i] = int16_t(R(0, 4) ? 0 : R(-30, 30));
                            ctu.coef[SVAC3_COEF_CR_OFFSET + i] = int16_t(R(0, 4) ? 0 : R(-30, 30));
                        }
                    }
                    cu.iTUIdx = tus;
                    RunCu(p, ctu, cuN++, cu, order++, off, tuN);
                    tuN += tus;
                    off += size * size;
                }
            }
        }
}

TEST(SvacInterPred, WholePictureIsTheSameWithSse41Twins)
{
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        PPicture a(0, seed), b(0x20u, seed);
        DecodeRandomP(a, seed);
        DecodeRandomP(b, seed);
        for (int c = 0; c < 3; ++c) {
            // Compare the picture area only: twins may write into the right margin.
            for (int y = 0; y < a.pic.height(c); ++y)
                for (int x = 0; x < a.pic.width(c); ++x)
                    ASSERT_EQ(*a.pic.at(c, x, y), *b.pic.at(c, x, y))
                        << "seed " << seed << " comp " << c << " at " << x << "," << y;
        }
    }
}

} // namespace
