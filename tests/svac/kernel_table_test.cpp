// The kernel table each flag word gives, the words from injected CPUID /
// XGETBV leaves (the probe itself: tests/foundation/cpu_probe_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "recon/plane_kernels.h"

namespace {

// What the fake processor reports: the vendor and highest leaf for leaf 0, the four registers of
// leaf 1, and the XCR0 value for XGETBV.
struct Leaves {
    const char *vendor;  // 12 characters
    uint32_t max_leaf;
    uint32_t eax1, ebx1, ecx1, edx1;
    uint64_t xcr0;
};

// The fakes are plain functions with no context argument, so the current case reaches them through
// this pointer. It must be set before detection runs, because they dereference it unchecked.
const Leaves *g_leaves = nullptr;

void fake_cpuid(uint32_t leaf, uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    if (leaf == 0) {
        *a = g_leaves->max_leaf;
        // CPUID returns the vendor text in the order EBX, EDX, ECX, so "GenuineIntel" is split
        // into "Genu", "ineI" and "ntel".
        std::memcpy(b, g_leaves->vendor, 4);
        std::memcpy(d, g_leaves->vendor + 4, 4);
        std::memcpy(c, g_leaves->vendor + 8, 4);
    } else if (leaf == 1) {
        *a = g_leaves->eax1;
        *b = g_leaves->ebx1;
        *c = g_leaves->ecx1;
        *d = g_leaves->edx1;
    } else {
        *a = *b = *c = *d = 0;
    }
}
uint64_t fake_xgetbv(uint32_t) { return g_leaves->xcr0; }

// These are EDX bits of leaf 1; the two lines below are ECX bits. The sets overlap in position, so
// a constant must go into the right field of Leaves.
constexpr uint32_t MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr uint32_t SSE3 = 1u << 0, SSSE3 = 1u << 9, SSE41 = 1u << 19, SSE42 = 1u << 20;
constexpr uint32_t OSXSAVE = 1u << 27, AVX = 1u << 28;
constexpr uint32_t kAllEcx = SSE3 | SSSE3 | SSE41 | SSE42;
// Bits 8 to 15 of EBX give the cache line size in units of 8 bytes, so 8 means 64 bytes and 4
// means 32.
constexpr uint32_t kClflush64 = 8u << 8, kClflush32 = 4u << 8;
constexpr uint32_t kIntelFam6Model13 = (6u << 8) | (13u << 4);
constexpr uint32_t kIntelFam6Model15 = (6u << 8) | (15u << 4);
constexpr uint32_t kIntelFam6Model14Ext = (6u << 8) | (14u << 4);  // ext model 0
// The extended model supplies the high four bits: (1 << 4) + 14 = 30. Without it the same low bits
// mean model 14, which the table expects to behave differently.
constexpr uint32_t kIntelFam6Model30 = (6u << 8) | (1u << 16) | (14u << 4);  // ext model 1: 30

enum Pick { Portable, Sse2, Avx };

// The four picks are the kernels expected in slots 104, 105, 106 and 107, in that order.
struct ProbeCase {
    const char *name;
    Leaves leaves;
    uint32_t flags;
    Pick border, copy, unaligned, zero;
};

// Intel family 6 models 13 and 14 report SSE2, yet their words hold 0x7 instead of 0xF and slot
// 106 stays portable; model 14 still gets the AVX kernels elsewhere. AVX needs its CPUID bit,
// OSXSAVE, and both XCR0 bits of the value 6, so XCR0 = 2 or a missing OSXSAVE falls back to SSE2.
const ProbeCase kCases[] = {
    {"no cpuid leaves", {"GenuineIntel", 0, 0, 0, 0, 0, 0}, 0, Portable, Portable, Portable, Portable},
    {"no mmx", {"GenuineIntel", 1, 0, 0, kAllEcx, SSE | SSE2, 0}, 0, Portable, Portable, Portable, Portable},
    {"mmx only", {"AuthenticAMD", 1, 0, 0, 0, MMX, 0}, 0x1, Portable, Portable, Portable, Portable},
    {"no sse2", {"AuthenticAMD", 1, 0, 0, 0, MMX | SSE, 0}, 0x7, Portable, Portable, Portable, Portable},
    {"sse2 without sse", {"AuthenticAMD", 1, 0, 0, 0, MMX | SSE2, 0}, 0x9, Sse2, Sse2, Sse2, Sse2},
    {"intel family 6 model 13",
     {"GenuineIntel", 1, kIntelFam6Model13, kClflush64, SSE3 | SSE41, MMX | SSE | SSE2, 0},
     0x7 | 0x20 | 0x40000000, Portable, Portable, Portable, Portable},
    {"intel family 6 model 14 with avx",
     {"GenuineIntel", 1, kIntelFam6Model14Ext, kClflush64, kAllEcx | OSXSAVE | AVX, MMX | SSE | SSE2, 6},
     0x7 | 0x20 | 0x200 | 0x400 | 0x800 | 0x40000000, Avx, Avx, Portable, Avx},
    {"intel family 6 model 30 keeps sse2",
     {"GenuineIntel", 1, kIntelFam6Model30, kClflush64, SSE3, MMX | SSE | SSE2, 0},
     0x1F | 0x40000000, Sse2, Sse2, Sse2, Sse2},
    {"intel family 6 model 15",
     {"GenuineIntel", 1, kIntelFam6Model15, kClflush32, kAllEcx, MMX | SSE | SSE2, 0},
     0xF | 0x10 | 0x20 | 0x200 | 0x400 | 0x20000000, Sse2, Sse2, Sse2, Sse2},
    {"osxsave without xgetbv bits",
     {"GenuineIntel", 1, kIntelFam6Model15, kClflush64, kAllEcx | OSXSAVE | AVX, MMX | SSE | SSE2, 2},
     0xF | 0x10 | 0x20 | 0x200 | 0x400 | 0x40000000, Sse2, Sse2, Sse2, Sse2},
    {"avx without osxsave",
     {"AuthenticAMD", 1, 0, 0, kAllEcx | AVX, MMX | SSE | SSE2, 6},
     0xF | 0x10 | 0x20 | 0x200 | 0x400, Sse2, Sse2, Sse2, Sse2},
    {"amd with avx",
     {"AuthenticAMD", 1, 0x00A00F11, kClflush64, kAllEcx | OSXSAVE | AVX, MMX | SSE | SSE2, 7},
     0xF | 0x10 | 0x20 | 0x200 | 0x400 | 0x800, Avx, Avx, Sse2, Avx},
    {"cyrix line 32",
     {"CyrixInstead", 1, 0, kClflush32, 0, MMX | SSE | SSE2, 0}, 0xF | 0x20000000, Sse2, Sse2, Sse2, Sse2},
};

Svac3Fxn pick(Pick p, Svac3Fxn portable, Svac3Fxn sse2, Svac3Fxn avx)
{
    return p == Portable ? portable : p == Sse2 ? sse2 : avx;
}

// Kernels have different signatures, so they are cast to one pointer type for comparison. The
// result may only be compared, or cast back before a call.
template <typename F>
Svac3Fxn fx(F f)
{
    return reinterpret_cast<Svac3Fxn>(f);
}

class Probe : public ::testing::Test {
protected:
    // Runs even when a fatal assertion ends the test early, so the seam does not stay on the fakes
    // for later tests.
    void TearDown() override { cvx_cpu_set_seam(nullptr); }
};

TEST_F(Probe, InjectedLeavesGiveFlagsAndKernels)
{
    const CvxCpuSeam src = {fake_cpuid, fake_xgetbv};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        g_leaves = &c.leaves;
        cvx_cpu_set_seam(&src);
        const uint32_t flags = SVAC3D_DetectCpu();
        EXPECT_EQ(flags, c.flags) << std::hex << flags;
        Svac3DspFxnTable t;
        svac3_build_dsp_table(&t, flags);
        EXPECT_EQ(t.slot[104], pick(c.border, fx(PixExtendBorder), fx(PixExtendBorderSse2), fx(PixExtendBorderAvx)));
        EXPECT_EQ(t.slot[105], pick(c.copy, fx(MemCopy2d2d), fx(MemCopy2d2dSse2), fx(MemCopy2d2dAvx)));
        // No AVX kernel is expected in this slot, so the "amd with avx" case still wants the SSE2
        // one here; nullptr only fills the unused choice.
        EXPECT_EQ(t.slot[106], pick(c.unaligned, fx(MemCopy2d2d), fx(MemCopy2d2dUnAlignedSse2), nullptr));
        EXPECT_EQ(t.slot[107], pick(c.zero, fx(memset_zero), fx(memset_zero_align_sse2), fx(memset_zero_align_avx)));
        // Slots 0-103 take an SSE4.1 twin only with 0x20, else their default.
        for (int s = 0; s < 104; ++s) {
            // Rebuilds the expected entry from the registry: null if nothing is listed, then the
            // portable kernel, then any twin whose flag is set. Installers go in order from 0 to
            // 6, so the last match wins.
            Svac3Fxn want = nullptr;
            Svac3KernelList p = svac3_portable_kernels();
            for (int i = 0; i < p.count; ++i)
                if (p.entries[i].slot == s)
                    want = p.entries[i].fn;
            for (int k = 0; k < 7; ++k) {
                Svac3KernelList l = svac3_installer_kernels(k);
                for (int i = 0; i < l.count; ++i)
                    if (l.entries[i].slot == s && (l.entries[i].flag & flags))
                        want = l.entries[i].fn;
            }
            EXPECT_EQ(t.slot[s], want) << s;
            // Checked by name as well, so an SSE kernel wrongly listed as portable is caught even
            // though the table and the registry agree. Empty slots have no name to check.
            if ((flags & CVX_CPU_SSE41) == 0 && want) {
                const char *n = svac3_kernel_name(t.slot[s]);
                ASSERT_NE(n, nullptr);
                EXPECT_EQ(std::strstr(n, "sse4"), nullptr) << n;
                EXPECT_EQ(std::strstr(n, "Sse"), nullptr) << n;
            }
        }
    }
}

TEST(KernelRegistry, EveryEntryNamesItsSlotAndFlag)
{
    Svac3KernelList p = svac3_portable_kernels();
    ASSERT_GT(p.count, 0);
    for (int i = 0; i < p.count; ++i) {
        EXPECT_EQ(p.entries[i].flag, 0u);
        // The lookup goes from function back to name, so one function listed under two different
        // names would fail.
        EXPECT_STREQ(svac3_kernel_name(p.entries[i].fn), p.entries[i].name);
    }
    // Every twin sits in a slot with a portable default and asks for one flag.
    for (int k = 0; k < 7; ++k) {
        Svac3KernelList l = svac3_installer_kernels(k);
        for (int i = 0; i < l.count; ++i) {
            const auto &e = l.entries[i];
            // Compared for equality and not as a mask: with a single flag per twin, the bitwise
            // test in the probe test above is enough to decide whether it applies.
            EXPECT_TRUE(e.flag == CVX_CPU_SSE2 || e.flag == CVX_CPU_SSE41 || e.flag == CVX_CPU_AVX) << e.name;
            // Without a default, a processor lacking the flag would be left with an empty slot.
            bool has_default = false;
            for (int j = 0; j < p.count; ++j)
                has_default |= p.entries[j].slot == e.slot;
            EXPECT_TRUE(has_default) << e.name;
        }
    }
    // Typed access of a computed slot stays inside its family.
    Svac3DspFxnTable t;
    // The flag word is passed directly, so the result does not depend on the machine running the
    // test.
    svac3_build_dsp_table(&t, CVX_CPU_SSE2);
    EXPECT_EQ(svac3_dsp_at<Svac3KernelFamily::MemCopy>(t, 105), &MemCopy2d2dSse2);
    // Slot 104 does hold a kernel, the border extension, but its signature belongs to another
    // family; the range check must give null and not a wrongly typed pointer. Slot 108 tests the
    // other end.
    EXPECT_EQ(svac3_dsp_at<Svac3KernelFamily::MemCopy>(t, 104), nullptr);
    EXPECT_EQ(svac3_dsp_at<Svac3KernelFamily::MemCopy>(t, 108), nullptr);
    EXPECT_EQ(svac3_dsp<SVAC3_DSP_MEMSET_ZERO>(t), &memset_zero_align_sse2);
}

} // namespace
