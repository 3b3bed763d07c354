// The processor probe of both decoders: injected CPUID / XGETBV leaves give
// the flag word each decoder's table is built from (the two words agree but
// for AVX2, which only the H.265 decoder reports), and the real processor
// agrees with the kernel's and the compiler's view of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "codec_common/cpu_probe.h"

namespace {

// The register values one imaginary processor reports. The rows fill the fields by position, so
// their order must stay as it is.
struct Leaves {
    const char *vendor;  // 12 characters
    uint32_t maxLeaf;
    uint32_t eax1, ebx1, ecx1, edx1;
    uint32_t ebx7;  // leaf 7, sub-leaf 0
    uint64_t xcr0;
};

// The fakes are plain functions without a context argument, so they find their values here. A test
// must set it before it asks for a flag word, as the fakes do not check for null.
const Leaves *g_leaves = nullptr;

void FakeCpuId(uint32_t leaf, uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    // ECX carries the sub-leaf in and a result out, so it is read before the registers are zeroed.
    // Leaves not handled below therefore read as zero.
    const uint32_t subLeaf = *c;
    *a = *b = *c = *d = 0;
    if (leaf == 0) {
        *a = g_leaves->maxLeaf;
        // The vendor string is spread over EBX, EDX and ECX in that order: "GenuineIntel" becomes
        // "Genu", "ineI" and "ntel".
        std::memcpy(b, g_leaves->vendor, 4);
        std::memcpy(d, g_leaves->vendor + 4, 4);
        std::memcpy(c, g_leaves->vendor + 8, 4);
    } else if (leaf == 1) {
        *a = g_leaves->eax1;
        *b = g_leaves->ebx1;
        *c = g_leaves->ecx1;
        *d = g_leaves->edx1;
    } else if (leaf == 7 && subLeaf == 0) {
        *b = g_leaves->ebx7;
    }
}
uint64_t FakeXgetbv(uint32_t index) { return index == 0 ? g_leaves->xcr0 : 0; }
const CvxCpuSeam kFake = {FakeCpuId, FakeXgetbv};

// Leaf-1 EAX of a family and model (extended fields where they need them).
constexpr uint32_t Eax1(uint32_t family, uint32_t model)
{
    // Families above 15 put 15 in the base field and the rest in the extended one, and the model
    // is split into two nibbles. Eax1(6, 0x55) gives 0x50650, and Eax1(23, 0x31) gives 0x830F10,
    // with 23 stored as 15 + 8.
    return ((family > 15 ? 15 : family) << 8) | ((family > 15 ? family - 15 : 0) << 20) | ((model & 0xF) << 4) |
           ((model >> 4) << 16);
}

// Bit positions as CPUID leaf 1 reports them in EDX, with those of ECX in the next two lines. They
// differ from the positions in the decoders' word: SSE2 is bit 26 here and 0x8 there.
constexpr uint32_t MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr uint32_t SSE3 = 1u << 0, SSSE3 = 1u << 9, SSE41 = 1u << 19, SSE42 = 1u << 20;
constexpr uint32_t OSXSAVE = 1u << 27, AVX = 1u << 28;
constexpr uint32_t AVX2 = 1u << 5;  // leaf 7 EBX
constexpr uint32_t kEdxAll = MMX | SSE | SSE2;
constexpr uint32_t kSseEcx = SSE3 | SSSE3 | SSE41 | SSE42;
constexpr uint32_t kEcxAll = kSseEcx | OSXSAVE | AVX;
// The size sits in bits 8 to 15 of leaf 1 EBX, so 8 stands for 8 * 8 = 64 bytes. Outside the AMD
// rows, 64 shows up in the word as 0x40000000 and 32 as 0x20000000.
constexpr uint32_t kLine64 = 8u << 8, kLine32 = 4u << 8;  // CLFLUSH line in 8-byte units
// Every leaf-1 bit of a processor with AVX, as the word gives it.
constexpr uint32_t kAll = 0x1 | 0x6 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800;

// Pairs one set of registers with the word it must give.
struct ProbeCase {
    const char *name;
    Leaves leaves;
    uint32_t flags;  // H.265's word; SVAC3's is the same without AVX2
};

// Expected words are sums of the bits that survive the rules. SSE adds 0x6 and SSE2 0x8 to the 0x1
// of MMX, so all three make 0xF. Without MMX, or with highest leaf 0, the word is 0. Intel family
// 6 models 9, 13 and 14 lose 0x18, the SSE2 and SSE3 bits, but keep the later extensions; models
// 15 and 30 keep both. The ~AVX2 row sets every other bit of leaf 7, so testing a wrong bit there
// would show.
const ProbeCase kCases[] = {
    {"modern intel", {"GenuineIntel", 13, Eax1(6, 0x55), kLine64, kEcxAll, kEdxAll, 0, 7}, kAll | 0x40000000},
    {"amd: no cache bit", {"AuthenticAMD", 13, Eax1(23, 0x31), kLine64, kEcxAll, kEdxAll, 0, 7}, kAll},
    {"no MMX gives nothing", {"GenuineIntel", 13, Eax1(6, 0x55), kLine64, kEcxAll, kEdxAll & ~MMX, 0, 7}, 0},
    {"highest leaf 0", {"GenuineIntel", 0, Eax1(6, 0x55), kLine64, kEcxAll, kEdxAll, 0, 7}, 0},
    {"mmx only", {"AuthenticAMD", 1, 0, 0, 0, MMX, 0, 0}, 0x1},
    {"sse without sse2", {"AuthenticAMD", 1, 0, 0, 0, MMX | SSE, 0, 0}, 0x7},
    {"sse2 without sse", {"AuthenticAMD", 1, 0, 0, 0, MMX | SSE2, 0, 0}, 0x9},
    {"sse2 only", {"AuthenticAMD", 1, Eax1(15, 1), kLine64, 0, kEdxAll, 0, 0}, 0xF},
    {"intel family 6 model 13 loses SSE2/SSE3",
     {"GenuineIntel", 13, Eax1(6, 13), kLine64, kEcxAll, kEdxAll, 0, 7}, (kAll & ~0x18u) | 0x40000000},
    {"intel family 6 model 13, no avx", {"GenuineIntel", 13, Eax1(6, 13), kLine64, kSseEcx, kEdxAll, 0, 0},
     0x7 | 0x20 | 0x200 | 0x400 | 0x40000000},
    {"intel family 6 model 13 without avx",
     {"GenuineIntel", 1, Eax1(6, 13), kLine64, SSE3 | SSE41, kEdxAll, 0, 0}, 0x7 | 0x20 | 0x40000000},
    {"intel family 6 model 9", {"GenuineIntel", 13, Eax1(6, 9), kLine32, kEcxAll, kEdxAll, 0, 7},
     (kAll & ~0x18u) | 0x20000000},
    {"intel family 6 model 14", {"GenuineIntel", 13, Eax1(6, 14), kLine64, kEcxAll, kEdxAll, 0, 7},
     (kAll & ~0x18u) | 0x40000000},
    {"intel family 6 model 14 xcr0 6", {"GenuineIntel", 1, Eax1(6, 14), kLine64, kEcxAll, kEdxAll, 0, 6},
     (kAll & ~0x18u) | 0x40000000},
    {"intel family 6 model 30 keeps sse2", {"GenuineIntel", 1, Eax1(6, 30), kLine64, SSE3, kEdxAll, 0, 0},
     0x1F | 0x40000000},
    {"intel family 6 model 15", {"GenuineIntel", 1, Eax1(6, 15), kLine32, kSseEcx, kEdxAll, 0, 0},
     0xF | 0x10 | 0x20 | 0x200 | 0x400 | 0x20000000},
    {"family 6 model 13 on amd keeps SSE2", {"AuthenticAMD", 13, Eax1(6, 13), kLine64, kEcxAll, kEdxAll, 0, 7}, kAll},
    {"OSXSAVE without XCR0 bits", {"GenuineIntel", 13, Eax1(6, 0x55), kLine64, kEcxAll, kEdxAll, 0, 1},
     (kAll & ~0x800u) | 0x40000000},
    {"XCR0 with XMM only", {"GenuineIntel", 1, Eax1(6, 15), kLine64, kEcxAll, kEdxAll, 0, 2},
     (kAll & ~0x800u) | 0x40000000},
    {"AVX without OSXSAVE", {"GenuineIntel", 13, Eax1(6, 0x55), kLine64, kEcxAll & ~OSXSAVE, kEdxAll, 0, 7},
     (kAll & ~0x800u) | 0x40000000},
    {"amd avx without osxsave", {"AuthenticAMD", 1, 0, 0, kSseEcx | AVX, kEdxAll, 0, 6}, kAll & ~0x800u},
    {"amd with avx", {"AuthenticAMD", 1, 0x00A00F11, kLine64, kEcxAll, kEdxAll, 0, 7}, kAll},
    {"cyrix 32-byte lines", {"CyrixInstead", 1, Eax1(5, 4), kLine32, 0, kEdxAll, 0, 0}, 0xF | 0x20000000},
    // AVX2: leaf 7 EBX bit 5, read only when leaf 7 exists, and only together
    // with AVX (the OS must save the YMM state for both).
    {"AVX2 processor", {"AuthenticAMD", 13, Eax1(23, 0x31), 0, kEcxAll, kEdxAll, AVX2, 7}, kAll | 0x8000},
    {"intel AVX2", {"GenuineIntel", 13, Eax1(6, 0x55), kLine64, kEcxAll, kEdxAll, AVX2, 7},
     kAll | 0x8000 | 0x40000000},
    {"AVX without AVX2", {"AuthenticAMD", 13, Eax1(23, 0x31), 0, kEcxAll, kEdxAll, ~AVX2, 7}, kAll},
    {"highest leaf 6", {"AuthenticAMD", 6, Eax1(23, 0x31), 0, kEcxAll, kEdxAll, AVX2, 7}, kAll},
    {"YMM state not saved", {"AuthenticAMD", 13, Eax1(23, 0x31), 0, kEcxAll, kEdxAll, AVX2, 3}, kAll & ~0x800u},
    {"AVX2 without OSXSAVE", {"AuthenticAMD", 13, Eax1(23, 0x31), 0, kEcxAll & ~OSXSAVE, kEdxAll, AVX2, 7},
     kAll & ~0x800u},
};

// The seam and the mask are global to the process, so each test here installs the fakes and puts
// the defaults back for tests that want the real processor.
class CpuProbe : public ::testing::Test {
protected:
    void SetUp() override { cvx_cpu_set_seam(&kFake); }
    void TearDown() override
    {
        // The seam goes first, so that the fakes are no longer installed when their pointer
        // becomes null.
        cvx_cpu_set_seam(nullptr);
        cvx_cpu_set_mask(0xFFFFFFFFu);
        g_leaves = nullptr;
    }
};

TEST_F(CpuProbe, InjectedLeavesGiveBothDecodersTheirWord)
{
    for (const ProbeCase &c : kCases) {
        SCOPED_TRACE(c.name);
        g_leaves = &c.leaves;
        EXPECT_EQ(H265D_DetectCpu(), c.flags) << std::hex << H265D_DetectCpu();
        // Both words come from the same leaves; clearing AVX2 from the expected value also proves
        // that this decoder does not report it.
        EXPECT_EQ(SVAC3D_DetectCpu(), c.flags & ~CVX_CPU_AVX2) << std::hex << SVAC3D_DetectCpu();
    }
}

TEST_F(CpuProbe, AvxNeedsOsxsaveAvxAndBothXgetbvBits)
{
    // Static, because g_leaves still points to it after the test body ends, until TearDown clears
    // the pointer.
    static Leaves l;
    l = {"AuthenticAMD", 1, 0, 0, OSXSAVE | AVX, MMX, 0, 0};
    g_leaves = &l;
    for (uint64_t xcr0 : {0ull, 2ull, 4ull, 6ull, 7ull}) {
        SCOPED_TRACE(xcr0);
        l.xcr0 = xcr0;
        // Bits 1 and 2 of XCR0, the XMM and YMM state, must both be set. 2 and 4 each have one of
        // them and give 0; 6 and 7 have both and give 1.
        const uint32_t want = (xcr0 & 6) == 6 ? 1u : 0u;
        EXPECT_EQ(H265D_CpuSupportAVX(0, OSXSAVE | AVX), want);
        EXPECT_EQ(SVAC3D_CpuSupportAVX(0, OSXSAVE | AVX), (int)want);
        // Lacking either CPUID bit, the answer stays 0 even in the rounds where XCR0 is complete.
        for (uint32_t ecx : {AVX, OSXSAVE, 0u}) {
            EXPECT_EQ(H265D_CpuSupportAVX(0, ecx), 0u);
            EXPECT_EQ(SVAC3D_CpuSupportAVX(0, ecx), 0);
        }
    }
}

// The decode tools' --portable: a mask of 0 gives the flag word 0 whatever
// the processor.
TEST_F(CpuProbe, MaskSeamAppliesToBothWords)
{
    // This row has a word full of flags, so a 0 below can come from the mask alone.
    g_leaves = &kCases[0].leaves;
    cvx_cpu_set_mask(0);
    EXPECT_EQ(H265D_DetectCpu(), 0u);
    EXPECT_EQ(SVAC3D_DetectCpu(), 0u);
    // Takes out a single flag; the others, including the cache line bit, must stay.
    cvx_cpu_set_mask(~CVX_CPU_AVX);
    EXPECT_EQ(H265D_DetectCpu(), kCases[0].flags & ~CVX_CPU_AVX);
    // With the full mask back, the next call gives the whole word again, so a result must not be
    // remembered between calls.
    cvx_cpu_set_mask(0xFFFFFFFFu);
    EXPECT_EQ(H265D_DetectCpu(), kCases[0].flags);
}

TEST(CpuProbeHost, SeamWithoutMembersIsTheRealProcessor)
{
    // Taken before a seam is set, as the reference for the call made through the empty one.
    const uint32_t real = H265D_DetectCpu();
    // A null member means that the real instruction is used, so a seam may replace one function
    // and leave the other.
    const CvxCpuSeam empty = {nullptr, nullptr};
    cvx_cpu_set_seam(&empty);
    EXPECT_EQ(H265D_DetectCpu(), real);
    // This test has no fixture to tidy up, and the seam points to a local variable, so it has to
    // be removed before the test returns.
    cvx_cpu_set_seam(nullptr);
    EXPECT_NE(H265D_VerifyCpuId(), 0u);
    EXPECT_NE(SVAC3D_VerifyCpuId(), 0);
}

TEST(CpuProbeHost, AgreesWithTheCompiler)
{
    for (uint32_t flags : {H265D_DetectCpu(), SVAC3D_DetectCpu()}) {
        // The builtin promises a nonzero value, not 1, so both sides are reduced to true or false
        // before they are compared.
        EXPECT_EQ((flags & CVX_CPU_SSE2) != 0, __builtin_cpu_supports("sse2") != 0);
        EXPECT_EQ((flags & CVX_CPU_SSE41) != 0, __builtin_cpu_supports("sse4.1") != 0);
        EXPECT_EQ((flags & CVX_CPU_AVX) != 0, __builtin_cpu_supports("avx") != 0);
    }
    // AVX2 is compared for the H.265 word alone, since the SVAC3 word must leave it out even on a
    // processor that has it.
    EXPECT_EQ((H265D_DetectCpu() & CVX_CPU_AVX2) != 0, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(SVAC3D_DetectCpu() & CVX_CPU_AVX2, 0u);
}

TEST(CpuProbeHost, AgreesWithProcCpuinfo)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line, flagsLine;
    while (std::getline(in, line)) {
        // Matches at the start of the line only. The first such line is enough, as the test looks
        // at one processor's entry.
        if (line.rfind("flags", 0) == 0) {
            flagsLine = line;
            break;
        }
    }
    // Without a flags line there is nothing to compare with, so the test is skipped, not failed.
    if (flagsLine.empty()) {
        GTEST_SKIP() << "no /proc/cpuinfo flags";
    }
    std::set<std::string> f;
    std::istringstream ss(flagsLine.substr(flagsLine.find(':') + 1));
    // Stored as whole words, so that "avx" is not found inside "avx2".
    for (std::string w; ss >> w;) f.insert(w);
    const uint32_t flags = H265D_DetectCpu();
    EXPECT_EQ((flags & CVX_CPU_SSE41) != 0, f.count("sse4_1") == 1);
    EXPECT_EQ((flags & CVX_CPU_SSSE3) != 0, f.count("ssse3") == 1);
    EXPECT_EQ((flags & CVX_CPU_SSE42) != 0, f.count("sse4_2") == 1);
    EXPECT_EQ((flags & CVX_CPU_AVX) != 0, f.count("avx") == 1);
    EXPECT_EQ((flags & CVX_CPU_MMX) != 0, f.count("mmx") == 1);
    // SSE2 may be dropped by the family-6 rule only on Intel.
    if (f.count("sse2") == 0) {
        EXPECT_EQ(flags & CVX_CPU_SSE2, 0u);
    }
}

}  // namespace
