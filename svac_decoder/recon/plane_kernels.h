// The plane kernels of slots 104-107 (border extension, 2-D copy, zero fill)
// are the shared ones of codec_common; extend_frame (recon/frame_border.h)
// pads the current picture through them.
#ifndef CORVANEX_SVAC3_PLANE_KERNELS_H
#define CORVANEX_SVAC3_PLANE_KERNELS_H

#include "codec_common/plane_kernels.h"
#include "recon/plane_twins.h"

#endif
