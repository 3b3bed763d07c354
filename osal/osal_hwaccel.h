// Which FFmpeg hardware device the program's hardware-decoder choices open on
// this platform. Both accelerated choices (1 and 2) use the video-acceleration
// API of the platform; any other index has no device type.
#ifndef CORVANEX_OSAL_HWACCEL_H
#define CORVANEX_OSAL_HWACCEL_H

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace osal {

inline AVHWDeviceType HwDeviceType(int hwIndex)
{
    return (hwIndex == 1 || hwIndex == 2) ? AV_HWDEVICE_TYPE_VAAPI : AV_HWDEVICE_TYPE_NONE;
}

// Device string for av_hwdevice_ctx_create: null selects the default device
// (VAAPI would read any text as a device path).
inline const char *HwDeviceString(int /*hwIndex*/)
{
    return nullptr;
}

} // namespace osal

#endif
