// H.264 decode rate through DecoderH264 and the live pipeline (InputData ->
// newFrameReady), each beside FFmpeg's own decode of the same stream
// (`ffmpeg -threads N -i same.h264 -f null -`) in the same run, and the cost
// of the frame hand-over (SetFrame) against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CommRingBuf.h"
#include "DecoderH264.h"
#include "LibAvDecoder.h"
#include "MediaPlayer.h"
#include "PlayerCtrl.h"
#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "osal_event.h"

using namespace Corvanex;

namespace {

using Bytes = std::vector<OSAL_U8>;

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One path for ffmpeg, ffprobe and the in-process decoders, so that all of them work on the same
// file.
std::string StreamPath()
{
    return std::string(CVX_BENCH_STREAMS_DIR) + "/h264_full_1080p.h264";
}

// Access units as ffprobe cuts the stream.
std::vector<std::pair<size_t, size_t>> Units()
{
    std::vector<std::pair<size_t, size_t>> out;
    FILE *p = popen(("ffprobe -v error -show_packets -show_entries packet=pos,size -of csv=p=0 '" + StreamPath() + "'")
                        .c_str(),
                    "r");
    if (p == nullptr)
        return out;
    char line[256];
    while (fgets(line, sizeof(line), p) != nullptr) {
        unsigned long long size = 0, pos = 0;
        // ffprobe prints the fields in its own order, size before pos, whatever order was
        // requested. The line "5120,40960" becomes the pair {40960, 5120}, offset first. A line
        // without two numbers is skipped.
        if (sscanf(line, "%llu,%llu", &size, &pos) == 2)
            out.push_back({static_cast<size_t>(pos), static_cast<size_t>(size)});
    }
    pclose(p);
    return out;
}

// Read at the first call and shared by the later benchmarks, so nobody may change the bytes.
const Bytes &Stream()
{
    static const Bytes s = ReadFile(StreamPath());
    return s;
}

// ffprobe runs once, at the first call, and the list is kept. The callers use it before or after
// their timed loop, so its run time does not enter a result.
const std::vector<std::pair<size_t, size_t>> &StreamUnits()
{
    static const auto u = Units();
    return u;
}

// FFmpeg's command-line decode of the same stream with the same thread count.
void BM_FfmpegDecode(benchmark::State &state)
{
    const int threads = LibAvDecoder::FrameThreadCount();
    const std::string cmd = "ffmpeg -v error -nostdin -threads " + std::to_string(threads) + " -i '" + StreamPath() +
                            "' -f null - 2>/dev/null";
    for (auto _ : state) {
        // The measured time covers the whole process: start-up, reading the file and decoding.
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    // A rate counter is divided by the elapsed time, and each unit is taken as one picture: 300
    // units in 3 iterations over 9 seconds give 100 fps.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(StreamUnits().size()) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

// Feeds the stream unit by unit to a decoder built anew for each iteration, so opening and
// destroying it are part of the time. A unit may take several Decode calls, and every call that
// returns 0 counts as a picture.
void BM_DecoderH264(benchmark::State &state)
{
    const Bytes &s = Stream();
    const auto &units = StreamUnits();
    size_t pictures = 0;
    for (auto _ : state) {
        DecoderH264 dec(0);
        if (dec.Create(nullptr) != 0 || !dec.IsOpened()) {
            state.SkipWithError("decoder did not open");
            break;
        }
        CommSample in;
        CommSampleAdvance out;
        OSAL_U64 ts = 1;
        for (const auto &u : units) {
            const OSAL_U8 *p = s.data() + u.first;
            size_t left = u.second;
            while (left > 0) {
                // The cast only satisfies the field's type; the bytes belong to the shared stream
                // and must stay unchanged for the next iteration.
                in.pu8Data = const_cast<OSAL_U8 *>(p);
                in.u32DataLen = static_cast<OSAL_U32>(left);
                in.u64TimeStamp = ts;
                // Preset to -1 so that a call that leaves the field untouched ends the unit below
                // instead of reusing the previous count.
                in.s32Consumed = -1;
                if (dec.Decode(&in, &out) == 0)
                    ++pictures;
                const int c = in.s32Consumed;
                // With 5000 bytes left and 3000 consumed, the next call gets the remaining 2000;
                // once those are consumed as well, the unit is done.
                if (c < 0 || static_cast<size_t>(c) >= left)
                    break;
                p += c;
                left -= static_cast<size_t>(c);
            }
            // The stamp moves per unit, not per call, so all parts of one unit carry the same
            // value.
            ++ts;
        }
        dec.Destroy();
    }
    // The frames still inside the frame threads at the end are not counted.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

// Pushes every unit as the live client would and waits for the pictures at
// the hand-over.
void BM_LivePipeline(benchmark::State &state)
{
    const Bytes &s = Stream();
    const auto &units = StreamUnits();
    VideoWidget widget;
    // The direct connection runs the lambda in whichever thread emits the signal, while this
    // thread resets and reads the count, hence the atomic.
    std::atomic<size_t> frames{0};
    QObject::connect(widget.GetController(), &VideoWidgetController::newFrameReady, widget.GetController(),
                     [&frames](YuvFrame *) { ++frames; }, Qt::DirectConnection);
    // Sums over all iterations, whereas frames starts again from zero in each.
    size_t shown = 0;
    for (auto _ : state) {
        MediaPlayer player;
        player.Init(0);
        player.SetVideoWidget(&widget);
        // Initialised by position, with the height before the width.
        PLAYER_MEDIA_INFO_S info{CODEC_H264, 0, 1080, 1920, 8000, 30};
        player.SetParam(0, &info);
        frames = 0;
        if (player.StartPlay(0, 0) != 0) {
            state.SkipWithError("start failed");
            break;
        }
        // Reached through the player, which lives for one iteration only, so the pointer must not
        // be kept beyond it.
        CommRingBuf *ring = player.GetPlayerCtrl()->GetRing();
        OSAL_U64 ts = 1;
        for (const auto &u : units) {
            // Stay below the drop threshold: the live source is paced by the board.
            while (ring->RB_GetRecordCount() > 4)
                osal::SleepUs(100);
            player.InputData(s.data() + u.first, static_cast<OSAL_U32>(u.second), ts++);
        }
        // An empty ring only shows that the last record has been taken out, not that its picture
        // has been handed over. The short sleep below gives that picture time to arrive before the
        // count is read.
        while (ring->RB_GetRecordCount() > 0)
            osal::SleepUs(100);
        osal::SleepMs(5);
        shown += frames.load();
        player.StopPlay();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}

// Hands over a 4:2:0 picture whose pitches equal its plane widths, so the rows have no padding.
// The vectors own the planes and pic only points into them, so they have to outlive the loop.
void BM_SetFrame(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::vector<OSAL_U8> y(static_cast<size_t>(w) * h, 16), u(static_cast<size_t>(w / 2) * (h / 2), 128),
        v(u.size(), 128);
    VideoPicture pic{};
    pic.pu8Y = y.data();
    pic.pu8U = u.data();
    pic.pu8V = v.data();
    pic.u16Width = static_cast<OSAL_U16>(w);
    pic.u16Height = static_cast<OSAL_U16>(h);
    pic.u16YPitch = static_cast<OSAL_U16>(w);
    pic.u16UvPitch = static_cast<OSAL_U16>(w / 2);
    VideoWidgetController ctrl;
    for (auto _ : state) {
        ctrl.SetFrame(&pic);
        benchmark::DoNotOptimize(ctrl.GetFrame()->yPlane.data());
    }
    // At 1920 x 1080 this is 2073600 bytes of luma plus twice 518400 of chroma, 3110400 in all.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (y.size() + 2 * u.size()));
}

void BM_MemcpyPicture(benchmark::State &state)
{
    // Width x height x 3 / 2 gives the same 3110400 bytes for 1920 x 1080, so both rates rest on
    // equal amounts of data.
    const size_t n = static_cast<size_t>(state.range(0)) * state.range(1) * 3 / 2;
    std::vector<OSAL_U8> src(n, 16), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

} // namespace

// Each iteration handles the whole stream, so three are fixed instead of letting the library
// choose. The decoding runs in another process or in other threads; without real time, the rate
// counters would divide by this thread's CPU time and come out far too high.
BENCHMARK(BM_FfmpegDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecoderH264)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LivePipeline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SetFrame)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_MemcpyPicture)->Args({1920, 1080})->Args({3840, 2160});

int main(int argc, char **argv)
{
    // Qt requires the application object before any widget is created, and BM_LivePipeline builds
    // one.
    QApplication app(argc, argv);
    PlayerCtrl::PrepareThreadPool();
    // Runs ahead of the benchmarks because the stream and its unit list are cached at first use.
    const std::string cmd = std::string("sh '") + CVX_SOURCE_DIR + "/tests/support/make_streams.sh' '" +
                            CVX_BENCH_STREAMS_DIR + "' --large";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
