#ifndef CORVANEX_H265_LOAD_AU_H
#define CORVANEX_H265_LOAD_AU_H

#include "LoadAu.h"

namespace Corvanex {

class H265LoadAu : public LoadAu {
    Q_OBJECT
public:
    explicit H265LoadAu(QObject *parent = nullptr) : LoadAu(parent) {}
    ~H265LoadAu() override;

    OSAL_S32 Init(OSAL_U32 u32Width, OSAL_U32 u32Height) override;
    OSAL_S32 Release() override;
    OSAL_S32 STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed, const OSAL_U8 **ppu8Au,
                           AU_INFO_S *pstInfo) override;

    // Returns the found flag; m_u32End holds the end of the unit found.
    OSAL_S32 FindH265Au(const OSAL_U8 *pu8Data, OSAL_S32 s32Len);
    OSAL_U32 GetEnd() const { return m_u32End; }

    // Shared by every H.265 loader of the program (see H264LoadAu).
    static bool s_bParamSetFlag;

private:
    OSAL_VOID CacheParamSet(OSAL_U8 u8Header, const OSAL_U8 *pu8Unit, OSAL_U32 u32Len);
    OSAL_S32 BuildKeyFrame(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 *pu32Out);

    PARAM_SLOT_S m_stVps{};
    PARAM_SLOT_S m_stSps{};
    PARAM_SLOT_S m_stPps{};
    PARAM_SLOT_S m_stSei1{};
    PARAM_SLOT_S m_stSei2{};
    OSAL_U32 m_u32SeiSelect = 0;
};

} // namespace Corvanex

#endif
