/*
 * Cuts an SVAC3 byte stream into access units. STREAM_LoadAu asks FindSvac3Unit where the next
 * unit ends, copies those bytes behind the ones already held in the loader's buffer, and either
 * goes on holding them or hands out the whole run. The buffer is first sized from the picture area
 * and grows on demand. Init has to come first, since without a buffer no unit is delivered.
 */
#include "SVAC3LoadAu.h"

#include <QDebug>

#include "DecoderSVAC3.h"
#include "bounded.h"

namespace Corvanex {

OSAL_S32 FindSvac3Unit(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32End, OSAL_S32 *ps32Type)
{
    if (pu8Data == nullptr || ps32End == nullptr || ps32Type == nullptr || s32Len <= 4)
        return 0;
    *ps32End = 0;
    OSAL_S32 found = 0;
    // Preset to ones so that bytes not yet read cannot pass for the zeros of a start code; the
    // first possible match is at i = 5.
    OSAL_U64 window = 0xFFFFFFFFFFFFull;
    for (OSAL_S32 i = 0; i < s32Len; ++i) {
        window = ((window << 8) | pu8Data[i]) & 0xFFFFFFFFFFFFull;
        // 00 00 00 01, one byte, then the byte that carries the type.
        if (((window >> 16) & 0xFFFFFFFFull) != 1u)
            continue;
        const OSAL_S32 type = pu8Data[i] & 0x1F;
        switch (type) {
        case 15:
            if (found) {
                *ps32End = i + 1;
                return 0;
            }
            break;
        case 1:
        case 2:
        case 4:
        case 14:
        case 17:
            *ps32Type = type;
            if (i == s32Len - 1) {
                *ps32End = s32Len;
                return found;
            }
            if (pu8Data[i + 1] == 0)
                found = 1;
            break;
        case 3:
        case 7:
        case 8:
            *ps32Type = type;
            // The six-byte window begins at i - 5, so the cut falls before this header's start
            // code and leaves it for the next call: a match at i = 105 ends the unit at 100.
            if (found) {
                *ps32End = i - 5;
                return 1;
            }
            break;
        default:
            break;
        }
    }
    *ps32End = s32Len;
    return found;
}

SVAC3LoadAu::~SVAC3LoadAu() = default;

OSAL_S32 SVAC3LoadAu::Init(OSAL_U32 u32Width, OSAL_U32 u32Height)
{
    m_u32Width = u32Width;
    m_u32Height = u32Height;
    const OSAL_U64 area = static_cast<OSAL_U64>(u32Width) * u32Height;
    // One byte per pixel, 2,073,600 for 1920 x 1080; an area of zero asks for 2,097,152.
    return TakeBuffer(area == 0 ? 0x200000u : area);
}

OSAL_S32 SVAC3LoadAu::Release()
{
    FreeBuffer();
    m_u32Held = 0;
    return MEDIA_RET_SUCCESS;
}

bool SVAC3LoadAu::GrowBuffer(OSAL_U64 u64Need)
{
    if (u64Need > SVAC3_MAX_UNIT_BYTES)
        return false;
    OSAL_U64 size = m_u64BufSize * 2;
    if (size > SVAC3_MAX_UNIT_BYTES)
        size = SVAC3_MAX_UNIT_BYTES;
    // Doubling may still fall short: 2,073,600 doubles to 4,147,200, so a permitted need of
    // 4,500,000 sets the size itself.
    if (size < u64Need)
        size = u64Need;
    auto *grown = static_cast<OSAL_U8 *>(AlignedMalloc(static_cast<size_t>(size)));
    if (grown == nullptr)
        return false;
    if (m_u32Held > 0 && memcpy_s(grown, static_cast<size_t>(size), m_pu8Buffer, m_u32Held) != EOK) {
        AlignedFree(grown);
        return false;
    }
    // The old buffer goes only after the copy worked, so a failed growth leaves the held bytes in
    // place.
    AlignedFree(m_pu8Buffer);
    m_pu8Buffer = grown;
    m_u64BufSize = size;
    return true;
}

OSAL_S32 SVAC3LoadAu::STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed,
                                    const OSAL_U8 **ppu8Au, AU_INFO_S *pstInfo)
{
    if (pu8Data == nullptr || ps32Consumed == nullptr || ppu8Au == nullptr || pstInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (s32Len < 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    if (s32Len < 5)
        return MEDIA_RET_FAILURE;
    OSAL_S32 end = 0;
    OSAL_S32 type = 0;
    if (!FindSvac3Unit(pu8Data, s32Len, &end, &type) || end <= 0)
        return MEDIA_RET_FAILURE;
    *ps32Consumed = end;
    *ppu8Au = nullptr;
    pstInfo->u32AuLen = 0;
    pstInfo->u32KeyFrame = 0;
    if (m_pu8Buffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U64 need = static_cast<OSAL_U64>(m_u32Held) + static_cast<OSAL_U32>(end);
    if (need > m_u64BufSize)
        (void)GrowBuffer(need);
    if (need > m_u64BufSize ||
        memcpy_s(m_pu8Buffer + m_u32Held, static_cast<size_t>(m_u64BufSize - m_u32Held), pu8Data,
                 static_cast<size_t>(end)) != EOK) {
        qDebug() << "SVAC3LoadAu::STREAM_LoadAu memcpy_s error!";
        return MEDIA_ERR_RING_POS;
    }
    if (type == 3 || type == 7 || type == 8) {
        // Header units wait for the picture that follows them.
        m_u32Held += static_cast<OSAL_U32>(end);
        return MEDIA_RET_SUCCESS;
    }
    *ppu8Au = m_pu8Buffer;
    pstInfo->u32AuLen = m_u32Held + static_cast<OSAL_U32>(end);
    pstInfo->u32KeyFrame = (type == 4 || type == 14 || type == 17) ? 1u : 0u;
    // The pointer handed out refers to this buffer, and the next unit is copied over it from the
    // start, so the caller must use it before calling again.
    m_u32Held = 0;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
