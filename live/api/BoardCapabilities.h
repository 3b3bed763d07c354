// The board's capability block as the CGI client reads it and the shell and
// the configuration dialog use it.
#ifndef CORVANEX_BOARD_CAPABILITIES_H
#define CORVANEX_BOARD_CAPABILITIES_H

#include <cstddef>

#include "osal_types.h"

namespace Corvanex {

// The board's capabilities: 38 signed 32-bit words. Only the named words are
// written by MsgMng::GetMediaCapabilities; the caller clears the record first.
struct MEDIA_CAPABILITY_S {
    OSAL_S32 reserved0[21];  // words 0-20
    OSAL_S32 videvnum;       // 21: video input devices (at most kMaxListedDevices)
    OSAL_S32 reserved22;     // 22
    OSAL_S32 ispdevnum;      // 23: ISP devices
    OSAL_S32 wdrmodenum;     // 24: supported WDR modes (at most kMaxWdrModes)
    OSAL_S32 wdrmode_0;      // 25-34: the supported WDR mode ids, board order
    OSAL_S32 wdrmode_1;
    OSAL_S32 wdrmode_2;
    OSAL_S32 wdrmode_3;
    OSAL_S32 wdrmode_4;
    OSAL_S32 wdrmode_5;
    OSAL_S32 wdrmode_6;
    OSAL_S32 wdrmode_7;
    OSAL_S32 wdrmode_8;
    OSAL_S32 wdrmode_9;
    OSAL_S32 vichnnum;       // 35: video input channels
    OSAL_S32 vencchnnum;     // 36: video encoding channels (at most kMaxListedDevices)
    OSAL_S32 reserved37;     // 37

    static constexpr int kMaxWdrModes = 10;
    static constexpr int kMaxListedDevices = 64;

    // The WDR mode id words by position 0..9 (callers that list them).
    static constexpr OSAL_S32 MEDIA_CAPABILITY_S::*kWdrModeWords[kMaxWdrModes] = {
        &MEDIA_CAPABILITY_S::wdrmode_0, &MEDIA_CAPABILITY_S::wdrmode_1, &MEDIA_CAPABILITY_S::wdrmode_2,
        &MEDIA_CAPABILITY_S::wdrmode_3, &MEDIA_CAPABILITY_S::wdrmode_4, &MEDIA_CAPABILITY_S::wdrmode_5,
        &MEDIA_CAPABILITY_S::wdrmode_6, &MEDIA_CAPABILITY_S::wdrmode_7, &MEDIA_CAPABILITY_S::wdrmode_8,
        &MEDIA_CAPABILITY_S::wdrmode_9};
    OSAL_S32 WdrMode(int i) const { return (i >= 0 && i < kMaxWdrModes) ? this->*kWdrModeWords[i] : 0; }
};
static_assert(sizeof(MEDIA_CAPABILITY_S) == 38 * sizeof(OSAL_S32), "38 words");
static_assert(offsetof(MEDIA_CAPABILITY_S, videvnum) == 21 * 4 && offsetof(MEDIA_CAPABILITY_S, wdrmode_0) == 25 * 4 &&
                  offsetof(MEDIA_CAPABILITY_S, vencchnnum) == 36 * 4,
              "word positions");

} // namespace Corvanex

#endif
