// Nanoseconds per block of the pixel kernels, reached through the kernel table
// exactly as the drivers reach them. Each benchmark runs with the portable table
// (arg 0) and with the table the CPU probe selects (arg 1), so a SIMD slot shows
// its gain over its portable twin.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "recon/cpu_probe.h"
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"

namespace {

const DspFxnTable &Table(int64_t probed)
{
    static DspFxnTable t[2];
    static bool done = false;
    if (!done) {
        H265D_BuildDspTable(&t[0], 0);
        H265D_BuildDspTable(&t[1], H265D_DetectCpu());
        done = true;
    }
    return t[probed ? 1 : 0];
}

template <typename T> std::vector<T> Random(size_t n, int lo, int hi, uint32_t seed)
{
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (auto &x : v) x = static_cast<T>(d(g));
    return v;
}

void BM_Transform(benchmark::State &st)
{
    const int log2 = static_cast<int>(st.range(1)), n = 1 << log2;
    const auto fn = DspGet<DspTypes<uint8_t>::ITrans>(Table(st.range(0)), DSP_IT + (log2 == 2 ? 1 : log2 - 1));
    const auto coeffs = Random<int16_t>(n * n, -300, 300, 1);
    std::vector<int16_t> work(n * n);
    std::vector<uint8_t> pic(n * n, 128);
    for (auto _ : st) {
        std::memcpy(work.data(), coeffs.data(), work.size() * 2);
        fn(n, work.data(), pic.data(), n);
        benchmark::DoNotOptimize(pic.data());
    }
}
BENCHMARK(BM_Transform)->ArgsProduct({{0, 1}, {2, 3, 4, 5}});

void BM_DequantFlat32(benchmark::State &st)
{
    const auto fn = DspGet<IQuantFlatFxn>(Table(st.range(0)), DSP_IQ_FLAT + 3);
    const auto coeffs = Random<int16_t>(1024, -100, 100, 2);
    std::vector<int16_t> work(1024);
    for (auto _ : st) {
        std::memcpy(work.data(), coeffs.data(), work.size() * 2);
        fn(1024, 57u << 4, work.data());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_DequantFlat32)->Arg(0)->Arg(1);

void BM_IntraAngular(benchmark::State &st)
{
    const int log2 = static_cast<int>(st.range(1)), n = 1 << log2;
    const auto fn = DspGet<DspTypes<uint8_t>::Angular>(Table(st.range(0)), DSP_ANGULAR + log2 - 2);
    auto refs = Random<uint8_t>(2 * 112, 0, 255, 3);
    std::vector<uint8_t> pic(n * n);
    for (auto _ : st) {
        fn(0, 21, refs.data() + 40, refs.data() + 152, n, pic.data());
        benchmark::DoNotOptimize(pic.data());
    }
}
BENCHMARK(BM_IntraAngular)->ArgsProduct({{0, 1}, {2, 3, 4, 5}});

void BM_LumaInterpolation(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(1));
    const int frac = static_cast<int>(st.range(2)); // 4 * fx + fy
    const auto fn = DspGet<DspTypes<uint8_t>::QpelUnWp>(Table(st.range(0)), DSP_QPEL_UNWP + frac);
    const int stride = 96;
    const auto src = Random<uint8_t>(stride * 96, 0, 255, 4);
    std::vector<uint8_t> dst(64 * 64);
    for (auto _ : st) {
        fn(dst.data(), 64, src.data() + 8 * stride + 8, stride, n, n);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_LumaInterpolation)->ArgsProduct({{0, 1}, {8, 16, 64}, {5, 10}});

void BM_LumaBiAverage(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(1));
    const auto wp = DspGet<DspTypes<uint8_t>::QpelWp>(Table(st.range(0)), DSP_QPEL_WP + 6);
    const auto avg = DspGet<DspTypes<uint8_t>::QpelWpAvg>(Table(st.range(0)), DSP_QPEL_WPAVG + 9);
    const int stride = 96;
    const auto src = Random<uint8_t>(stride * 96, 0, 255, 5);
    std::vector<int16_t> first(64 * 64);
    std::vector<uint8_t> dst(64 * 64);
    for (auto _ : st) {
        wp(first.data(), 64, src.data() + 8 * stride + 8, stride, n, n);
        avg(dst.data(), 64, src.data() + 9 * stride + 7, stride, first.data(), n, n, 1);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_LumaBiAverage)->ArgsProduct({{0, 1}, {16, 64}});

void BM_ChromaInterpolation(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(1));
    const auto fn = DspGet<DspTypes<uint8_t>::EpelUnWp2>(Table(st.range(0)), DSP_EPEL_UNWP + 3);
    const int stride = 64;
    const auto src = Random<uint8_t>(stride * 64, 0, 255, 6);
    std::vector<uint8_t> dst(32 * 32);
    for (auto _ : st) {
        fn(dst.data(), 32, src.data() + 4 * stride + 4, stride, n, n, 3, 5);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ChromaInterpolation)->ArgsProduct({{0, 1}, {4, 8, 32}});

void BM_WeightedBi(benchmark::State &st)
{
    const auto fn = DspGet<DspTypes<uint8_t>::WeightBi>(Table(st.range(0)), DSP_WEIGHT_LUMA + 2);
    const auto a = Random<int16_t>(64 * 64, -1000, 16000, 7), b = Random<int16_t>(64 * 64, -1000, 16000, 8);
    std::vector<uint8_t> dst(64 * 64);
    for (auto _ : st) {
        fn(5, 40, 24, 3, -2, dst.data(), 64, a.data(), b.data(), 64, 64, 64, 0, 1);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_WeightedBi)->Arg(0)->Arg(1);

void BM_DeblockLuma(benchmark::State &st)
{
    const auto fn = DspGet<DspTypes<uint8_t>::DbLuma>(Table(st.range(0)), DSP_DEBLOCK + st.range(1));
    auto blk = Random<uint8_t>(16 * 16, 100, 104, 9);
    const int32_t beta[2] = {40, 40}, tc[2] = {6, 6}, no[2] = {0, 0};
    std::vector<uint8_t> work(blk.size());
    for (auto _ : st) {
        std::memcpy(work.data(), blk.data(), blk.size());
        fn(work.data() + 4 * 16 + 8, 16, beta, tc, no, no);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_DeblockLuma)->ArgsProduct({{0, 1}, {0, 1}});

void BM_SaoEdge(benchmark::State &st)
{
    const auto fn = DspGet<DspTypes<uint8_t>::SaoEdge>(Table(st.range(0)), DSP_SAO_EDGE);
    const int stride = 80;
    const auto src = Random<uint8_t>(stride * 80, 0, 255, 10);
    std::vector<uint8_t> dst(src.size());
    SaoParams sao{};
    sao.eoClass[0] = static_cast<uint8_t>(st.range(1));
    sao.offset[0][1] = 3;
    sao.offset[0][2] = 1;
    sao.offset[0][3] = -1;
    sao.offset[0][4] = -3;
    const int32_t edges[4] = {0, 0, 0, 0};
    for (auto _ : st) {
        fn(dst.data() + 8 * stride + 8, src.data() + 8 * stride + 8, stride, &sao, edges, 64, 64, 0);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_SaoEdge)->ArgsProduct({{0, 1}, {0, 2}});

void BM_PlaneCopy(benchmark::State &st)
{
    const auto fn = DspGet<DspTypes<uint8_t>::Copy>(Table(st.range(0)), DSP_COPY);
    const auto src = Random<uint8_t>(128 * 64, 0, 255, 11);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : st) {
        fn(src.data(), dst.data(), 96, 64, 128);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_PlaneCopy)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
