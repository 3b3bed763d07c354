// Processor probe. CPUID and XGETBV are reached through one replaceable seam
// so tests can feed the leaves of processors this machine is not.
#ifndef CORVANEX_SVAC3_CPU_PROBE_H
#define CORVANEX_SVAC3_CPU_PROBE_H

#include <cstdint>

constexpr uint32_t SVAC3D_CPU_MMX = 0x1;
constexpr uint32_t SVAC3D_CPU_MMXEXT = 0x2;
constexpr uint32_t SVAC3D_CPU_SSE = 0x4;
constexpr uint32_t SVAC3D_CPU_SSE2 = 0x8;
constexpr uint32_t SVAC3D_CPU_SSE3 = 0x10;
constexpr uint32_t SVAC3D_CPU_SSE41 = 0x20;
constexpr uint32_t SVAC3D_CPU_SSSE3 = 0x200;
constexpr uint32_t SVAC3D_CPU_SSE42 = 0x400;
constexpr uint32_t SVAC3D_CPU_AVX = 0x800;
constexpr uint32_t SVAC3D_CPU_CACHELINE_32 = 0x20000000;
constexpr uint32_t SVAC3D_CPU_CACHELINE_64 = 0x40000000;

// The seam: cpuid(leaf, sub-leaf in *ecx) and xgetbv(0). Null members use the
// real instructions.
struct Svac3CpuIdSource {
    void (*cpuid)(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
    uint64_t (*xgetbv0)();
};

// Replaces the source for every later probe; null restores the processor.
void svac3_set_cpuid_source(const Svac3CpuIdSource *src);

uint32_t SVAC3D_DetectCpu();
int SVAC3D_VerifyCpuId();
void SVAC3D_CpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
int SVAC3D_CpuSupportAVX(uint32_t leaf1_eax, uint32_t leaf1_ecx);

#endif
