// Bytes per second of the SVAC3 plane kernels of slots 104-107, each variant
// the registry lists, on the sizes the decoder uses (border extension of a
// 1920x1088 picture, 32-wide block copies, the 3072-byte coefficient clear);
// and the cost of a byte-stream call at 1, 1400 and 65536 bytes per call,
// which moves the buffered tail on every call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recon/dsp_table.h"
#include "svac3_run.h"
#include "svac3d.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

// Index -1 stands for the portable list and 0 to 6 for the installer lists, so portable variants
// come first. Entries are returned by value.
std::vector<Svac3KernelEntry> variants(int slot)
{
    std::vector<Svac3KernelEntry> v;
    for (int k = -1; k < 7; ++k) {
        Svac3KernelList l = k < 0 ? svac3_portable_kernels() : svac3_installer_kernels(k);
        for (int i = 0; i < l.count; ++i)
            if (l.entries[i].slot == slot)
                v.push_back(l.entries[i]);
    }
    return v;
}

// Translates a registry flag into a check of the running CPU; flags other than 0, 0x8 and 0x800
// are treated as SSE4.1. It is asked before registration because a kernel using instructions the
// CPU lacks would end the whole process.
bool supported(uint32_t flag)
{
    if (flag == 0)
        return true;
    if (flag == 0x8)
        return __builtin_cpu_supports("sse2");
    if (flag == 0x800)
        return __builtin_cpu_supports("avx");
    return __builtin_cpu_supports("sse4.1");
}

void ExtendBorder(benchmark::State &st, Svac3ExtendBorderFxn fn)
{
    const uint32_t w = 1920, h = 1088, hp = 64, vp = 80, stride = w + 2 * hp;
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * (h + 2 * vp), 77);
    // o is the first picture sample, 80 rows down and 64 bytes in, so the kernel can write the
    // border on all four sides inside plane.
    uint8_t *o = plane.data() + static_cast<size_t>(vp) * stride + hp;
    for (auto _ : st) {
        fn(0, o, w, h, stride, hp, vp);
        benchmark::ClobberMemory();
    }
    // Only border bytes count: 2048 * 1248 less 1920 * 1088 gives 466,944 per call.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * (stride * (h + 2 * vp) - w * h));
}

void Copy(benchmark::State &st, Svac3MemCopyFxn fn)
{
    const int stride = 2048, rows = 32, width = static_cast<int>(st.range(0));
    std::vector<uint8_t> src(stride * rows + 64, 3), dst(stride * rows + 64);
    for (auto _ : st) {
        fn(src.data(), dst.data(), width, rows, stride);
        benchmark::ClobberMemory();
    }
    // The rate is based on the bytes copied, not on the stride: width 33 counts as 1056 bytes per
    // call.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * width * rows);
}

void Zero(benchmark::State &st, Svac3MemsetZeroFxn fn)
{
    // 64-byte alignment satisfies aligned SSE and AVX stores, whichever variant is passed in.
    alignas(64) static uint8_t buf[3072];
    for (auto _ : st) {
        fn(buf, sizeof(buf), sizeof(buf));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3072);
}


const svac3enc::Bytes &pcm_stream()
{
    // The four-picture stream is encoded once, on first use, and shared by all chunk sizes. The
    // caller fetches it before its loop, so encoding is not timed.
    static const svac3enc::Bytes s = [] {
        svac3enc::StreamOptions so;
        so.width = 640;
        so.height = 360;
        svac3enc::StreamWriter sw(so);
        for (int i = 0; i < 4; ++i) {
            auto f = svac3enc::make_test_frame(640, 360, 1 + i);
            sw.add_picture({}, &f);
        }
        return sw.bytes();
    }();
    return s;
}

void ByteStreamCalls(benchmark::State &st)
{
    const svac3enc::Bytes &s = pcm_stream();
    const size_t chunk = static_cast<size_t>(st.range(0));
    int64_t calls = 0;
    for (auto _ : st) {
        // Each iteration decodes the whole stream with a fresh decoder, so no buffered tail passes
        // from one iteration to the next. Creating and destroying the decoder is included in the
        // time.
        Rozo3RivInitParam p{};
        p.iMaxWidth = 640;
        p.iMaxHeight = 360;
        p.iMaxRefNum = 1;
        p.iBitDepth = 8;
        svactest::use_plain_callbacks(p);
        void *h = nullptr;
        ZM_SVAC3D_Create(&h, &p);
        svactest::Svac3Feed feed;
        feed.pieces = {chunk};
        feed.flushCalls = 0;
        calls += (int64_t)svactest::RunSvac3(h, s, feed, [](const Rozo3RivOutArgs &) {}).results.size();
        ZM_SVAC3D_Destroy(h);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
    // kIsRate divides the total by the elapsed time, so the counter shows calls per second.
    st.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

// Each supported variant becomes its own benchmark. The registry holds the kernels under one
// common pointer type, so the cast must name the signature that belongs to the slot being listed.
int register_all()
{
    for (const auto &e : variants(SVAC3_DSP_EXTEND_BORDER))
        if (supported(e.flag))
            benchmark::RegisterBenchmark((std::string("ExtendBorder/") + e.name).c_str(), ExtendBorder,
                                         reinterpret_cast<Svac3ExtendBorderFxn>(e.fn));
    // Both copy slots share one signature and one benchmark body; the slot number in the name
    // keeps their results apart.
    for (int slot : {SVAC3_DSP_MEMCOPY, SVAC3_DSP_MEMCOPY_UNALIGNED})
        for (const auto &e : variants(slot))
            if (supported(e.flag))
                benchmark::RegisterBenchmark((std::string("Copy/") + std::to_string(slot) + "/" + e.name).c_str(), Copy,
                                             reinterpret_cast<Svac3MemCopyFxn>(e.fn))
                    ->Arg(16)->Arg(32)->Arg(33);
    for (const auto &e : variants(SVAC3_DSP_MEMSET_ZERO))
        if (supported(e.flag))
            benchmark::RegisterBenchmark((std::string("ZeroFill/") + e.name).c_str(), Zero,
                                         reinterpret_cast<Svac3MemsetZeroFxn>(e.fn));
    benchmark::RegisterBenchmark("ByteStream/chunk", ByteStreamCalls)->Arg(1)->Arg(1400)->Arg(65536)->Unit(benchmark::kMillisecond);
    return 0;
}

} // namespace

// Registration reads the kernel registry, so it runs in main, after every
// static initialiser.
int main(int argc, char **argv)
{
    // This has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
