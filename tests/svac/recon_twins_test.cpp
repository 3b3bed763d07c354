// SSE4.1 twins of the dequantiser, the inverse transforms and the PCM /
// vertical / horizontal / bilinear predictors against their portable
// kernels, on random and extreme inputs, with canaries round every block.
#include <gtest/gtest.h>

#include <algorithm>

#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"
#include "recon_test_util.h"
#include "simd/recon_sse4.h"

using svactest::Plane;
using svactest::RandInt;

namespace {

bool HasSse41() { return __builtin_cpu_supports("sse4.1"); }

// This is a macro because GTEST_SKIP returns from the function it is expanded in. From a helper
// function it would only leave the helper, and the test body would go on to the SSE4.1 calls.
#define SKIP_WITHOUT_SSE41()                                                                                           \
    if (!HasSse41()) GTEST_SKIP() << "no SSE4.1"

using ITransFn = void (*)(int32_t, int16_t *, uint8_t *);
// Both tables are indexed by log2(N) - 2, so they must keep the same order of sizes.
const ITransFn kPortIt[4] = {svac3_itrans4, svac3_itrans8, svac3_itrans16, svac3_itrans32};
const ITransFn kSseIt[4] = {svac3_itrans4_sse4, svac3_itrans8_sse4, svac3_itrans16_sse4, svac3_itrans32_sse4};

// Kind 0 spans the full 16-bit range, kind 1 mixes the two extremes, and kind 2 is sparse with
// small values. Kind 3 fills the block with 32767 and a higher kind with -32768, which pushes sums
// hard in one direction to exercise saturation.
std::vector<int16_t> RandomCoefs(int n, int kind)
{
    std::vector<int16_t> c(n);
    for (auto &v : c) {
        switch (kind) {
        case 0:
            v = int16_t(RandInt(-32768, 32767));
            break;
        case 1:
            v = RandInt(0, 1) ? 32767 : -32768;
            break;
        case 2:
            v = int16_t(RandInt(0, 4) ? 0 : RandInt(-60, 60));
            break;
        default:
            v = int16_t(kind == 3 ? 32767 : -32768);
            break;
        }
    }
    return c;
}

TEST(SvacReconTwins, DequantiserEqualsPortable)
{
    SKIP_WITHOUT_SSE41();
    for (int qp = 0; qp < 64; ++qp) {
        for (int log2n = 2; log2n <= 5; ++log2n) {
            const int count = 1 << (2 * log2n);
            const int shift = DEQUANT_SHIFT_TAB[qp] + log2n - 6;
            for (int kind = 0; kind < 5; ++kind) {
                // The eight values beyond count belong to the comparison too, so a vector loop
                // that runs past the end shows as a difference.
                auto a = RandomCoefs(count + 8, kind);
                auto b = a;
                inv_quant_common(count, DEQUANT_SCALE_TAB[qp], shift, a.data());
                svac3_inv_quant_sse4(count, DEQUANT_SCALE_TAB[qp], shift, b.data());
                ASSERT_EQ(a, b) << qp << " " << log2n << " " << kind;
                // The second pair works on the output of the first. The assertion above has just
                // shown a and b equal, so both kernels still start from the same input.
                inv_quant_ref_common(count, DEQUANT_SCALE_TAB[qp], shift, a.data());
                svac3_inv_quant_ref_sse4(count, DEQUANT_SCALE_TAB[qp], shift, b.data());
                ASSERT_EQ(a, b) << "ref " << qp;
            }
        }
    }
    // A count of 16 rewrites exactly 16 values.
    std::vector<int16_t> c(24, 1000);
    // 1000 * 65535 >> 3 is about 8.19 million, far above 16 bits, so the first value must saturate
    // to 32767.
    svac3_inv_quant_sse4(16, 65535, 3, c.data());
    for (int i = 16; i < 24; ++i) EXPECT_EQ(c[i], 1000);
    EXPECT_EQ(c[0], 32767);
}

TEST(SvacReconTwins, InverseTransformsEqualPortable)
{
    SKIP_WITHOUT_SSE41();
    for (int log2n = 2; log2n <= 5; ++log2n) {
        const int N = 1 << log2n;
        for (int rep = 0; rep < 40; ++rep) {
            // Forty repetitions use each coefficient kind eight times. Every seventh one has a
            // flat background, 0 for even and 255 for odd rep, so that clipping is met at both
            // ends; rep 14, for example, adds a block of -32768 to black.
            const int kind = rep % 5;
            auto ca = RandomCoefs(N * N, kind);
            auto cb = ca;
            Plane pa(N, N, 8);
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) *pa.at(x, y) = uint8_t(rep % 7 == 0 ? (rep & 1) * 255 : RandInt(0, 255));
            // The copy gives both transforms the same prediction to add to and the same canaries.
            Plane pb = pa;
            kPortIt[log2n - 2](pa.stride, ca.data(), pa.at(0, 0));
            kSseIt[log2n - 2](pb.stride, cb.data(), pb.at(0, 0));
            ASSERT_EQ(pa.buf, pb.buf) << "N " << N << " rep " << rep; // block and canaries
            // The transforms take a non-const coefficient pointer, so what they leave in the array
            // has to agree as well.
            ASSERT_EQ(ca, cb);
        }
    }
}

// T() and L() point three entries into their arrays, which makes indices -3 to 2n - 1 valid: for n
// = 4, 11 bytes with indices -3 to 7.
struct RefArrays {
    std::vector<uint8_t> t, l;
    explicit RefArrays(int n) : t(2 * n + 3), l(2 * n + 3) {}
    uint8_t *T() { return t.data() + 3; }
    uint8_t *L() { return l.data() + 3; }
};

TEST(SvacReconTwins, IntraPredictorsEqualPortable)
{
    SKIP_WITHOUT_SSE41();
    using Ref = void (*)(const uint8_t *, int32_t, uint8_t *);
    using Bil = void (*)(const uint8_t *, const uint8_t *, int32_t, uint8_t *);
    using Pcm = void (*)(int32_t, const int16_t *, uint8_t *);
    const Pcm pcmP[4] = {GetRecFromPcm4x4, GetRecFromPcm8x8, GetRecFromPcm16x16, GetRecFromPcm32x32};
    const Pcm pcmS[4] = {svac3_intra_pcm4_sse4, svac3_intra_pcm8_sse4, svac3_intra_pcm16_sse4, svac3_intra_pcm32_sse4};
    const Ref verP[4] = {svac3_intra_verpred4, svac3_intra_verpred8, svac3_intra_verpred16, svac3_intra_verpred32};
    const Ref verS[4] = {svac3_intra_verpred4_sse4, svac3_intra_verpred8_sse4, svac3_intra_verpred16_sse4,
                         svac3_intra_verpred32_sse4};
    const Ref horP[4] = {svac3_intra_horpred4, svac3_intra_horpred8, svac3_intra_horpred16, svac3_intra_horpred32};
    const Ref horS[4] = {svac3_intra_horpred4_sse4, svac3_intra_horpred8_sse4, svac3_intra_horpred16_sse4,
                         svac3_intra_horpred32_sse4};
    const Bil bilP[4] = {svac3_intra_bilpred4, svac3_intra_bilpred8, svac3_intra_bilpred16, svac3_intra_bilpred32};
    const Bil bilS[4] = {svac3_intra_bilpred4_sse4, svac3_intra_bilpred8_sse4, svac3_intra_bilpred16_sse4,
                         svac3_intra_bilpred32_sse4};
    for (int i = 0; i < 4; ++i) {
        const int n = 4 << i;
        for (int rep = 0; rep < 60; ++rep) {
            RefArrays r(n);
            const int kind = rep % 4; // random, all 0, all 255, 0/255 mixed
            // The loop runs over the raw arrays, so the three entries before T()[0] and L()[0] are
            // filled as well.
            for (int j = 0; j < 2 * n + 3; ++j) {
                r.t[j] = kind == 0   ? uint8_t(RandInt(0, 255))
                         : kind == 1 ? 0
                         : kind == 2 ? 255
                                     : uint8_t(RandInt(0, 1) * 255);
                r.l[j] = kind == 0   ? uint8_t(RandInt(0, 255))
                         : kind == 1 ? 0
                         : kind == 2 ? 255
                                     : uint8_t(RandInt(0, 1) * 255);
            }
            // Flipping the lowest bit makes the two end samples differ by one, for example 254 and
            // 255. Their rounded mean is then 255, and twice that exceeds their sum by 1.
            if (rep & 1) r.L()[n - 1] = uint8_t(r.T()[n - 1] ^ 1); // a + b odd: w = 1
            std::vector<int16_t> pcm(n * n);
            // About three in four samples come from a range far wider than 8 bits, so both
            // versions must also narrow out-of-range values alike.
            for (auto &v : pcm) v = int16_t(RandInt(0, 3) ? RandInt(-40000 / 2, 40000 / 2) : RandInt(0, 255));
            // Each run gets a fresh plane, and the comparison relies on the two planes starting
            // out equal. ASSERT_EQ returns from the lambda only, so the remaining predictors are
            // still checked after a mismatch.
            const auto check = [&](const char *what, auto run) {
                Plane a(n, n, 8), b(n, n, 8);
                run(true, a);
                run(false, b);
                ASSERT_EQ(a.buf, b.buf) << what << " n " << n << " rep " << rep;
            };
            check("pcm", [&](bool port, Plane &p) { (port ? pcmP : pcmS)[i](p.stride, pcm.data(), p.at(0, 0)); });
            check("ver", [&](bool port, Plane &p) { (port ? verP : verS)[i](r.T(), p.stride, p.at(0, 0)); });
            check("hor", [&](bool port, Plane &p) { (port ? horP : horS)[i](r.L(), p.stride, p.at(0, 0)); });
            check("bil", [&](bool port, Plane &p) { (port ? bilP : bilS)[i](r.T(), r.L(), p.stride, p.at(0, 0)); });
        }
    }
}

} // namespace
