// The kernel-table machinery of both decoders. A kernel table is an array of
// type-erased kernel pointers indexed by slot; the drivers compute slot
// numbers, so a slot's signature is fixed by its kernel family. The table is
// described once, by registry rows in a decoder's .def file: per slot the
// portable kernel, its SIMD twins per instruction set and the installer that
// puts them in. From those rows come the declarations, the portable fill, the
// installers, the kernel names tests and tools print, and the accessors'
// compile-time type checks.
//
// A decoder describes its table to CvxKernelTable with a descriptor D:
//   D::kSlots                       the slot count
//   D::Family                       its family enum
//   static constexpr Family D::FamilyOf(int slot)
//   template <Family F> D::Sig      with `using type = <function type>`
#ifndef CORVANEX_CODEC_COMMON_KERNEL_REGISTRY_H
#define CORVANEX_CODEC_COMMON_KERNEL_REGISTRY_H

#include <cassert>
#include <cstdint>
#include <type_traits>

using CvxKernelFxn = void (*)();

// Instruction sets of the twin columns, as bits of the CPU flag word. Their
// installers apply them in this order, a later set replacing an earlier one.
constexpr uint32_t CVX_KERNEL_SSE2 = 0x8;
constexpr uint32_t CVX_KERNEL_SSE41 = 0x20;
constexpr uint32_t CVX_KERNEL_AVX = 0x800;
constexpr uint32_t CVX_KERNEL_AVX2 = 0x8000;
enum CvxTwinColumn : int { CVX_TWIN_SSE2, CVX_TWIN_SSE41, CVX_TWIN_AVX, CVX_TWIN_AVX2, CVX_TWIN_COLUMNS };
constexpr uint32_t kCvxTwinFlag[CVX_TWIN_COLUMNS] = {CVX_KERNEL_SSE2, CVX_KERNEL_SSE41, CVX_KERNEL_AVX,
                                                     CVX_KERNEL_AVX2};

// One registry row: a slot with its kernels. family and installer are the
// decoder's own enums; planned, blockSize and variant describe the slot to
// tests and tools (the instruction sets meant to have twins, the block size,
// the transform kind, mode, fraction or edge kind). twinName[c] names the
// twin of column c where a decoder reports twins by name.
template <typename Family, typename Installer> struct CvxKernelRow {
    int16_t slot;
    const char *name; // of the portable kernel
    Family family;
    Installer installer;
    uint32_t planned;
    int16_t blockSize;
    int16_t variant;
    CvxKernelFxn portable;
    CvxKernelFxn sse2;
    CvxKernelFxn sse41;
    CvxKernelFxn avx;
    CvxKernelFxn avx2;
    const char *twinName[CVX_TWIN_COLUMNS];

    CvxKernelFxn Twin(int column) const
    {
        const CvxKernelFxn t[CVX_TWIN_COLUMNS] = {sse2, sse41, avx, avx2};
        return t[column];
    }
};

// A kernel of signature Sig, erased for a table; nullptr stays null. Rows pass
// every kernel through the slot's own Sig, so a mismatch does not compile.
template <typename Sig> inline CvxKernelFxn CvxKernelErase(Sig *f)
{
    return reinterpret_cast<CvxKernelFxn>(f);
}

// Every slot null, then each row's portable kernel in its slot.
template <typename Row> void CvxKernelsFillPortable(const Row *rows, int count, CvxKernelFxn *slots, int slotCount)
{
    for (int i = 0; i < slotCount; ++i) {
        slots[i] = nullptr;
    }
    for (int i = 0; i < count; ++i) {
        slots[rows[i].slot] = rows[i].portable;
    }
}

// What one installer does: for its own rows, the twin of each instruction set
// the flags have, in column order, where the twin is built.
template <typename Row, typename Installer>
void CvxKernelsInstall(const Row *rows, int count, Installer which, CvxKernelFxn *slots, uint32_t flags)
{
    for (int i = 0; i < count; ++i) {
        const Row &r = rows[i];
        if (r.installer != which) {
            continue;
        }
        for (int c = 0; c < CVX_TWIN_COLUMNS; ++c) {
            if ((flags & kCvxTwinFlag[c]) && r.Twin(c) != nullptr) {
                slots[r.slot] = r.Twin(c);
            }
        }
    }
}

// The name of a kernel of the rows (portable or twin), or null.
template <typename Row> const char *CvxKernelName(const Row *rows, int count, CvxKernelFxn fn)
{
    if (fn == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (rows[i].portable == fn) {
            return rows[i].name;
        }
        for (int c = 0; c < CVX_TWIN_COLUMNS; ++c) {
            if (rows[i].Twin(c) == fn) {
                return rows[i].twinName[c];
            }
        }
    }
    return nullptr;
}

// Whether the slot numbers of a registry run 0, 1, ... count - 1.
constexpr bool CvxRowsInSlotOrder(const int *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        if (slots[i] != i) {
            return false;
        }
    }
    return true;
}

// Typed access to one decoder's table.
template <class D> struct CvxKernelTable {
    using Family = typename D::Family;
    template <Family F> using Sig = typename D::template Sig<F>::type;
    template <int S> using SlotSig = Sig<D::FamilyOf(S)>;
    template <int S> using SlotPtr = SlotSig<S> *;

    // Whether slots Base .. Base + Count - 1 share one family.
    static constexpr bool SameFamily(int base, int count)
    {
        for (int i = base; i < base + count; ++i) {
            if (D::FamilyOf(i) != D::FamilyOf(base)) {
                return false;
            }
        }
        return true;
    }

    // A fixed slot, typed by its family.
    template <int S> static SlotPtr<S> Get(const CvxKernelFxn *slots)
    {
        static_assert(S >= 0 && S < D::kSlots, "no such slot");
        return reinterpret_cast<SlotPtr<S>>(slots[S]);
    }
    template <int S> static void Set(CvxKernelFxn *slots, SlotPtr<S> f)
    {
        static_assert(S >= 0 && S < D::kSlots, "no such slot");
        slots[S] = CvxKernelErase(f);
    }
    // Slot Base + off of a group of Count slots that must share one family.
    template <int Base, int Count> static SlotPtr<Base> GetIn(const CvxKernelFxn *slots, int off)
    {
        static_assert(Base >= 0 && Base + Count <= D::kSlots, "group outside the table");
        static_assert(SameFamily(Base, Count), "slots of the group have different signatures");
        assert(off >= 0 && off < Count);
        return reinterpret_cast<SlotPtr<Base>>(slots[Base + off]);
    }
    // A computed slot of family F: null when the slot is outside the table or
    // of another family.
    template <Family F> static Sig<F> *At(const CvxKernelFxn *slots, int slot)
    {
        return slot >= 0 && slot < D::kSlots && D::FamilyOf(slot) == F ? reinterpret_cast<Sig<F> *>(slots[slot])
                                                                         : nullptr;
    }
};

#endif
