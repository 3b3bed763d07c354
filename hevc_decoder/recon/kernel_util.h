// Small helpers shared by the portable kernels.
#ifndef CORVANEX_HEVC_KERNEL_UTIL_H
#define CORVANEX_HEVC_KERNEL_UTIL_H

#include <cstdint>

// Saturates reconstructed values to the sample range chosen by storage type, 0..255 for uint8_t
// and 0..1023 for uint16_t; other types fail to compile.
template <typename P> struct PelMax;
template <> struct PelMax<uint8_t> { static constexpr int32_t value = 255; };
template <> struct PelMax<uint16_t> { static constexpr int32_t value = 1023; };

inline int32_t Clip3i(int32_t lo, int32_t hi, int32_t v)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

template <typename P> inline P ClipPel(int32_t v)
{
    return static_cast<P>(Clip3i(0, PelMax<P>::value, v));
}

#endif
