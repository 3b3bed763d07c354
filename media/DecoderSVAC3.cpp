/*
 * Each call turns pending stream bytes into at most one delivered picture, working through a table
 * of library entry points. After Create, a sample with data replaces the pending range, and a
 * later call with null data goes on where the last one stopped, so the caller's buffer must stay
 * valid in between. A picture goes from the output record m_stOut through CopyPicture to the
 * caller and is remembered in m_stPicture for WriteYuv. DecodeEnd and Flush both drain the library
 * through CallEnd: one hands out a picture per call, the other drops them all.
 */
#include "DecoderSVAC3.h"

#include <QDebug>
#include <QIODevice>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "SVAC3LoadAu.h"
#include "bounded.h"

namespace Corvanex {

namespace {

// The order must follow the fields of SVAC3D_API_S. The stream and access-unit entries have the
// same signature there, so swapping them would still compile.
constexpr SVAC3D_API_S kLibraryApi = {ZM_SVAC3D_Create, ZM_SVAC3D_DecodeStream, ZM_SVAC3D_DecodeAU,
                                      ZM_SVAC3D_Destroy};

// SVAC3_MAX_UNIT_BYTES in the header is worked out from the same 4096, so the two have to change
// together.
constexpr int32_t kMaxSize = 4096;
constexpr int32_t kMaxRefNum = 15;
constexpr int32_t kBitDepth = 8;
constexpr int32_t kThreads = 4;
constexpr size_t kLogSize = 512;

// Guards g_defaultApi, which the static setters write and each constructor reads.
std::mutex g_apiMutex;
SVAC3D_API_S g_defaultApi = kLibraryApi;

} // namespace

OSAL_VOID DecoderSVAC3::SetDefaultLibraryApi(const SVAC3D_API_S &api)
{
    std::lock_guard<std::mutex> lock(g_apiMutex);
    g_defaultApi = api;
}

OSAL_VOID DecoderSVAC3::RestoreDefaultLibraryApi()
{
    SetDefaultLibraryApi(kLibraryApi);
}

// The table is copied once, so a later change of the default leaves this decoder alone and its
// handle is destroyed through the same table that created it.
DecoderSVAC3::DecoderSVAC3(OSAL_S32 s32PlayMode, QObject *parent) : DecoderBase(parent), m_s32PlayMode(s32PlayMode)
{
    std::lock_guard<std::mutex> lock(g_apiMutex);
    m_api = g_defaultApi;
}

DecoderSVAC3::~DecoderSVAC3()
{
    // Unlike Destroy, this forgets the handle even when the library reports an error, since nobody
    // is left to try again.
    if (m_pHandle != nullptr) {
        const uint32_t u32Ret = m_api.destroy(m_pHandle);
        if (u32Ret != SVAC3D_OK)
            qCritical().noquote() << QStringLiteral("DestroyHandle error:%1").arg(static_cast<OSAL_S32>(u32Ret));
        m_pHandle = nullptr;
    }
}

// Paired with Free: what the library gets here goes back through std::free, so both must change
// together.
void *DecoderSVAC3::Malloc(uint32_t /*uiChannelId*/, uint32_t uiSize)
{
    return std::malloc(uiSize);
}

void DecoderSVAC3::Free(uint32_t /*uiChannelId*/, void *pMem)
{
    std::free(pMem);
}

void DecoderSVAC3::Log(uint32_t uiChannelId, int32_t iLevel, const char *pszFormat, ...)
{
    // One buffer per call: the library logs from its worker threads too.
    char acText[kLogSize] = {0};
    va_list args;
    va_start(args, pszFormat);
    const int n = vsprintf_s(acText, sizeof(acText), pszFormat, args);
    // Closed before the result is checked, so the early return below leaves no open argument list.
    va_end(args);
    if (n < 0) {
        qCritical().noquote() << QStringLiteral("vsprintf_s error:%1").arg(n);
        return;
    }
    // The message text is filled in last; otherwise a "%2" inside it would be taken for a
    // placeholder by the next arg call.
    qDebug().noquote() << QStringLiteral("<SVAC3Log> channelId(%1) level(%2): %3")
                              .arg(uiChannelId)
                              .arg(iLevel)
                              .arg(QString::fromLocal8Bit(acText));
}

OSAL_S32 DecoderSVAC3::Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo)
{
    if (pstMediaInfo == nullptr)
        return MEDIA_ERR_DECODE;
    // An old handle goes first. If the library refuses to destroy it, it stays in place and no
    // second one is made.
    if (m_pHandle != nullptr && Destroy() != MEDIA_RET_SUCCESS)
        return MEDIA_ERR_DECODE;
    m_stInit = Rozo3RivInitParam{};
    m_stInit.uiChannelId = 0;
    // Every SVAC3 decoder is made for the largest pictures, whatever the stream says.
    m_stInit.iMaxWidth = kMaxSize;
    m_stInit.iMaxHeight = kMaxSize;
    m_stInit.iMaxRefNum = kMaxRefNum;
    m_stInit.iBitDepth = kBitDepth;
    m_stInit.iThreadNum = kThreads;
    m_stInit.eThreadType = 1;
    // Play mode 2 gets pictures in display order, every other mode in decoding order.
    m_stInit.eOutputOrder = m_s32PlayMode == 2 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    m_stInit.MallocFxn = &DecoderSVAC3::Malloc;
    m_stInit.FreeFxn = &DecoderSVAC3::Free;
    m_stInit.LogFxn = &DecoderSVAC3::Log;
    void *pHandle = nullptr;
    const uint32_t u32Ret = m_api.create(&pHandle, &m_stInit);
    if (u32Ret != SVAC3D_OK) {
        qDebug().noquote() << QStringLiteral("ZM_SVAC3D_Create error:%1.").arg(u32Ret);
        m_pHandle = nullptr;
        return MEDIA_ERR_DECODE;
    }
    m_pHandle = pHandle;
    m_bHavePicture = false;
    return MEDIA_RET_SUCCESS;
}

// Succeeds when there is nothing to destroy. On a library error the handle and the pending range
// are kept, so the call can be repeated.
OSAL_S32 DecoderSVAC3::Destroy()
{
    if (m_pHandle == nullptr)
        return MEDIA_RET_SUCCESS;
    if (m_api.destroy(m_pHandle) != SVAC3D_OK)
        return MEDIA_RET_FAILURE;
    m_pHandle = nullptr;
    m_bHavePicture = false;
    m_pu8Pending = nullptr;
    m_s32PendingLen = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderSVAC3::DecodeAu(CommSample *pstIn, CommSampleAdvance *pstOut)
{
    return DecodeUnits(pstIn, pstOut, kAccessUnit);
}

OSAL_S32 DecoderSVAC3::Decode(CommSample *pstIn, CommSampleAdvance *pstOut)
{
    return DecodeUnits(pstIn, pstOut, kByteStream);
}

// Moves the pending range forward, at most to its end: with 100 bytes pending, a reported 120
// moves it by 100. Zero or less changes nothing. The 64-bit parameter keeps a large unsigned count
// from turning negative before it is clamped.
OSAL_VOID DecoderSVAC3::Advance(OSAL_S64 s64Bytes)
{
    if (s64Bytes > m_s32PendingLen)
        s64Bytes = m_s32PendingLen;
    if (s64Bytes <= 0)
        return;
    m_pu8Pending += s64Bytes;
    m_s32PendingLen -= static_cast<OSAL_S32>(s64Bytes);
}

OSAL_S32 DecoderSVAC3::DecodeUnits(CommSample *pstIn, CommSampleAdvance *pstOut, Entry eEntry)
{
    if (m_pHandle == nullptr || pstIn == nullptr || pstOut == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (pstIn->pu8Data != nullptr) {
        m_pu8Pending = pstIn->pu8Data;
        m_s32PendingLen = static_cast<OSAL_S32>(pstIn->u32DataLen);
        // Set only with new data, so later calls that drain the same sample keep its time stamp.
        m_stIn.ullUserValue = pstIn->u64TimeStamp;
    } else if (m_pu8Pending == nullptr) {
        return MEDIA_ERR_DECODE;
    }

    for (;;) {
        // A tail of 4 bytes or fewer holds no unit: handing the library more
        // than is pending would read past the data.
        if (m_s32PendingLen <= 4)
            return MEDIA_ERR_SVAC3_NO_PICTURE;
        // The finder's result is not checked. These defaults and the range test below make the
        // whole rest the unit when no usable length comes back, so a unit is never empty and each
        // "need more" pass shortens the pending range.
        OSAL_S32 s32UnitLen = m_s32PendingLen;
        OSAL_S32 s32Type = kSvac3NoUnitType;
        FindSvac3Unit(m_pu8Pending, m_s32PendingLen, &s32UnitLen, &s32Type);
        if (s32UnitLen <= 0 || s32UnitLen > m_s32PendingLen)
            s32UnitLen = m_s32PendingLen;
        m_stIn.DecodeMode = SVAC3D_DECODE_NORMAL;
        m_stIn.pStream = m_pu8Pending;
        m_stIn.StreamLen = static_cast<uint32_t>(s32UnitLen);
        // Preset to a non-zero value, because CopyPicture takes 0 as "picture present": a call
        // that leaves the status unwritten then yields none.
        m_stOut.eDecodeStatus = 3;
        m_stOut.uiBytesUsed = 0;
        // Counted before the call, so units that fail or give no picture are included. The sum
        // adds to what the caller left in the field.
        pstOut->stPicture.u32StreamBytes += static_cast<OSAL_U32>(s32UnitLen);
        const uint32_t u32Ret = eEntry == kAccessUnit ? m_api.decodeAu(m_pHandle, &m_stIn, &m_stOut)
                                                      : m_api.decodeStream(m_pHandle, &m_stIn, &m_stOut);
        if (u32Ret == SVAC3D_OK) {
            // Here the library's own byte count decides, not the unit length, and what it left
            // unused stays pending. The bytes are gone even if CopyPicture then finds no picture.
            Advance(m_stOut.uiBytesUsed);
            return CopyPicture(pstOut);
        }
        // The unit was taken in without giving a picture. With 1000 bytes pending and a unit of
        // 300, the loop goes on with the other 700.
        if (u32Ret == SVAC3D_NEED_MORE) {
            Advance(s32UnitLen);
            if (m_s32PendingLen > 0)
                continue;
            return MEDIA_ERR_SVAC3_NO_PICTURE;
        }
        qDebug().noquote() << QStringLiteral("ZM_SVAC3D_DecodeStream error:%1").arg(u32Ret);
        // The failing unit is skipped, so that a drain call never feeds it again.
        Advance(s32UnitLen);
        return MEDIA_ERR_DECODE;
    }
}

// Passes on the library's plane pointers without copying pixels. It relies on m_stOut still being
// the record of the call just made.
OSAL_S32 DecoderSVAC3::CopyPicture(CommSampleAdvance *pstOut)
{
    if (m_stOut.eDecodeStatus != 0)
        return MEDIA_RET_FAILURE;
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
    // Types 0 to 2 pass unchanged; anything else, such as -1 or 5, becomes 3.
    pic.s32FrameType = m_stOut.iPicType >= 0 && m_stOut.iPicType <= 2 ? m_stOut.iPicType : 3;
    // m_stOut is overwritten by the next library call, so the record is kept apart for WriteYuv.
    // It holds the plane pointers, not the pixels.
    m_stPicture = m_stOut;
    m_bHavePicture = true;
    DeliverPicture(&pic, 0);
    return MEDIA_RET_SUCCESS;
}

uint32_t DecoderSVAC3::CallEnd()
{
    static const OSAL_U8 s_u8None = 0;
    m_stIn.DecodeMode = SVAC3D_DECODE_END;
    m_stIn.StreamLen = 0;
    if (m_stIn.pStream == nullptr)
        m_stIn.pStream = &s_u8None;
    m_stOut.eDecodeStatus = 3;
    m_stOut.uiBytesUsed = 0;
    return m_api.decodeStream(m_pHandle, &m_stIn, &m_stOut);
}

OSAL_S32 DecoderSVAC3::DecodeEnd(CommSampleAdvance *pstOut)
{
    if (m_pHandle == nullptr || pstOut == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (CallEnd() != SVAC3D_OK)
        return MEDIA_ERR_DECODE;
    // Tested before CopyPicture, which would answer an empty record with the general failure code
    // instead of "no picture".
    if (m_stOut.eDecodeStatus != 0)
        return MEDIA_ERR_SVAC3_NO_PICTURE;
    return CopyPicture(pstOut);
}

OSAL_S32 DecoderSVAC3::Flush()
{
    if (m_pHandle != nullptr) {
        // Ends at the first error or the first call without a picture. The pending bytes are then
        // dropped undecoded, while the handle stays usable.
        while (CallEnd() == SVAC3D_OK && m_stOut.eDecodeStatus == 0) {
        }
        // What the output record held is gone with the drained pictures.
        m_bHavePicture = false;
    }
    m_pu8Pending = nullptr;
    m_s32PendingLen = 0;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderSVAC3::WriteYuv(QIODevice *pDevice)
{
    const Rozo3RivOutArgs &p = m_stPicture;
    if (p.iBitDepthY != 8 || !m_bHavePicture || pDevice == nullptr)
        return MEDIA_RET_FAILURE;
    // Only a picture decoded whole is captured.
    if (p.uiErrorFlag != 0)
        return MEDIA_ERR_DECODE;
    const int32_t w = p.iWidth;
    const int32_t h = p.iHeight;
    for (int32_t r = 0; r < h; ++r) {
        // Rows start a stride apart but only the width is written: with width 1920 and stride
        // 2048, the 128 padding bytes are left out.
        const char *row = reinterpret_cast<const char *>(p.pY + static_cast<size_t>(r) * p.iYStride);
        // A short write ends the capture; rows written before it stay in the device.
        if (pDevice->write(row, w) != w)
            return MEDIA_RET_FAILURE;
    }
    std::vector<char> row(static_cast<size_t>(w > 0 ? w : 0));
    // Each chroma plane has half the rows and half the columns. For width 6, k runs from 0 to 2
    // and fills bytes 0 to 5 as V U V U V U.
    for (int32_t r = 0; r < h / 2; ++r) {
        const size_t base = static_cast<size_t>(r) * p.iUVStride;
        for (int32_t k = 0; k < w / 2; ++k) {
            row[2 * k] = static_cast<char>(p.pV[base + k]);
            row[2 * k + 1] = static_cast<char>(p.pU[base + k]);
        }
        if (pDevice->write(row.data(), w) != w)
            return MEDIA_RET_FAILURE;
    }
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
