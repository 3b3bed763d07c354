// Kernel table: the portable fill and the seven installers, all walking the registry.
#include "recon/dsp_table.h"

void H265D_FillPortableTable(DspFxnTable *t)
{
    CvxKernelsFillPortable(H265D_DspRegistry(), DSP_SLOT_COUNT, t->slot, DSP_SLOT_COUNT);
}

void H265D_InstallRows(const DspSlotRow *rows, DspInstaller which, DspFxnTable *t, uint32_t flags)
{
    CvxKernelsInstall(rows, DSP_SLOT_COUNT, which, t->slot, flags);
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

void H265D_RunInstallers(DspFxnTable *t, uint32_t flags)
{
    H265D_InitDbFxn(t, flags);
    H265D_InitSaoFxn(t, flags);
    H265D_InitIqItFxn(t, flags);
    H265D_InitIntraFxn(t, flags);
    H265D_InitInterFxn(t, flags);
    H265D_InitMemCopyFxn(t, flags);
    H265D_InitBorderExtendFxn(t, flags);
}

void H265D_BuildDspTable(DspFxnTable *t, uint32_t flags)
{
    H265D_FillPortableTable(t);
    H265D_RunInstallers(t, flags);
}
