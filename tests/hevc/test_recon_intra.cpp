// Intra driver fixtures on a hand-built handle: reference gathering on the
// constrained path, the line store at CTB tops, PCM and the residual driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel_test_util.h"
#include "recon_fixture.h"

namespace {

// Leaves a patterned stack behind, so that an unset reference is visible.
__attribute__((noinline)) void DirtyStack(uint8_t pattern)
{
    volatile uint8_t junk[16384];
    for (size_t i = 0; i < sizeof(junk); ++i) junk[i] = static_cast<uint8_t>(pattern + i * 7);
}

TEST(IntraReferences, ConstrainedPathWithoutIntraNeighboursIsMidGreyCornerIncluded)
{
    for (int depth : {8, 10}) {
        for (int log2 : {2, 4}) { // 4x4 reads the corner in mode 18, 16x16 is smoothed in mode 18
            Fixture fx(depth);
            fx.pps.constrained_intra_pred_flag = 1;
            fx.AtCtb(1, 1);
            fx.FillPlanes(depth == 8 ? 200 : 900); // inter neighbours with bright samples
            NeighbourAvail av{};
            const int32_t x = 16, y = 16;
            GetIntraNeighbourAvail(fx.h.get(), fx.ctb.get(), &x, &y, 1 << log2, &av);
            EXPECT_TRUE(av.left && av.top && av.topLeft);
            DirtyStack(0x5A);
            if (depth == 8) {
                GetPredPixel(fx.h.get(), fx.ctb.get(), x, y, log2, 0, 18, &av, fx.h->frame.lumaStride,
                             PlaneAt<uint8_t>(fx.h.get(), 0, x, y));
            } else {
                GetPredPixelBit10(fx.h.get(), fx.ctb.get(), x, y, log2, 0, 18, &av, fx.h->frame.lumaStride,
                                  PlaneAt<uint16_t>(fx.h.get(), 0, x, y));
            }
            const int grey = 1 << (depth - 1);
            for (int j = 0; j < (1 << log2); ++j)
                for (int i = 0; i < (1 << log2); ++i)
                    ASSERT_EQ(fx.Sample(0, x + i, y + j), grey) << "depth " << depth << " size " << (1 << log2);
        }
    }
}

TEST(IntraReferences, ConstrainedPathTakesOnlyIntraNeighbours)
{
    // Only the block above is intra: the left column and the corner take top[0].
    Fixture fx(8);
    fx.pps.constrained_intra_pred_flag = 1;
    fx.AtCtb(1, 1);
    fx.FillPlanes(200);
    const int x = 20, y = 20; // inside the CTB: the row above comes from the plane
    for (int i = 0; i < 4; ++i) fx.SetSample(0, x + i, y - 1, 40 + 10 * i);
    fx.intraMap[((y - 1) / 4) * 16 + x / 4] = 1;
    NeighbourAvail av{};
    GetIntraNeighbourAvail(fx.h.get(), fx.ctb.get(), &x, &y, 4, &av);
    // Mode 10 (horizontal): every row equals its left reference, which is top[0] = 40.
    GetPredPixel(fx.h.get(), fx.ctb.get(), x, y, 2, 0, 10, &av, fx.h->frame.lumaStride, PlaneAt<uint8_t>(fx.h.get(), 0, x, y));
    // Luma 4x4 horizontal applies the edge filter on row 0: left[0] + ((top[x] - corner) >> 1).
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fx.Sample(0, x + i, y), std::min(255, 40 + ((40 + 10 * i - 40) >> 1)));
    for (int j = 1; j < 4; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fx.Sample(0, x + i, y + j), 40);
}

TEST(IntraReferences, CtbTopRowComesFromTheLineStore)
{
    Fixture fx(8);
    fx.AtCtb(1, 1);
    fx.FillPlanes(10);
    // The plane row above holds deblocked values; the line store the ones before.
    const int x = 16, y = 16;
    const int pitch = fx.h->frame.lumaStride + 1;
    for (int i = -1; i < 8; ++i) {
        fx.SetSample(0, x + i, y - 1, 250);
        fx.lineStore[0][0 * pitch + x + i + 1] = static_cast<uint8_t>(100 + i);
    }
    NeighbourAvail av{};
    GetIntraNeighbourAvail(fx.h.get(), fx.ctb.get(), &x, &y, 4, &av);
    EXPECT_TRUE(av.topRight);
    GetPredPixel(fx.h.get(), fx.ctb.get(), x, y, 2, 0, 26, &av, fx.h->frame.lumaStride, PlaneAt<uint8_t>(fx.h.get(), 0, x, y));
    for (int j = 0; j < 4; ++j)
        for (int i = 1; i < 4; ++i) EXPECT_EQ(fx.Sample(0, x + i, y + j), 100 + i);
    // Mode 34 reads the top-right references from the store as well.
    GetPredPixel(fx.h.get(), fx.ctb.get(), x, y, 2, 0, 34, &av, fx.h->frame.lumaStride, PlaneAt<uint8_t>(fx.h.get(), 0, x, y));
    EXPECT_EQ(fx.Sample(0, x + 3, y + 3), 100 + 7);
}

TEST(IntraReferences, PictureBottomCutsTheBottomLeftSegment)
{
    Fixture fx(8);
    fx.AtCtb(1, 3);
    fx.FillPlanes(0);
    const int x = 16, y = 60; // a 4x4 block at the picture bottom: its bottom-left lies outside
    for (int j = 0; j < 4; ++j) fx.SetSample(0, x - 1, y + j, 10 * j + 10);
    NeighbourAvail av{};
    GetIntraNeighbourAvail(fx.h.get(), fx.ctb.get(), &x, &y, 4, &av);
    EXPECT_FALSE(av.bottomLeft);
    // Mode 2 reads left[x + y + 1]: beyond the picture it repeats left[3] = 40.
    GetPredPixel(fx.h.get(), fx.ctb.get(), x, y, 2, 0, 2, &av, fx.h->frame.lumaStride,
                 PlaneAt<uint8_t>(fx.h.get(), 0, x, y));
    EXPECT_EQ(fx.Sample(0, x, y), 20);
    EXPECT_EQ(fx.Sample(0, x + 3, y + 3), 40);
}

TEST(IntraDriver, PcmCuUsesTheSizeSlotsAndNoResidual)
{
    for (int depth : {8, 10}) {
        Fixture fx(depth);
        fx.AtCtb(0, 0);
        CtbRecord &c = *fx.ctb;
        CuRecord &cu = c.cu[0];
        cu = CuRecord{};
        cu.x = 8;
        cu.y = 0;
        cu.log2CbSize = 3;
        cu.pcm_flag = 1;
        cu.predMode = PRED_MODE_INTRA;
        for (int i = 0; i < 64; ++i) c.coeffY[64 + i] = static_cast<int16_t>(i * 3);
        for (int i = 0; i < 16; ++i) {
            c.coeffCb[16 + i] = static_cast<int16_t>(100 + i);
            c.coeffCr[16 + i] = static_cast<int16_t>(200 + i);
        }
        IntraPred(fx.h.get(), &c, 0, 64, 0);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(fx.Sample(0, 8 + i % 8, i / 8), i * 3);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fx.Sample(1, 4 + i % 4, i / 4), 100 + i);
            EXPECT_EQ(fx.Sample(2, 4 + i % 4, i / 4), 200 + i);
        }
        for (uint8_t v : fx.cbfMap) EXPECT_EQ(v, 0);
    }
}

TEST(ResidualDriver, BypassClipsAndTheFlagsChooseThePath)
{
    Fixture fx(8);
    ResidualParams p{};
    p.uiTransquantBypass = 1;
    p.uiLog2TrafoSize = 2;
    p.iCoeffNum = 16;
    p.iColumnNum = 4;
    p.uiPredMode = 1;
    int16_t c[16];
    uint8_t pic[4 * 8];
    // Bypass on: levels added as they are, clipped.
    fx.pps.transquant_bypass_enabled_flag = 1;
    for (int i = 0; i < 16; ++i) c[i] = static_cast<int16_t>(i % 2 ? 300 : -300);
    std::memset(pic, 100, sizeof(pic));
    IQIT(fx.h.get(), &p, 8, c, pic);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pic[(i / 4) * 8 + i % 4], i % 2 ? 255 : 0);
    EXPECT_EQ(pic[4], 100);
    // 10-bit: 800 on 300 gives 1023.
    uint16_t p10[16];
    for (auto &v : p10) v = 300;
    for (auto &v : c) v = 800;
    IQITBit10(fx.h.get(), &p, 4, c, p10);
    for (uint16_t v : p10) EXPECT_EQ(v, 1023);
    // The PPS flag clear: dequantisation and transform (flat QP 0 of a lone DC 64 * 20 ...).
    fx.pps.transquant_bypass_enabled_flag = 0;
    std::memset(c, 0, sizeof(c));
    c[0] = 4; // QP 4: scale 64, shift 1 -> 128; DST of 128 at (0,0)
    p.iQp = 4;
    p.iCoeffNum = 1;
    std::memset(pic, 100, sizeof(pic));
    IQIT(fx.h.get(), &p, 8, c, pic);
    bool changed = false;
    for (int i = 0; i < 16; ++i) changed |= pic[(i / 4) * 8 + i % 4] != 100;
    EXPECT_TRUE(changed);
    // Transform skip is ignored while the PPS does not allow it: DST (intra luma 4x4) leaves (0,0) as it is
    // for this input, transform skip would not.
    EXPECT_EQ(pic[0], 100);
}

// ---- reference gathering against the standard's availability and substitution ----
int Morton2(int x, int y) { return (x & 1) | ((y & 1) << 1) | ((x & 2) << 1) | ((y & 2) << 2); }

// MinTbAddrZs of a luma position for CTB 16, minimum transform 4, raster CTB order.
int MinTbAddrZs(int x, int y) { return ((y / 16) * 4 + x / 16) * 16 + Morton2((x >> 2) & 3, (y >> 2) & 3); }

TEST(IntraReferences, RandomNeighbourhoodsMatchTheStandardSubstitution)
{
    Rng rng(77);
    for (int iter = 0; iter < 600; ++iter) {
        Fixture fx(8);
        const bool cip = rng.Chance(50);
        fx.pps.constrained_intra_pred_flag = cip;
        const int col = rng.Uni(0, 3), row = rng.Uni(0, 3);
        fx.AtCtb(col, row);
        CtbRecord &c = *fx.ctb;
        // Random slice / tile neighbourhood at CTB level.
        c.availLeft = col > 0 && rng.Chance(70);
        c.availAbove = row > 0 && rng.Chance(70);
        c.availAboveLeft = col > 0 && row > 0 && rng.Chance(70);
        c.availAboveRight = row > 0 && col < 3 && rng.Chance(70);
        for (auto &v : fx.intraMap) v = rng.Chance(60) ? 1 : 0xFF;
        for (int comp = 0; comp < 3; ++comp)
            for (int y = -1; y < (comp ? 32 : 64); ++y)
                for (int x = -1; x < (comp ? 32 : 64); ++x) fx.SetSample(comp, x, y, rng.Uni(0, 255));
        // The line store holds the rows above each CTB row as they were before filtering: here the same.
        for (int comp = 0; comp < 3; ++comp) {
            const int stride = comp ? fx.h->frame.chromaStride : fx.h->frame.lumaStride;
            const int cs = comp ? 1 : 0;
            for (int r = 1; r < 4; ++r)
                for (int x = -1; x < (64 >> cs); ++x)
                    fx.lineStore[comp][(r - 1) * (stride + 1) + x + 1] = static_cast<uint8_t>(fx.Sample(comp, x, (r * 16 >> cs) - 1));
        }
        // A transform block: luma 4 / 8 / 16 (chroma 4 / 8 of the two larger).
        const int log2N = rng.Uni(2, 4), N = 1 << log2N;
        const int x = c.x + N * rng.Uni(0, 16 / N - 1), y = c.y + N * rng.Uni(0, 16 / N - 1);
        const int comp = N == 4 ? 0 : rng.Uni(1, 2);
        const int cs = comp ? 1 : 0, n = N >> cs, bx = x >> cs, by = y >> cs;
        NeighbourAvail av{};
        GetIntraNeighbourAvail(fx.h.get(), &c, &x, &y, N, &av);
        // The standard: each reference sample on its own (6.4.1 plus constrained intra), then 8.4.4.2.2.
        const int cur = MinTbAddrZs(x, y);
        auto available = [&](int cx, int cy) {
            const int lx = cx * (1 << cs), ly = cy * (1 << cs);
            if (lx < 0 || ly < 0 || lx >= 64 || ly >= 64) return false;
            if (MinTbAddrZs(lx, ly) > cur) return false;
            const int dc = lx / 16 - col, dr = ly / 16 - row;
            if (dr == 0 && dc == -1 && !c.availLeft) return false;
            if (dr == -1 && dc == 0 && !c.availAbove) return false;
            if (dr == -1 && dc == -1 && !c.availAboveLeft) return false;
            if (dr == -1 && dc == 1 && !c.availAboveRight) return false;
            return !cip || fx.intraMap[(ly / 4) * 16 + lx / 4] != 0xFF;
        };
        std::vector<int> v(4 * n + 1);
        std::vector<bool> a(4 * n + 1);
        for (int k = 0; k < 2 * n; ++k) { // bottom-left upwards, then the corner, then left to right
            a[k] = available(bx - 1, by + 2 * n - 1 - k);
            v[k] = a[k] ? fx.Sample(comp, bx - 1, by + 2 * n - 1 - k) : 0;
        }
        a[2 * n] = available(bx - 1, by - 1);
        v[2 * n] = a[2 * n] ? fx.Sample(comp, bx - 1, by - 1) : 0;
        for (int k = 0; k < 2 * n; ++k) {
            a[2 * n + 1 + k] = available(bx + k, by - 1);
            v[2 * n + 1 + k] = a[2 * n + 1 + k] ? fx.Sample(comp, bx + k, by - 1) : 0;
        }
        int first = -1;
        for (int k = 0; k < 4 * n + 1 && first < 0; ++k)
            if (a[k]) first = k;
        if (first < 0) {
            std::fill(v.begin(), v.end(), 128);
        } else {
            v[0] = v[first];
            for (int k = 1; k < 4 * n + 1; ++k)
                if (!a[k]) v[k] = v[k - 1];
        }
        auto left = [&](int i) { return v[2 * n - 1 - i]; }; // i = -1 is the corner
        auto top = [&](int i) { return v[2 * n + 1 + i]; };
        // Modes 2, 34 and 18 copy the references into the block without filters (4x4 luma and
        // chroma are never smoothed), so together they show every reference sample.
        for (int mode : {2, 18, 34}) {
            const int32_t stride = comp ? fx.h->frame.chromaStride : fx.h->frame.lumaStride;
            NeighbourAvail copy = av;
            GetPredPixel(fx.h.get(), &c, x, y, log2N - cs, comp, mode, &copy, stride, PlaneAt<uint8_t>(fx.h.get(), comp, bx, by));
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int want = mode == 2 ? left(i + j + 1) : (mode == 34 ? top(i + j + 1) : (i >= j ? top(i - j - 1) : left(j - i - 1)));
                    ASSERT_EQ(fx.Sample(comp, bx + i, by + j), want)
                        << "iter " << iter << " mode " << mode << " comp " << comp << " n " << n << " at (" << x << "," << y
                        << ") cip " << cip << " (" << i << "," << j << ")";
                }
        }
    }
}

} // namespace
