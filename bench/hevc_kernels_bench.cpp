// Nanoseconds per block of every kernel-table slot that has a SIMD twin on
// this processor, the twin against its portable kernel, found by walking the
// kernel registry; and whole-decoder pictures per second with the SIMD
// kernels off and on. Inputs are made once per benchmark; in-place kernels
// get a fresh copy per call, whose cost is in both sides of a pair.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hevc_stream_util.h"
#include "ih265d.h"
#include "codec_common/cpu_probe.h"
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"

namespace {

// Both bounds are inclusive. The fixed seed makes each call with the same arguments return the
// same values, so the two sides of a pair work on equal inputs. The distribution draws int because
// the standard does not allow it for 8-bit types; the cast then narrows to T, so the bounds must
// fit T.
template <typename T> std::vector<T> Random(size_t n, int lo, int hi, uint32_t seed)
{
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (auto &x : v) x = static_cast<T>(d(g));
    return v;
}

// The table holds its kernels under one common function type. A kernel may only be called through
// its real signature, so F has to match the family of the slot; the compiler cannot check this.
template <typename F> F As(DspFxn f)
{
    return reinterpret_cast<F>(f);
}

// One timed call of a kernel on inputs prepared by the case.
using Call = std::function<void()>;
using MakeCall = std::function<Call(DspFxn)>;

// `make` takes a kernel, allocates and fills the buffers, and returns the closure to be timed.
// Both sides of a pair call it for themselves, so they get separate buffers with the same
// contents, and the filling stays outside the timing.
struct Case {
    std::string label; // size and variant
    MakeCall make;
};

// The sample type stands for the bit depth: one byte is 8-bit with a maximum of 255, two bytes are
// 10-bit with a maximum of 1023, not the full range of the type.
template <typename P> constexpr int MaxPel()
{
    return sizeof(P) == 1 ? 255 : 1023;
}

// ---- per-family inputs at typical sizes ----

std::vector<Case> IQuantCases(const DspSlotRow &r)
{
    const int n = r.blockSize;
    return {{std::to_string(n) + "x" + std::to_string(n), [n](DspFxn f) -> Call {
                 // The buffers are held by shared_ptr because the returned closure outlives this
                 // function: its copies of the pointers keep them alive for as long as it can be
                 // called.
                 auto src = std::make_shared<std::vector<int16_t>>(Random<int16_t>(n * n, -200, 200, 1));
                 // Only the first quarter of the block keeps values, in line with the n * n / 4
                 // passed to the kernel below. For n = 8, entries 0 to 15 stay random and 16 to 63
                 // are zero.
                 for (int i = n * n / 4; i < n * n; ++i) (*src)[i] = 0;
                 auto work = std::make_shared<std::vector<int16_t>>(n * n);
                 const auto fn = As<IQuantFlatSig *>(f);
                 return [=] {
                     // The kernel writes its result over its input, so without this copy each call
                     // would work on the output of the one before. The factor 2 is the size of an
                     // int16_t.
                     std::memcpy(work->data(), src->data(), work->size() * 2);
                     fn(n * n / 4, 57u << 4, work->data());
                     benchmark::DoNotOptimize(work->data());
                 };
             }}};
}

template <typename P> std::vector<Case> ITransCases(const DspSlotRow &r)
{
    const int n = r.blockSize;
    return {{std::to_string(n) + "x" + std::to_string(n), [n](DspFxn f) -> Call {
                 auto src = std::make_shared<std::vector<int16_t>>(Random<int16_t>(n * n, -300, 300, 2));
                 auto work = std::make_shared<std::vector<int16_t>>(n * n);
                 // Room for n rows of 64 samples, 64 being the first argument of the call below.
                 // Unlike the coefficients, the picture is not refilled between calls.
                 auto pic = std::make_shared<std::vector<P>>(Random<P>(n * 64, 0, MaxPel<P>(), 3));
                 const auto fn = As<typename DspSig<P>::ITrans *>(f);
                 return [=] {
                     std::memcpy(work->data(), src->data(), work->size() * 2);
                     fn(64, work->data(), pic->data(), n);
                     benchmark::DoNotOptimize(pic->data());
                 };
             }}};
}

// Reference arrays of 112 samples with element 0 at index 40.
template <typename P> std::vector<Case> IntraCases(const DspSlotRow &r)
{
    const int n = r.blockSize;
    const DspFamily fam = r.family;
    // Families that take no mode run once, and their 0 also keeps the mode out of the label. The
    // angular ones run twice, with one mode from the horizontal and one from the vertical
    // directions.
    std::vector<int> modes = {0};
    if (fam == DSP_FAM_ANGULAR_8 || fam == DSP_FAM_ANGULAR_10) modes = {13, 23};
    std::vector<Case> cases;
    for (int mode : modes) {
        const std::string label = std::to_string(n) + "x" + std::to_string(n) + (mode ? "/mode" + std::to_string(mode) : "");
        cases.push_back({label, [n, fam, mode](DspFxn f) -> Call {
                             auto refs = std::make_shared<std::vector<P>>(Random<P>(2 * 112, 0, MaxPel<P>(), 4));
                             auto work = std::make_shared<std::vector<P>>(refs->size());
                             auto pic = std::make_shared<std::vector<P>>(n * n);
                             return [=] {
                                 std::memcpy(work->data(), refs->data(), refs->size() * sizeof(P));
                                 // Both arrays lie in one buffer: top starts at 0 and left at 112,
                                 // so their elements 0 are at 40 and 112 + 40 = 152. That leaves
                                 // 40 samples before element 0 and 72 from it on, enough for the
                                 // 64 neighbours of a 32x32 block.
                                 P *top = work->data() + 40, *left = work->data() + 152;
                                 // Element -1 is the corner sample that the two edges share. The
                                 // random fill gives it two different values, so one is copied
                                 // over the other.
                                 left[-1] = top[-1];
                                 // The three signatures differ in their leading arguments, so the
                                 // cast has to follow the family. The choice is made inside the
                                 // timed call and costs the same on both sides of a pair.
                                 if (fam == DSP_FAM_PLANAR_8 || fam == DSP_FAM_PLANAR_10) {
                                     As<typename DspSig<P>::Planar *>(f)(top, left, n, pic->data());
                                 } else if (fam == DSP_FAM_ANGULAR_8 || fam == DSP_FAM_ANGULAR_10) {
                                     As<typename DspSig<P>::Angular *>(f)(0, mode, top, left, n, pic->data());
                                 } else {
                                     As<typename DspSig<P>::Intra *>(f)(0, top, left, n, pic->data());
                                 }
                                 benchmark::DoNotOptimize(pic->data());
                             };
                         }});
    }
    return cases;
}

template <typename P> std::vector<Case> FilterRefCases(const DspSlotRow &r)
{
    const int n = r.blockSize;
    return {{std::to_string(n) + "x" + std::to_string(n), [n](DspFxn f) -> Call {
                 auto refs = std::make_shared<std::vector<P>>(Random<P>(2 * 112, 0, MaxPel<P>(), 5));
                 auto work = std::make_shared<std::vector<P>>(refs->size());
                 const auto fn = As<typename DspSig<P>::FilterRef *>(f);
                 return [=] {
                     std::memcpy(work->data(), refs->data(), refs->size() * sizeof(P));
                     P *top = work->data() + 40, *left = work->data() + 152;
                     left[-1] = top[-1];
                     // Here left comes before top, the reverse of the intra kernels. The reference
                     // arrays are the only buffers passed, so the result is looked for there and
                     // they are restored before each call.
                     fn(1, 2, left, top);
                     benchmark::DoNotOptimize(work->data());
                 };
             }}};
}

template <typename P> std::vector<Case> WeightCases(const DspSlotRow &r)
{
    const bool bi = r.family == DSP_FAM_WEIGHT_BI_8 || r.family == DSP_FAM_WEIGHT_BI_10;
    std::vector<Case> cases;
    // The sizes are set here and do not come from the row's blockSize. The buffers are 64 samples
    // wide, so the largest block fills them completely.
    for (int n : {8, 16, 64}) {
        cases.push_back({std::to_string(n) + "x" + std::to_string(n), [n, bi](DspFxn f) -> Call {
                             auto a = std::make_shared<std::vector<int16_t>>(Random<int16_t>(64 * 64, -1000, 16000, 6));
                             // A seed of its own, so that the two predictions being combined are
                             // not the same block.
                             auto b = std::make_shared<std::vector<int16_t>>(Random<int16_t>(64 * 64, -1000, 16000, 7));
                             auto dst = std::make_shared<std::vector<P>>(64 * 64);
                             if (bi) {
                                 const auto fn = As<typename DspSig<P>::WeightBi *>(f);
                                 return [=] {
                                     fn(5, 40, 24, 3, -2, dst->data(), 64, a->data(), b->data(), 64, n, n, 0, 1);
                                     benchmark::DoNotOptimize(dst->data());
                                 };
                             }
                             const auto fn = As<typename DspSig<P>::WeightUni *>(f);
                             return [=] {
                                 fn(5, 40, 3, dst->data(), 64, a->data(), 64, n, n, 1);
                                 benchmark::DoNotOptimize(dst->data());
                             };
                         }});
    }
    return cases;
}

// Interpolation: a reference plane of random samples with 16 of margin, the
// block at its centre; chroma fractions 3 (horizontal) and 5 (vertical).
template <typename P> std::vector<Case> InterpCases(const DspSlotRow &r)
{
    const DspFamily fam = r.family;
    // Slots below 142 and from 150 to 213 count as luma, the rest as chroma: 141 and 150 are luma,
    // 145 and 214 chroma. This relies on the registry's slot order, so renumbering the
    // interpolation slots means changing these bounds too.
    const bool luma = r.slot < 142 || (r.slot >= 150 && r.slot < 214);
    std::vector<Case> cases;
    // Chroma blocks have half the luma size in each direction, as in 4:2:0 pictures.
    for (int n : luma ? std::vector<int>{8, 16, 64} : std::vector<int>{4, 8, 32}) {
        cases.push_back({std::to_string(n) + "x" + std::to_string(n), [n, fam](DspFxn f) -> Call {
                             // 96 is the largest block plus its margins, 16 + 64 + 16, and the
                             // plane has as many rows.
                             const int stride = 96;
                             auto ref = std::make_shared<std::vector<P>>(Random<P>(stride * 96, 0, MaxPel<P>(), 8));
                             auto first = std::make_shared<std::vector<int16_t>>(Random<int16_t>(64 * 64, -500, 16000, 9));
                             auto pic = std::make_shared<std::vector<P>>(64 * 64);
                             auto mid = std::make_shared<std::vector<int16_t>>(64 * 64);
                             using S = DspSig<P>;
                             return [=] {
                                 // Skips 16 rows and 16 columns, to sample 16 * 96 + 16 = 1552. A
                                 // 64x64 block then ends at row and column 79, with 16 more on
                                 // each side for the filter taps that reach past the block.
                                 const P *src = ref->data() + 16 * stride + 16;
                                 P *d = pic->data();
                                 int16_t *m = mid->data();
                                 const int16_t *f0 = first->data();
                                 // The family decides the signature and the buffers: the UNWP
                                 // kernels write samples to `d`, the WP ones 16-bit intermediates
                                 // to `m`, and the WPAVG ones combine the source with the earlier
                                 // prediction `f0` into `d`. The EPEL families with suffix 0 take
                                 // no fraction and, apart from the averaging one, share the QPEL
                                 // signatures.
                                 switch (fam) {
                                 case DSP_FAM_QPEL_UNWP_8: case DSP_FAM_QPEL_UNWP_10:
                                 case DSP_FAM_EPEL_UNWP0_8: case DSP_FAM_EPEL_UNWP0_10:
                                     As<typename S::QpelUnWp *>(f)(d, 64, src, stride, n, n); break;
                                 case DSP_FAM_QPEL_WP_8: case DSP_FAM_QPEL_WP_10:
                                 case DSP_FAM_EPEL_WP0_8: case DSP_FAM_EPEL_WP0_10:
                                     As<typename S::QpelWp *>(f)(m, 64, src, stride, n, n); break;
                                 case DSP_FAM_QPEL_WPAVG_8: case DSP_FAM_QPEL_WPAVG_10:
                                     As<typename S::QpelWpAvg *>(f)(d, 64, src, stride, f0, n, n, 1); break;
                                 case DSP_FAM_EPEL_UNWP1_8: case DSP_FAM_EPEL_UNWP1_10:
                                     As<typename S::EpelUnWp1 *>(f)(d, 64, src, stride, n, n, 3); break;
                                 case DSP_FAM_EPEL_UNWP2_8: case DSP_FAM_EPEL_UNWP2_10:
                                     As<typename S::EpelUnWp2 *>(f)(d, 64, src, stride, n, n, 3, 5); break;
                                 case DSP_FAM_EPEL_WP1_8: case DSP_FAM_EPEL_WP1_10:
                                     As<typename S::EpelWp1 *>(f)(m, 64, src, stride, n, n, 3); break;
                                 case DSP_FAM_EPEL_WP2_8: case DSP_FAM_EPEL_WP2_10:
                                     As<typename S::EpelWp2 *>(f)(m, 64, src, stride, n, n, 3, 5); break;
                                 case DSP_FAM_EPEL_WPAVG0_8: case DSP_FAM_EPEL_WPAVG0_10:
                                     As<typename S::EpelWpAvg00 *>(f)(d, 64, src, stride, f0, n, n); break;
                                 case DSP_FAM_EPEL_WPAVG1_8: case DSP_FAM_EPEL_WPAVG1_10:
                                     As<typename S::EpelWpAvg1 *>(f)(d, 64, src, stride, f0, n, n, 3); break;
                                 // Stands for the EPEL_WPAVG2 families at both depths. A family
                                 // newly routed here by CasesFor needs its own case, or it would
                                 // be called through this signature.
                                 default:
                                     As<typename S::EpelWpAvg2 *>(f)(d, 64, src, stride, f0, n, n, 3, 5); break;
                                 }
                                 // A family writes only one of the two buffers; marking both as
                                 // used spares a second switch.
                                 benchmark::DoNotOptimize(pic->data());
                                 benchmark::DoNotOptimize(mid->data());
                             };
                         }});
    }
    return cases;
}

// Picks the input builder and the sample type for a slot's family, uint8_t for 8-bit and uint16_t
// for 10-bit. Inverse quantisation needs no sample type, as it works on 16-bit coefficients at
// both depths. A family not listed yields no cases, so its slots are left out without a message.
std::vector<Case> CasesFor(const DspSlotRow &r)
{
    switch (r.family) {
    case DSP_FAM_IQ_FLAT_8:
    case DSP_FAM_IQ_FLAT_10: return IQuantCases(r);
    case DSP_FAM_ITRANS_8: return ITransCases<uint8_t>(r);
    case DSP_FAM_ITRANS_10: return ITransCases<uint16_t>(r);
    case DSP_FAM_PLANAR_8:
    case DSP_FAM_INTRA_8:
    case DSP_FAM_ANGULAR_8: return IntraCases<uint8_t>(r);
    case DSP_FAM_PLANAR_10:
    case DSP_FAM_INTRA_10:
    case DSP_FAM_ANGULAR_10: return IntraCases<uint16_t>(r);
    case DSP_FAM_FILTER_REF_8: return FilterRefCases<uint8_t>(r);
    case DSP_FAM_FILTER_REF_10: return FilterRefCases<uint16_t>(r);
    case DSP_FAM_WEIGHT_UNI_8:
    case DSP_FAM_WEIGHT_BI_8: return WeightCases<uint8_t>(r);
    case DSP_FAM_WEIGHT_UNI_10:
    case DSP_FAM_WEIGHT_BI_10: return WeightCases<uint16_t>(r);
    case DSP_FAM_QPEL_UNWP_8:
    case DSP_FAM_QPEL_WP_8:
    case DSP_FAM_QPEL_WPAVG_8:
    case DSP_FAM_EPEL_UNWP0_8:
    case DSP_FAM_EPEL_UNWP1_8:
    case DSP_FAM_EPEL_UNWP2_8:
    case DSP_FAM_EPEL_WP0_8:
    case DSP_FAM_EPEL_WP1_8:
    case DSP_FAM_EPEL_WP2_8:
    case DSP_FAM_EPEL_WPAVG0_8:
    case DSP_FAM_EPEL_WPAVG1_8:
    case DSP_FAM_EPEL_WPAVG2_8:
        return InterpCases<uint8_t>(r);
    case DSP_FAM_QPEL_UNWP_10:
    case DSP_FAM_QPEL_WP_10:
    case DSP_FAM_QPEL_WPAVG_10:
    case DSP_FAM_EPEL_UNWP0_10:
    case DSP_FAM_EPEL_UNWP1_10:
    case DSP_FAM_EPEL_UNWP2_10:
    case DSP_FAM_EPEL_WP0_10:
    case DSP_FAM_EPEL_WP1_10:
    case DSP_FAM_EPEL_WP2_10:
    case DSP_FAM_EPEL_WPAVG0_10:
    case DSP_FAM_EPEL_WPAVG1_10:
    case DSP_FAM_EPEL_WPAVG2_10:
        return InterpCases<uint16_t>(r);
    default: return {};
    }
}

// Registers "slot/name/size/portable" and ".../simd" for every slot the probed
// table replaces; the same kernel in two slots is timed once.
void RegisterKernelPairs()
{
    DspFxnTable portable, simd;
    // No CPU features gives the table of portable kernels; the next call builds the one for the
    // features detected on this processor.
    H265D_BuildDspTable(&portable, 0);
    H265D_BuildDspTable(&simd, H265D_DetectCpu());
    const DspSlotRow *rows = H265D_DspRegistry();
    std::vector<DspFxn> seen;
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        // Equal pointers mean that the probed features brought no replacement, so there is no pair
        // to time.
        if (portable.slot[i] == simd.slot[i]) continue;
        bool dup = false;
        for (DspFxn f : seen) dup = dup || f == simd.slot[i];
        if (dup) continue;
        // Slots are walked in ascending order, so a kernel used in several of them appears under
        // the lowest slot number.
        seen.push_back(simd.slot[i]);
        for (const Case &c : CasesFor(rows[i])) {
            const std::string base = std::to_string(i) + "/" + rows[i].name + "/" + c.label;
            // The benchmarks run after this function has returned, when both tables and the case
            // list are gone. The lambdas therefore capture copies of the two pointers and of the
            // factory, never references.
            const DspFxn pf = portable.slot[i], sf = simd.slot[i];
            const MakeCall make = c.make;
            benchmark::RegisterBenchmark((base + "/portable").c_str(), [make, pf](benchmark::State &st) {
                // Inputs are made before the loop and so are not timed.
                const Call call = make(pf);
                for (auto _ : st) call();
            });
            benchmark::RegisterBenchmark((base + "/simd").c_str(), [make, sf](benchmark::State &st) {
                const Call call = make(sf);
                for (auto _ : st) call();
            });
        }
    }
}

// ---- whole decoder ----

// Decodes the whole stream once, as the stream tests feed it; returns the
// pictures delivered.
int DecodeOnce(const std::vector<uint8_t> &d, IH265D_THREAD_TYPE threads)
{
    V265UvuInitParam p = hevctest::DefaultParam(1);
    p.eThreadType = threads;
    // The decoder is new for each call, so its creation and tear-down are part of the time the
    // caller measures. If creation fails, the pass counts as 0 pictures.
    hevctest::Decoder dec(p, false);
    if (dec.createRet() != 0) return 0;
    dec.Feed(d, 0);
    return static_cast<int>(dec.pics.size());
}

// Streams: HEVC_BENCH_STREAMS (colon-separated paths) or the test corpus.
std::vector<std::string> DecoderStreams()
{
    std::vector<std::string> v;
    if (const char *env = std::getenv("HEVC_BENCH_STREAMS")) {
        std::string s = env;
        // For "a.hevc::b.hevc" the first pass takes 0 to 5, the second finds an empty part at 7
        // and skips it, and the third takes the rest from 8 and stops. After a trailing colon `a`
        // equals the size, which substr still accepts.
        for (size_t a = 0; a <= s.size();) {
            const size_t b = s.find(':', a);
            const std::string one = s.substr(a, b == std::string::npos ? std::string::npos : b - a);
            if (!one.empty()) v.push_back(one);
            if (b == std::string::npos) break;
            a = b + 1;
        }
        // Once the variable is set its list is final: if it names no path, no decoder benchmark is
        // registered and the corpus is not used instead.
        return v;
    }
    const std::string dir = std::string(CVX_SOURCE_DIR) + "/tests/data/hevc/";
    for (const char *n : {"x265_main_ra", "x265_main10", "x265_tools", "x265_intra_only"}) {
        v.push_back(dir + n + ".hevc");
    }
    return v;
}

void RegisterDecoder()
{
    for (const std::string &path : DecoderStreams()) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
        // becomes the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        // Two thread types times SIMD off and on make four benchmarks per stream, hence 16 for the
        // four corpus files.
        for (int threads : {0, 1}) {
            for (int simdOn : {0, 1}) {
                const std::string label = "decode/" + name + "/threadtype" + std::to_string(threads) +
                                          (simdOn ? "/simd" : "/portable");
                benchmark::RegisterBenchmark(label.c_str(), [path, threads, simdOn](benchmark::State &st) {
                    // Read when the benchmark runs, not when it is registered, so a missing file
                    // only fails its own benchmarks. It happens before the loop and is not timed.
                    const std::vector<uint8_t> d = hevctest::ReadFile(path);
                    if (d.empty()) {
                        st.SkipWithError("stream missing");
                        return;
                    }
                    // Has to be set before DecodeOnce creates its decoders. The mask belongs to no
                    // decoder and stays in force after this benchmark, so it is opened again after
                    // the loop; the early return above comes before it is touched.
                    cvx_cpu_set_mask(simdOn ? 0xFFFFFFFFu : 0u);
                    int64_t pics = 0;
                    for (auto _ : st) pics += DecodeOnce(d, static_cast<IH265D_THREAD_TYPE>(threads));
                    cvx_cpu_set_mask(0xFFFFFFFFu);
                    // `pics` already sums all iterations, so the plain rate fits: 10 passes of 20
                    // pictures in 2 s give 100. UseRealTime makes that wall time; CPU time of the
                    // calling thread would miss work done on decoder threads.
                    st.counters["fps"] = benchmark::Counter(static_cast<double>(pics), benchmark::Counter::kIsRate);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Both registrations have to come before RunSpecifiedBenchmarks, which runs only what is
    // registered by then. The kernel tables are also compared before a decoder benchmark can
    // change the CPU mask.
    RegisterKernelPairs();
    RegisterDecoder();
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the program with 1 before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
