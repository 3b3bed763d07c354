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

#include "hevc_run.h"
#include "hevc_stream_util.h"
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
    const HevcRun run = RunHevc(h, d, HevcFeed{}, [&](const V265UvuOutArgs &o) { out.push_back(PictureMd5(o)); });
    EXPECT_TRUE(run.flushed);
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
