/*
 * Cuts an H.264 byte stream into one unit per call and puts the cached parameter sets in front of
 * key frames. STREAM_LoadAu gets the unit's end from FindH264Au and then goes by NAL type:
 * parameter sets and SEI are cached without output, key frames are assembled in the loader's own
 * buffer, and other units are returned as a pointer into the caller's data. Init must have
 * provided the buffer before a key frame arrives, and the caller moves on by *ps32Consumed.
 */
#include "H264LoadAu.h"

#include "MessageService.h"
#include "bounded.h"

namespace Corvanex {

bool H264LoadAu::s_bParamSetFlag = false;

namespace {

// Room kept in the unit buffer for the four parameter-set slots.
constexpr OSAL_U64 kParamRoom = 400;
constexpr OSAL_U32 kScanLimit = 0x7FFFFF;

// Unsigned Exp-Golomb value starting at byte pos; bits past the end read as
// zero. More than 31 leading zeros cannot be a real first_mb_in_slice (and
// over zero padding would never end), so the value is then invalid.
bool ReadUe(const OSAL_U8 *data, OSAL_S32 len, OSAL_S32 pos, OSAL_U32 *value)
{
    OSAL_U64 bit = 0;
    // Reads one bit, highest bit of each byte first: bit 10 is in byte pos + 1, shifted down by 5.
    auto next = [&]() -> OSAL_U32 {
        const OSAL_U64 byte = static_cast<OSAL_U64>(pos) + (bit >> 3);
        const OSAL_U32 v = byte < static_cast<OSAL_U64>(len) ? (data[byte] >> (7 - (bit & 7))) & 1u : 0u;
        ++bit;
        return v;
    };
    OSAL_U32 zeros = 0;
    while (next() == 0) {
        if (++zeros >= 32)
            return false;
    }
    // As many bits follow as there were leading zeros. For 00101, zeros is 2 and the suffix 01 is
    // 1, giving 4 - 1 + 1 = 4.
    OSAL_U64 suffix = 0;
    for (OSAL_U32 k = 0; k < zeros; ++k)
        suffix = (suffix << 1) | next();
    *value = static_cast<OSAL_U32>((1ull << zeros) - 1 + suffix);
    return true;
}

} // namespace

H264LoadAu::~H264LoadAu() = default;

OSAL_S32 H264LoadAu::Init(OSAL_U32 u32Width, OSAL_U32 u32Height)
{
    m_u32Width = u32Width;
    m_u32Height = u32Height;
    // Multiplied in 64 bits so large sizes cannot wrap. 1920 x 1080 asks for 3110400 bytes; an
    // unknown size asks for 0x200000.
    const OSAL_U64 area = static_cast<OSAL_U64>(u32Width) * u32Height;
    return TakeBuffer(area == 0 ? 0x200000u : area * 3 / 2);
}

OSAL_S32 H264LoadAu::Release()
{
    FreeBuffer();
    // With empty slots BuildKeyFrame refuses key frames until a new SPS and PPS have been cached.
    m_stSps = {};
    m_stPps1 = {};
    m_stPps2 = {};
    m_stSei = {};
    m_u32PpsSelect = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 H264LoadAu::FindH264Au(const OSAL_U8 *pu8Data, OSAL_S32 s32Len)
{
    if (pu8Data == nullptr) {
        MessageService::Critical("Error", "pStream is NULL!");
        return MEDIA_ERR_NULL_PTR;
    }
    if (s32Len < 5)
        return MEDIA_ERR_NO_START_CODE;
    m_u32Found = 0;
    m_u32LastFirstMb = 0;
    // All ones, so no start code can match before its bytes have really been read.
    OSAL_U32 window = 0xFFFFFFFFu;
    for (OSAL_S32 i = 0;; ++i) {
        if (i >= s32Len) {
            m_u32End = static_cast<OSAL_U32>(s32Len);
            return m_u32Found ? MEDIA_RET_SUCCESS : MEDIA_RET_FAILURE;
        }
        // The window holds the bytes i - 4 to i - 1: 00 00 01 and the NAL header. So i is the
        // first byte after the header.
        if ((window & 0xFFFFFF00u) == 0x00000100u) {
            const OSAL_U32 header = window & 0xFFu;
            const OSAL_U32 type = header & 0x1Fu;
            // A zero ahead of 00 00 01 makes it a four-byte start code; i > 4 keeps the index
            // inside the data.
            const bool fourByte = i > 4 && pu8Data[i - 5] == 0;
            // The mask ignores bit 2, so this matches types 1 and 5, a non-IDR and an IDR slice.
            if ((header & 0x1Bu) == 1u) {
                OSAL_U32 firstMb = 0;
                const bool valid = ReadUe(pu8Data, s32Len, i, &firstMb);
                if (!m_u32Found) {
                    m_u32Found = 1;
                    m_u32LastFirstMb = valid ? firstMb : 0;
                } else if (fourByte) {
                    // A later slice behind a four-byte start code begins a new picture, whatever
                    // its first macroblock is.
                    m_u32End = static_cast<OSAL_U32>(i - 5);
                    return MEDIA_RET_SUCCESS;
                } else if (valid) {
                    // Behind a three-byte start code the macroblock number decides: slices at 0,
                    // 1200 and 2400 stay together, and a following 0 ends the unit.
                    if (firstMb <= m_u32LastFirstMb) {
                        m_u32End = static_cast<OSAL_U32>(i - 4);
                        return MEDIA_RET_SUCCESS;
                    }
                    m_u32LastFirstMb = firstMb;
                }
            } else if ((type & 0x1Eu) == 6u || type == 8u) {
                if (m_u32Found) {
                    m_u32End = static_cast<OSAL_U32>(fourByte ? i - 5 : i - 4);
                    return MEDIA_RET_SUCCESS;
                }
                m_u32Found = 1;
                // Zero lets a slice with first macroblock 0 end this parameter set even behind a
                // three-byte start code.
                m_u32LastFirstMb = 0;
            }
        }
        window = (window << 8) | pu8Data[i];
        if (static_cast<OSAL_U32>(i) == kScanLimit) {
            // Leaves the last four bytes read to the next search, so a start code across the limit
            // is not cut in two.
            m_u32End = kScanLimit - 3;
            return m_u32Found ? MEDIA_RET_SUCCESS : MEDIA_RET_FAILURE;
        }
    }
}

OSAL_VOID H264LoadAu::CacheParamSet(OSAL_U32 u32Type, const OSAL_U8 *pu8Unit, OSAL_U32 u32Len)
{
    if (u32Len > sizeof(m_stSps.au8Data)) {
        MessageService::Critical("Error", "memory error!");
        return;
    }
    if (u32Type == 7) {
        if (CacheUnit(&m_stSps, pu8Unit, u32Len) == MEDIA_RET_SUCCESS)
            m_u32PpsSelect = 0;
    } else if (u32Type == 8) {
        // The first PPS after an SPS fills slot 1 and empties slot 2, so no old second PPS
        // survives. Further ones go to slot 2, each replacing the last.
        if (m_u32PpsSelect == 0) {
            if (CacheUnit(&m_stPps1, pu8Unit, u32Len) == MEDIA_RET_SUCCESS) {
                m_u32PpsSelect = 1;
                m_stPps2.u32Len = 0;
            }
        } else {
            (void)CacheUnit(&m_stPps2, pu8Unit, u32Len);
        }
    } else {
        (void)CacheUnit(&m_stSei, pu8Unit, u32Len);
    }
}

OSAL_S32 H264LoadAu::BuildKeyFrame(const OSAL_U8 *pu8Unit, OSAL_U32 u32Len, OSAL_U32 *pu32Out)
{
    // The SPS and the first PPS are required; the other two slots may be empty. Testing the buffer
    // size against kParamRoom first keeps the unsigned subtraction from wrapping.
    if (m_pu8Buffer == nullptr || m_stSps.u32Len == 0 || m_stPps1.u32Len == 0 || m_u64BufSize < kParamRoom ||
        u32Len > m_u64BufSize - kParamRoom)
        return MEDIA_ERR_BUF_TOO_SMALL;
    const PARAM_SLOT_S *cache[] = {&m_stSps, &m_stPps1, &m_stPps2, &m_stSei};
    return AssembleKeyFrame(cache, 4, pu8Unit, u32Len, pu32Out);
}

OSAL_S32 H264LoadAu::STREAM_LoadAu(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32Consumed,
                                   const OSAL_U8 **ppu8Au, AU_INFO_S *pstInfo)
{
    if (pu8Data == nullptr || ppu8Au == nullptr || ps32Consumed == nullptr || pstInfo == nullptr) {
        MessageService::Critical("Error", "null pointer error!");
        return MEDIA_ERR_NULL_PTR;
    }
    if (s32Len < 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    if (FindH264Au(pu8Data, s32Len) != MEDIA_RET_SUCCESS)
        return MEDIA_RET_FAILURE;

    // The consumed length is set before a key frame can be refused, so the caller can step over it
    // even on an error.
    const OSAL_U32 end = m_u32End;
    *ppu8Au = nullptr;
    pstInfo->u32AuLen = 0;
    pstInfo->u32KeyFrame = 0;
    *ps32Consumed = static_cast<OSAL_S32>(end);
    if (end == 0)
        return MEDIA_RET_SUCCESS;

    const OSAL_U32 sc = pu8Data[2] == 1 ? 3u : 4u;
    const OSAL_U32 type = sc < end ? (pu8Data[sc] & 0x1Fu) : 0u;
    const OSAL_U32 nibble = sc + 1 < end ? (pu8Data[sc + 1] >> 4) : 0u;

    if (type == 5 || (type == 1 && (nibble == 0xB || s_bParamSetFlag))) {
        s_bParamSetFlag = false;
        OSAL_U32 out = 0;
        if (BuildKeyFrame(pu8Data, end, &out) != MEDIA_RET_SUCCESS)
            return MEDIA_ERR_BUF_TOO_SMALL; // dropped: a key frame that cannot start decoding
        *ppu8Au = m_pu8Buffer;
        pstInfo->u32AuLen = out;
        pstInfo->u32KeyFrame = 1;
        return MEDIA_RET_SUCCESS;
    }
    if (type == 6 || type == 7 || type == 8) {
        // A cached unit returns success with a null pointer and length 0. SEI does not raise the
        // flag, as it brings no new parameters.
        CacheParamSet(type, pu8Data, end);
        if (type != 6)
            s_bParamSetFlag = true;
        return MEDIA_RET_SUCCESS;
    }
    *ppu8Au = pu8Data;
    pstInfo->u32AuLen = end;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
