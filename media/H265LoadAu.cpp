/*
 * Cuts an H.265 byte stream into units of one picture or one parameter set and puts the cached
 * sets in front of pictures where decoding can start. STREAM_LoadAu takes the length from
 * FindH265Au and then, by the first NAL header byte, caches the unit, assembles a key frame in the
 * loader's buffer, or passes the caller's pointer on. A key picture that cannot be assembled is
 * passed on unmarked, where the H.264 loader drops it. Init comes first, and the caller moves on
 * by *ps32Consumed.
 */
#include "H265LoadAu.h"

#include "MessageService.h"
#include "bounded.h"

namespace Corvanex {

bool H265LoadAu::s_bParamSetFlag = false;

H265LoadAu::~H265LoadAu() = default;

OSAL_S32 H265LoadAu::Init(OSAL_U32 u32Width, OSAL_U32 u32Height)
{
    m_u32Width = u32Width;
    m_u32Height = u32Height;
    // One byte per pixel, multiplied in 64 bits: 1920 x 1080 asks for 2073600 bytes, an unknown
    // size for 0x200000.
    const OSAL_U64 area = static_cast<OSAL_U64>(u32Width) * u32Height;
    return TakeBuffer(area == 0 ? 0x200000u : area);
}

OSAL_S32 H265LoadAu::Release()
{
    FreeBuffer();
    m_stVps = {};
    m_stSps = {};
    m_stPps = {};
    m_stSei1 = {};
    m_stSei2 = {};
    m_u32SeiSelect = 0;
    return MEDIA_RET_SUCCESS;
}

// Returns the found flag, so 1 means a unit was found, not the usual 0 for success. Without a
// further boundary the unit runs to the end of the data.
OSAL_S32 H265LoadAu::FindH265Au(const OSAL_U8 *pu8Data, OSAL_S32 s32Len)
{
    if (pu8Data == nullptr || s32Len <= 4)
        return MEDIA_RET_FAILURE;
    m_u32Found = 0;
    m_u32End = 0;
    OSAL_U32 window = 0xFFFFFFFFu;
    for (OSAL_S32 i = 0; i < s32Len; ++i) {
        if ((window & 0xFFFFFF00u) == 0x00000100u) {
            // The type is in bits 1 to 6 of the first header byte: 0x26 gives 19, 0x40 gives 32.
            // Here i is the second header byte.
            const OSAL_U32 type = (window >> 1) & 0x3Fu;
            if (type <= 31) {
                if (!m_u32Found) {
                    m_u32Found = 1;
                } else if (i + 1 < s32Len && (pu8Data[i + 1] & 0x80u) != 0) {
                    // The byte after the two header bytes has first_slice_segment_in_pic_flag on
                    // top; set, it starts a new picture. The cut is at 00 00 01, so the extra zero
                    // of a four-byte start code stays with the unit before.
                    m_u32End = static_cast<OSAL_U32>(i - 4);
                    return static_cast<OSAL_S32>(m_u32Found);
                }
            } else if (type == 32 || type == 33 || type == 34 || type == 39) {
                // VPS, SPS, PPS and prefix SEI end a unit already begun; otherwise they are the
                // unit themselves.
                if (m_u32Found) {
                    m_u32End = static_cast<OSAL_U32>(i - 4);
                    return static_cast<OSAL_S32>(m_u32Found);
                }
                m_u32Found = 1;
            }
        }
        window = (window << 8) | pu8Data[i];
    }
    m_u32End = static_cast<OSAL_U32>(s32Len);
    return static_cast<OSAL_S32>(m_u32Found);
}

OSAL_VOID H265LoadAu::CacheParamSet(OSAL_U8 u8Header, const OSAL_U8 *pu8Unit, OSAL_U32 u32Len)
{
    if (u32Len > sizeof(m_stVps.au8Data)) {
        MessageService::Critical("Error", "dwBufferLength too long error!");
        return;
    }
    switch (u8Header) {
    case 0x40:
        (void)CacheUnit(&m_stVps, pu8Unit, u32Len);
        break;
    case 0x42:
        (void)CacheUnit(&m_stSps, pu8Unit, u32Len);
        break;
    case 0x44:
        // A new PPS restarts the SEI slots: the next SEI goes to slot 1 and empties slot 2, and
        // later ones replace slot 2.
        if (CacheUnit(&m_stPps, pu8Unit, u32Len) == MEDIA_RET_SUCCESS)
            m_u32SeiSelect = 0;
        break;
    default:
        if (m_u32SeiSelect == 0) {
            if (CacheUnit(&m_stSei1, pu8Unit, u32Len) == MEDIA_RET_SUCCESS) {
                m_u32SeiSelect = 1;
                m_stSei2.u32Len = 0;
            }
        } else {
            (void)CacheUnit(&m_stSei2, pu8Unit, u32Len);
        }
        break;
    }
}

OSAL_S32 H265LoadAu::BuildKeyFrame(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 *pu32Out)
{
    // All three parameter sets are required; the SEI slots may be empty.
    if (m_pu8Buffer == nullptr || m_stVps.u32Len == 0 || m_stSps.u32Len == 0 || m_stPps.u32Len == 0)
        return MEDIA_ERR_BUF_TOO_SMALL;
    const PARAM_SLOT_S *cache[] = {&m_stVps, &m_stSps, &m_stPps, &m_stSei1, &m_stSei2};
    // The room needed is what is really cached (up to five slots), not a
    // fixed allowance.
    OSAL_U64 total = u32Len;
    for (const PARAM_SLOT_S *slot : cache)
        total += slot->u32Len;
    // With sets of 24, 40 and 8 bytes and a unit of 50000, the buffer must hold 50072.
    if (total > m_u64BufSize)
        return MEDIA_ERR_BUF_TOO_SMALL;
    return AssembleKeyFrame(cache, 5, pu8Unit, u32Len, pu32Out);
}

OSAL_S32 H265LoadAu::STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed,
                                   const OSAL_U8 **ppu8Au, AU_INFO_S *pstInfo)
{
    if (pu8Data == nullptr || ps32Consumed == nullptr || ppu8Au == nullptr || pstInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (s32Len < 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    if (FindH265Au(pu8Data, s32Len) != 1)
        return MEDIA_RET_FAILURE;

    const OSAL_U32 end = m_u32End;
    *ppu8Au = nullptr;
    pstInfo->u32AuLen = 0;
    pstInfo->u32KeyFrame = 0;
    *ps32Consumed = static_cast<OSAL_S32>(end);
    if (end == 0)
        return MEDIA_RET_SUCCESS;

    // The third byte tells 00 00 01 from 00 00 00 01. It can be read, since the search rejects
    // fewer than 5 bytes.
    const OSAL_U32 sc = pu8Data[2] == 1 ? 3u : 4u;
    // Compared whole below: for layer 0 it is the type times two, so IDR_W_RADL, type 19, is 0x26
    // and TRAIL_R, type 1, is 0x02.
    const OSAL_U8 header = sc < end ? pu8Data[sc] : 0;
    const bool firstSlice = sc + 2 < end && (pu8Data[sc + 2] & 0x80u) != 0;

    // IDR_W_RADL and IDR_N_LP are both IDR pictures; a TRAIL_R right after
    // fresh parameter sets starts decoding as well.
    if (header == 0x26 || header == 0x28 || (header == 0x02 && s_bParamSetFlag)) {
        // Cleared even if no key frame comes out below, so a later TRAIL_R does not count as a key
        // frame until new parameter sets arrive.
        s_bParamSetFlag = false;
        OSAL_U32 out = 0;
        if (firstSlice && BuildKeyFrame(pu8Data, end, &out) == MEDIA_RET_SUCCESS) {
            *ppu8Au = m_pu8Buffer;
            pstInfo->u32AuLen = out;
            pstInfo->u32KeyFrame = 1;
        } else {
            *ppu8Au = pu8Data;
            pstInfo->u32AuLen = end;
        }
        return MEDIA_RET_SUCCESS;
    }
    if (header == 0x40 || header == 0x42 || header == 0x44 || header == 0x4E) {
        // Cached units return success with a null pointer and length 0. The prefix SEI, 0x4E,
        // leaves the flag as it is.
        CacheParamSet(header, pu8Data, end);
        if (header != 0x4E)
            s_bParamSetFlag = true;
        return MEDIA_RET_SUCCESS;
    }
    *ppu8Au = pu8Data;
    pstInfo->u32AuLen = end;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
