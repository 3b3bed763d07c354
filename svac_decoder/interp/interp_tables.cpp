// Interpolation taps; every row sums to 64 (tests/svac/interp_test.cpp).
#include "interp/interp_kernels.h"

const int32_t I_QPEL_COEFF[3][8] = {
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};

// The eighth row is never selected: fraction 0 picks a kernel without that direction.
const int32_t I_EPEL_COEFF[8][4] = {
    {-4, 62, 6, 0}, {-6, 56, 15, -1}, {-5, 47, 25, -3}, {-4, 36, 36, -4},
    {-3, 25, 47, -5}, {-1, 15, 56, -6}, {0, 6, 62, -4}, {0, 0, 0, 0},
};
