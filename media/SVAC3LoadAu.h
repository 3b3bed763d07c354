#ifndef CORVANEX_SVAC3_LOAD_AU_H
#define CORVANEX_SVAC3_LOAD_AU_H

#include "LoadAu.h"

namespace Corvanex {

// The finder's "no type seen yet", the type to preset it with.
constexpr OSAL_S32 kSvac3NoUnitType = 20;

// SVAC3 unit finder. Returns 1 when a unit was found (its end in *ps32End),
// 0 otherwise; *ps32Type gets the last unit type seen. For a null pointer or
// 4 bytes or fewer it returns 0 at once and leaves both outputs alone.
OSAL_S32 FindSvac3Unit(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32End, OSAL_S32 *ps32Type);

class SVAC3LoadAu : public LoadAu {
    Q_OBJECT
public:
    explicit SVAC3LoadAu(QObject *parent = nullptr) : LoadAu(parent) {}
    ~SVAC3LoadAu() override;

    OSAL_S32 Init(OSAL_U32 u32Width, OSAL_U32 u32Height) override;
    OSAL_S32 Release() override;
    OSAL_S32 STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed, const OSAL_U8 **ppu8Au,
                           AU_INFO_S *pstInfo) override;

    OSAL_U32 GetHeldBytes() const { return m_u32Held; }

private:
    // A picture (an all-PCM one always) may outgrow the buffer sized from the
    // picture area: it grows, keeping the held bytes, up to the longest unit
    // the decoder holds. False when the unit is longer or memory is short.
    bool GrowBuffer(OSAL_U64 u64Need);

    OSAL_U32 m_u32Held = 0;
};

} // namespace Corvanex

#endif
