// The registry rows with their kernels. Each kernel is passed as the pointer
// type of its slot, so a kernel of the wrong signature does not compile.
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"
#include "simd/simd_kernels.h"

namespace {

// The parameter has the slot's own pointer type, so the signature is checked here, before the type
// is lost. A null kernel is accepted too.
template <int S> DspFxn Erase(typename DspSlotTraits<S>::Ptr f)
{
    return CvxKernelErase(f);
}

template <int S>
DspSlotRow Row(const char *name, DspInstaller inst, uint32_t planned, int size, int variant,
               typename DspSlotTraits<S>::Ptr portable, typename DspSlotTraits<S>::Ptr sse2,
               typename DspSlotTraits<S>::Ptr sse41, typename DspSlotTraits<S>::Ptr avx)
{
    // The avx2 column starts out null, because its kernels are listed in separate rows and are
    // added by the second pass.
    return DspSlotRow{static_cast<int16_t>(S), name, DspSlotTraits<S>::family, inst, planned,
                      static_cast<int16_t>(size), static_cast<int16_t>(variant), Erase<S>(portable), Erase<S>(sse2),
                      Erase<S>(sse41), Erase<S>(avx), nullptr, {}};
}

} // namespace

const DspSlotRow *H265D_DspRegistry()
{
#define NONE nullptr
#define DSP_ROW(slot, portable, fam, inst, planned, size, variant, sse2, sse41, avx)                               \
    Row<slot>(#portable, DSP_INSTALL_##inst, planned, size, variant, &portable, sse2, sse41, avx),
    struct Rows {
        DspSlotRow r[DSP_SLOT_COUNT];
    };
    // Built once, on the first call, and shared by every later caller; C++ makes this
    // initialization thread-safe.
    static const Rows rows = [] {
        Rows all = {{
#include "recon/dsp_registry.def"
        }};
#undef DSP_ROW
#define DSP_ROW(...)
// Now only the AVX2 rows expand. Indexing by slot finds the right row because dsp_table.h asserts
// that the rows stand in slot order.
#define DSP_AVX2_ROW(slot, kernel) all.r[slot].avx2 = Erase<slot>(&kernel);
#include "recon/dsp_registry.def"
#undef DSP_AVX2_ROW
        return all;
    }();
#undef DSP_ROW
#undef NONE
    return rows.r;
}
