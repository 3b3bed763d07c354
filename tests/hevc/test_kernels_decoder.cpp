// The whole decoder with the SIMD kernels on and off: every corpus stream
// gives the same pictures with the CPU flag word masked to 0 and left whole,
// at thread types 0 and 1. (The stream tests compare the probed decode with
// FFmpeg's; this one proves the kernel choice changes no sample.)
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hevc_flush.h"
#include "hevc_stream_util.h"
#include "md5.h"
#include "codec_common/cpu_probe.h"

using namespace hevctest;

namespace {

std::vector<std::string> CorpusStreams()
{
    std::vector<std::string> names;
    if (DIR *d = opendir(DataDir().c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            // Tiles together with WPP are refused by the stream layer.
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".hevc") == 0 && n != "kvz_tiles_wpp.hevc") {
                names.push_back(n.substr(0, n.size() - 5));
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string PictureMd5(const V265UvuOutArgs &o)
{
    Md5 m;
    const int b = o.iBitDepthY > 8 ? 2 : 1;
    const uint8_t *planes[3] = {o.pY, o.pU, o.pV};
    for (int c = 0; c < 3; c++) {
        const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
        const int stride = (c ? o.iUVStride : o.iYStride) * b;
        for (int y = 0; y < hgt; y++) {
            m.Update(planes[c] + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * b);
        }
    }
    return m.HexDigest();
}

// Picture hashes in output order of one whole-file decode.
std::vector<std::string> Decode(const std::vector<uint8_t> &d, uint32_t mask, IH265D_THREAD_TYPE threads,
                                IH265D_MALLOC_FXN alloc = nullptr, IH265D_FREE_FXN release = nullptr)
{
    std::vector<std::string> out;
    cvx_cpu_set_mask(mask);
    V265UvuInitParam p = DefaultParam(902);
    if (alloc != nullptr) {
        p.MallocFxn = alloc;
        p.FreeFxn = release;
    }
    p.iMaxWidth = 1024;
    p.iMaxHeight = 576;
    p.eThreadType = threads;
    V265UvuHandle *h = nullptr;
    const uint32_t created = IH265D_Create(&h, &p);
    cvx_cpu_set_mask(0xFFFFFFFFu);
    EXPECT_EQ(created, 0u);
    if (created != 0) {
        return out;
    }
    // A call that delivered a picture may hold undecoded bytes: call again
    // (with no new input once the stream is used up) until it asks for more.
    size_t pos = 0;
    bool more = true;
    for (int guard = 0; (pos < d.size() || more) && guard < 1000000; ++guard) {
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + pos;
        in.uiStreamLen = static_cast<uint32_t>(d.size() - pos);
        V265UvuOutArgs o{};
        const uint32_t r = IH265D_DecodeFrame(h, &in, &o);
        more = o.eDecodeStatus == IH265D_GETDISPLAY || (r != 0 && r != 1);
        if (o.eDecodeStatus == IH265D_GETDISPLAY) {
            out.push_back(PictureMd5(o));
        }
        pos += o.uiBytesUsed;
        if (in.uiStreamLen == 0 && r == 1) {
            more = false;
        }
        if (in.uiStreamLen == 0 && r != 0 && r != 1 && o.eDecodeStatus != IH265D_GETDISPLAY) {
            break;
        }
    }
    EXPECT_TRUE(
        cvx::FlushHevc(IH265D_DecodeFrame, h, [&](const V265UvuOutArgs &o) { out.push_back(PictureMd5(o)); }).finished);
    IH265D_Delete(h);
    return out;
}

TEST(KernelChoice, CorpusPicturesAreTheSameWithAndWithoutSimd)
{
    const std::vector<std::string> names = CorpusStreams();
    ASSERT_GE(names.size(), 10u) << "corpus missing from " << DataDir();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> d = ReadFile(DataDir() + "/" + name + ".hevc");
        const std::vector<std::string> portable = Decode(d, 0, IH265D_SINGLE_THREAD);
        ASSERT_FALSE(portable.empty());
        EXPECT_EQ(Decode(d, 0xFFFFFFFFu, IH265D_SINGLE_THREAD), portable) << "SIMD, thread type 0";
        // On an AVX2 processor the line above runs the AVX2 forms; this one keeps the SSE4.1 ones.
        EXPECT_EQ(Decode(d, ~0x8000u, IH265D_SINGLE_THREAD), portable) << "SIMD without AVX2, thread type 0";
        EXPECT_EQ(Decode(d, 0, IH265D_MULTI_THREAD), portable) << "portable, thread type 1";
        EXPECT_EQ(Decode(d, 0xFFFFFFFFu, IH265D_MULTI_THREAD), portable) << "SIMD, thread type 1";
    }
}

// Blocks 16 bytes past a 32-byte boundary: aligned for 16-byte moves, never
// for 32-byte ones. The offset to the malloc block is kept in front.
void *Misaligned32(uint32_t, uint32_t size)
{
    uint8_t *raw = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size) + 64));
    if (raw == nullptr) {
        return nullptr;
    }
    const uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + 32 + 31) / 32 * 32 + 16;
    uint8_t *p = reinterpret_cast<uint8_t *>(a);
    std::memcpy(p - sizeof(uintptr_t), &raw, sizeof(raw));
    return p;
}

void FreeMisaligned32(uint32_t, void *p)
{
    if (p != nullptr) {
        uint8_t *raw;
        std::memcpy(&raw, static_cast<uint8_t *>(p) - sizeof(uintptr_t), sizeof(raw));
        std::free(raw);
    }
}

// CTB-64 streams with SAO, 8- and 10-bit, through an allocator whose blocks a
// 32-byte aligned move would fault on unless the decoder aligns them itself:
// every kernel of the probed table (AVX copies and border fills included)
// must run and give the portable pictures.
TEST(KernelChoice, BuffersAlignedTo16ButNot32DecodeLikePortable)
{
    for (const char *name : {"x265_main_ra", "x265_main10", "x265_tools"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> d = ReadFile(DataDir() + "/" + name + ".hevc");
        const std::vector<std::string> portable = Decode(d, 0, IH265D_SINGLE_THREAD);
        ASSERT_FALSE(portable.empty());
        EXPECT_EQ(Decode(d, 0xFFFFFFFFu, IH265D_SINGLE_THREAD, Misaligned32, FreeMisaligned32), portable);
        EXPECT_EQ(Decode(d, 0xFFFFFFFFu, IH265D_MULTI_THREAD, Misaligned32, FreeMisaligned32), portable);
    }
}

} // namespace
