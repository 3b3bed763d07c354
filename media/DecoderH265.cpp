/*
 * Cuts an H.265 byte stream into units and feeds them to the decoder library until a picture comes
 * out or the input yields none. Decode keeps a pointer to the caller's unread bytes, so a later
 * call with null data goes on from there and the caller's buffer has to stay valid until then.
 * FindH265Unit picks the next cut, Advance moves past what was used, and CopyPicture hands the
 * result to the sink. Create must succeed first, while Flush and Destroy forget the pending bytes.
 */
#include "DecoderH265.h"

#include <cstdlib>

namespace Corvanex {

namespace {

// The library is reached only through this table, which the constructor copies into m_api.
constexpr H265D_API_S kLibraryApi = {IH265D_Create, IH265D_DecodeFrame, IH265D_Delete};

constexpr int32_t kMaxRefNum = 15;
constexpr int32_t kMaxVpsNum = 16;
constexpr int32_t kMaxSpsNum = 16;
constexpr int32_t kMaxPpsNum = 64;
constexpr int32_t kMaxBitDepth = 10;
// Flush calls at most; a library that neither delivers nor finishes by then is stuck.
constexpr OSAL_S32 kFlushCallLimit = 1 << 16;

} // namespace

DecoderH265::DecoderH265(OSAL_S32 s32PlayMode, OSAL_S32 s32OutputLayer, QObject *parent)
    : DecoderBase(parent), m_s32PlayMode(s32PlayMode), m_s32OutputLayer(s32OutputLayer), m_api(kLibraryApi)
{
}

DecoderH265::~DecoderH265()
{
    // Inside a destructor the virtual call resolves to this class, so the handle is released here.
    Destroy();
}

void *DecoderH265::Malloc(uint32_t /*uiUserID*/, uint32_t uiSize)
{
    return uiSize == 0 ? nullptr : std::malloc(uiSize);
}

void DecoderH265::Free(uint32_t /*uiUserID*/, void *pMem)
{
    if (pMem != nullptr)
        std::free(pMem);
}

// Has an empty body, so the library's messages are discarded.
void DecoderH265::Log(uint32_t /*uiUserID*/, int32_t /*iLevel*/, const char * /*pszFormat*/, ...) {}

OSAL_S32 DecoderH265::Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo)
{
    if (pstMediaInfo == nullptr)
        return MEDIA_ERR_DECODE;
    // Releases an earlier handle before a new one is made, so Create can be repeated.
    Destroy();
    m_stInit = V265UvuInitParam{};
    m_stInit.uiUserID = 0;
    m_stInit.iMaxWidth = pstMediaInfo->u16Width;
    m_stInit.iMaxHeight = pstMediaInfo->u16Height;
    m_stInit.iMaxRefNum = kMaxRefNum;
    m_stInit.iMaxVPSNum = kMaxVpsNum;
    m_stInit.iMaxSPSNum = kMaxSpsNum;
    m_stInit.iMaxPPSNum = kMaxPpsNum;
    m_stInit.iBitDepth = kMaxBitDepth;
    m_stInit.uiMvcEnable = 1;
    m_stInit.uiOutputLayer = static_cast<uint32_t>(m_s32OutputLayer);
    m_stInit.eThreadType = IH265D_MULTI_THREAD;
    // Play mode 2 gets pictures in display order; other modes get them as soon as they are
    // decoded.
    m_stInit.eOutputOrder = m_s32PlayMode == 2 ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
    m_stInit.MallocFxn = &DecoderH265::Malloc;
    m_stInit.FreeFxn = &DecoderH265::Free;
    m_stInit.LogFxn = &DecoderH265::Log;
    V265UvuHandle *pHandle = nullptr;
    const uint32_t u32Ret = m_api.create(&pHandle, &m_stInit);
    // The library's own code is passed on, not a MEDIA_ERR value.
    if (u32Ret != IH265D_OK) {
        m_pHandle = nullptr;
        return static_cast<OSAL_S32>(u32Ret);
    }
    m_pHandle = pHandle;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderH265::Destroy()
{
    if (m_pHandle != nullptr) {
        (void)m_api.destroy(m_pHandle);
        m_pHandle = nullptr;
    }
    m_pu8Pending = nullptr;
    m_s32PendingLen = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderH265::DecodeAu(CommSample * /*pstIn*/, CommSampleAdvance * /*pstOut*/)
{
    return MEDIA_RET_FAILURE;
}

OSAL_S32 DecoderH265::WriteYuv(QIODevice * /*pDevice*/)
{
    return MEDIA_RET_SUCCESS;
}

// Sets the length of the first unit: up to the next picture's first slice or, before any slice, up
// to the next parameter set. Without such a cut the unit is the whole input.
OSAL_S32 DecoderH265::FindH265Unit(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32UnitLen)
{
    if (ps32UnitLen == nullptr)
        return MEDIA_RET_SUCCESS;
    *ps32UnitLen = s32Len;
    if (pu8Data == nullptr)
        return MEDIA_RET_SUCCESS;
    // All ones, so that no start code is seen before four real bytes have come in.
    OSAL_U32 u32Last4 = 0xFFFFFFFFu;
    bool bPicture = false;
    bool bParamSet = false;
    for (OSAL_S32 i = 0; i < s32Len; ++i) {
        // Before byte i comes in, the register holds 00 00 01 and the first
        // header byte: byte i is the header's second, i + 1 the first of the slice.
        if ((u32Last4 & 0xFFFFFF80u) == 0x00000100u) {
            // The type is in bits 1 to 6 of the header byte: 0x40 gives 32, a parameter set, and
            // 0x26 gives 19, a slice.
            const OSAL_U32 u32Type = (u32Last4 >> 1) & 63;
            if (u32Type <= 31) {
                if (!bPicture && !bParamSet) {
                    bPicture = true;
                } else if (i + 1 < s32Len) {
                    // A slice cut off after its header cannot tell whether it
                    // starts a picture, so it ends nothing.
                    if ((pu8Data[i + 1] & 0x80) != 0) {
                        *ps32UnitLen = i - 4;
                        // The cut is the start code's first zero: a code at offset 24 has its
                        // header byte at 27 and is noticed at i = 28, so the unit is 24 bytes
                        // long.
                        return MEDIA_RET_SUCCESS;
                    }
                    if (!bParamSet)
                        bPicture = true;
                }
            } else if (u32Type <= 34 && !bPicture) {
                // A second parameter set ends the unit, so leading sets are passed on one at a
                // time.
                if (bParamSet) {
                    *ps32UnitLen = i - 4;
                    return MEDIA_RET_SUCCESS;
                }
                bParamSet = true;
                bPicture = false;
            }
        }
        u32Last4 = (u32Last4 << 8) | pu8Data[i];
    }
    return MEDIA_RET_SUCCESS;
}

// Limits the step to what is pending: with 40 bytes left, 60 moves by 40. Zero or less moves
// nothing.
OSAL_VOID DecoderH265::Advance(OSAL_S64 s64Bytes)
{
    if (s64Bytes > m_s32PendingLen)
        s64Bytes = m_s32PendingLen;
    if (s64Bytes <= 0)
        return;
    m_pu8Pending += s64Bytes;
    m_s32PendingLen -= static_cast<OSAL_S32>(s64Bytes);
}

OSAL_S32 DecoderH265::Decode(CommSample *pstIn, CommSampleAdvance *pstOut)
{
    if (m_pHandle == nullptr || pstIn == nullptr || pstOut == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (pstIn->pu8Data != nullptr) {
        // Replaces any bytes left from the previous input. The time stamp is set only here, so
        // later calls on the same input keep it.
        m_pu8Pending = pstIn->pu8Data;
        m_s32PendingLen = static_cast<OSAL_S32>(pstIn->u32DataLen);
        m_stIn.ullUserValue = pstIn->u64TimeStamp;
    } else if (m_pu8Pending == nullptr) {
        return MEDIA_ERR_DECODE;
    }

    OSAL_S32 s32UnitLen = 0;
    for (;;) {
        if (m_s32PendingLen > 4)
            FindH265Unit(m_pu8Pending, m_s32PendingLen, &s32UnitLen);
        // Never more than what is pending.
        if (s32UnitLen > m_s32PendingLen)
            s32UnitLen = m_s32PendingLen;
        m_stIn.pStream = m_pu8Pending;
        m_stIn.uiStreamLen = static_cast<uint32_t>(s32UnitLen);
        m_stIn.DecodeMode = 0;
        // Preset so that a status left over from an earlier call cannot pass for a new picture.
        m_stOut.eDecodeStatus = IH265D_ERR_HANDLE;
        m_stOut.uiBytesUsed = 0;
        const uint32_t u32Ret = m_api.decodeFrame(m_pHandle, &m_stIn, &m_stOut);
        if (u32Ret != IH265D_OK) {
            // 1: the unit was taken whole; an error: the unit is skipped.
            if (s32UnitLen <= 0)
                return MEDIA_RET_FAILURE;
            // Moving past the refused unit makes each further pass shorter, so the loop ends.
            Advance(s32UnitLen);
            if (m_s32PendingLen > 0)
                continue;
            return MEDIA_RET_FAILURE;
        }
        // Bytes the library did not use stay pending: 60 used of 100 leaves 40 for the next call
        // with null data.
        Advance(m_stOut.uiBytesUsed);
        if (m_stOut.eDecodeStatus != IH265D_GETDISPLAY)
            return MEDIA_RET_FAILURE;
        return CopyPicture(pstOut);
    }
}

// Copies only pointers, sizes and strides; the pixels stay where the library put them.
OSAL_S32 DecoderH265::CopyPicture(CommSampleAdvance *pstOut)
{
    VideoPicture &pic = pstOut->stPicture;
    pic.u16Width = static_cast<OSAL_U16>(m_stOut.iWidth);
    pic.u16Height = static_cast<OSAL_U16>(m_stOut.iHeight);
    pic.pu8Y = m_stOut.pY;
    pic.pu8U = m_stOut.pU;
    pic.pu8V = m_stOut.pV;
    pic.u16YPitch = static_cast<OSAL_U16>(m_stOut.iYStride);
    pic.u16UvPitch = static_cast<OSAL_U16>(m_stOut.iUVStride);
    pic.u64TimeStamp = m_stOut.ullUserValue;
    pic.s32BitDepth = m_stOut.iBitDepthY;
    DeliverPicture(&pic, 0);
    return MEDIA_RET_SUCCESS;
}

// Drains the pictures the library still holds and drops them; none reaches the sink.
OSAL_S32 DecoderH265::Flush()
{
    if (m_pHandle != nullptr) {
        m_stIn.DecodeMode = 1;
        // The library takes no bytes in this mode but wants a stream pointer.
        static OSAL_U8 s_u8None = 0;
        m_stIn.pStream = &s_u8None;
        m_stIn.uiStreamLen = 0;
        // Until the library says nothing is left: a failing call (a damaged
        // last picture) leaves the pictures after it still to drain. The
        // bound only keeps a library that never finishes from hanging us.
        m_u32FlushFailures = 0;
        for (OSAL_S32 s32Call = 0; s32Call < kFlushCallLimit; ++s32Call) {
            m_stOut.eDecodeStatus = IH265D_ERR_HANDLE;
            m_stOut.uiBytesUsed = 0;
            if (m_api.decodeFrame(m_pHandle, &m_stIn, &m_stOut) != IH265D_OK) {
                ++m_u32FlushFailures;
                continue;
            }
            if (m_stOut.eDecodeStatus != IH265D_GETDISPLAY)
                break;
        }
        m_stIn.DecodeMode = 0;
    }
    // The next Decode must bring new data, or it returns MEDIA_ERR_DECODE.
    m_pu8Pending = nullptr;
    m_s32PendingLen = 0;
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
