// The kernel table: every pixel kernel is reached through one of its 261
// slots, so the SIMD installers can swap a kernel without the drivers knowing.
// The slots are described once, by the registry rows of recon/dsp_registry.def;
// the portable fill, the installers and the getters' type checks all read it
// through the shared machinery of codec_common/kernel_registry.h.
#ifndef CORVANEX_HEVC_DSP_TABLE_H
#define CORVANEX_HEVC_DSP_TABLE_H

#include <cassert>
#include <cstdint>
#include <type_traits>

#include "codec_common/kernel_registry.h"
#include "recon/dsp_sigs.h"
#include "common/block_records.h"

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

// ---- families: one signature and one input domain each ----
#define DSP_FAMILIES(X)                                                                                            \
    X(SAO_BAND_8, DspSig<uint8_t>::SaoBand) X(SAO_BAND_10, DspSig<uint16_t>::SaoBand)                               \
    X(SAO_EDGE_8, DspSig<uint8_t>::SaoEdge) X(SAO_EDGE_10, DspSig<uint16_t>::SaoEdge)                               \
    X(IQ_SCALING_8, IQuantScalingSig) X(IQ_SCALING_10, IQuantScalingSig)                                           \
    X(IQ_FLAT_8, IQuantFlatSig) X(IQ_FLAT_10, IQuantFlatSig)                                                       \
    X(ITRANS_8, DspSig<uint8_t>::ITrans) X(ITRANS_10, DspSig<uint16_t>::ITrans)                                     \
    X(PLANAR_8, DspSig<uint8_t>::Planar) X(PLANAR_10, DspSig<uint16_t>::Planar)                                     \
    X(ANGULAR_8, DspSig<uint8_t>::Angular) X(ANGULAR_10, DspSig<uint16_t>::Angular)                                 \
    X(INTRA_8, DspSig<uint8_t>::Intra) X(INTRA_10, DspSig<uint16_t>::Intra)                                         \
    X(FILTER_REF_8, DspSig<uint8_t>::FilterRef) X(FILTER_REF_10, DspSig<uint16_t>::FilterRef)                       \
    X(PCM_8, DspSig<uint8_t>::Pcm) X(PCM_10, DspSig<uint16_t>::Pcm)                                                 \
    X(QPEL_UNWP_8, DspSig<uint8_t>::QpelUnWp) X(QPEL_UNWP_10, DspSig<uint16_t>::QpelUnWp)                           \
    X(EPEL_UNWP0_8, DspSig<uint8_t>::EpelUnWp00) X(EPEL_UNWP0_10, DspSig<uint16_t>::EpelUnWp00)                     \
    X(EPEL_UNWP1_8, DspSig<uint8_t>::EpelUnWp1) X(EPEL_UNWP1_10, DspSig<uint16_t>::EpelUnWp1)                       \
    X(EPEL_UNWP2_8, DspSig<uint8_t>::EpelUnWp2) X(EPEL_UNWP2_10, DspSig<uint16_t>::EpelUnWp2)                       \
    X(QPEL_WP_8, DspSig<uint8_t>::QpelWp) X(QPEL_WP_10, DspSig<uint16_t>::QpelWp)                                   \
    X(QPEL_WPAVG_8, DspSig<uint8_t>::QpelWpAvg) X(QPEL_WPAVG_10, DspSig<uint16_t>::QpelWpAvg)                       \
    X(EPEL_WP0_8, DspSig<uint8_t>::EpelWp00) X(EPEL_WP0_10, DspSig<uint16_t>::EpelWp00)                             \
    X(EPEL_WP1_8, DspSig<uint8_t>::EpelWp1) X(EPEL_WP1_10, DspSig<uint16_t>::EpelWp1)                               \
    X(EPEL_WP2_8, DspSig<uint8_t>::EpelWp2) X(EPEL_WP2_10, DspSig<uint16_t>::EpelWp2)                               \
    X(EPEL_WPAVG0_8, DspSig<uint8_t>::EpelWpAvg00) X(EPEL_WPAVG0_10, DspSig<uint16_t>::EpelWpAvg00)                 \
    X(EPEL_WPAVG1_8, DspSig<uint8_t>::EpelWpAvg1) X(EPEL_WPAVG1_10, DspSig<uint16_t>::EpelWpAvg1)                   \
    X(EPEL_WPAVG2_8, DspSig<uint8_t>::EpelWpAvg2) X(EPEL_WPAVG2_10, DspSig<uint16_t>::EpelWpAvg2)                   \
    X(WEIGHT_UNI_8, DspSig<uint8_t>::WeightUni) X(WEIGHT_UNI_10, DspSig<uint16_t>::WeightUni)                       \
    X(WEIGHT_BI_8, DspSig<uint8_t>::WeightBi) X(WEIGHT_BI_10, DspSig<uint16_t>::WeightBi)                           \
    X(DB_LUMA_8, DspSig<uint8_t>::DbLuma) X(DB_LUMA_10, DspSig<uint16_t>::DbLuma)                                   \
    X(DB_CHROMA_8, DspSig<uint8_t>::DbChroma) X(DB_CHROMA_10, DspSig<uint16_t>::DbChroma)                           \
    X(CAL_BS, CalBsSig)                                                                                            \
    X(COPY_8, DspSig<uint8_t>::Copy) X(COPY_10, DspSig<uint16_t>::Copy)                                             \
    X(BORDER_8, DspSig<uint8_t>::Border) X(BORDER_10, DspSig<uint16_t>::Border)

enum DspFamily : uint8_t {
#define DSP_FAMILY_ENUM(fam, sig) DSP_FAM_##fam,
    DSP_FAMILIES(DSP_FAMILY_ENUM)
#undef DSP_FAMILY_ENUM
    DSP_FAMILY_COUNT
};

// The function type of a family.
template <DspFamily F> struct DspFamilySig;
#define DSP_FAMILY_SIG(fam, sig)                                                                                   \
    template <> struct DspFamilySig<DSP_FAM_##fam> {                                                               \
        using type = sig;                                                                                          \
    };
DSP_FAMILIES(DSP_FAMILY_SIG)
#undef DSP_FAMILY_SIG

// Whether F is the pointer type of some family (the check of the computed-slot getter).
template <typename F> struct DspIsFamilyPtr {
#define DSP_FAMILY_IS(fam, sig) || std::is_same<F, sig *>::value
    static constexpr bool value = false DSP_FAMILIES(DSP_FAMILY_IS);
#undef DSP_FAMILY_IS
};

// The seven installers, in the order creation runs them.
enum DspInstaller : uint8_t {
    DSP_INSTALL_DB, DSP_INSTALL_SAO, DSP_INSTALL_IQIT, DSP_INSTALL_INTRA, DSP_INSTALL_INTER, DSP_INSTALL_MEMCOPY,
    DSP_INSTALL_BORDER, DSP_INSTALLER_COUNT
};

// Instruction sets of the registry columns, as CPU flag bits.
enum : uint32_t {
    DSP_ISA_SSE2 = CVX_KERNEL_SSE2,
    DSP_ISA_SSE41 = CVX_KERNEL_SSE41,
    DSP_ISA_AVX = CVX_KERNEL_AVX,
    DSP_ISA_AVX2 = CVX_KERNEL_AVX2
};

// Family of every slot, straight from the registry rows.
constexpr DspFamily kDspSlotFamily[DSP_SLOT_COUNT] = {
#define DSP_ROW(slot, portable, fam, ...) DSP_FAM_##fam,
#include "recon/dsp_registry.def"
#undef DSP_ROW
};

namespace dsp_detail {
constexpr int kRowSlot[DSP_SLOT_COUNT] = {
#define DSP_ROW(slot, ...) slot,
#include "recon/dsp_registry.def"
#undef DSP_ROW
};
static_assert(CvxRowsInSlotOrder(kRowSlot, DSP_SLOT_COUNT), "registry rows must list slots 0..260 in order");
} // namespace dsp_detail

// The table as the shared machinery sees it.
struct H265DspDesc {
    static constexpr int kSlots = DSP_SLOT_COUNT;
    using Family = DspFamily;
    static constexpr DspFamily FamilyOf(int slot) { return kDspSlotFamily[slot]; }
    template <DspFamily F> struct Sig : DspFamilySig<F> {};
};
using H265DspTable = CvxKernelTable<H265DspDesc>;

// The per-slot type trait.
template <int S> struct DspSlotTraits {
    static_assert(S >= 0 && S < DSP_SLOT_COUNT, "no such slot");
    static constexpr DspFamily family = kDspSlotFamily[S];
    using Sig = typename DspFamilySig<family>::type;
    using Ptr = Sig *;
};

using DspFxn = CvxKernelFxn;

struct DspFxnTable {
    DspFxn slot[DSP_SLOT_COUNT];
};

// Typed getter of a fixed slot: the result type is the slot's own signature.
template <int S> inline typename DspSlotTraits<S>::Ptr DspGet(const DspFxnTable &t)
{
    return H265DspTable::Get<S>(t.slot);
}

// Typed getter of slot Base + off for a group of Count slots that must share one family.
template <int Base, int Count> inline typename DspSlotTraits<Base>::Ptr DspGetIn(const DspFxnTable &t, int off)
{
    return H265DspTable::GetIn<Base, Count>(t.slot, off);
}

// Whether family fam has the pointer type F.
template <typename F> constexpr bool DspFamilyHasSig(DspFamily fam)
{
    switch (fam) {
#define DSP_FAMILY_CASE(f, sig)                                                                                    \
    case DSP_FAM_##f:                                                                                              \
        return std::is_same<F, sig *>::value;
        DSP_FAMILIES(DSP_FAMILY_CASE)
#undef DSP_FAMILY_CASE
    default:
        return false;
    }
}

// Computed slot with the caller's signature: F must be some family's signature
// at compile time, and the slot's own one in debug builds.
template <typename F> inline F DspGet(const DspFxnTable &t, int i)
{
    static_assert(DspIsFamilyPtr<F>::value, "not a kernel signature of the table");
    assert(i >= 0 && i < DSP_SLOT_COUNT && DspFamilyHasSig<F>(kDspSlotFamily[i]));
    return reinterpret_cast<F>(t.slot[i]);
}

template <int S> inline void DspSet(DspFxnTable &t, typename DspSlotTraits<S>::Ptr f)
{
    H265DspTable::Set<S>(t.slot, f);
}

// The same getters and setter on the table as the contexts hold it (by pointer).
template <int S> inline typename DspSlotTraits<S>::Ptr DspGet(const DspFxnTable *t)
{
    return DspGet<S>(*t);
}
template <int Base, int Count> inline typename DspSlotTraits<Base>::Ptr DspGetIn(const DspFxnTable *t, int off)
{
    return DspGetIn<Base, Count>(*t, off);
}
template <typename F> inline F DspGet(const DspFxnTable *t, int i)
{
    return DspGet<F>(*t, i);
}
template <int S> inline void DspSet(DspFxnTable *t, typename DspSlotTraits<S>::Ptr f)
{
    DspSet<S>(*t, f);
}

// One registry row; see recon/dsp_registry.def for the columns. planned holds
// the DSP_ISA_* bits of the full map; avx2 comes from the slot's DSP_AVX2_ROW.
using DspSlotRow = CvxKernelRow<DspFamily, DspInstaller>;

// The registry, indexed by slot.
const DspSlotRow *H265D_DspRegistry();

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

// What every installer does with its own rows of a registry: SSE2, then SSE4.1,
// then AVX, then AVX2 kernels where the flag is set and the kernel is built. Tests pass a
// registry of stand-in kernels to see the installers' slot choice.
void H265D_InstallRows(const DspSlotRow *rows, DspInstaller which, DspFxnTable *t, uint32_t flags);

// The seven installers in creation order, under the given flags.
void H265D_RunInstallers(DspFxnTable *t, uint32_t flags);

// Portable fill, all installers under the given flags.
void H265D_BuildDspTable(DspFxnTable *t, uint32_t flags);

#endif
