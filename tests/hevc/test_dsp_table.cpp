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

#include "stream/h265d_handle.h"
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
    if (i == 255 || i == 256 || i == 259 || i == 260) {
        return avx ? AVX : (sse2 ? SSE2 : PORTABLE);
    }
    if (i == 257 || i == 258) return sse2 ? SSE2 : PORTABLE;
    // The interpolation slots have AVX2 forms, which come last.
    if ((flags & CVX_CPU_AVX2) && i >= 110 && i <= 229) return AVX2;
    const bool sseSlot = (i >= 0 && i <= 3) || (i >= 12 && i <= 47) || i == 51 || i == 55 ||
                         (i >= 56 && i <= 101) || (i >= 110 && i <= 239) || i == 246 || i == 247;
    return sse41 && sseSlot ? SSE41 : PORTABLE;
}

// Installer owning each slot, by the creation order's ranges.
DspInstaller OwnerOf(int i)
{
    if (i <= 3) return DSP_INSTALL_SAO;
    if (i <= 31) return DSP_INSTALL_IQIT;
    if (i <= 109) return DSP_INSTALL_INTRA;
    if (i <= 237) return DSP_INSTALL_INTER;
    if (i <= 254) return DSP_INSTALL_DB;
    if (i <= 258) return DSP_INSTALL_MEMCOPY;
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
    const std::pair<int, int> same[] = {{238, 240}, {239, 241}, {242, 244}, {243, 245}, {246, 248}, {247, 249},
                                        {250, 252}, {251, 253}, {230, 234}, {231, 235}, {232, 236}, {233, 237},
                                        {255, 257}, {256, 258}};
    for (auto [a, b] : same) {
        EXPECT_EQ(t.slot[a], t.slot[b]) << a << " vs " << b;
    }
    EXPECT_EQ(t.slot[259], reinterpret_cast<DspFxn>(&PixExtendBorder));
    EXPECT_EQ(t.slot[260], reinterpret_cast<DspFxn>(&PixExtendBorder10));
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
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 48, 49, 50, 52, 53, 54, 102, 103, 104, 105, 106, 107, 108, 109, 240, 241,
                  242, 243, 244, 245, 248, 249, 250, 251, 252, 253, 254}) {
        EXPECT_EQ(all.slot[i], portable.slot[i]) << "slot " << i;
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
    for (int i = 255; i <= 260; ++i) EXPECT_EQ(t.slot[i], portable.slot[i]) << "slot " << i;
    EXPECT_EQ(t.slot[12], kSse41[12]); // the SSE4.1 slots do not depend on SSE2
    // AVX kernels are installed on their own flag, without SSE2.
    BuildWithMarkers(&t, CVX_CPU_AVX);
    EXPECT_EQ(t.slot[255], kAvx[255]);
    EXPECT_EQ(t.slot[257], portable.slot[257]);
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
