// A decoder handle for driver tests: one current picture with padded planes,
// the per-picture maps and CTU records built by hand, the kernel table built
// under a chosen CPU flag word. No stream layer involved.
#ifndef CORVANEX_TESTS_SUPPORT_SVAC_RECON_FIXTURE_H
#define CORVANEX_TESTS_SUPPORT_SVAC_RECON_FIXTURE_H

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "recon/dsp_table.h"
#include "recon/recon_drivers.h"

namespace svactest {

// One list for the whole program, created on first use. It has no lock, so logging from several
// threads at once would race.
inline std::vector<std::string> &LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Stores a message as "level:text". Text beyond 511 characters is cut off by vsnprintf.
inline void CaptureLog(uint32_t, int32_t level, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    LogLines().push_back(std::to_string(level) + ":" + buf);
}

// Planes of one picture with the decoder's layout (64 / 80 luma margins,
// 32 / 40 chroma), for the current picture, references and the scratch frame.
struct PictureBuffers {
    // Owns the bytes that origin and base point into, so a copied PictureBuffers would still point
    // at the source's planes.
    std::vector<uint8_t> plane[3];
    // First visible sample of each plane, inside the margins; base is the start of the allocation.
    uint8_t *origin[3] = {};
    uint8_t *base[3] = {};
    // Allocates the planes and sets the pointers; calling it again can invalidate pointers taken
    // earlier. For h 64 and stride 192, luma gets 192 * 224 = 43008 bytes with its origin at 80 *
    // 192 + 64 = 15424, and chroma gets 96 * 112 = 10752 bytes with its origin at 40 * 96 + 32 =
    // 3872.
    void Make(int h, int lumaStride, uint8_t fill)
    {
        const int cs = lumaStride / 2;
        // The 160 extra rows are 80 above and 80 below the picture; chroma has 40 and 40.
        plane[0].assign(size_t(lumaStride) * (h + 160), fill);
        plane[1].assign(size_t(cs) * (h / 2 + 80), fill);
        plane[2].assign(size_t(cs) * (h / 2 + 80), fill);
        base[0] = plane[0].data();
        base[1] = plane[1].data();
        base[2] = plane[2].data();
        origin[0] = base[0] + size_t(80) * lumaStride + 64;
        origin[1] = base[1] + size_t(40) * cs + 32;
        origin[2] = base[2] + size_t(40) * cs + 32;
    }
};

// Owns the handle and the storage its frame state points to, so a driver can run on it directly.
// Tests fill the maps through frame(), then call SetupCtu for the CTU they want to run. Pointers
// obtained from it die with the object.
class ReconPicture {
public:
    // w a multiple of 32 or 8, h a multiple of 8; one patch unless set.
    ReconPicture(int w, int h, uint32_t cpuFlags = 0) : h_(new Rozo3RivHandle())
    {
        Rozo3RivHandle &c = *h_;
        c.LogFxn = CaptureLog;
        c.cpu_flags = cpuFlags;
        c.bit_depth = 8;
        c.sqh.bit_depth_internal = 8;
        c.dsp = dsp_.get();
        svac3_build_dsp_table(c.dsp, cpuFlags);
        Svac3FrameState &f = c.frame;
        f.width = w;
        f.height = h;
        f.width_c = w / 2;
        f.height_c = h / 2;
        // Width rounded up to whole 32-sample CTUs plus 64 on each side: w 40 gives 64 + 128 =
        // 192, and chroma gets 96.
        f.luma_stride = (w + 31) / 32 * 32 + 128;
        f.chroma_stride = f.luma_stride / 2;
        // Maps hold one entry per 4x4 block, rounded up: w 40 gives 10 columns here and 2 CTUs
        // below.
        f.width_in_4x4 = (w + 3) / 4;
        f.height_in_4x4 = (h + 3) / 4;
        f.size_in_4x4 = f.width_in_4x4 * f.height_in_4x4;
        f.width_in_lcu = (w + 31) / 32;
        f.height_in_lcu = (h + 31) / 32;
        const int n4 = f.size_in_4x4;
        mode_.assign(n4, 255);
        lcoded_.assign(n4, 0);
        ccoded_.assign(n4, 0);
        qp_.assign(n4, 32);
        mvIndex_.assign(n4, 0);
        // Blocks that MarkCu has not touched keep this value.
        order_.assign(n4, 0xFFFFFFFFu);
        // A 32-sample CTU row spans 8 rows of 4x4 blocks, so each CTU row has room for one entry
        // per block, with 64 entries spare at the end.
        mv_.assign(size_t(8) * f.width_in_4x4 * f.height_in_lcu + 64, Svac3MvInfo{});
        rowCount_.assign(f.height_in_lcu, 0);
        carry_.assign(size_t(32) * f.height_in_lcu, 0);
        // Index 0 everywhere puts the picture in a single patch. A test that wants more must write
        // patch_map before SetupCtu, which reads it.
        patch_.assign(size_t(f.width_in_lcu) * f.height_in_lcu, 0);
        sao_.assign(size_t(f.width_in_lcu) * f.height_in_lcu, Svac3SaoParam{});
        // From here on the frame holds raw pointers into the vectors, so none of them may be
        // resized afterwards.
        f.mode_map = mode_.data();
        f.luma_coded_map = lcoded_.data();
        f.chroma_coded_map = ccoded_.data();
        f.qp_map = qp_.data();
        f.mv_index_map = mvIndex_.data();
        f.cu_order_map = order_.data();
        f.mv_info = mv_.data();
        f.mv_row_count = rowCount_.data();
        f.bs_carry = carry_.data();
        f.patch_map = patch_.data();
        f.sao = sao_.data();
        for (int i = 0; i < 3; ++i) {
            // One line per CTU row, each one sample longer than the plane's stride.
            f.intra_line_stride[i] = (i ? f.chroma_stride : f.luma_stride) + 1;
            line_[i].assign(size_t(f.intra_line_stride[i]) * f.height_in_lcu, 0);
            f.intra_line[i] = line_[i].data();
        }
        cur_.Make(h, f.luma_stride, 0);
        scratch_.Make(h, f.luma_stride, 0);
        for (int i = 0; i < 3; ++i) {
            c.dpb[0].plane_base[i] = cur_.base[i];
            c.dpb[0].origin[i] = cur_.origin[i];
            f.scratch_base[i] = scratch_.base[i];
            f.scratch_origin[i] = scratch_.origin[i];
        }
        c.dpb[0].width = w;
        c.dpb[0].height = h;
        c.dpb[0].own_index = 0;
        // The current picture is DPB entry 0, whose planes belong to cur_; at() reads its origin
        // through this pointer.
        f.cur = &c.dpb[0];
        c.patch.sao_enable[0] = c.patch.sao_enable[1] = c.patch.sao_enable[2] = 1;
        // The log is shared, so constructing a second picture also drops the lines captured for
        // the first.
        LogLines().clear();
    }

    Rozo3RivHandle *handle() { return h_.get(); }
    Svac3FrameState &frame() { return h_->frame; }
    int stride(int comp) const { return comp ? h_->frame.chroma_stride : h_->frame.luma_stride; }
    // Negative coordinates reach into the margins: at(0, -1, -1) is the luma sample diagonally
    // above the top left corner. The cast keeps the row offset signed.
    uint8_t *at(int comp, int x, int y) { return h_->frame.cur->origin[comp] + intptr_t(y) * stride(comp) + x; }
    int width(int comp) const { return comp ? h_->frame.width / 2 : h_->frame.width; }
    int height(int comp) const { return comp ? h_->frame.height / 2 : h_->frame.height; }

    // CTU record of (rx, ry) with neighbour flags from the patch index map.
    void SetupCtu(Svac3CtuRecord &ctu, int rx, int ry)
    {
        const Svac3FrameState &f = h_->frame;
        ctu.rx = rx;
        ctu.ry = ry;
        ctu.xCtb = rx * 32;
        ctu.yCtb = ry * 32;
        ctu.CtbSizeY = 32;
        ctu.log2_ctb_size = 5;
        ctu.unit_shift_b = 2;
        ctu.patch_right = f.width;
        // Clips the last CTU row to the picture: with h 72 and ry 2, the bottom is 72 and not 96.
        ctu.ctb_bottom = std::min(f.height, ctu.yCtb + 32);
        const auto patchOf = [&](int x, int y) { return int(f.patch_map[y * f.width_in_lcu + x]); };
        const int me = patchOf(rx, ry);
        const auto same = [&](int x, int y) {
            // The range tests come first, so patchOf is not called with a position outside the
            // map.
            return x >= 0 && y >= 0 && x < f.width_in_lcu && y < f.height_in_lcu && patchOf(x, y) == me;
        };
        ctu.up_avail = same(rx, ry - 1);
        ctu.left_avail = same(rx - 1, ry);
        ctu.up_left_avail = same(rx - 1, ry - 1);
        ctu.up_right_avail = same(rx + 1, ry - 1);
        // Tells a neighbour in another patch from one beyond the picture edge, as both leave
        // up_avail false. With patches 0 and 1 side by side, CTU (1, 0) has left_other_patch set,
        // while CTU (0, 0) does not.
        ctu.up_other_patch = ry > 0 && !same(rx, ry - 1);
        ctu.left_other_patch = rx > 0 && !same(rx - 1, ry);
    }

    // Marks a CU's 4x4 blocks with its decode-order number.
    void MarkCu(int x0, int y0, int size, uint32_t order)
    {
        Svac3FrameState &f = h_->frame;
        // Position and size are in luma samples, and parts past the right or bottom edge are
        // skipped: x0 32 with size 32 in a 40-wide picture marks columns 8 and 9 only. Negative
        // positions are not clipped, so x0 and y0 must be at least 0.
        for (int y = y0; y < y0 + size && y < f.height; y += 4)
            for (int x = x0; x < x0 + size && x < f.width; x += 4)
                f.cu_order_map[(y >> 2) * f.width_in_4x4 + (x >> 2)] = order;
    }

    PictureBuffers &cur() { return cur_; }
    PictureBuffers &scratch() { return scratch_; }

private:
    std::unique_ptr<Rozo3RivHandle> h_;
    // The default initializer runs before the constructor body, which needs the table to exist
    // when it stores the pointer in the handle.
    std::unique_ptr<Svac3DspFxnTable> dsp_ = std::make_unique<Svac3DspFxnTable>();
    // Backing storage for the frame's maps and for one intra line buffer per plane.
    std::vector<uint8_t> mode_, lcoded_, ccoded_, line_[3];
    std::vector<int8_t> qp_;
    std::vector<int32_t> mvIndex_, rowCount_;
    std::vector<uint32_t> order_;
    std::vector<Svac3MvInfo> mv_;
    std::vector<uint8_t> carry_, patch_;
    std::vector<Svac3SaoParam> sao_;
    // Separate allocations of equal layout, so the same offset addresses the same sample in both.
    PictureBuffers cur_, scratch_;
};

} // namespace svactest

#endif
