// The kernel table: every pixel kernel is reached through one of its 261
// slots, so the SIMD installers can swap a kernel without the drivers knowing.
#ifndef CORVANEX_HEVC_DSP_TABLE_H
#define CORVANEX_HEVC_DSP_TABLE_H

#include <cstdint>

struct V265UvuHandle;

constexpr int DSP_SLOT_COUNT = 261;

// Slot bases; the drivers add block-size, bit-depth and fraction offsets.
enum DspSlot {
    DSP_SAO_BAND = 0, DSP_SAO_EDGE = 1, DSP_SAO_EDGE10 = 2, DSP_SAO_BAND10 = 3,
    DSP_IQ_SCALING = 4, DSP_IQ_SCALING10 = 8,
    DSP_IQ_FLAT = 12, DSP_IQ_FLAT10 = 16,
    DSP_IT = 20,   // 4x4 DST, 4x4, 8x8, 16x16, 32x32 DCT, transform skip
    DSP_IT10 = 26,
    DSP_PLANAR = 32, DSP_ANGULAR = 40, DSP_DC = 48, DSP_VER = 56, DSP_HOR = 64,
    DSP_ANGLE34 = 72, DSP_ANGLE2 = 80, DSP_ANGLE18 = 88, // +4 for 10 bit
    DSP_FILTER_REF = 96, DSP_FILTER_REF10 = 99,
    DSP_PCM = 102, DSP_PCM10 = 106,
    DSP_QPEL_UNWP = 110, DSP_QPEL_UNWP10 = 126,
    DSP_EPEL_UNWP = 142, DSP_EPEL_UNWP10 = 146,
    DSP_QPEL_WP = 150, DSP_QPEL_WP10 = 166,
    DSP_QPEL_WPAVG = 182, DSP_QPEL_WPAVG10 = 198,
    DSP_EPEL_WP = 214, DSP_EPEL_WP10 = 218,
    DSP_EPEL_WPAVG = 222, DSP_EPEL_WPAVG10 = 226,
    DSP_WEIGHT_LUMA = 230, DSP_WEIGHT_CHROMA = 234, // uni, uni10, bi, bi10
    DSP_DEBLOCK = 238, DSP_DEBLOCK10 = 246,         // lumaV, lumaH, lumaV(excl), lumaH(excl), chroma x4
    DSP_BOUNDARY_STRENGTH = 254,
    DSP_COPY = 255, DSP_COPY10 = 256, DSP_COPY_UNALIGNED = 257, DSP_COPY_UNALIGNED10 = 258,
    DSP_EXTEND_BORDER = 259, DSP_EXTEND_BORDER10 = 260,
};

using DspFxn = void (*)();

struct DspFxnTable {
    DspFxn slot[DSP_SLOT_COUNT];
};

// Typed view of one slot; the kernel signatures live in recon/dsp_kernels.h.
template <typename F>
inline F DspGet(const DspFxnTable &t, int i)
{
    return reinterpret_cast<F>(t.slot[i]);
}
template <typename F>
inline void DspSet(DspFxnTable &t, int i, F f)
{
    t.slot[i] = reinterpret_cast<DspFxn>(f);
}

// Every slot with its portable kernel.
void H265D_FillPortableTable(DspFxnTable *t);

// The seven installers, in the order creation runs them.
void H265D_InitDbFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitSaoFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitIqItFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitIntraFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitInterFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitMemCopyFxn(DspFxnTable *t, uint32_t flags);
void H265D_InitBorderExtendFxn(DspFxnTable *t, uint32_t flags);

// Portable fill, all installers under the given flags.
void H265D_BuildDspTable(DspFxnTable *t, uint32_t flags);

// Creation step: portable table with flags 0, then the probe result is stored
// in h->cpuFlags and the installers run with it.
void H265D_InitDspTable(V265UvuHandle *h);

#endif
