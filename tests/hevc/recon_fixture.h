// A hand-built decoder handle for driver fixtures: a small picture with every
// map and plane the reconstruction drivers read.
#ifndef CORVANEX_TESTS_HEVC_RECON_FIXTURE_H
#define CORVANEX_TESTS_HEVC_RECON_FIXTURE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "entropy/ctu_records.h"
#include "threads/h265d_handle.h"
#include "recon/dsp_table.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

// A small picture (64x64, CTB 16) with every map and plane the drivers read.
struct Fixture {
    // The picture is 4 by 4 CTBs, which is where the literal 16 in the per-CTB vectors comes from;
    // changing a size here means changing those too.
    static constexpr int W = 64, H = 64, Ctb = 16;
    std::unique_ptr<V265UvuHandle> h = std::make_unique<V265UvuHandle>();
    std::unique_ptr<DspFxnTable> dsp = std::make_unique<DspFxnTable>();
    // The handle keeps the addresses of these two records and of the buffers below, so a fixture
    // must stay where it was built and its vectors must not be resized afterwards.
    SpsRecord sps{};
    PpsRecord pps{};
    std::vector<uint32_t> rsToTs = std::vector<uint32_t>(16);
    std::vector<uint8_t> planes[3], intraMap, cbfMap, lineStore[3];
    std::unique_ptr<CtbRecord> ctb = std::make_unique<CtbRecord>();
    std::vector<uint8_t> motion, indexMap, refPlanes[3];
    std::vector<uint8_t> qpMap, bypass, dbOffsets, dbSaved, saoParams, ctbFlags, workPlanes[3];
    std::vector<int32_t> sliceAddr;
    std::vector<uint32_t> tileId = std::vector<uint32_t>(16, 0);
    std::vector<uint32_t> rowCount;
    // Selects the sample size throughout: 8 means one byte per sample, any other value two.
    int depth;

    explicit Fixture(int bitDepth) : depth(bitDepth)
    {
        // Zeroes the whole handle first, because any pointer or size stored before this would be
        // wiped.
        std::memset(h.get(), 0, sizeof(V265UvuHandle));
        h->dsp = dsp.get();
        H265D_FillPortableTable(h->dsp);
        sps.BitDepthY = sps.BitDepthC = bitDepth;
        sps.CtbLog2SizeY = 4;
        sps.CtbSizeY = Ctb;
        sps.MinTbLog2SizeY = 2;
        sps.MinCbLog2SizeY = 3;
        // Raster and tile scan addresses coincide, which fits the single tile that the all-zero
        // tileId describes.
        for (uint32_t i = 0; i < rsToTs.size(); ++i) rsToTs[i] = i;
        pps.CtbAddrRsToTs = rsToTs.data();
        h->activeSps = &sps;
        h->activePps = &pps;
        FrameParam &f = h->frame;
        f.PicWidthInSamplesY = W;
        f.PicHeightInSamplesY = H;
        // Strides count samples, not bytes. Luma gets 320, that is 128 margin samples on either
        // side of 64; chroma gets 160, with 64 on either side of 32.
        f.lumaStride = W + 256;
        f.chromaStride = f.lumaStride / 2;
        f.PicWidthInCtbsY = W / Ctb;
        f.PicHeightInCtbsY = H / Ctb;
        f.widthIn4 = W / 4;
        f.widthIn8 = W / 8;
        const int b = bitDepth == 8 ? 1 : 2;
        for (int c = 0; c < 3; ++c) {
            const int stride = c ? f.chromaStride : f.lumaStride;
            // Adds 80 margin rows above and below luma, and 40 above and below chroma.
            const int rows = (c ? H / 2 + 80 : H + 160);
            planes[c].assign(static_cast<size_t>(stride) * rows * b, 0);
            lineStore[c].assign(static_cast<size_t>(stride + 1) * (H / Ctb) * b, 0);
        }
        // Skips the top and left margins so that sample (0, 0) sits inside the buffer and small
        // negative coordinates stay valid. At 8 bits the luma offset is 80 * 320 + 128 = 25728
        // bytes, at higher depths twice that.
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
        // W * H / 16 gives 256 entries, one per 4x4 block; the motion buffer has room for two
        // records for each.
        motion.assign(W * H / 16 * sizeof(MotionRecord) * 2, 0);
        indexMap.assign(W * H / 16 * 4, 0);
        rowCount.assign(H / 16, 0);
        f.motionMap = motion.data();
        f.refMap = indexMap.data();
        f.bandProgress = rowCount.data();
        f.widthIn16 = W / 16;
        // Gives the current picture a nonzero POC, so a reference added with POC 4 lies 4 before
        // it.
        h->frame.curPic->poc = 8;
        f.heightIn4 = H / 4;
        f.heightIn8 = H / 8;
        f.PicSizeInCtbsY = 16;
        qpMap.assign(W * H / 16, 30);
        bypass.assign(W * H / 64, 0);
        dbOffsets.assign(2 * 16, 0);
        dbSaved.assign(32 * (H / 16), 0);
        saoParams.assign(16 * sizeof(SaoParams), 0);
        ctbFlags.assign(16, 1);
        sliceAddr.assign(16, 0);
        f.qpMap = qpMap.data();
        f.bypassMap = bypass.data();
        f.ctbDeblockOffsets = reinterpret_cast<int8_t *>(dbOffsets.data());
        f.deblockBandState = dbSaved.data();
        f.saoParams = saoParams.data();
        f.ctbFlags = ctbFlags.data();
        f.ctbSliceAddr = sliceAddr.data();
        pps.TileId = tileId.data();
        for (int c = 0; c < 3; ++c) {
            // These planes have narrower margins than the DPB picture: luma stride 192 with its
            // origin 40 rows down and 64 samples in, chroma stride 96 with 20 and 32. Use
            // workStride, not lumaStride or chromaStride, to step through them.
            const int stride = c ? W / 2 + 64 : W + 128;
            workPlanes[c].assign(static_cast<size_t>(stride) * (c ? H / 2 + 40 : H + 80) * b, 0);
            f.workStride[c] = stride;
            f.workFrame[c] = workPlanes[c].data() + (static_cast<size_t>(c ? 20 : 40) * stride + (c ? 32 : 64)) * b;
        }
    }
    // Views the byte buffer as records; addr is a CTB address from 0 to 15 and is not checked.
    SaoParams &Sao(int addr) { return reinterpret_cast<SaoParams *>(saoParams.data())[addr]; }
    // A reference picture in DPB slot 1, list 0 entry 0, samples from fn(c, x, y), borders replicated.
    template <typename Fn> void AddReference(int poc, Fn fn)
    {
        // Only DPB slot 1 is used, so a second call replaces the earlier reference, samples and
        // list entry alike.
        FrameParam &f = h->frame;
        const int b = depth == 8 ? 1 : 2;
        for (int c = 0; c < 3; ++c) {
            const int stride = c ? f.chromaStride : f.lumaStride;
            const int mx = c ? 64 : 128, my = c ? 40 : 80;
            const int w = c ? W / 2 : W, hh = c ? H / 2 : H;
            refPlanes[c].assign(static_cast<size_t>(stride) * (hh + 2 * my) * b, 0);
            for (int y = -my; y < hh + my; ++y)
                for (int x = -mx; x < stride - mx; ++x) {
                    // Clamping makes margin positions repeat the nearest edge sample: luma x =
                    // -128 asks fn for x = 0, and x = 191 asks for x = 63.
                    const int v = fn(c, std::clamp(x, 0, w - 1), std::clamp(y, 0, hh - 1));
                    // A negative x wraps when converted to size_t, and adding mx brings the sum
                    // back, so the top left margin sample lands on index 0.
                    const size_t i = static_cast<size_t>(y + my) * stride + x + mx;
                    if (depth == 8) refPlanes[c][i] = static_cast<uint8_t>(v);
                    else reinterpret_cast<uint16_t *>(refPlanes[c].data())[i] = static_cast<uint16_t>(v);
                }
            h->dpb[1].origin[c] = refPlanes[c].data() + (static_cast<size_t>(my) * stride + mx) * b;
        }
        h->dpb[1].poc = poc;
        RpsList &l0 = h->slice.RefPicList0;
        l0.count = 1;
        l0.poc[0] = poc;
        l0.isLongTerm[0] = 0;
        l0.slot[0] = 1;
        h->slice.sh.slice_type = SLICE_P;
        h->slice.sh.num_ref_idx_l0_active = 1;
        h->slice.sh.MaxNumMergeCand = 5;
    }
    // Moves the CTB record to a column and row, both 0 to 3. Neighbours count as available
    // whenever they lie inside the picture, since there is one slice and one tile.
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
        // The last column has no above-right neighbour: for column 3, 3 + 1 < 4 fails.
        c.availAboveRight = row > 0 && col + 1 < W / Ctb;
    }
    // Reads the current picture relative to its origin, so negative coordinates reach into the
    // margin. The pointer is cast before indexing because the stride counts samples.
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
        // Starts at -4 so that the samples just left of and above the picture hold the value too;
        // the right and bottom margins are left alone.
        for (int c = 0; c < 3; ++c)
            for (int y = -4; y < (c ? H / 2 : H); ++y)
                for (int x = -4; x < (c ? W / 2 : W); ++x) SetSample(c, x, y, v);
        // The line stores are byte vectors, so deeper samples are written low byte first: 600
        // becomes 88 and 2.
        for (auto &ls : lineStore) {
            if (depth == 8) std::fill(ls.begin(), ls.end(), static_cast<uint8_t>(v));
            else for (size_t i = 0; i + 1 < ls.size(); i += 2) { ls[i] = static_cast<uint8_t>(v & 255); ls[i + 1] = static_cast<uint8_t>(v >> 8); }
        }
    }
};

#endif
