// SAO: the kernels' listed cases, SSE4.1 twins against the portable kernels,
// and CTU-by-CTU filtering in the stream layer's delayed order against a
// picture-level model on random parameters, two patches, the cross-patch
// flag 0 and 1, SAO-on and SAO-off patches, and a scratch frame left dirty
// by an earlier picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "recon/recon_drivers.h"
#include "recon/recon_kernels.h"
#include "svac_recon_fixture.h"
#include "recon_test_util.h"
#include "simd/recon_sse4.h"

using svactest::RandInt;
using svactest::ReconPicture;

namespace {

// Builds parameters for one component in band mode (mode 1). The offsets go to slots 1 to 4 and
// slot 0 stays zero, the same layout the model reads with offset[i + 1]; band_delta also stays
// zero, so the four bands are consecutive until a caller sets it.
Svac3SaoParam Band(int comp, int pos, int o1, int o2, int o3, int o4)
{
    Svac3SaoParam p{};
    p.mode[comp] = 1;
    p.band_pos[comp] = uint8_t(pos);
    p.offset[comp][1] = int8_t(o1);
    p.offset[comp][2] = int8_t(o2);
    p.offset[comp][3] = int8_t(o3);
    p.offset[comp][4] = int8_t(o4);
    return p;
}

TEST(SvacSao, BandOffsetCases)
{
    // A sample's band is its value divided by 8, and the four bands wrap modulo 32. With pos 30
    // the bands are 30, 31, 0 and 1: sample 240 gets the first offset and becomes 241, sample 8
    // gets the fourth and becomes 12, and sample 16 lies in band 2 and is left alone.
    struct {
        int pos, sample, want;
    } cases[] = {
        {30, 30 * 8, 241}, {30, 31 * 8 + 7, 255 + 0},
        {30, 0, 3},        {30, 8, 12},
        {30, 16, 16},      {31, 31 * 8, 249},
        {31, 0, 2},        {31, 16, 20},
        {31, 24, 24},      {0, 0, 1},
    };
    for (const auto &c : cases) {
        const Svac3SaoParam p = Band(1, c.pos, 1, 2, 3, 4);
        uint8_t s = uint8_t(c.sample);
        sao_band_filter_curr_blk(&s, 1, &p, 1, 1, 1);
        EXPECT_EQ(s, std::min(c.want, 255)) << c.pos << " " << c.sample;
    }
    // A gap of delta bands before the third: bands 30, 31, then 30 + 2 + 5 = 5
    // and 6 (mod 32); the bands in the gap keep their samples.
    const struct {
        // Both sides of the gap are probed. Band 5 takes the third offset (40 to 43) and band 6
        // the fourth (55 to 59), while bands 0, 1, 4 and 7 must come back unchanged; 0 and 1 would
        // be hit if the delta were ignored.
        int sample, want;
    } gap[] = {{30 * 8, 241}, {31 * 8, 250}, {0, 0}, {8, 8}, {32, 32}, {5 * 8, 43}, {6 * 8 + 7, 59}, {7 * 8, 56}};
    for (const auto &c : gap) {
        Svac3SaoParam q = Band(2, 30, 1, 2, 3, 4);
        q.band_delta[2] = 5;
        uint8_t v = uint8_t(c.sample);
        sao_band_filter_curr_blk(&v, 1, &q, 1, 1, 2);
        EXPECT_EQ(v, c.want) << c.sample;
    }
    // Clipping: 255 with a positive offset stays 255, 0 with a negative one 0.
    Svac3SaoParam p = Band(0, 31, 7, 0, 0, 0);
    uint8_t s = 255;
    sao_band_filter_curr_blk(&s, 1, &p, 1, 1, 0);
    EXPECT_EQ(s, 255);
    p = Band(0, 0, -7, 0, 0, 0);
    s = 0;
    sao_band_filter_curr_blk(&s, 1, &p, 1, 1, 0);
    EXPECT_EQ(s, 0);
}

// Checks how the signs of the two neighbour differences select an offset, using horizontal
// neighbours (class 0) and a different offset for each category, so that a wrong category shows up
// as a wrong sum.
TEST(SvacSao, EdgeCategories)
{
    Svac3SaoParam p{};
    p.mode[0] = 2;
    p.eo_class[0] = 0;
    for (int i = 1; i <= 4; ++i) p.offset[0][i] = int8_t(10 * i);
    // A peak (50, 60, 50) takes offset 4, a valley (70, 60, 70) offset 1, a sample equal to one
    // neighbour and above the other offset 3, and equal to one and below the other offset 2. A
    // slope and a flat run take none.
    struct {
        int a, v, b, want;
    } cases[] = {{50, 60, 50, 60 + 40}, {70, 60, 70, 60 + 10}, {60, 60, 50, 60 + 30},
                 {60, 60, 70, 60 + 20}, {50, 60, 70, 60},      {60, 60, 60, 60}};
    const uint8_t edge[4] = {0, 0, 0, 0};
    for (const auto &c : cases) {
        // The destination starts at 0, so the slope and flat cases also prove that the kernel
        // writes the sample through when no offset applies.
        uint8_t src[3] = {uint8_t(c.a), uint8_t(c.v), uint8_t(c.b)}, dst[3] = {0, 0, 0};
        sao_edge_filter_curr_blk(dst + 1, src + 1, 3, &p, edge, 1, 1, 0);
        EXPECT_EQ(dst[1], c.want) << c.a << " " << c.v << " " << c.b;
    }
}

// Twins on random blocks of widths 4..64 (multiples of 4 and 16) and every
// class and edge combination; the source has margins all round.
TEST(SvacSao, TwinsEqualPortable)
{
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    for (int rep = 0; rep < 3000; ++rep) {
        const int w = 4 * RandInt(1, 16), h = RandInt(1, 36), stride = 96, comp = RandInt(0, 2);
        // Two spare rows above and below and at least eight columns on each side surround the
        // block, because diagonal and vertical classes read one sample beyond it. The widest block
        // ends at column 8 + 64 = 72 of 96.
        std::vector<uint8_t> src(stride * (h + 4)), a(stride * (h + 4)), b;
        // Every fifth round uses only 0 and 255, which drives the clipping at both ends; the
        // near-flat refill below replaces it when the round is also a multiple of three.
        for (auto &v : src) v = uint8_t(rep % 5 == 0 ? RandInt(0, 1) * 255 : RandInt(0, 255));
        if (rep % 3 == 0)
            for (auto &v : src) v = uint8_t(100 + RandInt(0, 2)); // many equal neighbours
        for (auto &v : a) v = uint8_t(RandInt(0, 255));
        // Both destinations start with the same noise, and the final comparison covers the whole
        // buffers, so a write outside the w by h block by just one of the two kernels is caught
        // too.
        b = a;
        Svac3SaoParam p{};
        p.eo_class[comp] = uint8_t(RandInt(0, 3));
        p.band_pos[comp] = uint8_t(RandInt(0, 31));
        for (int i = 1; i <= 4; ++i) p.offset[comp][i] = int8_t(RandInt(-15, 15));
        const uint8_t edge[4] = {uint8_t(RandInt(0, 1)), uint8_t(RandInt(0, 1)), uint8_t(RandInt(0, 1)),
                                 uint8_t(RandInt(0, 1))};
        const int at = 2 * stride + 8;
        if (rep & 1) {
            sao_edge_filter_curr_blk(&a[at], &src[at], stride, &p, edge, w, h, comp);
            SaoEdgeFilterCurrBlkSse4(&b[at], &src[at], stride, &p, edge, w, h, comp);
        } else {
            // The band kernel works in place, so both buffers must hold the source before the
            // calls.
            a = src;
            b = src;
            p.band_delta[comp] = uint8_t(RandInt(0, 14));
            sao_band_filter_curr_blk(&a[at], stride, &p, w, h, comp);
            SaoBandFilterCurrBlkSse4(&b[at], stride, &p, w, h, comp);
        }
        ASSERT_EQ(a, b) << "rep " << rep << " w " << w << " class " << int(p.eo_class[comp]);
    }
}

// ---- CTU by CTU against the picture ----

struct SaoCase {
    // Picture size in luma samples. A patchRow equal to the number of CTU rows leaves the picture
    // with a single patch, as in the 64x96 case with patchRow 3.
    int w, h;
    int patchRow; // first CTU row of patch 1
    bool cross;
    bool patch0Off, patch1Off;
};

// Fills the patch map of pic and writes one parameter set per CTU to out, not to the frame; the
// caller copies them in. This keeps an untouched set for the model, since filtering changes the
// mode fields in the frame.
void RandomParams(ReconPicture &pic, const SaoCase &s, std::mt19937 &rng, std::vector<Svac3SaoParam> &out)
{
    Svac3FrameState &f = pic.frame();
    out.assign(size_t(f.width_in_lcu) * f.height_in_lcu, Svac3SaoParam{});
    for (int ry = 0; ry < f.height_in_lcu; ++ry)
        for (int rx = 0; rx < f.width_in_lcu; ++rx) {
            const int patch = ry >= s.patchRow ? 1 : 0;
            f.patch_map[ry * f.width_in_lcu + rx] = uint8_t(patch);
            Svac3SaoParam &p = out[ry * f.width_in_lcu + rx];
            // The patch map entry is already set at this point; the parameters stay all zero,
            // which means mode 0 for the three components.
            if ((patch == 0 && s.patch0Off) || (patch == 1 && s.patch1Off)) continue;
            for (int c = 0; c < 3; ++c) {
                p.mode[c] = uint8_t(rng() % 3);
                p.eo_class[c] = uint8_t(rng() % 4);
                p.band_pos[c] = uint8_t(rng() % 32);
                // With a delta of at most 14 the last band is start + 17, so the four bands stay
                // distinct modulo 32 and a sample can match no more than one of them.
                if (p.mode[c] == 1) p.band_delta[c] = uint8_t(rng() % 15);
                for (int i = 1; i <= 4; ++i) p.offset[c][i] = int8_t(int(rng() % 15) - 7);
            }
        }
}

// Each CTU's parameters over its shifted region, reading a copy of the
// unfiltered picture; picture edges and patch-boundary rows keep their value.
void ModelSao(ReconPicture &pic, const SaoCase &s, const std::vector<Svac3SaoParam> &params)
{
    // Offsets (dx, dy) of the two neighbours for each class: 0 is left and right, 1 above and
    // below, 2 the falling diagonal, 3 the rising one.
    static const int kEo[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
    // Maps the sign sum e, from -2 to 2, to an offset slot through kIdx[e + 2]: a valley (-2)
    // gives slot 1, a peak (2) slot 4, and 0 gives slot 0, which RandomParams leaves at zero.
    static const int kIdx[5] = {1, 2, 0, 3, 4};
    const Svac3FrameState &f = pic.frame();
    for (int c = 0; c < 3; ++c) {
        const int sh = c ? 1 : 0, W = pic.width(c), H = pic.height(c), size = 32 >> sh;
        // Neighbours must be read from this copy: pic is overwritten CTU by CTU, and edge
        // decisions next to a finished region would otherwise see filtered samples.
        std::vector<uint8_t> D(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) D[y * W + x] = *pic.at(c, x, y);
        // Takes a row of the current component and scales it to luma first, so chroma row 16 and
        // luma row 32 both fall in CTU row 1.
        const auto patchOfRow = [&](int y) { return (y << sh) / 32 >= s.patchRow ? 1 : 0; };
        for (int ry = 0; ry < f.height_in_lcu; ++ry)
            for (int rx = 0; rx < f.width_in_lcu; ++rx) {
                const Svac3SaoParam &p = params[ry * f.width_in_lcu + rx];
                const int X = rx * size, Y = ry * size;
                const bool lastC = rx == f.width_in_lcu - 1, lastR = ry == f.height_in_lcu - 1;
                // The region moves up and left by 4 samples in luma and chroma alike, and the
                // first and last CTUs absorb the difference, so the regions tile the plane. At
                // width 96, luma splits into 0..27, 28..59 and 60..95, and chroma into 0..11,
                // 12..27 and 28..47.
                const int x0 = rx ? X - 4 : 0, x1 = lastC ? W : X + size - 4;
                const int y0 = ry ? Y - 4 : 0, y1 = lastR ? H : Y + size - 4;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const int v = D[y * W + x];
                        int out = v;
                        if (p.mode[c] == 1) {
                            // Bands start, start + 1, then start + 2 + delta, start + 3 + delta.
                            const int band = v >> 3, d = p.band_delta[c];
                            for (int i = 0; i < 4; ++i)
                                if (band == ((p.band_pos[c] + i + (i >= 2 ? d : 0)) & 31))
                                    out = std::clamp(v + p.offset[c][i + 1], 0, 255);
                        } else if (p.mode[c] == 2) {
                            const int cls = p.eo_class[c];
                            const int ax = x + kEo[cls][0][0], ay = y + kEo[cls][0][1];
                            const int bx = x + kEo[cls][1][0], by = y + kEo[cls][1][1];
                            const bool inside =
                                ax >= 0 && ax < W && bx >= 0 && bx < W && ay >= 0 && ay < H && by >= 0 && by < H;
                            // The patch is judged by the sample's own row, not by the CTU whose
                            // parameters apply. With patchRow 2, luma rows 60..63 use the
                            // parameters of CTU row 2 but belong to patch 0; in row 63 a vertical
                            // or diagonal class reaches row 64 in patch 1, so the sample is kept
                            // unless cross is set.
                            const bool patchCut = !s.cross && inside &&
                                                  (patchOfRow(ay) != patchOfRow(y) || patchOfRow(by) != patchOfRow(y));
                            if (inside && !patchCut) {
                                const int a = D[ay * W + ax], b = D[by * W + bx];
                                const int e = ((v > a) - (v < a)) + ((v > b) - (v < b));
                                out = std::clamp(v + p.offset[c][kIdx[e + 2]], 0, 255);
                            }
                        }
                        *pic.at(c, x, y) = uint8_t(out);
                    }
            }
    }
}

// patchOn (per patch index, optional): the SAO enable flags of the patch
// being decoded, as the stream layer leaves them while it filters the CTU.
void RunCtuOrder(ReconPicture &pic, const bool *patchOn = nullptr)
{
    Rozo3RivHandle *h = pic.handle();
    const int wl = h->frame.width_in_lcu, hl = h->frame.height_in_lcu;
    for (int ry = 0; ry < hl; ++ry)
        for (int rx = 0; rx < wl; ++rx) {
            // The CTU state describes the CTU being decoded, while the coordinates given to
            // sao_filter name an earlier CTU, or this one at the bottom right corner.
            pic.SetupCtu(h->ctu, rx, ry);
            if (patchOn) {
                // The flags come from the patch of the current CTU, not from that of the CTU about
                // to be filtered; the delayed case below depends on this.
                const uint8_t on = patchOn[h->frame.patch_map[ry * wl + rx]] ? 1 : 0;
                h->patch.sao_enable[0] = h->patch.sao_enable[1] = h->patch.sao_enable[2] = on;
            }
            const bool lastC = rx == wl - 1, lastR = ry == hl - 1;
            // Each CTU is filtered once, when its lower right neighbour is reached, or at the
            // picture's end column or row when there is none. In a 3x3 picture, CTU (1,1) triggers
            // (0,0), CTU (2,1) triggers (1,0) and (2,0), and CTU (2,2) triggers (1,1), (2,1),
            // (1,2) and (2,2).
            if (rx > 0 && ry > 0) sao_filter(h, &h->ctu, (rx - 1) * 32, (ry - 1) * 32);
            if (lastC && ry > 0) sao_filter(h, &h->ctu, rx * 32, (ry - 1) * 32);
            if (lastR && rx > 0) sao_filter(h, &h->ctu, (rx - 1) * 32, ry * 32);
            if (lastR && lastC) sao_filter(h, &h->ctu, rx * 32, ry * 32);
        }
}

TEST(SvacSao, CtuByCtuEqualsPictureModel)
{
    // Height 80 gives a last CTU row of only 16 luma rows. In the 160x64 case patch 0 has no SAO
    // of its own, yet its luma rows 28..31 are filtered with patch 1's parameters because of the
    // shifted regions.
    const SaoCase setups[] = {
        {96, 96, 2, false, false, false}, {96, 96, 1, true, false, false},  {128, 96, 1, false, false, true},
        {128, 96, 2, false, true, false}, {96, 80, 1, false, false, false}, {160, 64, 1, true, true, false},
        {64, 96, 3, false, false, false},
    };
    for (const auto &s : setups) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            for (uint32_t flags : {0u, 0x20u}) {
                if (flags && !__builtin_cpu_supports("sse4.1")) continue;
                std::mt19937 rng(seed * 977 + s.w);
                ReconPicture a(s.w, s.h, flags), b(s.w, s.h, flags);
                a.handle()->sqh.cross_patch_loop_filter_flag = s.cross;
                std::vector<Svac3SaoParam> params;
                RandomParams(a, s, rng, params);
                for (int c = 0; c < 3; ++c) {
                    // Both pictures receive identical samples. Odd seeds give full-range noise;
                    // even seeds give values 120 to 125, which produce many equal neighbours and
                    // all lie in band 15.
                    for (int y = 0; y < a.height(c); ++y)
                        for (int x = 0; x < a.width(c); ++x)
                            *a.at(c, x, y) = *b.at(c, x, y) = uint8_t(seed % 2 ? rng() & 255 : 120 + rng() % 6);
                    // What an earlier picture left in the scratch frame.
                    for (auto &v : a.scratch().plane[c]) v = uint8_t(rng() & 255);
                }
                std::copy(params.begin(), params.end(), a.frame().sao);
                RunCtuOrder(a);
                // The model works from the vector because the modes in a's frame have been changed
                // to marks by now.
                ModelSao(b, s, params);
                for (int c = 0; c < 3; ++c)
                    for (int y = 0; y < a.height(c); ++y)
                        for (int x = 0; x < a.width(c); ++x)
                            ASSERT_EQ(*a.at(c, x, y), *b.at(c, x, y))
                                << s.w << "x" << s.h << " patchRow " << s.patchRow << " cross " << s.cross << " seed "
                                << seed << " flags " << flags << " comp " << c << " at " << x << "," << y;
                // Marks: 3 after band, 4 after edge, 0 stays 0.
                for (size_t i = 0; i < params.size(); ++i)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(a.frame().sao[i].mode[c], params[i].mode[c] == 0 ? 0 : params[i].mode[c] + 2);
            }
        }
    }
}

// A patch with SAO on above one with SAO off: the delayed SAO of the first
// patch's last CTU row is due while the second patch is decoded, whose flags
// are all off, so that row keeps its deblocked samples.
TEST(SvacSao, DelayedSaoFollowsTheCurrentPatchFlags)
{
    const SaoCase s{96, 96, 2, false, false, true};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed * 31);
        ReconPicture a(s.w, s.h), b(s.w, s.h);
        std::vector<Svac3SaoParam> params;
        RandomParams(a, s, rng, params);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < a.height(c); ++y)
                for (int x = 0; x < a.width(c); ++x) *a.at(c, x, y) = *b.at(c, x, y) = uint8_t(rng() & 255);
        std::copy(params.begin(), params.end(), a.frame().sao);
        // Matches patch1Off in the setup: patch 1 has zero parameters as well as cleared flags.
        const bool on[2] = {true, false};
        RunCtuOrder(a, on);
        std::vector<Svac3SaoParam> applied = params;
        const int wl = a.frame().width_in_lcu;
        // CTU row 1 is the last row of patch 0 and is filtered while row 2 is decoded with the
        // flags off, so the model gets empty parameters for it. Row 0 is filtered during row 1,
        // with the flags still on, and keeps its parameters.
        for (int rx = 0; rx < wl; ++rx) applied[(s.patchRow - 1) * wl + rx] = Svac3SaoParam{};
        ModelSao(b, s, applied);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < a.height(c); ++y)
                for (int x = 0; x < a.width(c); ++x)
                    ASSERT_EQ(*a.at(c, x, y), *b.at(c, x, y)) << "seed " << seed << " comp " << c << " at " << x << "," << y;
    }
}

// Filters only CTU (0,0) of a flat picture and checks exactly which samples changed.
TEST(SvacSao, TopLeftRegionIsShifted)
{
    ReconPicture pic(96, 96);
    for (int c = 0; c < 3; ++c) std::fill(pic.cur().plane[c].begin(), pic.cur().plane[c].end(), 100);
    Svac3SaoParam p{};
    for (int c = 0; c < 3; ++c) {
        p.mode[c] = 1;
        // Value 100 lies in band 12, the first of the four bands, so each filtered sample becomes
        // 105.
        p.band_pos[c] = 100 >> 3;
        p.offset[c][1] = 5;
    }
    pic.frame().sao[0] = p;
    pic.SetupCtu(pic.handle()->ctu, 1, 1);
    sao_filter(pic.handle(), &pic.handle()->ctu, 0, 0);
    for (int c = 0; c < 3; ++c) {
        // The CTU covers 32 luma or 16 chroma samples, but its region stops 4 short, at 28 or 12.
        // The loops run to 40 or 20, past the CTU's own edge, so filtering the unshifted block
        // would also fail.
        const int end = c ? 12 : 28;
        for (int y = 0; y < 40 >> (c ? 1 : 0); ++y)
            for (int x = 0; x < 40 >> (c ? 1 : 0); ++x)
                ASSERT_EQ(*pic.at(c, x, y), x < end && y < end ? 105 : 100) << c << " " << x << "," << y;
    }
}

} // namespace
