// The kernel registry: the portable default of every slot and the twins each
// installer may put over it. Slots whose kernels are not built yet stay null.
// Reconstruction, interpolation and loop-filter kernels join their lists here.
#include <cstring>

#include "recon/cpu_probe.h"
#include "recon/dsp_table.h"
#include "recon/plane_kernels.h"

namespace {

constexpr uint32_t kSse2 = SVAC3D_CPU_SSE2;
constexpr uint32_t kAvx = SVAC3D_CPU_AVX;

const Svac3KernelEntry kPortable[] = {
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorder, 0, "PixExtendBorder"),
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2d, 0, "MemCopy2d2d"),
    svac3_kernel<SVAC3_DSP_MEMCOPY_UNALIGNED>(MemCopy2d2d, 0, "MemCopy2d2d"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero, 0, "memset_zero"),
};

// Installer lists, in installer order. Within a list later entries win, so
// the AVX twin overwrites the SSE2 one when both flags are present.
const Svac3KernelEntry kBorderExtend[] = {
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorderSse2, kSse2, "PixExtendBorderSse2"),
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorderAvx, kAvx, "PixExtendBorderAvx"),
};
const Svac3KernelEntry kMem[] = {
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2dSse2, kSse2, "MemCopy2d2dSse2"),
    svac3_kernel<SVAC3_DSP_MEMCOPY_UNALIGNED>(MemCopy2d2dUnAlignedSse2, kSse2,
                                              "MemCopy2d2dUnAlignedSse2"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero_align_sse2, kSse2, "memset_zero_align_sse2"),
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2dAvx, kAvx, "MemCopy2d2dAvx"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero_align_avx, kAvx, "memset_zero_align_avx"),
};

// The SSE4.1 installers' lists: empty until their kernels are built.
const Svac3KernelEntry *const kEmpty = nullptr;

template <size_t N>
Svac3KernelList list_of(const Svac3KernelEntry (&a)[N])
{
    return Svac3KernelList{a, static_cast<int>(N)};
}

void install(Svac3DspFxnTable *t, Svac3KernelList l, uint32_t flags)
{
    for (int i = 0; i < l.count; ++i)
        if (l.entries[i].flag & flags)
            t->slot[l.entries[i].slot] = l.entries[i].fn;
}

} // namespace

Svac3KernelList svac3_portable_kernels() { return list_of(kPortable); }

Svac3KernelList svac3_installer_kernels(int installer)
{
    switch (installer) {
    case 5: return list_of(kBorderExtend);
    case 6: return list_of(kMem);
    default: return Svac3KernelList{kEmpty, 0};
    }
}

const char *svac3_kernel_name(Svac3Fxn fn)
{
    if (!fn)
        return nullptr;
    for (int k = -1; k < 7; ++k) {
        Svac3KernelList l = k < 0 ? svac3_portable_kernels() : svac3_installer_kernels(k);
        for (int i = 0; i < l.count; ++i)
            if (l.entries[i].fn == fn)
                return l.entries[i].name;
    }
    return nullptr;
}

void svac3_fill_portable_table(Svac3DspFxnTable *t)
{
    std::memset(t, 0, sizeof(*t));
    Svac3KernelList l = svac3_portable_kernels();
    for (int i = 0; i < l.count; ++i)
        t->slot[l.entries[i].slot] = l.entries[i].fn;
}

void SVAC3D_InitDbFxn(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(0), f); }
void SVAC3D_InitSaoFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(1), f); }
void SVAC3D_InitIntraFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(2), f); }
void SVAC3D_InitInterFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(3), f); }
void SVAC3D_InitIqItFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(4), f); }
void SVAC3D_InitBorderExtendFxn_X86(Svac3DspFxnTable *t, uint32_t f)
{
    install(t, svac3_installer_kernels(5), f);
}
void SVAC3D_InitMemFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(6), f); }

void svac3_build_dsp_table(Svac3DspFxnTable *t, uint32_t flags)
{
    svac3_fill_portable_table(t);
    SVAC3D_InitDbFxn(t, flags);
    SVAC3D_InitSaoFxn_X86(t, flags);
    SVAC3D_InitIntraFxn_X86(t, flags);
    SVAC3D_InitInterFxn_X86(t, flags);
    SVAC3D_InitIqItFxn_X86(t, flags);
    SVAC3D_InitBorderExtendFxn_X86(t, flags);
    SVAC3D_InitMemFxn_X86(t, flags);
}
