/*
 * Manages the unit buffer and fills the parameter-set slots with which derived loaders put cached
 * units in front of a key frame.
 */
#include "LoadAu.h"

#include "bounded.h"

namespace Corvanex {

LoadAu::~LoadAu()
{
    FreeBuffer();
}

// A buffer already held is kept and u64Size ignored; FreeBuffer must run first to get another
// size.
OSAL_S32 LoadAu::TakeBuffer(OSAL_U64 u64Size)
{
    if (m_pu8Buffer != nullptr)
        return MEDIA_RET_SUCCESS;
    m_pu8Buffer = static_cast<OSAL_U8 *>(AlignedMalloc(static_cast<size_t>(u64Size)));
    if (m_pu8Buffer == nullptr) {
        m_u64BufSize = 0;
        return MEDIA_ERR_NULL_PTR;
    }
    m_u64BufSize = u64Size;
    return MEDIA_RET_SUCCESS;
}

OSAL_VOID LoadAu::FreeBuffer()
{
    AlignedFree(m_pu8Buffer);
    m_pu8Buffer = nullptr;
    m_u64BufSize = 0;
}

// Slots of 24, 0 and 8 bytes with a unit of 5000 put the unit at offset 32 and give 5032. On
// failure *pu32Out is left alone, though the buffer may be partly written.
OSAL_S32 LoadAu::AssembleKeyFrame(const PARAM_SLOT_S *const *ppstSlots, size_t count, const OSAL_U8 *pu8Unit,
                                  OSAL_U32 u32Len, OSAL_U32 *pu32Out)
{
    const size_t cap = static_cast<size_t>(m_u64BufSize);
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        const PARAM_SLOT_S *slot = ppstSlots[i];
        if (slot->u32Len == 0)
            continue;
        if (memcpy_s(m_pu8Buffer + pos, cap - pos, slot->au8Data, slot->u32Len) != EOK)
            return MEDIA_ERR_BUF_TOO_SMALL;
        pos += slot->u32Len;
    }
    if (memcpy_s(m_pu8Buffer + pos, cap - pos, pu8Unit, u32Len) != EOK)
        return MEDIA_ERR_BUF_TOO_SMALL;
    *pu32Out = static_cast<OSAL_U32>(pos + u32Len);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 LoadAu::CacheUnit(PARAM_SLOT_S *pstSlot, const OSAL_U8 *pu8Data, OSAL_U32 u32Len)
{
    // A slot holds 100 bytes: a longer unit is refused and the slot keeps its earlier content.
    if (u32Len > sizeof(pstSlot->au8Data))
        return MEDIA_ERR_BUF_TOO_SMALL;
    if (memcpy_s(pstSlot->au8Data, sizeof(pstSlot->au8Data), pu8Data, u32Len) != EOK)
        return MEDIA_RET_FAILURE;
    pstSlot->u32Len = u32Len;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
