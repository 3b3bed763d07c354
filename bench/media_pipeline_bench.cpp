// Frame ring write+read throughput against two plain memcpy of the same
// bytes, and the scan rate of the H.264 / H.265 access-unit loaders against
// FFmpeg's parsers (av_parser_parse2) over the same 1080p stream.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CommRingBuf.h"
#include "H264LoadAu.h"
#include "H265LoadAu.h"
#include "MessageService.h"

using namespace Corvanex;

namespace {

// A file that cannot be opened yields an empty vector, which the scan benchmarks report as a
// missing stream.
std::vector<OSAL_U8> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<OSAL_U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both files are loaded at the first call, whichever codec is asked for, and kept until exit. The
// first call therefore has to come after main has produced the streams, or the empty result would
// stay.
const std::vector<OSAL_U8> &Stream(bool hevc)
{
    static std::vector<OSAL_U8> h264 = ReadFile(std::string(CVX_BENCH_STREAMS_DIR) + "/h264_1080p.h264");
    static std::vector<OSAL_U8> h265 = ReadFile(std::string(CVX_BENCH_STREAMS_DIR) + "/h265_1080p.h265");
    return hevc ? h265 : h264;
}

void BM_RingWriteRead(benchmark::State &state)
{
    const OSAL_U32 n = static_cast<OSAL_U32>(state.range(0));
    CommRingBuf rb;
    // Room for about ten records, each with 64 bytes to spare beyond its payload.
    rb.RB_Init((n + 64) * 10, 0);
    std::vector<OSAL_U8> src(n, 0x5A), dst(n + 64);
    OSAL_U32 len = 0;
    // The ring without an unsinked buffer prints at each read; keep stdout quiet.
    FILE *saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        rb.RB_Write(src.data(), n, 1, 0);
        rb.RB_Read(dst.data(), static_cast<OSAL_S32>(dst.size()), &len);
        benchmark::DoNotOptimize(dst.data());
    }
    // Closes the /dev/null stream before the pointer is put back; the other way round would close
    // the real stdout.
    std::fclose(stdout);
    stdout = saved;
    // Counts the payload once per iteration although it is written and read. BM_MemcpyTwice counts
    // the same way, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    rb.RB_Release();
}

// Copies into and out of a buffer as large as the one requested for the ring, moving along it so
// that the copies do not keep hitting the same cached bytes.
void BM_MemcpyTwice(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<OSAL_U8> src(n, 0x5A), mid((n + 64) * 10), dst(n + 64);
    size_t pos = 0;
    for (auto _ : state) {
        std::memcpy(mid.data() + pos, src.data(), n);
        std::memcpy(dst.data(), mid.data() + pos, n);
        // The modulus keeps pos + n inside mid. With n = 65536, mid has 656000 bytes and the
        // modulus is 590464: pos climbs in steps of 65600 to 590400, where the copy ends at
        // 655936, and then wraps to 65536.
        pos = (pos + n + 64) % (mid.size() - n);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Walks the whole stream once per iteration, advancing by what the loader reports as consumed. One
// loader serves all iterations, so its setup is not timed and its state carries over from one pass
// to the next.
template <class Loader>
void LoaderScan(benchmark::State &state, bool hevc)
{
    const std::vector<OSAL_U8> &s = Stream(hevc);
    if (s.empty()) {
        state.SkipWithError("stream missing");
        return;
    }
    Loader loader;
    loader.Init(1920, 1080);
    size_t units = 0;
    for (auto _ : state) {
        size_t off = 0;
        while (off < s.size()) {
            OSAL_S32 consumed = 0;
            const OSAL_U8 *au = nullptr;
            AU_INFO_S info{0, 0};
            OSAL_S32 ret =
                loader.STREAM_LoadAu(s.data() + off, static_cast<OSAL_S32>(s.size() - off), &consumed, &au, &info);
            // Without progress the loop would never end, so a consumed count of zero or less stops
            // the pass. A unit refused as too large for the buffer is still skipped and counted,
            // provided the loader moved past it.
            if (consumed <= 0 || (ret != 0 && ret != MEDIA_ERR_BUF_TOO_SMALL))
                break;
            off += static_cast<size_t>(consumed);
            ++units;
        }
    }
    // The total is divided by the iteration count: 900 units over 3 passes show as 300.
    state.counters["units"] = benchmark::Counter(static_cast<double>(units), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    loader.Release();
}

void BM_H264LoadAu(benchmark::State &state)
{
    LoaderScan<H264LoadAu>(state, false);
}
void BM_H265LoadAu(benchmark::State &state)
{
    LoaderScan<H265LoadAu>(state, true);
}

// Counterpart of LoaderScan on the same bytes. The context is only allocated, never opened,
// because the parser needs it for stream parameters and nothing is decoded.
void FfmpegParse(benchmark::State &state, AVCodecID id, bool hevc)
{
    const std::vector<OSAL_U8> &s = Stream(hevc);
    if (s.empty()) {
        state.SkipWithError("stream missing");
        return;
    }
    const AVCodec *codec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    size_t packets = 0;
    for (auto _ : state) {
        // A new parser for each pass, since the flush at the end of the previous one has finished
        // its stream.
        AVCodecParserContext *parser = av_parser_init(id);
        const uint8_t *p = s.data();
        int left = static_cast<int>(s.size());
        while (left > 0) {
            uint8_t *out = nullptr;
            int outLen = 0;
            // The parser may use input without completing a packet; outLen stays 0 then, and the
            // bytes used still have to be stepped over.
            int used = av_parser_parse2(parser, ctx, &out, &outLen, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            p += used;
            left -= used;
            if (outLen > 0)
                ++packets;
        }
        uint8_t *out = nullptr;
        int outLen = 0;
        // Empty input flushes the last unit, which the parser holds back because no following
        // start code has closed it. This call is timed, but its output is not added to packets.
        av_parser_parse2(parser, ctx, &out, &outLen, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        av_parser_close(parser);
    }
    avcodec_free_context(&ctx);
    state.counters["units"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

void BM_FfmpegParserH264(benchmark::State &state)
{
    FfmpegParse(state, AV_CODEC_ID_H264, false);
}
void BM_FfmpegParserH265(benchmark::State &state)
{
    FfmpegParse(state, AV_CODEC_ID_HEVC, true);
}

} // namespace

// 1080p-sized records: a small P picture, a large I picture, W x H x 3 / 4.
BENCHMARK(BM_RingWriteRead)->Arg(64 << 10)->Arg(512 << 10)->Arg(1555200);
// Same sizes as the ring benchmark, so the results pair up line by line.
BENCHMARK(BM_MemcpyTwice)->Arg(64 << 10)->Arg(512 << 10)->Arg(1555200);
BENCHMARK(BM_H264LoadAu);
BENCHMARK(BM_FfmpegParserH264);
BENCHMARK(BM_H265LoadAu);
BENCHMARK(BM_FfmpegParserH265);

int main(int argc, char **argv)
{
    // The streams have to exist before any benchmark runs, because Stream reads them once and
    // keeps the result. The quotes let the paths contain spaces.
    const std::string cmd = std::string("sh '") + CVX_SOURCE_DIR + "/tests/support/make_streams.sh' '" +
                            CVX_BENCH_STREAMS_DIR + "' --large";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    // x264's long SEI is refused with a box at every pass; keep it out of the output.
    MessageService::SetRecorder([](MsgKind, const QString &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
