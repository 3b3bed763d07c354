// Whole streams against FFmpeg: every output picture of each x265 stream of the
// intra, inter and loop-filter matrix equals FFmpeg's decode sample for sample,
// with the portable kernels and with the kernels the probe selects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hevc_run.h"
#include "hevc_stream_util.h"
#include "codec_common/cpu_probe.h"

namespace {
using namespace hevctest;

// Each stream listed in list.txt is decoded in full by a fresh decoder, and its raw reference
// frames are loaded into memory beforehand. A callback hands each delivered picture to Compare,
// which pairs it with the raw frame at the same output index. The kernel mask is set before the
// loop over the streams, so both tests run the same path and differ only in that mask.
std::string ReconGenDir() { return std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_recon"; }

// Made by the CTest fixture hevc_make_recon_oracles (make_recon_oracles.sh).
bool EnsureReconGenerated() { return OraclesMade(ReconGenDir(), "hevc_make_recon_oracles"); }

struct StreamCase {
    std::string name;
    int width = 0, height = 0, depth = 8;
};

std::vector<StreamCase> ReadList()
{
    std::vector<StreamCase> list;
    std::ifstream in(ReconGenDir() + "/list.txt");
    // One record is reused for each line; a short or malformed line ends the loop, and the
    // incomplete record is not added.
    StreamCase c;
    while (in >> c.name >> c.width >> c.height >> c.depth) list.push_back(c);
    return list;
}

// First mismatching sample of picture `pic` against the raw frames, as text ("" when equal).
std::string Compare(const V265UvuOutArgs &o, const std::vector<uint8_t> &raw, size_t pic, const StreamCase &c)
{
    struct {
        int width, height, yStride, uvStride;
        V265UvuOutArgs rec;
    } p{o.iWidth, o.iHeight, o.iYStride, o.iUVStride, o};
    const int bps = c.depth > 8 ? 2 : 1;
    // 4:2:0 size: luma plus two quarter-size chroma planes. A 16x16 picture takes 384 bytes at 8
    // bits and 768 above that, where each sample fills two bytes.
    const size_t frame = static_cast<size_t>(c.width) * c.height * 3 / 2 * bps;
    // Must come before ref is formed, since picture pic needs bytes up to (pic + 1) * frame.
    if ((pic + 1) * frame > raw.size()) return "more pictures than FFmpeg";
    if (p.width != c.width || p.height != c.height) return "size " + std::to_string(p.width) + "x" + std::to_string(p.height);
    const uint8_t *ref = raw.data() + pic * frame;
    const uint8_t *planes[3] = {p.rec.pY, p.rec.pU, p.rec.pV};
    for (int comp = 0; comp < 3; ++comp) {
        const int w = comp ? c.width / 2 : c.width, h = comp ? c.height / 2 : c.height;
        const int stride = comp ? p.uvStride : p.yStride;
        for (int y = 0; y < h; ++y) {
            // Strides count samples, hence the factor bps; decoder rows may be padded, while the
            // reference rows are packed.
            const uint8_t *row = planes[comp] + static_cast<size_t>(y) * stride * bps;
            // Whole rows are compared first; the sample search runs only to locate a difference.
            if (std::memcmp(row, ref, static_cast<size_t>(w) * bps) != 0) {
                for (int x = 0; x < w; ++x) {
                    const int a = bps == 1 ? row[x] : reinterpret_cast<const uint16_t *>(row)[x];
                    const int b = bps == 1 ? ref[x] : reinterpret_cast<const uint16_t *>(ref)[x];
                    if (a != b) {
                        std::ostringstream s;
                        s << "plane " << comp << " (" << x << "," << y << ") ours " << a << " FFmpeg " << b;
                        return s.str();
                    }
                }
            }
            // Runs on across planes, so the raw file must hold Y, U, V in that order.
            ref += static_cast<size_t>(w) * bps;
        }
    }
    return "";
}

void DecodeAll(bool portable)
{
    ASSERT_TRUE(EnsureReconGenerated()) << "no reconstruction oracles in " << ReconGenDir();
    const std::vector<StreamCase> list = ReadList();
    // Keeps a truncated list from passing with few or no streams compared.
    ASSERT_GE(list.size(), 30u) << "streams missing from " << ReconGenDir();
    cvx_cpu_set_mask(portable ? 0u : 0xFFFFFFFFu);
    for (const StreamCase &c : list) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stream = ReadFile(ReconGenDir() + "/" + c.name + ".hevc");
        const std::vector<uint8_t> raw = ReadFile(ReconGenDir() + "/" + c.name + ".yuv");
        V265UvuInitParam param = DefaultParam(7);
        param.iMaxWidth = 352;
        param.iMaxHeight = 288;
        ResetRec(param.uiUserID);
        V265UvuHandle *h = nullptr;
        ASSERT_EQ(IH265D_Create(&h, &param), 0u);
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3 / 2 * (c.depth > 8 ? 2 : 1);
        size_t pics = 0;
        std::string firstDiff;
        // Pictures are compared as they are delivered: their buffers return to the DPB afterwards.
        auto take = [&](const V265UvuOutArgs &out) {
            const std::string diff = Compare(out, raw, pics, c);
            // Only the first difference is kept, as later pictures often inherit it through
            // prediction; counting goes on regardless.
            if (firstDiff.empty() && !diff.empty()) {
                firstDiff = "picture " + std::to_string(pics) + " (POC " + std::to_string(out.iPoc) + "): " + diff;
            }
            ++pics;
        };
        const HevcRun run = RunHevc(h, stream, HevcFeed{}, take);
        // The message operand is evaluated only on failure, so failures[0] is not read from an
        // empty list.
        EXPECT_TRUE(run.failures.empty()) << "code 0x" << std::hex << run.failures[0];
        EXPECT_TRUE(run.flushed);
        IH265D_Delete(h);
        EXPECT_EQ(firstDiff, "");
        // Catches missing pictures, which Compare can't see: 1520640 raw bytes at 352x288, 8 bits,
        // require 10.
        EXPECT_EQ(pics, raw.size() / frameBytes);
    }
    // The mask outlives this call, so the full set is restored for whatever runs next.
    cvx_cpu_set_mask(0xFFFFFFFFu);
}

TEST(ReconStreams, BitExactWithPortableKernels) { DecodeAll(true); }
TEST(ReconStreams, BitExactWithProbedKernels) { DecodeAll(false); }

} // namespace
