// Shared helpers of the kernel tests: the table under test, built from a flag
// word, and a seeded generator. Every kernel suite runs once with the portable
// table and once with everything this processor offers.
#ifndef CORVANEX_TESTS_HEVC_KERNEL_TEST_UTIL_H
#define CORVANEX_TESTS_HEVC_KERNEL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec_common/cpu_probe.h"
#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"

// The table the running test reads its kernels from.
inline const DspFxnTable *&CurrentKernelTable()
{
    static const DspFxnTable *t = nullptr;
    return t;
}

// A table filled as creation fills it, with the flag word masked by the processor.
inline DspFxnTable KernelTableFor(uint32_t flags)
{
    DspFxnTable t;
    H265D_BuildDspTable(&t, flags & H265D_DetectCpu());
    return t;
}

class KernelTableTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        table_ = KernelTableFor(GetParam());
        CurrentKernelTable() = &table_;
    }
    void TearDown() override { CurrentKernelTable() = nullptr; }
    DspFxnTable table_;
};

inline std::string KernelTableName(const ::testing::TestParamInfo<uint32_t> &info)
{
    return info.param == 0 ? "Portable" : "Probed";
}

// One kernel suite per name, run under the portable and the probed table.
#define KERNEL_TABLE_SUITE(Suite)                                                                                  \
    class Suite : public KernelTableTest {};                                                                       \
    INSTANTIATE_TEST_SUITE_P(Tables, Suite, ::testing::Values(0u, 0xFFFFFFFFu), KernelTableName)

// A slot of the current table with the signature the caller expects; a slot of
// another family aborts the test program rather than calling a wrong kernel.
template <typename F> F Slot(int i)
{
    if (CurrentKernelTable() == nullptr || i < 0 || i >= DSP_SLOT_COUNT ||
        !DspFamilyHasSig<F>(kDspSlotFamily[i])) {
        ADD_FAILURE() << "slot " << i << " read with a signature of another family";
        std::abort();
    }
    return DspGet<F>(*CurrentKernelTable(), i);
}

struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    int32_t Uni(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); }
    bool Chance(int percent) { return Uni(0, 99) < percent; }
};

inline int64_t Clip3(int64_t lo, int64_t hi, int64_t v)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

#endif
