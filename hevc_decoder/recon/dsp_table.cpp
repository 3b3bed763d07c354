// Kernel table: portable defaults, the seven installers and the creation step.
#include "recon/dsp_table.h"

#include <cstring>

#include "stream/h265d_handle.h"
#include "recon/cpu_probe.h"
#include "recon/dsp_kernels.h"

void H265D_FillPortableTable(DspFxnTable *t)
{
    std::memset(t, 0, sizeof(*t));
    H265D_FillPortableKernels(t);
    DspSet(*t, DSP_EXTEND_BORDER, &PixExtendBorder);
    DspSet(*t, DSP_EXTEND_BORDER10, &PixExtendBorder10);
}

namespace {

// One SIMD replacement: the slot and its kernel. A kernel not built into this
// library is null and leaves the portable kernel in place.
struct SlotKernel {
    int slot;
    DspFxn fxn;
};

void Install(DspFxnTable *t, const SlotKernel *list, int n)
{
    for (int i = 0; i < n; ++i) {
        if (list[i].fxn != nullptr) {
            t->slot[list[i].slot] = list[i].fxn;
        }
    }
}

void InstallRange(DspFxnTable *t, const DspFxn *simd, int first, int last)
{
    for (int s = first; s <= last; ++s) {
        if (simd != nullptr && simd[s] != nullptr) {
            t->slot[s] = simd[s];
        }
    }
}

} // namespace

// The SIMD kernels register themselves per instruction set as sparse slot
// arrays; until a set is built its array is null.
const DspFxn *H265D_SimdKernelsSse41() __attribute__((weak));
const DspFxn *H265D_SimdKernelsSse2() __attribute__((weak));
const DspFxn *H265D_SimdKernelsAvx() __attribute__((weak));

static const DspFxn *SetOf(const DspFxn *(*get)())
{
    return get != nullptr ? get() : nullptr;
}

void H265D_InitDbFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE41) {
        const DspFxn *k = SetOf(H265D_SimdKernelsSse41);
        const SlotKernel list[] = {{238, k ? k[238] : nullptr}, {239, k ? k[239] : nullptr},
                                   {246, k ? k[246] : nullptr}, {247, k ? k[247] : nullptr}};
        Install(t, list, 4);
    }
}

void H265D_InitSaoFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE41) {
        InstallRange(t, SetOf(H265D_SimdKernelsSse41), 0, 3);
    }
}

void H265D_InitIqItFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE41) {
        InstallRange(t, SetOf(H265D_SimdKernelsSse41), 12, 31);
    }
}

void H265D_InitIntraFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE41) {
        const DspFxn *k = SetOf(H265D_SimdKernelsSse41);
        InstallRange(t, k, 32, 47);
        InstallRange(t, k, 51, 51);
        InstallRange(t, k, 55, 55);
        InstallRange(t, k, 56, 101);
    }
}

void H265D_InitInterFxn(DspFxnTable *t, uint32_t flags)
{
    if ((flags & H265_CPU_SSE41) == 0) {
        return;
    }
    InstallRange(t, SetOf(H265D_SimdKernelsSse41), 110, 237);
}

void H265D_InitMemCopyFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE2) {
        InstallRange(t, SetOf(H265D_SimdKernelsSse2), 255, 258);
    }
    if (flags & H265_CPU_AVX) {
        InstallRange(t, SetOf(H265D_SimdKernelsAvx), 255, 256);
    }
}

void H265D_InitBorderExtendFxn(DspFxnTable *t, uint32_t flags)
{
    if (flags & H265_CPU_SSE2) {
        InstallRange(t, SetOf(H265D_SimdKernelsSse2), 259, 260);
    }
    if (flags & H265_CPU_AVX) {
        InstallRange(t, SetOf(H265D_SimdKernelsAvx), 259, 260);
    }
}

void H265D_BuildDspTable(DspFxnTable *t, uint32_t flags)
{
    H265D_FillPortableTable(t);
    H265D_InitDbFxn(t, flags);
    H265D_InitSaoFxn(t, flags);
    H265D_InitIqItFxn(t, flags);
    H265D_InitIntraFxn(t, flags);
    H265D_InitInterFxn(t, flags);
    H265D_InitMemCopyFxn(t, flags);
    H265D_InitBorderExtendFxn(t, flags);
}

void H265D_InitDspTable(V265UvuHandle *h)
{
    h->cpuFlags = 0;
    H265D_FillPortableTable(&h->dsp);
    h->cpuFlags = H265D_DetectCpu();
    H265D_InitDbFxn(&h->dsp, h->cpuFlags);
    H265D_InitSaoFxn(&h->dsp, h->cpuFlags);
    H265D_InitIqItFxn(&h->dsp, h->cpuFlags);
    H265D_InitIntraFxn(&h->dsp, h->cpuFlags);
    H265D_InitInterFxn(&h->dsp, h->cpuFlags);
    H265D_InitMemCopyFxn(&h->dsp, h->cpuFlags);
    H265D_InitBorderExtendFxn(&h->dsp, h->cpuFlags);
}
