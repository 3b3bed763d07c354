// Processor feature probe of both decoders. The raw CPUID / XGETBV calls go
// through one seam so tests can play any processor on any host.
#ifndef CORVANEX_CODEC_COMMON_CPU_PROBE_H
#define CORVANEX_CODEC_COMMON_CPU_PROBE_H

#include <cstdint>

// Bits of the flag word. The kernel tables consult only SSE2, SSE4.1, AVX
// and AVX2.
constexpr uint32_t CVX_CPU_MMX = 0x1;
constexpr uint32_t CVX_CPU_MMXEXT = 0x2;  // set together with SSE
constexpr uint32_t CVX_CPU_SSE = 0x4;
constexpr uint32_t CVX_CPU_SSE2 = 0x8;
constexpr uint32_t CVX_CPU_SSE3 = 0x10;
constexpr uint32_t CVX_CPU_SSE41 = 0x20;
constexpr uint32_t CVX_CPU_SSSE3 = 0x200;
constexpr uint32_t CVX_CPU_SSE42 = 0x400;
constexpr uint32_t CVX_CPU_AVX = 0x800;
constexpr uint32_t CVX_CPU_AVX2 = 0x8000;
constexpr uint32_t CVX_CPU_CACHE32 = 0x20000000;
constexpr uint32_t CVX_CPU_CACHE64 = 0x40000000;

// Replaceable processor: cpuid(leaf, &eax, &ebx, &ecx (sub-leaf in), &edx)
// and xgetbv(index). A null member keeps the real instruction.
struct CvxCpuSeam {
    void (*cpuid)(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
    uint64_t (*xgetbv)(uint32_t index);
};

// Installs a replacement processor for every later probe (null restores the
// real one) and a mask ANDed into every probe result (0xFFFFFFFF = none; 0
// gives the portable kernels). Test and tool use only.
void cvx_cpu_set_seam(const CvxCpuSeam *seam);
void cvx_cpu_set_mask(uint32_t mask);

// CPUID with the sub-leaf taken from *ecx, through the seam.
void cvx_cpu_id(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
// 1 when OSXSAVE and AVX (leaf-1 ECX bits 27, 28) are set and the OS saves
// the XMM and YMM state (XGETBV(0) & 6 == 6).
uint32_t cvx_cpu_support_avx(uint32_t leaf1_eax, uint32_t leaf1_ecx);
// Non-zero when CPUID may be used: always on x86-64.
uint32_t cvx_cpu_verify_cpuid();
// The flag word of this processor (through the seam, under the mask).
uint32_t cvx_cpu_detect();

// The probe under each decoder's own names. SVAC3's word has no AVX2 bit:
// it has no AVX2 kernel.
inline uint32_t H265D_DetectCpu() { return cvx_cpu_detect(); }
inline void H265D_CpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
    cvx_cpu_id(leaf, eax, ebx, ecx, edx);
}
inline uint32_t H265D_CpuSupportAVX(uint32_t eax1, uint32_t ecx1) { return cvx_cpu_support_avx(eax1, ecx1); }
inline uint32_t H265D_VerifyCpuId() { return cvx_cpu_verify_cpuid(); }

inline uint32_t SVAC3D_DetectCpu() { return cvx_cpu_detect() & ~CVX_CPU_AVX2; }
inline void SVAC3D_CpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
    cvx_cpu_id(leaf, eax, ebx, ecx, edx);
}
inline int SVAC3D_CpuSupportAVX(uint32_t eax1, uint32_t ecx1) { return (int)cvx_cpu_support_avx(eax1, ecx1); }
inline int SVAC3D_VerifyCpuId() { return (int)cvx_cpu_verify_cpuid(); }

#endif
