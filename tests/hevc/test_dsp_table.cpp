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
#include "recon/cpu_probe.h"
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
    const bool sse2 = flags & H265_CPU_SSE2, sse41 = flags & H265_CPU_SSE41, avx = flags & H265_CPU_AVX;
    if (i == DSP_COPY || i == DSP_COPY10 || i == DSP_EXTEND_BORDER || i == DSP_EXTEND_BORDER10) {
        return avx ? AVX : (sse2 ? SSE2 : PORTABLE);
    }
    if (i == DSP_COPY_UNALIGNED || i == DSP_COPY_UNALIGNED10) return sse2 ? SSE2 : PORTABLE;
    // The interpolation slots have AVX2 forms, which come last.
    if ((flags & H265_CPU_AVX2) && i >= DSP_QPEL_UNWP && i < DSP_WEIGHT_LUMA) return AVX2;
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
        EXPECT_TRUE((r.planned & DSP_ISA_SSE41) == (Expected(H265_CPU_SSE41, i) == SSE41 ? DSP_ISA_SSE41 : 0u));
        EXPECT_TRUE((r.planned & DSP_ISA_SSE2) == (Expected(H265_CPU_SSE2, i) == SSE2 ? DSP_ISA_SSE2 : 0u));
        EXPECT_TRUE((r.planned & DSP_ISA_AVX) == (Expected(H265_CPU_AVX, i) == AVX ? DSP_ISA_AVX : 0u));
        names.insert(r.name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(DSP_SLOT_COUNT - 14));
}

TEST(DspTable, InstallersFollowTheSlotMapForEachFlagWord)
{
    DspFxnTable portable;
    H265D_FillPortableTable(&portable);
    const uint32_t words[] = {0, H265_CPU_SSE2, H265_CPU_SSE2 | H265_CPU_SSE41,
                              H265_CPU_SSE2 | H265_CPU_SSE41 | H265_CPU_AVX, H265_CPU_AVX,
                              H265_CPU_SSE2 | H265_CPU_SSE41 | H265_CPU_AVX | H265_CPU_AVX2, H265_CPU_AVX2,
                              0xFFFFFFFFu & ~(H265_CPU_SSE2 | H265_CPU_SSE41 | H265_CPU_AVX | H265_CPU_AVX2)};
    for (uint32_t flags : words) {
        DspFxnTable t;
        BuildWithMarkers(&t, flags);
        int replaced = 0;
        for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
            const Origin got = OriginOf(t, portable, i);
            EXPECT_EQ(got, Expected(flags, i)) << "flags 0x" << std::hex << flags << std::dec << " slot " << i;
            replaced += got != PORTABLE;
        }
        if ((flags & (H265_CPU_SSE2 | H265_CPU_SSE41)) == (H265_CPU_SSE2 | H265_CPU_SSE41)) {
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

// ---- probe ----
struct FakeCpu {
    uint32_t leaf0[4];
    uint32_t leaf1[4];
    uint32_t leaf7[4]; // sub-leaf 0
    uint64_t xcr0;
};
FakeCpu g_cpu;

void FakeCpuId(uint32_t leaf, uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    const uint32_t *r = leaf == 0 ? g_cpu.leaf0 : (leaf == 1 ? g_cpu.leaf1 : nullptr);
    if (leaf == 7 && *c == 0) r = g_cpu.leaf7;
    *a = r ? r[0] : 0;
    *b = r ? r[1] : 0;
    *c = r ? r[2] : 0;
    *d = r ? r[3] : 0;
}
uint64_t FakeXgetbv(uint32_t) { return g_cpu.xcr0; }
const H265CpuSeam kFake = {FakeCpuId, FakeXgetbv};

void SetVendor(const char *v)
{
    std::memcpy(&g_cpu.leaf0[1], v, 4);
    std::memcpy(&g_cpu.leaf0[3], v + 4, 4);
    std::memcpy(&g_cpu.leaf0[2], v + 8, 4);
}

uint32_t Leaf1Eax(uint32_t family, uint32_t model)
{
    uint32_t base = family > 15 ? 15 : family;
    uint32_t ext = family > 15 ? family - 15 : 0;
    return (base << 8) | (ext << 20) | ((model & 0xF) << 4) | ((model >> 4) << 16);
}

constexpr uint32_t kEdxAll = (1u << 23) | (1u << 25) | (1u << 26);
constexpr uint32_t kEcxAll = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28);

struct ProbeCase {
    const char *name;
    const char *vendor;
    uint32_t family, model;
    uint32_t ebxLine; // CLFLUSH line in 8-byte units
    uint32_t ecx, edx;
    uint64_t xcr0;
    uint32_t maxLeaf;
    uint32_t expected;
};

class CpuProbe : public ::testing::Test {
protected:
    void SetUp() override { H265D_SetCpuSeam(&kFake); }
    void TearDown() override { H265D_SetCpuSeam(nullptr); H265D_SetCpuFlagMask(0xFFFFFFFFu); }
};

TEST_F(CpuProbe, CaseTable)
{
    const uint32_t allBits = 0x1 | 0x6 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800;
    const ProbeCase cases[] = {
        {"modern intel", "GenuineIntel", 6, 0x55, 8, kEcxAll, kEdxAll, 7, 13, allBits | 0x40000000},
        {"amd: no cache bit", "AuthenticAMD", 23, 0x31, 8, kEcxAll, kEdxAll, 7, 13, allBits},
        {"no MMX gives nothing", "GenuineIntel", 6, 0x55, 8, kEcxAll, kEdxAll & ~(1u << 23), 7, 13, 0},
        {"highest leaf 0", "GenuineIntel", 6, 0x55, 8, kEcxAll, kEdxAll, 7, 0, 0},
        {"family 6 model 13 loses SSE2/SSE3", "GenuineIntel", 6, 13, 8, kEcxAll, kEdxAll, 7, 13,
         (allBits & ~0x18u) | 0x40000000},
        {"family 6 model 9", "GenuineIntel", 6, 9, 4, kEcxAll, kEdxAll, 7, 13, (allBits & ~0x18u) | 0x20000000},
        {"family 6 model 14", "GenuineIntel", 6, 14, 8, kEcxAll, kEdxAll, 7, 13, (allBits & ~0x18u) | 0x40000000},
        {"family 6 model 13 on AMD keeps SSE2", "AuthenticAMD", 6, 13, 8, kEcxAll, kEdxAll, 7, 13, allBits},
        {"OSXSAVE without XCR0 bits", "GenuineIntel", 6, 0x55, 8, kEcxAll, kEdxAll, 1, 13, (allBits & ~0x800u) | 0x40000000},
        {"AVX without OSXSAVE", "GenuineIntel", 6, 0x55, 8, kEcxAll & ~(1u << 27), kEdxAll, 7, 13,
         (allBits & ~0x800u) | 0x40000000},
        {"cyrix 32-byte lines", "CyrixInstead", 5, 4, 4, 0, kEdxAll, 0, 1, 0x1 | 0x6 | 0x8 | 0x20000000},
        {"SSE2 only", "AuthenticAMD", 15, 1, 8, 0, kEdxAll, 0, 1, 0x1 | 0x6 | 0x8},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&g_cpu, 0, sizeof(g_cpu));
        g_cpu.leaf0[0] = c.maxLeaf;
        SetVendor(c.vendor);
        g_cpu.leaf1[0] = Leaf1Eax(c.family, c.model);
        g_cpu.leaf1[1] = c.ebxLine << 8;
        g_cpu.leaf1[2] = c.ecx;
        g_cpu.leaf1[3] = c.edx;
        g_cpu.xcr0 = c.xcr0;
        EXPECT_EQ(H265D_DetectCpu(), c.expected) << std::hex;
    }
}

// AVX2: leaf 7 EBX bit 5, read only when leaf 7 exists, and only together
// with AVX (the OS must save the YMM state for both).
TEST_F(CpuProbe, Avx2NeedsItsLeafBitAndTheYmmState)
{
    struct Case {
        const char *name;
        uint32_t maxLeaf, ecx, leaf7ebx;
        uint64_t xcr0;
        bool avx, avx2;
    };
    const Case cases[] = {
        {"AVX2 processor", 13, kEcxAll, 1u << 5, 7, true, true},
        {"AVX without AVX2", 13, kEcxAll, ~(1u << 5), 7, true, false},
        {"highest leaf 6", 6, kEcxAll, 1u << 5, 7, true, false},
        {"YMM state not saved", 13, kEcxAll, 1u << 5, 3, false, false},
        {"no OSXSAVE", 13, kEcxAll & ~(1u << 27), 1u << 5, 7, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&g_cpu, 0, sizeof(g_cpu));
        g_cpu.leaf0[0] = c.maxLeaf;
        SetVendor("AuthenticAMD");
        g_cpu.leaf1[0] = Leaf1Eax(23, 0x31);
        g_cpu.leaf1[2] = c.ecx;
        g_cpu.leaf1[3] = kEdxAll;
        g_cpu.leaf7[1] = c.leaf7ebx;
        g_cpu.xcr0 = c.xcr0;
        const uint32_t flags = H265D_DetectCpu();
        EXPECT_EQ((flags & H265_CPU_AVX) != 0, c.avx);
        EXPECT_EQ((flags & H265_CPU_AVX2) != 0, c.avx2);
    }
}

TEST_F(CpuProbe, FamilySixModel13KeepsPortableCopiesAndTheMaskSeamWorks)
{
    std::memset(&g_cpu, 0, sizeof(g_cpu));
    g_cpu.leaf0[0] = 13;
    SetVendor("GenuineIntel");
    g_cpu.leaf1[0] = Leaf1Eax(6, 13);
    g_cpu.leaf1[1] = 8 << 8;
    g_cpu.leaf1[2] = kEcxAll & ~((1u << 27) | (1u << 28)); // that processor has no AVX
    g_cpu.leaf1[3] = kEdxAll;
    g_cpu.xcr0 = 0;
    const uint32_t flags = H265D_DetectCpu();
    EXPECT_EQ(flags & (H265_CPU_SSE2 | H265_CPU_SSE3 | H265_CPU_AVX), 0u);
    DspFxnTable t, portable;
    H265D_FillPortableTable(&portable);
    BuildWithMarkers(&t, flags);
    for (int i = DSP_COPY; i <= DSP_EXTEND_BORDER10; ++i) EXPECT_EQ(t.slot[i], portable.slot[i]) << "slot " << i;
    EXPECT_EQ(t.slot[DSP_IQ_FLAT], kSse41[DSP_IQ_FLAT]); // the SSE4.1 slots do not depend on SSE2
    // AVX kernels are installed on their own flag, without SSE2.
    BuildWithMarkers(&t, H265_CPU_AVX);
    EXPECT_EQ(t.slot[DSP_COPY], kAvx[DSP_COPY]);
    EXPECT_EQ(t.slot[DSP_COPY_UNALIGNED], portable.slot[DSP_COPY_UNALIGNED]);
    // The mask seam (the decode tool's --portable) gives flags 0 whatever the processor.
    H265D_SetCpuFlagMask(0);
    EXPECT_EQ(H265D_DetectCpu(), 0u);
}

// Set by the CTest that runs this binary under qemu-user with a processor
// model of its own; /proc/cpuinfo then still describes the host.
const char *EmulatedCpu()
{
    const char *v = std::getenv("HEVC_EMULATED_CPU");
    return v != nullptr && *v != '\0' ? v : nullptr;
}

TEST(CpuProbeHost, AgreesWithProcCpuinfo)
{
    if (EmulatedCpu() != nullptr) {
        GTEST_SKIP() << "emulated processor " << EmulatedCpu() << ": /proc/cpuinfo is the host's";
    }
    std::ifstream in("/proc/cpuinfo");
    std::string line, flagsLine;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) == 0) {
            flagsLine = line;
            break;
        }
    }
    if (flagsLine.empty()) {
        GTEST_SKIP() << "no /proc/cpuinfo flags";
    }
    std::set<std::string> f;
    std::istringstream ss(flagsLine.substr(flagsLine.find(':') + 1));
    for (std::string w; ss >> w;) f.insert(w);
    const uint32_t flags = H265D_DetectCpu();
    EXPECT_EQ((flags & H265_CPU_SSE41) != 0, f.count("sse4_1") == 1);
    EXPECT_EQ((flags & H265_CPU_SSSE3) != 0, f.count("ssse3") == 1);
    EXPECT_EQ((flags & H265_CPU_SSE42) != 0, f.count("sse4_2") == 1);
    EXPECT_EQ((flags & H265_CPU_AVX) != 0, f.count("avx") == 1);
    EXPECT_EQ((flags & H265_CPU_MMX) != 0, f.count("mmx") == 1);
    // SSE2 may be dropped by the family-6 rule only on Intel.
    if (f.count("sse2") == 0) {
        EXPECT_EQ(flags & H265_CPU_SSE2, 0u);
    }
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
    EXPECT_NE(flags & H265_CPU_SSE2, 0u);
    EXPECT_NE(flags & H265_CPU_SSSE3, 0u);
    EXPECT_EQ(flags & (H265_CPU_SSE41 | H265_CPU_SSE42 | H265_CPU_AVX), 0u);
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
