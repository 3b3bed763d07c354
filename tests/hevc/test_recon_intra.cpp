// Intra driver fixtures on a hand-built handle: reference gathering on the
// constrained path, the line store at CTB tops, PCM and the residual driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "entropy/ctu_records.h"
#include "h265d_handle.h"
#include "recon/dsp_table.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

namespace {

// A small picture (64x64, CTB 16) with every map and plane the drivers read.
struct Fixture {
    static constexpr int W = 64, H = 64, Ctb = 16;
    std::unique_ptr<V265UvuHandle> h = std::make_unique<V265UvuHandle>();
    SpsRecord sps{};
    PpsRecord pps{};
    std::vector<uint32_t> rsToTs = std::vector<uint32_t>(16);
    std::vector<uint8_t> planes[3], intraMap, cbfMap, lineStore[3];
    std::unique_ptr<CtbRecord> ctb = std::make_unique<CtbRecord>();
    int depth;

    explicit Fixture(int bitDepth) : depth(bitDepth)
    {
        std::memset(h.get(), 0, sizeof(V265UvuHandle));
        H265D_FillPortableTable(&h->dsp);
        sps.BitDepthY = sps.BitDepthC = bitDepth;
        sps.CtbLog2SizeY = 4;
        sps.CtbSizeY = Ctb;
        sps.MinTbLog2SizeY = 2;
        sps.MinCbLog2SizeY = 3;
        for (uint32_t i = 0; i < rsToTs.size(); ++i) rsToTs[i] = i;
        pps.CtbAddrRsToTs = rsToTs.data();
        h->activeSps = &sps;
        h->activePps = &pps;
        FrameParam &f = h->frame;
        f.PicWidthInSamplesY = W;
        f.PicHeightInSamplesY = H;
        f.lumaStride = W + 256;
        f.chromaStride = f.lumaStride / 2;
        f.PicWidthInCtbsY = W / Ctb;
        f.PicHeightInCtbsY = H / Ctb;
        f.widthIn4 = W / 4;
        f.widthIn8 = W / 8;
        const int b = bitDepth == 8 ? 1 : 2;
        for (int c = 0; c < 3; ++c) {
            const int stride = c ? f.chromaStride : f.lumaStride;
            const int rows = (c ? H / 2 + 80 : H + 160);
            planes[c].assign(static_cast<size_t>(stride) * rows * b, 0);
            lineStore[c].assign(static_cast<size_t>(stride + 1) * (H / Ctb) * b, 0);
        }
        h->dpb[0].origin[0] = planes[0].data() + (80 * f.lumaStride + 128) * b;
        h->dpb[0].origin[1] = planes[1].data() + (40 * f.chromaStride + 64) * b;
        h->dpb[0].origin[2] = planes[2].data() + (40 * f.chromaStride + 64) * b;
        f.curPic = &h->dpb[0];
        intraMap.assign(W * H / 16, 0xFF);
        cbfMap.assign(W * H / 16, 0);
        f.intraModeMap = intraMap.data();
        f.codingModeMap = cbfMap.data();
        f.intraLineY = lineStore[0].data();
        f.intraLineCb = lineStore[1].data();
        f.intraLineCr = lineStore[2].data();
    }
    void AtCtb(int col, int row)
    {
        CtbRecord &c = *ctb;
        c.ctbCol = col;
        c.ctbRow = row;
        c.x = col * Ctb;
        c.y = row * Ctb;
        c.CtbLog2SizeY = 4;
        c.CtbSizeY = Ctb;
        c.MinTbLog2SizeY = 2;
        c.MinCbLog2SizeY = 3;
        c.tileRight = W;
        c.bottom = std::min(c.y + Ctb, H);
        c.availAbove = row > 0;
        c.availLeft = col > 0;
        c.availAboveLeft = row > 0 && col > 0;
        c.availAboveRight = row > 0 && col + 1 < W / Ctb;
    }
    int Sample(int c, int x, int y) const
    {
        const FrameParam &f = h->frame;
        const int stride = c ? f.chromaStride : f.lumaStride;
        if (depth == 8) return h->dpb[0].origin[c][y * stride + x];
        return reinterpret_cast<const uint16_t *>(h->dpb[0].origin[c])[y * stride + x];
    }
    void SetSample(int c, int x, int y, int v)
    {
        const FrameParam &f = h->frame;
        const int stride = c ? f.chromaStride : f.lumaStride;
        if (depth == 8) h->dpb[0].origin[c][y * stride + x] = static_cast<uint8_t>(v);
        else reinterpret_cast<uint16_t *>(h->dpb[0].origin[c])[y * stride + x] = static_cast<uint16_t>(v);
    }
    void FillPlanes(int v)
    {
        for (int c = 0; c < 3; ++c)
            for (int y = -4; y < (c ? H / 2 : H); ++y)
                for (int x = -4; x < (c ? W / 2 : W); ++x) SetSample(c, x, y, v);
        for (auto &ls : lineStore) {
            if (depth == 8) std::fill(ls.begin(), ls.end(), static_cast<uint8_t>(v));
            else for (size_t i = 0; i + 1 < ls.size(); i += 2) { ls[i] = static_cast<uint8_t>(v & 255); ls[i + 1] = static_cast<uint8_t>(v >> 8); }
        }
    }
};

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

} // namespace
