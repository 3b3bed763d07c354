// Watermark reader speed: parsing one chroma plane against the frame interval
// it must fit in, and the worst-case decision over 100 pictures of 1080p.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "WatermarkEmbedder.h"
#include "WatermarkSeeds.h"
#include "gen_mark.h"
#include "mark_digest.h"
#include "mark_internal.h"

using namespace Corvanex::test;

namespace {

// Returns null when the library refuses the parameters. On success the caller owns the handle and
// releases it with zm_watermark_destroy.
watermark_handle *Create(int w, int h, uint32_t frames)
{
    watermark_param p{static_cast<uint16_t>(w), static_cast<uint16_t>(h), frames,
                      {kSeeds[0], kSeeds[1], kSeeds[2], kSeeds[3]}};
    watermark_handle *r = nullptr;
    return zm_watermark_create(&p, &r) == 0 ? r : nullptr;
}

MarkStyle Style(int f)
{
    MarkStyle s;
    // The mask runs 2, 5, 8, 1 and so on; since 3 and 10 share no factor, ten successive frames
    // use all ten masks. delta cycles through 5, 7, 9 and 11.
    s.mask_index = (3 * f + 2) % 10;
    s.delta = 5 + 2 * (f % 4);
    s.noise_seed = 100 + static_cast<uint32_t>(f);
    s.ramp_x = 0.02; // stays inside 0..255 up to 8K
    s.ramp_y = 0.02;
    return s;
}

// Per-iteration values turned into "per chroma sample" and "share of the
// frame interval" by the library's rate-and-invert counters.
void PerFrameCounters(benchmark::State &state, double samples)
{
    using benchmark::Counter;
    // The two flags turn a value v into time per iteration divided by v. With v = samples * 1e-9
    // that is nanoseconds per sample.
    state.counters["ns_per_chroma_sample"] =
        Counter(samples * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    // Dividing by 1/3000 multiplies the seconds per iteration by 3000, which is 100 times the
    // share of 1/30 s. A parse of 1 ms shows as 3 here and as 6 in the 60 fps counter.
    state.counters["pct_of_30fps_interval"] = Counter(1.0 / 3000.0, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["pct_of_60fps_interval"] = Counter(1.0 / 6000.0, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_Parses(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const unsigned pitch = static_cast<unsigned>(w / 2);
    std::vector<uint8_t> plane;
    const WatermarkEmbedder emb(kSeeds);
    // One marked plane is made up front and parsed again in each iteration, so embedding is not
    // timed.
    if (!emb.Mark(MakeMarkPayload("bench"), w, h, pitch, Style(0), &plane)) {
        state.SkipWithError("embedder did not settle");
        return;
    }
    const uint32_t batch = 32;
    watermark_handle *r = Create(w, h, batch);
    for (auto _ : state) {
        // The handle was created for 32 frames, so it is replaced once it has parsed that many.
        // The swap happens with the timer paused.
        if (r->parsed_frames == batch) {
            state.PauseTiming();
            zm_watermark_destroy(&r);
            r = Create(w, h, batch);
            state.ResumeTiming();
        }
        // The size argument is pitch times the h / 2 chroma rows, 518,400 bytes for 1920x1080.
        benchmark::DoNotOptimize(zm_watermark_parses(r, plane.data(), static_cast<unsigned>(h * pitch / 2), pitch));
    }
    zm_watermark_destroy(&r);
    PerFrameCounters(state, static_cast<double>(w / 2) * (h / 2));
}
BENCHMARK(BM_Parses)->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160})->Args({7680, 4320})->Unit(benchmark::kMillisecond);

// Nothing verifies but the length byte is in range, so both repairs try all
// 226,128 candidates with a digest each.
void BM_ExtractWorstCase(benchmark::State &state)
{
    const int w = 1920, h = 1080, frames = 100;
    const unsigned pitch = w / 2;
    MarkPayload payload = MakeMarkPayload("worst case");
    // The bits are flipped once, before any frame is marked, so all 100 frames agree on the
    // damaged payload and combining them cannot bring the right bits back.
    for (int b : {3, 200, 650}) {
        FlipMarkBit(payload, b);
    }
    const WatermarkEmbedder emb(kSeeds);
    watermark_handle *r = Create(w, h, frames);
    std::vector<uint8_t> plane;
    for (int f = 0; f < frames; ++f) {
        if (!emb.Mark(payload, w, h, pitch, Style(f), &plane)) {
            state.SkipWithError("embedder did not settle");
            // The handle already exists at this point, so the early return has to release it.
            zm_watermark_destroy(&r);
            return;
        }
        zm_watermark_parses(r, plane.data(), static_cast<unsigned>(plane.size()), pitch);
    }
    // mark_entries gives the entries of one frame; the saved copies cover all 100 frames.
    const size_t stored = static_cast<size_t>(frames) * mark_entries(r);
    const std::vector<uint8_t> bits(r->entry_bits, r->entry_bits + stored);
    const std::vector<float> weights(r->entry_weights, r->entry_weights + stored);
    char text[WATERMARK_TEXT_BUF];
    for (auto _ : state) {
        state.PauseTiming(); // the decision reorders the stored entries
        std::memcpy(r->entry_bits, bits.data(), stored);
        std::memcpy(r->entry_weights, weights.data(), stored * sizeof(float));
        state.ResumeTiming();
        benchmark::DoNotOptimize(zm_watermark_extract(r, text, sizeof text));
    }
    state.counters["valid_frames"] = r->valid_frames;
    zm_watermark_destroy(&r);
}
// The iteration count is fixed at three because each one runs both repairs over the full candidate
// list.
BENCHMARK(BM_ExtractWorstCase)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Digest65(benchmark::State &state)
{
    uint8_t msg[65] = {1, 2, 3};
    uint8_t d[MARK_SHA256_BYTES];
    for (auto _ : state) {
        get_digest_bytes(msg, sizeof msg, d);
        // Feeding a digest byte back into the message makes each call depend on the one before, so
        // the work cannot be overlapped or hoisted out of the loop.
        msg[0] = d[0];
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Digest65);

} // namespace

BENCHMARK_MAIN();
