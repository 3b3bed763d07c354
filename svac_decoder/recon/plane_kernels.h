// The plane kernels of slots 104-107 (border extension, 2-D copy, zero fill)
// are the shared ones of codec_common; extend_frame pads the current picture.
#ifndef CORVANEX_SVAC3_PLANE_KERNELS_H
#define CORVANEX_SVAC3_PLANE_KERNELS_H

#include "codec_common/plane_kernels.h"

struct Rozo3RivHandle;

// The border twins of slot 104 fill the side margins only for pads of whole
// vectors (16 bytes SSE2, 32 AVX); the decoder's pads, 64 and 32, are.
constexpr CvxBorderSig<uint8_t> *PixExtendBorderSse2 = &CvxExtendBorderWholeSse2;
constexpr CvxBorderSig<uint8_t> *PixExtendBorderAvx = &CvxExtendBorderWholeAvx;

void extend_frame(Rozo3RivHandle *h);

#endif
