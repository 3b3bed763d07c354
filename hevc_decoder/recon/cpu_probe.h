// Processor feature probe. The raw CPUID / XGETBV calls go through a seam so
// tests can play any processor on any host.
#ifndef CORVANEX_HEVC_CPU_PROBE_H
#define CORVANEX_HEVC_CPU_PROBE_H

#include <cstdint>

enum : uint32_t {
    H265_CPU_MMX = 0x1,
    H265_CPU_SSE = 0x2 | 0x4,
    H265_CPU_SSE2 = 0x8,
    H265_CPU_SSE3 = 0x10,
    H265_CPU_SSE41 = 0x20,
    H265_CPU_SSSE3 = 0x200,
    H265_CPU_SSE42 = 0x400,
    H265_CPU_AVX = 0x800,
    H265_CPU_AVX2 = 0x8000,
    H265_CPU_CACHE32 = 0x20000000,
    H265_CPU_CACHE64 = 0x40000000,
};

// Replaceable processor: cpuid(leaf, &eax, &ebx, &ecx (sub-leaf in), &edx) and xgetbv(index).
struct H265CpuSeam {
    void (*cpuid)(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
    uint64_t (*xgetbv)(uint32_t index);
};

// Installs a replacement processor (null restores the real one) and a mask
// ANDed into every probe result (0xFFFFFFFF = none). Test use only.
void H265D_SetCpuSeam(const H265CpuSeam *seam);
void H265D_SetCpuFlagMask(uint32_t mask);

void H265D_CpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
uint32_t H265D_CpuSupportAVX(uint32_t eax1, uint32_t ecx1);
uint32_t H265D_VerifyCpuId();
uint32_t H265D_DetectCpu();

#endif
