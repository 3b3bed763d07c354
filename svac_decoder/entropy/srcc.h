// Scan-region coefficient coding: the region's last column and row, then
// groups of 16 zig-zag positions (significance, greater-than-one/two,
// remainders, signs) decoded from the region's last position backwards.
#ifndef CORVANEX_SVAC3_SRCC_H
#define CORVANEX_SVAC3_SRCC_H

#include <cstdint>

#include "entropy/sbac.h"

// Context bases among the engine's 212.
enum Svac3SrccCtx {
    CTX_SIG_LUMA = 48,       // three sets of 17, chosen by the region area
    CTX_SIG_CHROMA = 99,
    CTX_GT_LUMA = 108,
    CTX_GT_CHROMA = 125,
    CTX_SRX_LUMA = 130,
    CTX_SRX_CHROMA = 155,
    CTX_SRY_LUMA = 158,
    CTX_SRY_CHROMA = 183,
};

struct SrccRegion {
    int32_t coef_extent;   // sr_y * width + sr_x + 1
    int32_t region_width;  // sr_x + 1 rounded up to a multiple of 4
};

// Decodes one block of N = 1 << log2n (2..5) levels into coef (row stride N),
// touching only significant positions. Levels are clipped to int16.
SrccRegion srcc_parse_block(SbacEngine *sbac, int log2n, bool luma, bool intra, int16_t *coef);
// The same for a block of (1 << log2w) x (1 << log2h): sr_x is coded against
// the width, sr_y against the height, and the row stride is the width.
SrccRegion srcc_parse_rect(SbacEngine *sbac, int log2w, int log2h, bool luma, bool intra, int16_t *coef);

// 0th-order Exp-Golomb over bypass bins; the prefix takes at most 65 bins and
// the value saturates at 0xFFFFFFFF instead of shifting out of range.
uint32_t sbac_decode_eg0(SbacEngine *sbac);

#endif
