// The SIMD kernels by name, for the registry. Declarations only: this header
// is read by portable code and must never carry code of its own.
#ifndef CORVANEX_HEVC_SIMD_KERNELS_H
#define CORVANEX_HEVC_SIMD_KERNELS_H

#include <cstdint>

#include "recon/dsp_table.h"

#endif
