// The kernel table: every pixel kernel is reached through one of its 117
// slots, so the SIMD installers can swap a kernel without the callers knowing.
// Each slot has one signature, fixed by its kernel family in the registry rows
// of recon/dsp_registry.def; the typed accessors refuse at compile time a
// kernel of the wrong family.
#ifndef CORVANEX_SVAC3_DSP_TABLE_H
#define CORVANEX_SVAC3_DSP_TABLE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "codec_common/kernel_registry.h"
#include "recon/dsp_sigs.h"

struct Rozo3RivHandle;

constexpr int SVAC3_DSP_SLOT_COUNT = 117;

// Slot bases; callers add the size index (log2 size - 2) or 4*x + y.
enum Svac3DspSlot : int {
    SVAC3_DSP_SAO_BAND = 0,
    SVAC3_DSP_SAO_EDGE = 1,
    SVAC3_DSP_INV_QUANT = 2,
    SVAC3_DSP_INV_QUANT_REF = 3,
    SVAC3_DSP_ITRANS = 4,         // 4, 8, 16, 32
    SVAC3_DSP_PCM = 8,
    SVAC3_DSP_INTRA_VER = 12,
    SVAC3_DSP_INTRA_HOR = 16,
    SVAC3_DSP_INTRA_BIL = 20,
    SVAC3_DSP_INTRA_ANG3 = 24,
    SVAC3_DSP_INTRA_ANG25 = 28,
    SVAC3_DSP_INTRA_ANG13 = 32,
    SVAC3_DSP_INTRA_ANG18 = 36,
    SVAC3_DSP_QPEL_UNWP = 40,     // + 4x + y
    SVAC3_DSP_EPEL_UNWP = 56,     // 00, X0, 0y, Xy
    SVAC3_DSP_QPEL_WP = 60,
    SVAC3_DSP_QPEL_WPAVG = 76,
    SVAC3_DSP_EPEL_WP = 92,
    SVAC3_DSP_EPEL_WPAVG = 96,
    SVAC3_DSP_DB_LUMA_VER = 100,
    SVAC3_DSP_DB_LUMA_HOR = 101,
    SVAC3_DSP_DB_CHROMA_VER = 102,
    SVAC3_DSP_DB_CHROMA_HOR = 103,
    SVAC3_DSP_EXTEND_BORDER = 104,
    SVAC3_DSP_MEMCOPY = 105,
    SVAC3_DSP_MEMCOPY_UNALIGNED = 106,
    SVAC3_DSP_MEMSET_ZERO = 107,
    // Blocks of w x h (binary splits): one kernel per operation, sizes as arguments.
    SVAC3_DSP_ITRANS_RECT = 108,
    SVAC3_DSP_PCM_RECT = 109,
    SVAC3_DSP_INTRA_RECT_VER = 110,
    SVAC3_DSP_INTRA_RECT_HOR = 111,
    SVAC3_DSP_INTRA_RECT_BIL = 112,
    SVAC3_DSP_INTRA_RECT_ANG3 = 113,
    SVAC3_DSP_INTRA_RECT_ANG25 = 114,
    SVAC3_DSP_INTRA_RECT_ANG13 = 115,
    SVAC3_DSP_INTRA_RECT_ANG18 = 116,
};

enum class Svac3KernelFamily {
    SaoBand, SaoEdge, InvQuant, ITrans, Pcm, IntraOneRef, IntraTwoRef, IntraAngOneRef,
    IntraAngTwoRef, UnWp, UnWp1, UnWp2, Wp, Wp1, Wp2, LumaWpAvg, WpAvg, WpAvg1, WpAvg2,
    Deblock, ExtendBorder, MemCopy, MemsetZero, ITransRect, PcmRect, IntraRectOneRef,
    IntraRectTwoRef, IntraRectAngOneRef, IntraRectAngTwoRef,
};

// Family of every slot, straight from the registry rows (the chroma groups
// are ordered 00, X0, 0y, Xy).
namespace svac3_detail {
constexpr Svac3KernelFamily kSlotFamily[SVAC3_DSP_SLOT_COUNT] = {
#define SVAC3_ROW(slot, fam, ...) Svac3KernelFamily::fam,
#include "recon/dsp_registry.def"
#undef SVAC3_ROW
};
constexpr int kRowSlot[SVAC3_DSP_SLOT_COUNT] = {
#define SVAC3_ROW(slot, ...) slot,
#include "recon/dsp_registry.def"
#undef SVAC3_ROW
};
static_assert(CvxRowsInSlotOrder(kRowSlot, SVAC3_DSP_SLOT_COUNT), "registry rows must list slots 0..116 in order");
} // namespace svac3_detail

constexpr Svac3KernelFamily svac3_slot_family(int slot)
{
    return svac3_detail::kSlotFamily[slot];
}

template <Svac3KernelFamily F> struct Svac3FamilySig;
#define SVAC3_FAMILY_SIG(fam, T) \
    template <> struct Svac3FamilySig<Svac3KernelFamily::fam> { using type = T; }
SVAC3_FAMILY_SIG(SaoBand, Svac3SaoBandFxn);
SVAC3_FAMILY_SIG(SaoEdge, Svac3SaoEdgeFxn);
SVAC3_FAMILY_SIG(InvQuant, Svac3InvQuantFxn);
SVAC3_FAMILY_SIG(ITrans, Svac3ITransFxn);
SVAC3_FAMILY_SIG(Pcm, Svac3PcmFxn);
SVAC3_FAMILY_SIG(IntraOneRef, Svac3IntraOneRefFxn);
SVAC3_FAMILY_SIG(IntraTwoRef, Svac3IntraTwoRefFxn);
SVAC3_FAMILY_SIG(IntraAngOneRef, Svac3IntraAngOneRefFxn);
SVAC3_FAMILY_SIG(IntraAngTwoRef, Svac3IntraAngTwoRefFxn);
SVAC3_FAMILY_SIG(UnWp, Svac3UnWpFxn);
SVAC3_FAMILY_SIG(UnWp1, Svac3UnWp1Fxn);
SVAC3_FAMILY_SIG(UnWp2, Svac3UnWp2Fxn);
SVAC3_FAMILY_SIG(Wp, Svac3WpFxn);
SVAC3_FAMILY_SIG(Wp1, Svac3Wp1Fxn);
SVAC3_FAMILY_SIG(Wp2, Svac3Wp2Fxn);
SVAC3_FAMILY_SIG(LumaWpAvg, Svac3LumaWpAvgFxn);
SVAC3_FAMILY_SIG(WpAvg, Svac3WpAvgFxn);
SVAC3_FAMILY_SIG(WpAvg1, Svac3WpAvg1Fxn);
SVAC3_FAMILY_SIG(WpAvg2, Svac3WpAvg2Fxn);
SVAC3_FAMILY_SIG(Deblock, Svac3DeblockFxn);
SVAC3_FAMILY_SIG(ExtendBorder, Svac3ExtendBorderFxn);
SVAC3_FAMILY_SIG(MemCopy, Svac3MemCopyFxn);
SVAC3_FAMILY_SIG(MemsetZero, Svac3MemsetZeroFxn);
SVAC3_FAMILY_SIG(ITransRect, Svac3ITransRectFxn);
SVAC3_FAMILY_SIG(PcmRect, Svac3PcmRectFxn);
SVAC3_FAMILY_SIG(IntraRectOneRef, Svac3IntraRectOneRefFxn);
SVAC3_FAMILY_SIG(IntraRectTwoRef, Svac3IntraRectTwoRefFxn);
SVAC3_FAMILY_SIG(IntraRectAngOneRef, Svac3IntraRectAngOneRefFxn);
SVAC3_FAMILY_SIG(IntraRectAngTwoRef, Svac3IntraRectAngTwoRefFxn);
#undef SVAC3_FAMILY_SIG

// The table as the shared machinery sees it.
struct Svac3DspDesc {
    static constexpr int kSlots = SVAC3_DSP_SLOT_COUNT;
    using Family = Svac3KernelFamily;
    static constexpr Family FamilyOf(int slot) { return svac3_slot_family(slot); }
    template <Family F> struct Sig {
        using type = std::remove_pointer_t<typename Svac3FamilySig<F>::type>;
    };
};
using Svac3DspTable = CvxKernelTable<Svac3DspDesc>;

template <int Slot> using Svac3SlotFxn = Svac3DspTable::SlotPtr<Slot>;

using Svac3Fxn = CvxKernelFxn;

struct Svac3DspFxnTable {
    Svac3Fxn slot[SVAC3_DSP_SLOT_COUNT];
};

// Typed access to a fixed slot.
template <int Slot> inline Svac3SlotFxn<Slot> svac3_dsp(const Svac3DspFxnTable &t)
{
    return Svac3DspTable::Get<Slot>(t.slot);
}

// Typed access to a computed slot (base + size index, base + 4x + y): the
// caller names the family, and the range check keeps it inside that family.
template <Svac3KernelFamily F>
inline typename Svac3FamilySig<F>::type svac3_dsp_at(const Svac3DspFxnTable &t, int slot)
{
    return Svac3DspTable::At<F>(t.slot, slot);
}

// The same on the table as the contexts hold it (by pointer).
template <int Slot> inline Svac3SlotFxn<Slot> svac3_dsp(const Svac3DspFxnTable *t)
{
    return svac3_dsp<Slot>(*t);
}
template <Svac3KernelFamily F>
inline typename Svac3FamilySig<F>::type svac3_dsp_at(const Svac3DspFxnTable *t, int slot)
{
    return svac3_dsp_at<F>(*t, slot);
}

// The installers, in the order creation runs them.
enum Svac3Installer : uint8_t {
    SVAC3_INSTALL_DB, SVAC3_INSTALL_SAO, SVAC3_INSTALL_INTRA, SVAC3_INSTALL_INTER, SVAC3_INSTALL_IQIT,
    SVAC3_INSTALL_BORDER, SVAC3_INSTALL_MEM, SVAC3_INSTALLER_COUNT
};

// One registry row; see recon/dsp_registry.def for the columns.
using Svac3KernelRow = CvxKernelRow<Svac3KernelFamily, Svac3Installer>;
// The registry, indexed by slot.
const Svac3KernelRow *svac3_dsp_registry();

// One kernel of the registry: its slot, the CPU flag it needs (0 for a
// portable default) and its name, for tests and diagnostics.
struct Svac3KernelEntry {
    int slot;
    uint32_t flag;
    Svac3Fxn fn;
    const char *name;
};

// The registry's rows as lists: portable defaults, then the twins of each
// installer in row order. Like the rows they are filled by dynamic
// initialisation: read them from main on, never from a static initialiser.
struct Svac3KernelList {
    const Svac3KernelEntry *entries;
    int count;
};
Svac3KernelList svac3_portable_kernels();
Svac3KernelList svac3_installer_kernels(int installer); // 0..6 in installer order
const char *svac3_kernel_name(Svac3Fxn fn);             // null when unknown

void svac3_fill_portable_table(Svac3DspFxnTable *t);

// The seven installers, in the order creation runs them.
void SVAC3D_InitDbFxn(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitSaoFxn_X86(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitIntraFxn_X86(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitInterFxn_X86(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitIqItFxn_X86(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitBorderExtendFxn_X86(Svac3DspFxnTable *t, uint32_t flags);
void SVAC3D_InitMemFxn_X86(Svac3DspFxnTable *t, uint32_t flags);

// Portable fill, then every installer under the given flags.
void svac3_build_dsp_table(Svac3DspFxnTable *t, uint32_t flags);

#endif
