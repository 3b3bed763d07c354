// Access-unit loaders: cut an Annex-B byte stream into access units, one per
// call, caching parameter sets and putting them in front of every key frame.
#ifndef CORVANEX_LOAD_AU_H
#define CORVANEX_LOAD_AU_H

#include <QObject>

#include "MediaTypes.h"

namespace Corvanex {

struct AU_INFO_S {
    OSAL_U32 u32AuLen;    // bytes to pass on; 0 = nothing from this call
    OSAL_U32 u32KeyFrame; // 1 = key frame, parameter sets in front
};

// One cached unit (start code included).
struct PARAM_SLOT_S {
    OSAL_U8 au8Data[100];
    OSAL_U32 u32Len;
};

class LoadAu : public QObject {
    Q_OBJECT
public:
    explicit LoadAu(QObject *parent = nullptr) : QObject(parent) {}
    ~LoadAu() override;

    // Remembers the picture size and takes the unit buffer if there is none yet.
    virtual OSAL_S32 Init(OSAL_U32 u32Width, OSAL_U32 u32Height) = 0;
    // Frees the unit buffer and forgets every cached parameter set.
    virtual OSAL_S32 Release() = 0;
    // Cuts the next unit from the data, which begins with a start code.
    // 0: a unit was cut; *ps32Consumed bytes belong to it, *ppu8Au/pstInfo tell
    //    what to pass on (length 0: absorbed by the loader).
    // -1: no unit yet, retry with more data.
    // A drop code (H.264 0xA188801A, SVAC3 0xA1888009) with *ps32Consumed > 0:
    //    the unit was dropped; the caller skips those bytes.
    virtual OSAL_S32 STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed,
                                   const OSAL_U8 **ppu8Au, AU_INFO_S *pstInfo) = 0;

    OSAL_U64 GetBufferSize() const { return m_u64BufSize; }

protected:
    OSAL_S32 TakeBuffer(OSAL_U64 u64Size);
    OSAL_VOID FreeBuffer();
    static OSAL_S32 CacheUnit(PARAM_SLOT_S *pstSlot, const OSAL_U8 *pu8Data, OSAL_U32 u32Len);
    // Writes the non-empty cached slots, in order, then the unit into the
    // unit buffer; the caller has checked the room.
    OSAL_S32 AssembleKeyFrame(const PARAM_SLOT_S *const *ppstSlots, size_t count, const OSAL_U8 *pu8Unit,
                              OSAL_U32 u32Len, OSAL_U32 *pu32Out);

    OSAL_U32 m_u32Width = 0;
    OSAL_U32 m_u32Height = 0;
    OSAL_U64 m_u64BufSize = 0;
    OSAL_U8 *m_pu8Buffer = nullptr;
    // Search state of the H.264 and H.265 finders.
    OSAL_U32 m_u32Found = 0;
    OSAL_U32 m_u32End = 0;
    OSAL_U32 m_u32LastFirstMb = 0;
};

} // namespace Corvanex

#endif
