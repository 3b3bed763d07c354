// The kernel registry: the rows of recon/dsp_registry.def with their kernels,
// the lists tests and tools read, the portable fill and the seven installers.
#include "recon/dsp_table.h"

#include "interp/interp_kernels.h"
#include "recon/plane_twins.h"
#include "recon/recon_kernels.h"
#include "simd/recon_sse4.h"

namespace {

// A row of slot S: each kernel is passed as the slot's own signature, so a
// kernel of another family does not compile.
template <int S>
Svac3KernelRow Row(Svac3Installer inst, const char *name, Svac3SlotFxn<S> portable, Svac3SlotFxn<S> sse2,
                   const char *sse2Name, Svac3SlotFxn<S> sse41, const char *sse41Name, Svac3SlotFxn<S> avx,
                   const char *avxName)
{
    const uint32_t planned = (sse2 ? CVX_KERNEL_SSE2 : 0) | (sse41 ? CVX_KERNEL_SSE41 : 0) | (avx ? CVX_KERNEL_AVX : 0);
    return Svac3KernelRow{static_cast<int16_t>(S),
                          name,
                          svac3_slot_family(S),
                          inst,
                          planned,
                          0,
                          0,
                          CvxKernelErase(portable),
                          CvxKernelErase(sse2),
                          CvxKernelErase(sse41),
                          CvxKernelErase(avx),
                          nullptr,
                          {sse2Name, sse41Name, avxName, nullptr}};
}

#define NONE nullptr
#define SVAC3_NAME(k) (k == nullptr ? nullptr : #k)
#define SVAC3_ROW(slot, fam, inst, portable, sse2, sse41, avx)                                                     \
    Row<slot>(SVAC3_INSTALL_##inst, #portable, portable, sse2, SVAC3_NAME(sse2), sse41, SVAC3_NAME(sse41), avx,    \
              SVAC3_NAME(avx)),
// Filled by dynamic initialisation (a function pointer cast is no constant
// expression), as are the lists below: read them from main on, never from
// another static initialiser.
const Svac3KernelRow kRows[SVAC3_DSP_SLOT_COUNT] = {
#include "recon/dsp_registry.def"
};
#undef SVAC3_ROW
#undef SVAC3_NAME
#undef NONE

// The rows as entry lists: the portable kernels, then the twins installer by
// installer, each installer's in row order.
struct Lists {
    Svac3KernelEntry portable[SVAC3_DSP_SLOT_COUNT];
    Svac3KernelEntry twins[SVAC3_DSP_SLOT_COUNT * CVX_TWIN_COLUMNS];
    int first[SVAC3_INSTALLER_COUNT + 1];
};

Lists BuildLists()
{
    Lists l{};
    int n = 0;
    for (int i = 0; i < SVAC3_DSP_SLOT_COUNT; ++i) {
        l.portable[i] = Svac3KernelEntry{kRows[i].slot, 0, kRows[i].portable, kRows[i].name};
    }
    for (int k = 0; k < SVAC3_INSTALLER_COUNT; ++k) {
        l.first[k] = n;
        for (const Svac3KernelRow &r : kRows) {
            for (int c = 0; r.installer == k && c < CVX_TWIN_COLUMNS; ++c) {
                if (r.Twin(c) != nullptr) {
                    l.twins[n++] = Svac3KernelEntry{r.slot, kCvxTwinFlag[c], r.Twin(c), r.twinName[c]};
                }
            }
        }
    }
    l.first[SVAC3_INSTALLER_COUNT] = n;
    return l;
}

const Lists kLists = BuildLists();

void install(Svac3DspFxnTable *t, Svac3Installer which, uint32_t flags)
{
    CvxKernelsInstall(kRows, SVAC3_DSP_SLOT_COUNT, which, t->slot, flags);
}

} // namespace

const Svac3KernelRow *svac3_dsp_registry() { return kRows; }

Svac3KernelList svac3_portable_kernels() { return Svac3KernelList{kLists.portable, SVAC3_DSP_SLOT_COUNT}; }

Svac3KernelList svac3_installer_kernels(int installer)
{
    if (installer < 0 || installer >= SVAC3_INSTALLER_COUNT) {
        return Svac3KernelList{nullptr, 0};
    }
    const int first = kLists.first[installer];
    return Svac3KernelList{kLists.twins + first, kLists.first[installer + 1] - first};
}

const char *svac3_kernel_name(Svac3Fxn fn)
{
    return CvxKernelName(kRows, SVAC3_DSP_SLOT_COUNT, fn);
}

void svac3_fill_portable_table(Svac3DspFxnTable *t)
{
    CvxKernelsFillPortable(kRows, SVAC3_DSP_SLOT_COUNT, t->slot, SVAC3_DSP_SLOT_COUNT);
}

void SVAC3D_InitDbFxn(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_DB, f); }
void SVAC3D_InitSaoFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_SAO, f); }
void SVAC3D_InitIntraFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_INTRA, f); }
void SVAC3D_InitInterFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_INTER, f); }
void SVAC3D_InitIqItFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_IQIT, f); }
void SVAC3D_InitBorderExtendFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_BORDER, f); }
void SVAC3D_InitMemFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, SVAC3_INSTALL_MEM, f); }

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
