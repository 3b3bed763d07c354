// Kernel table: the portable fill and the seven installers, all walking the registry.
#include "recon/dsp_table.h"

#include <cstring>

#include "stream/h265d_handle.h"
#include "codec_common/cpu_probe.h"

// Gives every slot a kernel that needs no special instruction set. The registry has exactly one
// row per slot, so the loop overwrites each entry that was cleared.
void H265D_FillPortableTable(DspFxnTable *t)
{
    const DspSlotRow *rows = H265D_DspRegistry();
    std::memset(t, 0, sizeof(*t));
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        t->slot[rows[i].slot] = rows[i].portable;
    }
}

// Each row names a single installer, so different installers write disjoint sets of slots. A slot
// keeps its earlier kernel when no flagged column has one: with SSE2 and AVX2 set and only sse2
// filled, the SSE2 kernel stays.
void H265D_InstallRows(const DspSlotRow *rows, DspInstaller which, DspFxnTable *t, uint32_t flags)
{
    for (int i = 0; i < DSP_SLOT_COUNT; ++i) {
        const DspSlotRow &r = rows[i];
        if (r.installer != which) {
            continue;
        }
        // A later instruction set replaces an earlier one's kernel.
        if ((flags & DSP_ISA_SSE2) && r.sse2 != nullptr) {
            t->slot[r.slot] = r.sse2;
        }
        if ((flags & DSP_ISA_SSE41) && r.sse41 != nullptr) {
            t->slot[r.slot] = r.sse41;
        }
        if ((flags & DSP_ISA_AVX) && r.avx != nullptr) {
            t->slot[r.slot] = r.avx;
        }
        if ((flags & DSP_ISA_AVX2) && r.avx2 != nullptr) {
            t->slot[r.slot] = r.avx2;
        }
    }
}

void H265D_InitDbFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_DB, t, flags);
}

void H265D_InitSaoFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_SAO, t, flags);
}

void H265D_InitIqItFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_IQIT, t, flags);
}

void H265D_InitIntraFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_INTRA, t, flags);
}

void H265D_InitInterFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_INTER, t, flags);
}

void H265D_InitMemCopyFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_MEMCOPY, t, flags);
}

void H265D_InitBorderExtendFxn(DspFxnTable *t, uint32_t flags)
{
    H265D_InstallRows(H265D_DspRegistry(), DSP_INSTALL_BORDER, t, flags);
}

namespace {
void RunInstallers(DspFxnTable *t, uint32_t flags)
{
    H265D_InitDbFxn(t, flags);
    H265D_InitSaoFxn(t, flags);
    H265D_InitIqItFxn(t, flags);
    H265D_InitIntraFxn(t, flags);
    H265D_InitInterFxn(t, flags);
    H265D_InitMemCopyFxn(t, flags);
    H265D_InitBorderExtendFxn(t, flags);
}
} // namespace

// The portable fill has to come first: it clears the whole table, and the installers replace only
// those slots for which they have a kernel.
void H265D_BuildDspTable(DspFxnTable *t, uint32_t flags)
{
    H265D_FillPortableTable(t);
    RunInstallers(t, flags);
}

void H265D_InitDspTable(V265UvuHandle *h)
{
    // The flags read zero while the table holds portable kernels only, and take the detected value
    // just before the installers use it.
    h->cpuFlags = 0;
    H265D_FillPortableTable(&h->dsp);
    h->cpuFlags = H265D_DetectCpu();
    RunInstallers(&h->dsp, h->cpuFlags);
}
