// Kernel table fill, installer slot map and CPU probe through its seam.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "threads/h265d_handle.h"
#include "codec_common/cpu_probe.h"
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"

// Stand-in SIMD kernels: a distinct marker per slot and instruction set, put
// into a copy of the registry wherever the full map plans a twin, so the
// installers' slot choice is visible before every kernel is built.
namespace {
template <int Set, int I> void Marker() {}
template <int Set, std::size_t... I> constexpr std::array<DspFxn, DSP_SLOT_COUNT> Markers(std::index_sequence<I...>)
{
    return {{&Marker<Set, static_cast<int>(I)>...}};
}
const std::array<DspFxn, DSP_SLOT_COUNT> kSse2 = Markers<1>(std::make_index_sequence<DSP_SLOT_COUNT>());
const std::array<DspFxn, DSP_SLOT_COUNT> kSse41 = Markers<2>(std::make_index_sequence<DSP_SLOT_COUNT>());
const std::array<DspFxn, DSP_SLOT_COUNT> kAvx = Markers<3>(std::make_index_sequence<DSP_SLOT_COUNT>());
const std::array<DspFxn, DSP_SLOT_COUNT> kAvx2 = Markers<4>(std::make_index_sequence<DSP_SLOT_COUNT>());

std::vector<DspSlotRow> MarkerRegistry()
{
    std::vector<DspSlotRow> rows(H265D_DspRegistry(), H265D_DspRegistry() + DSP_SLOT_COUNT);
    for (DspSlotRow &r : rows) {
        r.sse2 = (r.planned & DSP_ISA_SSE2) ? kSse2[r.slot] : nullptr;
        r.sse41 = (r.planned & DSP_ISA_SSE41) ? kSse41[r.slot] : nullptr;
        r.avx = (r.planned & DSP_ISA_AVX) ? kAvx[r.slot] : nullptr;
        r.avx2 = r.avx2 ? kAvx2[r.slot] : nullptr;
    }
    return rows;
}

void BuildWithMarkers(DspFxnTable *t, uint32_t flags)
{
    const std::vector<DspSlotRow> rows = MarkerRegistry();
    H265D_FillPortableTable(t);
    for (int k = 0; k < DSP_INSTALLER_COUNT; ++k) {
        H265D_InstallRows(rows.data(), static_cast<DspInstaller>(k), t, flags);
    }
}

enum Origin { PORTABLE, SSE2, SSE41, AVX, AVX2 };

Origin OriginOf(const DspFxnTable &t, const DspFxnTable &portable, int i)
{
    if (t.slot[i] == kSse2[i]) return SSE2;
    if (t.slot[i] == kSse41[i]) return SSE41;
    if (t.slot[i] == kAvx[i]) return AVX;
    if (t.slot[i] == kAvx2[i]) return AVX2;
    EXPECT_EQ(t.slot[i], portable.slot[i]) << "slot " << i;
    return PORTABLE;
}

// The installers' slot map as the table layout defines it (the oracle; the
// registry states it a second time, independently).
Origin Expected(uint32_t flags, int i)
{
    const bool sse2 = flags & CVX_CPU_SSE2, sse41 = flags & CVX_CPU_SSE41, avx = flags & CVX_CPU_AVX;
    if (i == DSP_COPY || i == DSP_COPY10 || i == DSP_EXTEND_BORDER || i == DSP_EXTEND_BORDER10) {
        return avx ? AVX : (sse2 ? SSE2 : PORTABLE);
    }
    if (i == DSP_COPY_UNALIGNED || i == DSP_COPY_UNALIGNED10) return sse2 ? SSE2 : PORTABLE;
    // SAO, flat dequantisation, the 16x16 and 32x32 transforms, interpolation
    // and weighting have AVX2 forms, which come last.
    const bool avx2Slot = (i >= DSP_SAO_BAND && i <= DSP_SAO_BAND10) || (i >= DSP_IQ_FLAT && i < DSP_IT) ||
                          i == DSP_IT + 3 || i == DSP_IT + 4 || i == DSP_IT10 + 3 || i == DSP_IT10 + 4 ||
                          (i >= DSP_QPEL_UNWP && i < DSP_DEBLOCK);
    if ((flags & CVX_CPU_AVX2) && avx2Slot) return AVX2;
    // SAO; flat dequantisation to angular; the 32x32 DC pair; vertical to
    // reference smoothing; interpolation, weighting and the first two deblocking
    // slots of each depth.
    const bool sseSlot = (i >= DSP_SAO_BAND && i <= DSP_SAO_BAND10) || (i >= DSP_IQ_FLAT && i < DSP_DC) ||
                         i == DSP_DC + 3 || i == DSP_DC + 7 || (i >= DSP_VER && i < DSP_PCM) ||
                         (i >= DSP_QPEL_UNWP && i <= DSP_DEBLOCK + 1) || i == DSP_DEBLOCK10 || i == DSP_DEBLOCK10 + 1;
    return sse41 && sseSlot ? SSE41 : PORTABLE;
}

// Installer owning each slot, by the creation order's ranges.
DspInstaller OwnerOf(int i)
{
    if (i < DSP_IQ_SCALING) return DSP_INSTALL_SAO;
    if (i < DSP_PLANAR) return DSP_INSTALL_IQIT;
    if (i < DSP_QPEL_UNWP) return DSP_INSTALL_INTRA;
    if (i < DSP_DEBLOCK) return DSP_INSTALL_INTER;
    if (i < DSP_COPY) return DSP_INSTALL_DB;
    if (i < DSP_EXTEND_BORDER) return DSP_INSTALL_MEMCOPY;
    return DSP_INSTALL_BORDER;
}

// The per-slot trait types each slot by its registry row.
static_assert(std::is_same<DspSlotTraits<DSP_IT + 2>::Ptr, DspTypes<uint8_t>::ITrans>::value, "8x8 transform");
static_assert(std::is_same<DspSlotTraits<DSP_IT10 + 5>::Ptr, DspTypes<uint16_t>::ITrans>::value, "10-bit skip");
static_assert(std::is_same<DspSlotTraits<DSP_IQ_FLAT>::Ptr, IQuantFlatFxn>::value, "flat dequantisation");
static_assert(std::is_same<DspSlotTraits<DSP_EPEL_UNWP + 3>::Ptr, DspTypes<uint8_t>::EpelUnWp2>::value, "chroma xy");
static_assert(std::is_same<DspSlotTraits<DSP_DEBLOCK10 + 4>::Ptr, DspTypes<uint16_t>::DbChroma>::value, "chroma");
static_assert(std::is_same<DspSlotTraits<DSP_EXTEND_BORDER10>::Ptr, DspTypes<uint16_t>::Border>::value, "border");
static_assert(!DspFamilyHasSig<IQuantFlatFxn>(DSP_FAM_IQ_SCALING_8), "families keep their own signatures");
static_assert(DspIsFamilyPtr<CalBsFxn>::value && !DspIsFamilyPtr<void (*)(int)>::value, "family pointer check");

TEST(DspTable, PortableFillCoversEverySlotWithTheSharedPairs)
{
    DspFxnTable t;
    H265D_FillPortableTable(&t);
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        EXPECT_NE(t.slot[i], nullptr) << "slot " << i;
    }
    // Pairs that hold one kernel twice.
    const std::pair<int, int> same[] = {{DSP_DEBLOCK, DSP_DEBLOCK + 2},           {DSP_DEBLOCK + 1, DSP_DEBLOCK + 3},
                                        {DSP_DEBLOCK + 4, DSP_DEBLOCK + 6},       {DSP_DEBLOCK + 5, DSP_DEBLOCK + 7},
                                        {DSP_DEBLOCK10, DSP_DEBLOCK10 + 2},       {DSP_DEBLOCK10 + 1, DSP_DEBLOCK10 + 3},
                                        {DSP_DEBLOCK10 + 4, DSP_DEBLOCK10 + 6},   {DSP_DEBLOCK10 + 5, DSP_DEBLOCK10 + 7},
                                        {DSP_WEIGHT_LUMA, DSP_WEIGHT_CHROMA},     {DSP_WEIGHT_LUMA + 1, DSP_WEIGHT_CHROMA + 1},
                                        {DSP_WEIGHT_LUMA + 2, DSP_WEIGHT_CHROMA + 2}, {DSP_WEIGHT_LUMA + 3, DSP_WEIGHT_CHROMA + 3},
                                        {DSP_COPY, DSP_COPY_UNALIGNED},           {DSP_COPY10, DSP_COPY_UNALIGNED10}};
    for (auto [a, b] : same) {
        EXPECT_EQ(t.slot[a], t.slot[b]) << a << " vs " << b;
    }
    EXPECT_EQ(t.slot[DSP_EXTEND_BORDER], reinterpret_cast<DspFxn>(&PixExtendBorder));
    EXPECT_EQ(t.slot[DSP_EXTEND_BORDER10], reinterpret_cast<DspFxn>(&PixExtendBorder10));
    EXPECT_EQ(DspGet<DSP_IT + 2>(t), &ITransform8x8);
    EXPECT_EQ(DspGet<DSP_QPEL_WP + 5>(t), &QuarterPelwp11);
    // Every other slot holds a kernel of its own.
    std::set<DspFxn> distinct(t.slot, t.slot + DSP_SLOT_COUNT);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(DSP_SLOT_COUNT - 14));
}

TEST(DspTable, RegistryRowsAgreeWithTheLayout)
{
    const DspSlotRow *rows = H265D_DspRegistry();
    std::set<std::string> names;
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        const DspSlotRow &r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.slot, i);
        EXPECT_EQ(r.family, kDspSlotFamily[i]);
        EXPECT_EQ(r.installer, OwnerOf(i));
        // A built kernel sits only where the full map plans one.
        EXPECT_TRUE(r.sse2 == nullptr || (r.planned & DSP_ISA_SSE2));
        EXPECT_TRUE(r.sse41 == nullptr || (r.planned & DSP_ISA_SSE41));
        EXPECT_TRUE(r.avx == nullptr || (r.planned & DSP_ISA_AVX));
        EXPECT_TRUE((r.planned & DSP_ISA_SSE41) == (Expected(CVX_CPU_SSE41, i) == SSE41 ? DSP_ISA_SSE41 : 0u));
        EXPECT_TRUE((r.planned & DSP_ISA_SSE2) == (Expected(CVX_CPU_SSE2, i) == SSE2 ? DSP_ISA_SSE2 : 0u));
        EXPECT_TRUE((r.planned & DSP_ISA_AVX) == (Expected(CVX_CPU_AVX, i) == AVX ? DSP_ISA_AVX : 0u));
        names.insert(r.name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(DSP_SLOT_COUNT - 14));
}

TEST(DspTable, InstallersFollowTheSlotMapForEachFlagWord)
{
    DspFxnTable portable;
    H265D_FillPortableTable(&portable);
    const uint32_t words[] = {0, CVX_CPU_SSE2, CVX_CPU_SSE2 | CVX_CPU_SSE41,
                              CVX_CPU_SSE2 | CVX_CPU_SSE41 | CVX_CPU_AVX, CVX_CPU_AVX,
                              CVX_CPU_SSE2 | CVX_CPU_SSE41 | CVX_CPU_AVX | CVX_CPU_AVX2, CVX_CPU_AVX2,
                              0xFFFFFFFFu & ~(CVX_CPU_SSE2 | CVX_CPU_SSE41 | CVX_CPU_AVX | CVX_CPU_AVX2)};
    for (uint32_t flags : words) {
        DspFxnTable t;
        BuildWithMarkers(&t, flags);
        int replaced = 0;
        for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
            const Origin got = OriginOf(t, portable, i);
            EXPECT_EQ(got, Expected(flags, i)) << "flags 0x" << std::hex << flags << std::dec << " slot " << i;
            replaced += got != PORTABLE;
        }
        if ((flags & (CVX_CPU_SSE2 | CVX_CPU_SSE41)) == (CVX_CPU_SSE2 | CVX_CPU_SSE41)) {
            EXPECT_EQ(replaced, 226);
        }
    }
    // Slots that stay portable under every flag.
    DspFxnTable all;
    BuildWithMarkers(&all, 0xFFFFFFFFu);
    const std::pair<int, int> stay[] = {{DSP_IQ_SCALING, 8}, {DSP_DC, 3},          {DSP_DC + 4, 3},
                                        {DSP_PCM, 8},        {DSP_DEBLOCK + 2, 6}, {DSP_DEBLOCK10 + 2, 6},
                                        {DSP_BOUNDARY_STRENGTH, 1}}; // first slot, count
    for (auto [first, count] : stay) {
        for (int i = first; i < first + count; ++i) {
            EXPECT_EQ(all.slot[i], portable.slot[i]) << "slot " << i;
        }
    }
}

TEST(DspTable, RealInstallersPutEachBuiltKernelInItsSlot)
{
    const DspSlotRow *rows = H265D_DspRegistry();
    for (uint32_t flags : {0u, 0x8u, 0x20u, 0x800u, 0x828u, 0x8000u, 0x8828u}) {
        DspFxnTable t;
        H265D_BuildDspTable(&t, flags);
        for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
            const DspSlotRow &r = rows[i];
            DspFxn want = r.portable;
            if ((flags & 0x8) && r.sse2) want = r.sse2;
            if ((flags & 0x20) && r.sse41) want = r.sse41;
            if ((flags & 0x800) && r.avx) want = r.avx;
            if ((flags & 0x8000) && r.avx2) want = r.avx2;
            EXPECT_EQ(t.slot[i], want) << "flags 0x" << std::hex << flags << std::dec << " slot " << i;
        }
    }
}

// ---- kernel choice of probed words ----
// The word of an Intel family-6 model-13 processor without AVX: the probe
// drops SSE2 and SSE3 there (tests/foundation/cpu_probe_test.cpp).
TEST(ProbedWord, FamilySixModel13KeepsPortableCopies)
{
    const uint32_t flags = CVX_CPU_MMX | CVX_CPU_MMXEXT | CVX_CPU_SSE | CVX_CPU_SSE41 | CVX_CPU_SSSE3 |
                           CVX_CPU_SSE42 | CVX_CPU_CACHE64;
    DspFxnTable t, portable;
    H265D_FillPortableTable(&portable);
    BuildWithMarkers(&t, flags);
    for (int i = DSP_COPY; i <= DSP_EXTEND_BORDER10; ++i) EXPECT_EQ(t.slot[i], portable.slot[i]) << "slot " << i;
    EXPECT_EQ(t.slot[DSP_IQ_FLAT], kSse41[DSP_IQ_FLAT]); // the SSE4.1 slots do not depend on SSE2
    // AVX kernels are installed on their own flag, without SSE2.
    BuildWithMarkers(&t, CVX_CPU_AVX);
    EXPECT_EQ(t.slot[DSP_COPY], kAvx[DSP_COPY]);
    EXPECT_EQ(t.slot[DSP_COPY_UNALIGNED], portable.slot[DSP_COPY_UNALIGNED]);
}

// Set by the CTest that runs this binary under qemu-user with a processor
// model of its own; /proc/cpuinfo then still describes the host.
const char *EmulatedCpu()
{
    const char *v = std::getenv("HEVC_EMULATED_CPU");
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// Under qemu-x86_64 -cpu core2duo (SSE2 and SSSE3, no SSE4.1, no AVX) the
// probe must say so and the installers must leave every SSE4.1 and AVX kernel
// out: the emulator stops the process at the first SSE4.1 or AVX instruction,
// which the other tests run under it (twins, a decode) would hit otherwise.
TEST(CpuProbeHost, Core2DuoGetsOnlyTheSse2Kernels)
{
    if (EmulatedCpu() == nullptr || std::string(EmulatedCpu()) != "core2duo") {
        GTEST_SKIP() << "runs under qemu-x86_64 -cpu core2duo only";
    }
    const uint32_t flags = H265D_DetectCpu();
    EXPECT_NE(flags & CVX_CPU_SSE2, 0u);
    EXPECT_NE(flags & CVX_CPU_SSSE3, 0u);
    EXPECT_EQ(flags & (CVX_CPU_SSE41 | CVX_CPU_SSE42 | CVX_CPU_AVX), 0u);
    DspFxnTable portable, probed;
    H265D_FillPortableTable(&portable);
    H265D_BuildDspTable(&probed, flags);
    const DspSlotRow *rows = H265D_DspRegistry();
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        const DspFxn want = rows[i].sse2 != nullptr ? rows[i].sse2 : portable.slot[i];
        EXPECT_EQ(probed.slot[i], want) << "slot " << i;
    }
}

} // namespace
