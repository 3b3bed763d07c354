// Decode rate in pictures per second of 1080p streams from the test-stream
// writer: PCM-heavy pictures, and random-syntax I and P pictures (coded
// residuals, deblocking and SAO on) in one patch or in patches of 4 CTU rows;
// thread type 0, and thread type 1 with 2, 3 and 4 workers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "svac3_run.h"
#include "svac3d.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

constexpr int kPictures = 6;

const std::vector<uint8_t> &PcmStream()
{
    static const std::vector<uint8_t> bytes = [] {
        svac3enc::StreamOptions so;
        so.width = 1920;
        so.height = 1080;
        svac3enc::StreamWriter w(so);
        for (int i = 0; i < kPictures; i++) {
            const svac3enc::Frame f = svac3enc::make_test_frame(1920, 1080, 3 + (uint32_t)i);
            svac3enc::PictureOptions po;
            po.pcm_cu_size = 16;
            w.add_picture(po, &f);
        }
        return w.bytes();
    }();
    return bytes;
}

// range: patch height in CTU rows (0: one patch).
const std::vector<uint8_t> &RandomStream(int patch_rows)
{
    static std::vector<uint8_t> streams[2];
    std::vector<uint8_t> &bytes = streams[patch_rows ? 1 : 0];
    if (bytes.empty()) {
        svac3enc::StreamOptions so;
        so.width = 1920;
        so.height = 1080;
        so.patch_height_lcu = patch_rows;
        svac3enc::StreamWriter w(so);
        w.pps().loop_filter_disable_flag = 0;
        w.sequence_header().sao_enable_flag = 1;
        w.sequence_header().cross_patch_loop_filter_flag = 1;
        for (int i = 0; i < kPictures; i++) {
            svac3enc::PictureOptions po;
            po.mode = svac3enc::PictureMode::kRandom;
            po.picture_type = i ? svac3enc::kPictureP : svac3enc::kPictureI;
            po.seed = 100 + (uint32_t)i;
            po.sao[0] = po.sao[1] = po.sao[2] = true;
            w.add_picture(po, nullptr);
        }
        bytes = w.bytes();
    }
    return bytes;
}

int DecodeAll(void *h, const std::vector<uint8_t> &d)
{
    return svactest::RunSvac3(h, d, svactest::Svac3Feed{}, [](const Rozo3RivOutArgs &) {}).pictures;
}

// Creates a decoder per iteration (threads 0: thread type 0, else that many
// workers of thread type 1) and decodes the whole stream.
void DecodeStreamRepeatedly(benchmark::State &state, const std::vector<uint8_t> &d, int threads, int max_height)
{
    int pictures = 0;
    for (auto _ : state) {
        Rozo3RivInitParam p{};
        p.iMaxWidth = 1920;
        p.iMaxHeight = max_height;
        p.iMaxRefNum = 2;
        p.iBitDepth = 8;
        p.iThreadNum = threads;
        p.eThreadType = threads ? 1 : 0;
        svactest::use_plain_callbacks(p);
        void *h = nullptr;
        if (ZM_SVAC3D_Create(&h, &p) != SVAC3D_OK) {
            state.SkipWithError("create failed");
            return;
        }
        pictures += DecodeAll(h, d);
        ZM_SVAC3D_Destroy(h);
    }
    state.counters["fps"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
    state.counters["bytes_per_picture"] = (double)d.size() / kPictures;
}

// range(0): 0 for thread type 0, else the worker count of thread type 1.
// The maximum height 1120 gives a stream buffer that holds a whole one-patch
// PCM picture.
void BM_DecodePcm1080p(benchmark::State &state) { DecodeStreamRepeatedly(state, PcmStream(), (int)state.range(0), 1120); }

// range(0): workers as above; range(1): patch height in CTU rows (0: one patch).
void BM_DecodeRandom1080p(benchmark::State &state)
{
    DecodeStreamRepeatedly(state, RandomStream((int)state.range(1)), (int)state.range(0), 1080);
}
BENCHMARK(BM_DecodeRandom1080p)
    ->ArgsProduct({{0, 2, 4}, {0, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DecodePcm1080p)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
