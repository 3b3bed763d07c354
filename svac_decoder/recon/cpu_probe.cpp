// Processor probe: the flag word of the kernel choice, from CPUID leaves 0
// and 1 and XGETBV(0), read through a replaceable source.
#include <cpuid.h>
#include <cstring>

#include "recon/cpu_probe.h"

namespace {

void real_cpuid(uint32_t leaf, uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    // The sub-leaf is taken from *c before the result overwrites it, so callers must initialise
    // that word.
    __cpuid_count(leaf, *c, *a, *b, *c, *d);
}

uint64_t real_xgetbv0()
{
    uint32_t lo, hi;
    // The instruction faults unless the system has enabled XSAVE, which is why
    // SVAC3D_CpuSupportAVX tests bit 27 first.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

Svac3CpuIdSource g_source = {real_cpuid, real_xgetbv0};

} // namespace

void svac3_set_cpuid_source(const Svac3CpuIdSource *src)
{
    // Each member falls back on its own. The global is not synchronised, so replace it only while
    // no probe runs.
    g_source.cpuid = src && src->cpuid ? src->cpuid : real_cpuid;
    g_source.xgetbv0 = src && src->xgetbv0 ? src->xgetbv0 : real_xgetbv0;
}

int SVAC3D_VerifyCpuId() { return 1; }

void SVAC3D_CpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
    g_source.cpuid(leaf, eax, ebx, ecx, edx);
}

int SVAC3D_CpuSupportAVX(uint32_t, uint32_t leaf1_ecx)
{
    if ((leaf1_ecx & (1u << 27)) == 0 || (leaf1_ecx & (1u << 28)) == 0)
        return 0;
    // Bits 1 and 2 say that the system saves the SSE and AVX registers; both are required.
    return (g_source.xgetbv0() & 6) == 6 ? 1 : 0;
}

uint32_t SVAC3D_DetectCpu()
{
    if (!SVAC3D_VerifyCpuId())
        return 0;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    SVAC3D_CpuId(0, &a, &b, &c, &d);
    if (a == 0)
        return 0;
    char vendor[13];
    // CPUID returns the vendor text in the order EBX, EDX, ECX.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;

    uint32_t a1 = 0, b1 = 0, c1 = 0, d1 = 0;
    SVAC3D_CpuId(1, &a1, &b1, &c1, &d1);
    if ((d1 & (1u << 23)) == 0)
        return 0;
    const bool sse = (d1 >> 25) & 1, sse2 = (d1 >> 26) & 1;
    // 0xF stands for MMX, MMXEXT, SSE and SSE2 together.
    uint32_t flags = sse ? (sse2 ? 0xF : 0x7) : (sse2 ? 0x9 : 0x1);
    if (c1 & 1u) flags |= SVAC3D_CPU_SSE3;
    if (c1 & (1u << 9)) flags |= SVAC3D_CPU_SSSE3;
    if (c1 & (1u << 19)) flags |= SVAC3D_CPU_SSE41;
    if (c1 & (1u << 20)) flags |= SVAC3D_CPU_SSE42;
    if (SVAC3D_CpuSupportAVX(a1, c1)) flags |= SVAC3D_CPU_AVX;

    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
    if (intel) {
        // ECX is also the sub-leaf input and still holds feature bits, so it is cleared before the
        // second query.
        c1 = 0;
        SVAC3D_CpuId(1, &a1, &b1, &c1, &d1);
        const uint32_t family = ((a1 >> 8) & 0xF) + ((a1 >> 20) & 0xFF);
        // A signature of 0x6D8 gives family 6, model 13.
        const uint32_t model = ((a1 >> 16) & 0xF) * 16 + ((a1 >> 4) & 0xF);
        if (family == 6 && (model == 9 || model == 13 || model == 14))
            flags &= ~(SVAC3D_CPU_SSE2 | SVAC3D_CPU_SSE3);
    }
    if (intel || std::strcmp(vendor, "CyrixInstead") == 0) {
        // The field counts units of 8 bytes, so 8 means a 64-byte line; sizes other than 32 and 64
        // set no flag.
        const uint32_t line = ((b1 >> 8) & 0xFF) * 8;
        if (line == 64) flags |= SVAC3D_CPU_CACHELINE_64;
        else if (line == 32) flags |= SVAC3D_CPU_CACHELINE_32;
    }
    return flags;
}
