#ifndef CORVANEX_H264_LOAD_AU_H
#define CORVANEX_H264_LOAD_AU_H

#include "LoadAu.h"

namespace Corvanex {

class H264LoadAu : public LoadAu {
    Q_OBJECT
public:
    explicit H264LoadAu(QObject *parent = nullptr) : LoadAu(parent) {}
    ~H264LoadAu() override;

    OSAL_S32 Init(OSAL_U32 u32Width, OSAL_U32 u32Height) override;
    OSAL_S32 Release() override;
    OSAL_S32 STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed, const OSAL_U8 **ppu8Au,
                           AU_INFO_S *pstInfo) override;

    // Finds the end of the unit at the start of the data: 0 with m_u32End set,
    // -1 when none, 0xA188801C for fewer than 5 bytes.
    OSAL_S32 FindH264Au(const OSAL_U8 *pu8Data, OSAL_S32 s32Len);
    OSAL_U32 GetEnd() const { return m_u32End; }

    // Shared by every H.264 loader of the program: set by fresh parameter
    // sets, so the first picture after them counts as a key frame.
    static bool s_bParamSetFlag;

private:
    OSAL_VOID CacheParamSet(OSAL_U32 u32Type, const OSAL_U8 *pu8Unit, OSAL_U32 u32Len);
    OSAL_S32 BuildKeyFrame(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 *pu32Out);

    PARAM_SLOT_S m_stSps{};
    PARAM_SLOT_S m_stPps1{};
    PARAM_SLOT_S m_stPps2{};
    PARAM_SLOT_S m_stSei{};
    OSAL_U32 m_u32PpsSelect = 0;
};

} // namespace Corvanex

#endif
