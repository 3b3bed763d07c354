// Processor feature probe behind a replaceable CPUID / XGETBV seam.
#include "codec_common/cpu_probe.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Selects the real CPUID and XGETBV bodies below and is also the value cvx_cpu_verify_cpuid
// reports, so other targets probe as 0.
#define CVX_HAVE_CPUID 1
#else
#define CVX_HAVE_CPUID 0
#endif

namespace {

void HostCpuId(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
#if CVX_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The sub-leaf is read from *ecx before the results overwrite it, so callers must initialise
    // ecx on each call.
    __cpuid_count(leaf, *ecx, a, b, c, d);
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
#else
    (void)leaf;
    *eax = *ebx = *ecx = *edx = 0;
#endif
}

uint64_t HostXgetbv(uint32_t index)
{
#if CVX_HAVE_CPUID
    uint32_t lo = 0, hi = 0;
    // Only reached when OSXSAVE is set, so the instruction exists.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#else
    (void)index;
    return 0;
#endif
}

const CvxCpuSeam kHostSeam = {HostCpuId, HostXgetbv};
// Only the pointer is kept, so an installed seam must outlive every probe that may use it.
std::atomic<const CvxCpuSeam *> g_seam{&kHostSeam};
std::atomic<uint32_t> g_mask{0xFFFFFFFFu};

uint64_t Xgetbv(uint32_t index)
{
    const CvxCpuSeam *s = g_seam.load();
    return s->xgetbv ? s->xgetbv(index) : HostXgetbv(index);
}

} // namespace

void cvx_cpu_set_seam(const CvxCpuSeam *seam)
{
    g_seam.store(seam ? seam : &kHostSeam);
}

void cvx_cpu_set_mask(uint32_t mask)
{
    g_mask.store(mask);
}

void cvx_cpu_id(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
    const CvxCpuSeam *s = g_seam.load();
    (s->cpuid ? s->cpuid : HostCpuId)(leaf, eax, ebx, ecx, edx);
}

uint32_t cvx_cpu_support_avx(uint32_t eax1, uint32_t ecx1)
{
    (void)eax1;
    const uint32_t need = (1u << 27) | (1u << 28); // OSXSAVE and AVX
    // Both bits are required before Xgetbv runs, because XGETBV faults when the OS has not enabled
    // OSXSAVE.
    if ((ecx1 & need) != need) {
        return 0;
    }
    // The OS must save both XMM and YMM state.
    return (Xgetbv(0) & 6) == 6 ? 1u : 0u;
}

uint32_t cvx_cpu_verify_cpuid()
{
    // Every x86-64 processor has CPUID.
    return CVX_HAVE_CPUID ? 1u : 0u;
}

uint32_t cvx_cpu_detect()
{
    if (cvx_cpu_verify_cpuid() == 0) {
        return 0;
    }
    uint32_t a = 0, b = 0, c = 0, d = 0;
    cvx_cpu_id(0, &a, &b, &c, &d);
    // Leaf 0 returns the highest basic leaf in EAX; at 0 there is no leaf 1 to query.
    if (a == 0) {
        return 0;
    }
    char vendor[13];
    // The vendor text is spread over EBX, EDX, ECX in that order, hence d is copied before c.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;

    uint32_t a1 = 0, b1 = 0, c1 = 0, d1 = 0;
    cvx_cpu_id(1, &a1, &b1, &c1, &d1);
    // Without MMX the probe ends with no flags at all, whatever the other feature bits say.
    if ((d1 & (1u << 23)) == 0) {
        return 0;
    }
    uint32_t flags = CVX_CPU_MMX;
    if (d1 & (1u << 25)) flags |= CVX_CPU_MMXEXT | CVX_CPU_SSE;
    if (d1 & (1u << 26)) flags |= CVX_CPU_SSE2;
    if (c1 & (1u << 0)) flags |= CVX_CPU_SSE3;
    if (c1 & (1u << 19)) flags |= CVX_CPU_SSE41;
    if (c1 & (1u << 9)) flags |= CVX_CPU_SSSE3;
    if (c1 & (1u << 20)) flags |= CVX_CPU_SSE42;
    if (cvx_cpu_support_avx(a1, c1)) {
        flags |= CVX_CPU_AVX;
        // AVX2 needs the same saved YMM state, so only with AVX.
        if (a >= 7) {
            uint32_t a7 = 0, b7 = 0, c7 = 0, d7 = 0;
            // c7 starts at 0 to select sub-leaf 0, where EBX bit 5 reports AVX2.
            cvx_cpu_id(7, &a7, &b7, &c7, &d7);
            if (b7 & (1u << 5)) flags |= CVX_CPU_AVX2;
        }
    }

    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
    const bool cyrix = std::strcmp(vendor, "CyrixInstead") == 0;
    if (intel) {
        // Family and model from a fresh read of leaf 1.
        c1 = 0;
        // c1 held feature bits from the first read and would act as a sub-leaf, so it is zeroed
        // first. This read also replaces b1, used for the line size below.
        cvx_cpu_id(1, &a1, &b1, &c1, &d1);
        const uint32_t family = ((a1 >> 8) & 0xF) + ((a1 >> 20) & 0xFF);
        // The extended model forms the high nibble. For example, a1 = 0x6D8 gives family 6 and
        // model 13, which loses SSE2 and SSE3 below but keeps its other flags.
        const uint32_t model = ((a1 >> 4) & 0xF) | (((a1 >> 16) & 0xF) << 4);
        // Early family-6 parts are slow on the SSE2 / SSE3 paths.
        if (family == 6 && (model == 9 || model == 13 || model == 14)) {
            flags &= ~(CVX_CPU_SSE2 | CVX_CPU_SSE3);
        }
    }
    if (intel || cyrix) {
        // EBX bits 8 to 15 count the cache line in 8-byte units, so 8 means 64 bytes and 4 means
        // 32. Other sizes set neither flag.
        const uint32_t line = ((b1 >> 8) & 0xFF) * 8;
        if (line == 64) {
            flags |= CVX_CPU_CACHE64;
        } else if (line == 32) {
            flags |= CVX_CPU_CACHE32;
        }
    }
    // The mask is applied last, so it can clear flags but never add one.
    return flags & g_mask.load();
}
