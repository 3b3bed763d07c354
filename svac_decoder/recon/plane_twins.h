// The SVAC3 names of the shared plane kernels' border twins (slot 104). They
// fill the side margins only for pads of whole vectors (16 bytes SSE2, 32
// AVX); the decoder's pads, 64 and 32, are.
#ifndef CORVANEX_SVAC3_PLANE_TWINS_H
#define CORVANEX_SVAC3_PLANE_TWINS_H

#include "codec_common/plane_kernels.h"

constexpr CvxBorderSig<uint8_t> *PixExtendBorderSse2 = &CvxExtendBorderWholeSse2;
constexpr CvxBorderSig<uint8_t> *PixExtendBorderAvx = &CvxExtendBorderWholeAvx;

#endif
