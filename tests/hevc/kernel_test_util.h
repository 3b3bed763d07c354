// Shared helpers of the kernel tests: the portable table and a seeded generator.
#ifndef CORVANEX_TESTS_HEVC_KERNEL_TEST_UTIL_H
#define CORVANEX_TESTS_HEVC_KERNEL_TEST_UTIL_H

#include <cstdint>
#include <random>
#include <vector>

#include "recon/dsp_kernels.h"
#include "recon/dsp_table.h"

inline const DspFxnTable &PortableTable()
{
    static DspFxnTable t = [] {
        DspFxnTable x;
        x = DspFxnTable{};
        H265D_FillPortableKernels(&x);
        return x;
    }();
    return t;
}

template <typename F> F Slot(int i)
{
    return DspGet<F>(PortableTable(), i);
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
