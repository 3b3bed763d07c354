// Parse-only throughput of slice data (CABAC and syntax, no reconstruction) in
// Mbit/s of slice segment data, on a 1080p x265 stream made at first run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hevc_stream_util.h"
#include "threads/h265d_handle.h"
#include "ih265d.h"

namespace {

// Returns the bytes of the stream stored under `name`, or an empty vector when it could not be
// made. A file that opens is taken as it is, without a look at `x265Opts`, so other options need
// another name, or the old file must go first.
std::vector<uint8_t> Stream(const std::string &name, const std::string &x265Opts)
{
    const std::string dir = HEVC_BENCH_DIR;
    const std::string path = dir + "/" + name + ".hevc";
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        const std::string cmd = "mkdir -p '" + dir + "' && ffmpeg -nostdin -loglevel error -f lavfi -i " +
                                "testsrc2=size=1920x1080:rate=25 -frames:v 20 -pix_fmt yuv420p -f yuv4mpegpipe - | " +
                                "x265 --input - --y4m --preset medium --no-info --log-level error " + x265Opts +
                                " -o '" + path + "' > /dev/null 2>&1";
        // x265 here crashes now and then on large inputs: a few tries.
        int rc = -1;
        for (int i = 0; i < 3 && rc != 0; i++) {
            rc = system(cmd.c_str());
        }
        if (rc != 0) {
            // A failed run may leave a partial file, which the probe of the next run would open
            // and take for the whole stream.
            remove(path.c_str());
            return {};
        }
        // The first open failed and set the stream's fail state; a successful open clears it, so
        // the same object can be read below.
        probe.open(path, std::ios::binary);
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
}

void BM_ParseSliceData(benchmark::State &state, const char *name, const char *opts)
{
    const std::vector<uint8_t> d = Stream(name, opts);
    if (d.empty()) {
        state.SkipWithError("x265 / ffmpeg could not make the stream");
        return;
    }
    const V265UvuInitParam p = hevctest::DefaultParam(1);
    // Slice data bytes of the stream: summed over the segments once.
    double dataBytes = 0;
    {
        hevctest::Decoder dec(p, false);
        if (dec.createRet() != 0) {
            state.SkipWithError("create failed");
            return;
        }
        V265UvuHandle *h = dec.h();
        h->task.parseOnly = 1;
        struct Sum {
            V265UvuHandle *h;
            double *bytes;
        } sum{h, &dataBytes};
        h->task.substreamCtx = &sum;
        h->task.substreamFxn = [](void *ctx, int32_t, int32_t offset) {
            // Of the substreams of a segment only the one at offset 0 adds the size, so a segment
            // cut into several is not counted again for each.
            Sum *s = static_cast<Sum *>(ctx);
            if (offset == 0) {
                *s->bytes += s->h->task.sliceDataSize;
            }
        };
        dec.Feed(d, 0);
    }
    // A second decoder without the counting callback, created before the loop, so neither the
    // callback nor the set-up is timed.
    hevctest::Decoder dec(p, false);
    if (dec.createRet() != 0) {
        state.SkipWithError("create failed");
        return;
    }
    dec.h()->task.parseOnly = 1;
    for (auto _ : state) {
        // The same decoder is fed in each iteration, so its result lists are emptied to keep them
        // from growing with the iteration count.
        dec.pics.clear();
        dec.errors.clear();
        dec.Feed(d, 0);
    }
    // `dataBytes` belongs to one pass; this counter kind multiplies it by the iterations before
    // dividing by the time. With 5,000,000 bytes, one pass is 40 Mbit, and 10 passes in 2 s give
    // 200 Mbit/s.
    state.counters["slice_data_Mbit_per_s"] =
        benchmark::Counter(dataBytes * 8 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stream_Mbit"] = dataBytes * 8 / 1e6;
}

BENCHMARK_CAPTURE(BM_ParseSliceData, wpp_1080p, "hevc_1080p_wpp", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseSliceData, slices4_1080p, "hevc_1080p_slices4", "--slices 4")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseSliceData, high_rate_1080p, "hevc_1080p_crf12", "--crf 12")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
