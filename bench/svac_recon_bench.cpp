// Nanoseconds per block of the SVAC3 reconstruction slots through the kernel
// table (arg 0 portable, arg 1 with the SSE4.1 twins), and milliseconds per
// crafted 1920x1088 picture of intra and inter CUs with deblocking and SAO on
// one thread, against the 33 ms a 1080p30 stream leaves per picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "recon/recon_drivers.h"
#include "svac_recon_fixture.h"

namespace {

// Both tables are filled on the first call and kept for the rest of the run, so a benchmark can
// fetch its kernel before its timed loop and leave the table build out of the result.
const Svac3DspFxnTable &Table(int64_t simd)
{
    static Svac3DspFxnTable t[2];
    static bool done = false;
    if (!done) {
        svac3_build_dsp_table(&t[0], 0);
        svac3_build_dsp_table(&t[1], CVX_CPU_SSE41);
        done = true;
    }
    return t[simd ? 1 : 0];
}

// The fixed seed gives the same bytes on every run, which keeps the portable and SIMD timings
// comparable. Each byte is the low 8 bits of one 32-bit draw.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto &x : v) x = uint8_t(g());
    return v;
}

void BM_ITrans(benchmark::State &st)
{
    // Arg 1 runs from 0 to 3 and gives n = 4, 8, 16 and 32; the same index selects the slot, so
    // block size and kernel stay matched.
    const int i = int(st.range(1)), n = 4 << i;
    const auto fn = svac3_dsp_at<Svac3KernelFamily::ITrans>(Table(st.range(0)), SVAC3_DSP_ITRANS + i);
    std::mt19937 g(1);
    std::vector<int16_t> coef(n * n), work(n * n);
    for (auto &c : coef) c = int16_t(int(g() % 600) - 300);
    std::vector<uint8_t> pic(n * n, 128);
    for (auto _ : st) {
        // The kernel gets a writable buffer, so the input is copied afresh each time to keep
        // iterations equal. The copy is part of the measured time, at 2 bytes per coefficient.
        std::memcpy(work.data(), coef.data(), work.size() * 2);
        fn(n, work.data(), pic.data());
        benchmark::DoNotOptimize(pic.data());
    }
}
BENCHMARK(BM_ITrans)->ArgsProduct({{0, 1}, {0, 1, 2, 3}});

void BM_Bilinear(benchmark::State &st)
{
    const int i = int(st.range(1)), n = 4 << i;
    const auto fn = svac3_dsp_at<Svac3KernelFamily::IntraTwoRef>(Table(st.range(0)), SVAC3_DSP_INTRA_BIL + i);
    // Two reference arrays of 2n + 3 bytes lie back to back. The pointers passed below stand 3
    // bytes into each, leaving 3 bytes before and 2n from the pointer on. For n = 8 the buffer has
    // 38 bytes and the pointers are at 3 and 22.
    const auto refs = RandomBytes(2 * (2 * n + 3), 2);
    std::vector<uint8_t> pic(n * n);
    for (auto _ : st) {
        fn(refs.data() + 3, refs.data() + 2 * n + 6, n, pic.data());
        benchmark::DoNotOptimize(pic.data());
    }
}
BENCHMARK(BM_Bilinear)->ArgsProduct({{0, 1}, {1, 2, 3}});

// Luma uni-prediction at (x, y) = arg 2 (4x + y) for blocks of arg 1.
void BM_LumaInterp(benchmark::State &st)
{
    // The slot offsets 0, 4, 10 and 7 stand for (x, y) = (0, 0), (1, 0), (2, 2) and (1, 3).
    const int n = int(st.range(1)), slot = SVAC3_DSP_QPEL_UNWP + int(st.range(2));
    const auto fn = svac3_dsp_at<Svac3KernelFamily::UnWp>(Table(st.range(0)), slot);
    const int stride = 128;
    const auto ref = RandomBytes(stride * 128, 3);
    std::vector<uint8_t> dst(stride * 64);
    for (auto _ : st) {
        // The source block starts 8 rows and 8 columns inside ref, so filter taps that reach above
        // or to the left still read allocated bytes. The largest block covers rows 8 to 39 of 128,
        // which leaves room below as well.
        fn(dst.data(), stride, ref.data() + 8 * stride + 8, stride, n, n);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_LumaInterp)->ArgsProduct({{0, 1}, {8, 16, 32}, {0, 4 * 1, 4 * 2 + 2, 4 * 1 + 3}});

void BM_ChromaInterpXy(benchmark::State &st)
{
    const int n = int(st.range(1));
    const auto fn = svac3_dsp<SVAC3_DSP_EPEL_UNWP + 3>(Table(st.range(0)));
    const int stride = 64;
    const auto ref = RandomBytes(stride * 64, 4);
    std::vector<uint8_t> dst(stride * 32);
    for (auto _ : st) {
        // As in the luma case the source is inset, here by 4 rows and 4 columns, to give the
        // filter a margin on every side.
        fn(dst.data(), stride, ref.data() + 4 * stride + 4, stride, n, n, 3, 5);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ChromaInterpXy)->ArgsProduct({{0, 1}, {4, 8, 16}});

void BM_DeblockLuma(benchmark::State &st)
{
    const auto fn = st.range(1) ? svac3_dsp<SVAC3_DSP_DB_LUMA_HOR>(Table(st.range(0)))
                                : svac3_dsp<SVAC3_DSP_DB_LUMA_VER>(Table(st.range(0)));
    std::vector<uint8_t> pic(16 * 16);
    // Columns 0 to 7 hold 100 or 101 and columns 8 to 15 hold 103 or 104, so there is a step of
    // about 3 at column 8 with a one-level ripple on top. Column 7 is 101 and column 8 is 103.
    for (int i = 0; i < 256; ++i) pic[i] = uint8_t(100 + ((i % 16) >= 8 ? 3 : 0) + (i * 7) % 2);
    const auto orig = pic;
    for (auto _ : st) {
        fn(pic.data() + 4 * 16 + 8, 16, 6, 10);
        benchmark::DoNotOptimize(pic.data());
        // The filter works in place, so without this restore later iterations would run on samples
        // that were already filtered. The copy of 256 bytes is timed too.
        std::memcpy(pic.data(), orig.data(), pic.size());
    }
}
BENCHMARK(BM_DeblockLuma)->ArgsProduct({{0, 1}, {0, 1}});

void BM_SaoCtu(benchmark::State &st)
{
    const bool edge = st.range(1) != 0;
    const int stride = 96;
    auto src = RandomBytes(stride * 48, 5);
    // The edge kernel reads src and writes dst. The band kernel is given dst alone, so each of its
    // passes starts from the output of the one before.
    auto dst = src;
    Svac3SaoParam p{};
    p.eo_class[0] = 2;
    p.band_pos[0] = 10;
    // Offsets 1 to 4 become -1, 0, 1 and 2; entry 0 keeps the zero from the initialiser.
    for (int i = 1; i <= 4; ++i) p.offset[0][i] = int8_t(i - 2);
    const uint8_t info[4] = {0, 0, 0, 0};
    const auto band = svac3_dsp<SVAC3_DSP_SAO_BAND>(Table(st.range(0)));
    const auto eo = svac3_dsp<SVAC3_DSP_SAO_EDGE>(Table(st.range(0)));
    for (auto _ : st) {
        if (edge)
            eo(dst.data() + 8 * stride + 8, src.data() + 8 * stride + 8, stride, &p, info, 32, 32, 0);
        else
            band(dst.data() + 8 * stride + 8, stride, &p, 32, 32, 0);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_SaoCtu)->ArgsProduct({{0, 1}, {0, 1}});

// ---- a whole picture: recon of every CU, then the filter step per CTU ----

void BuildCtu(svactest::ReconPicture &pic, Svac3CtuRecord &ctu, int rx, int ry, std::mt19937 &g, bool inter,
              uint32_t &order)
{
    // A 32x32 CTU is built as four 16x16 CUs. The caller's generator and order counter are passed
    // by reference, so both run on from one CTU to the next.
    pic.SetupCtu(ctu, rx, ry);
    // The loop below fills only the first 4 * 256 coefficients; whatever follows them stays zero.
    std::fill(std::begin(ctu.coef), std::end(ctu.coef), int16_t(0));
    int cuN = 0, tuN = 0;
    for (int q = 0; q < 4; ++q) {
        Svac3CuRecord &cu = ctu.cu[cuN];
        cu = Svac3CuRecord{};
        // Bit 0 of q picks the column and bit 1 the row, so q = 2 is the lower left CU at (+0,
        // +16).
        cu.x0 = rx * 32 + (q & 1) * 16;
        cu.y0 = ry * 32 + (q >> 1) * 16;
        cu.log2_size = 4;
        // With inter set, about a quarter of the CUs are intra (0), half get mode 1 and a quarter
        // mode 2. Without it the short circuit yields 0 and draws no random number.
        cu.pred_mode = inter && g() % 4 ? (g() % 3 ? 1 : 2) : 0;
        for (int &m : cu.intra_luma_mode) m = int(g() % 66);
        cu.intra_chroma_mode = 0;
        cu.iQPLuma = cu.iQpCb = cu.iQpCr = 32;
        cu.pu[0].mvd_x = int(g() % 64) - 32;
        cu.pu[0].mvd_y = int(g() % 64) - 32;
        cu.pu[0].direct_skip = cu.pred_mode == 2;
        cu.pu[0].skip_index = 3;
        // Mode 2 carries no transform units; the other modes get four 8x8 units that tile the
        // 16x16 CU.
        cu.iTUIdx = cu.pred_mode == 2 ? 0 : 4;
        for (int t = 0; t < cu.iTUIdx; ++t) {
            // Units of successive CUs are packed without gaps, so a CU's first unit is the sum of
            // the earlier iTUIdx values. BM_Picture1080 finds it the same way.
            Svac3TuRecord &tu = ctu.tu[tuN + t];
            tu = Svac3TuRecord{};
            tu.x0 = cu.x0 + (t & 1) * 8;
            tu.y0 = cu.y0 + (t >> 1) * 8;
            tu.log2_size = 3;
            tu.cbf_y = g() % 2;
            tu.cbf_cb = tu.cbf_cr = g() % 4 == 0;
        }
        // Each CU owns 256 coefficients even when it has no transform units. About one in eight is
        // drawn from -20 to 19, the others are zero.
        for (int i = q * 256; i < q * 256 + 256; ++i) ctu.coef[i] = int16_t(g() % 8 ? 0 : int(g() % 40) - 20);
        pic.MarkCu(cu.x0, cu.y0, 16, order++);
        const uint8_t mode = cu.pred_mode == 0 ? uint8_t(cu.intra_luma_mode[0]) : 255;
        // The map has one entry per 4x4 block, so a CU writes 16 of them; CUs that are not intra
        // are marked 255.
        for (int y = cu.y0; y < cu.y0 + 16; y += 4)
            for (int x = cu.x0; x < cu.x0 + 16; x += 4)
                pic.frame().mode_map[(y >> 2) * pic.frame().width_in_4x4 + (x >> 2)] = mode;
        tuN += cu.iTUIdx;
        ++cuN;
    }
    ctu.iCUIdx = cuN;
}

void BM_Picture1080(benchmark::State &st)
{
    const uint32_t flags = st.range(0) ? CVX_CPU_SSE41 : 0;
    const bool inter = st.range(1) != 0;
    // 1088 is a multiple of 32, so the picture divides into 60 x 34 whole CTUs.
    svactest::ReconPicture pic(1920, 1088, flags);
    Rozo3RivHandle *h = pic.handle();
    svactest::PictureBuffers ref;
    ref.Make(1088, pic.stride(0), 90);
    // The handle borrows the planes of ref, which therefore has to live as long as pictures are
    // decoded through h.
    for (int c = 0; c < 3; ++c) {
        h->dpb[1].origin[c] = ref.origin[c];
        h->dpb[1].plane_base[c] = ref.base[c];
    }
    h->dpb[0].refs.dpb_index[0][0] = 1;
    for (int i = 0; i < h->frame.width_in_lcu * h->frame.height_in_lcu; ++i) {
        Svac3SaoParam &p = h->frame.sao[i];
        p = Svac3SaoParam{};
    }
    // Records and maps are built once; each picture restores the coefficients
    // that iqit rewrites in place.
    std::mt19937 g(7);
    const int wl = h->frame.width_in_lcu, hl = h->frame.height_in_lcu;
    std::vector<Svac3CtuRecord> ctus(size_t(wl) * hl);
    std::vector<std::vector<int16_t>> coefs(ctus.size());
    uint32_t order = 0;
    for (int ry = 0; ry < hl; ++ry)
        for (int rx = 0; rx < wl; ++rx) {
            Svac3CtuRecord &c = ctus[size_t(ry) * wl + rx];
            BuildCtu(pic, c, rx, ry, g, inter, order);
            coefs[size_t(ry) * wl + rx].assign(std::begin(c.coef), std::end(c.coef));
        }
    for (auto _ : st) {
        // The row counters start from zero for each picture, so no count from the previous
        // iteration carries over.
        std::fill(h->frame.mv_row_count, h->frame.mv_row_count + hl, 0);
        for (int i = 0; i < wl * hl; ++i)
            for (int c = 0; c < 3; ++c) {
                // Modes 1 and 2 alternate by CTU and component: CTU 0 gets 1, 2, 1 and CTU 1 gets
                // 2, 1, 2.
                h->frame.sao[i].mode[c] = uint8_t(1 + (i + c) % 2);
                h->frame.sao[i].eo_class[c] = uint8_t(i % 4);
            }
        for (int ry = 0; ry < hl; ++ry)
            for (int rx = 0; rx < wl; ++rx) {
                Svac3CtuRecord &ctu = ctus[size_t(ry) * wl + rx];
                std::copy(coefs[size_t(ry) * wl + rx].begin(), coefs[size_t(ry) * wl + rx].end(), ctu.coef);
                int off = 0, tu = 0;
                for (int i = 0; i < ctu.iCUIdx; ++i) {
                    if (ctu.cu[i].pred_mode == 0)
                        intra_pred(h, &ctu, i, off, tu);
                    else
                        inter_pred(h, &ctu, i, off, tu);
                    off += 256;
                    tu += ctu.cu[i].iTUIdx;
                }
                // Both strength arrays start at zero for each CTU, and all its CUs add their part
                // before deblock_filter reads them.
                uint8_t ver[64] = {}, hor[64] = {};
                for (int i = 0; i < ctu.iCUIdx; ++i)
                    get_boundary_strength_skip(h, &ctu, ctu.cu[i].x0, ctu.cu[i].y0, 16, ver, hor);
                deblock_filter(h, &ctu, rx * 32, ry * 32, ver, hor);
                // SAO trails one CTU to the left and one up, because deblocking the right and
                // lower neighbours can still change samples at the border. CTU (0, 0) is filtered
                // once (1, 1) is deblocked. The next three lines pick up the last column, the last
                // row and the corner, so each CTU is filtered exactly once.
                if (rx > 0 && ry > 0) sao_filter(h, &ctu, (rx - 1) * 32, (ry - 1) * 32);
                if (rx == wl - 1 && ry > 0) sao_filter(h, &ctu, rx * 32, (ry - 1) * 32);
                if (ry == hl - 1 && rx > 0) sao_filter(h, &ctu, (rx - 1) * 32, ry * 32);
                if (ry == hl - 1 && rx == wl - 1) sao_filter(h, &ctu, rx * 32, ry * 32);
            }
        benchmark::DoNotOptimize(pic.cur().plane[0].data());
    }
}
BENCHMARK(BM_Picture1080)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
