/*
 * Decodes H.264 packets through a software or hardware FFmpeg wrapper and describes the resulting
 * frame as a picture for the sink. Create builds the wrapper and the one output frame that Decode
 * and Flush share. Decode maps the wrapper's result to media codes and, on a new frame, goes
 * through CopyPicture to DeliverPicture. The picture's planes point into that frame or into this
 * object's chroma buffers, so they hold only until the next decode or teardown.
 */
#include "DecoderH264.h"

#include <climits>
#include <new>

#include "LibAvDecoder.h"
#include "LibAvHWDecoder.h"
#include "MessageService.h"

namespace Corvanex {

namespace {
const QString kTitleError = QStringLiteral("Error");
}

DecoderH264::DecoderH264(OSAL_S32 s32HwIndex, QObject *parent) : DecoderBase(parent), m_s32HwIndex(s32HwIndex) {}

// The frame is freed through the wrapper, so this has to happen before the wrapper is deleted.
DecoderH264::~DecoderH264()
{
    if (m_pLibAv != nullptr)
        m_pLibAv->FreeFrame(&m_pOutFrame);
    delete[] m_pu8UBuf;
    delete[] m_pu8VBuf;
    delete m_pLibAv;
}

// The result covers only the frame allocation. A failed Open is kept in m_bOpened, and Decode then
// returns MEDIA_ERR_DECODE.
OSAL_S32 DecoderH264::Create(const PLAYER_MEDIA_INFO_S * /*pstMediaInfo*/)
{
    if (m_pLibAv != nullptr) {
        Destroy();
        delete m_pLibAv;
        m_pLibAv = nullptr;
    }
    if (m_s32HwIndex == 0)
        m_pLibAv = new LibAvDecoder();
    else
        m_pLibAv = new LibAvHWDecoder(m_s32HwIndex);
    m_bOpened = m_pLibAv->Open();
    return m_pLibAv->AllocFrame(&m_pOutFrame) ? MEDIA_RET_SUCCESS : MEDIA_ERR_DECODE;
}

// Flushes first because Flush needs the output frame. The wrapper object stays until the next
// Create or the destructor.
OSAL_S32 DecoderH264::Destroy()
{
    Flush();
    if (m_pLibAv != nullptr)
        m_pLibAv->FreeFrame(&m_pOutFrame);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderH264::DecodeAu(CommSample * /*pstIn*/, CommSampleAdvance * /*pstOut*/)
{
    return MEDIA_RET_FAILURE;
}

// Sends the wrapper a null packet of length 0. The result is ignored, so a frame that comes out is
// not delivered.
OSAL_S32 DecoderH264::Flush()
{
    if (m_bOpened && m_pLibAv != nullptr && m_pOutFrame != nullptr)
        m_pLibAv->Decode(nullptr, 0, &m_pOutFrame, 0, nullptr);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderH264::WriteYuv(QIODevice * /*pDevice*/)
{
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderH264::Decode(CommSample *pstIn, CommSampleAdvance *pstOut)
{
    if (pstIn == nullptr || pstOut == nullptr || pstIn->pu8Data == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (!m_bOpened || m_pLibAv == nullptr || m_pOutFrame == nullptr)
        return MEDIA_ERR_DECODE;

    // A length above INT_MAX would turn negative in the cast, so it is capped.
    const int length = pstIn->u32DataLen > static_cast<OSAL_U32>(INT_MAX) ? INT_MAX
                                                                           : static_cast<int>(pstIn->u32DataLen);
    const int ret = m_pLibAv->Decode(pstIn->pu8Data, length, &m_pOutFrame,
                                     static_cast<int64_t>(pstIn->u64TimeStamp), &pstIn->s32Consumed);
    if (ret == 0) {
        // If the frame cannot be described, its error is returned and the sink hears nothing.
        const OSAL_S32 s32Ret = CopyPicture(m_pOutFrame, &pstOut->stPicture);
        if (s32Ret != MEDIA_RET_SUCCESS)
            return s32Ret;
        DeliverPicture(&pstOut->stPicture, 0);
        return MEDIA_RET_SUCCESS;
    }
    if (ret == -2)
        return MEDIA_ERR_H264_DECODE;
    if (ret == -3)
        return MEDIA_ERR_DECODE;
    return MEDIA_RET_FAILURE;
}

OSAL_S32 DecoderH264::CopyPicture(const AVFrame *pFrame, VideoPicture *pstPicture)
{
    if (pFrame == nullptr || pstPicture == nullptr)
        return MEDIA_ERR_NULL_PTR;
    switch (pFrame->format) {
    case AV_PIX_FMT_YUVJ420P:
        // No pixels are copied; the planes belong to the frame.
        pstPicture->pu8Y = pFrame->data[0];
        pstPicture->pu8U = pFrame->data[1];
        pstPicture->pu8V = pFrame->data[2];
        pstPicture->u16YPitch = static_cast<OSAL_U16>(pFrame->linesize[0]);
        pstPicture->u16UvPitch = static_cast<OSAL_U16>(pFrame->linesize[1]);
        break;
    case AV_PIX_FMT_NV12: {
        if (pFrame->linesize[1] < 0 || pFrame->height < 0 || pFrame->data[1] == nullptr)
            return MEDIA_ERR_DECODE;
        // Size of one chroma plane, stride padding included: 1920 * 1080 / 4 = 518400 bytes. The
        // product is formed in 64 bits, and the check above keeps negative values out of it.
        const OSAL_U32 n = static_cast<OSAL_U32>(
            static_cast<OSAL_U64>(pFrame->linesize[1]) * static_cast<OSAL_U64>(pFrame->height) / 4);
        // The buffers only grow, so a smaller picture reuses them. For n = 0 one byte is
        // allocated, which keeps the pointers non-null.
        if (n > m_u32UvAllocated || m_pu8UBuf == nullptr || m_pu8VBuf == nullptr) {
            delete[] m_pu8UBuf;
            delete[] m_pu8VBuf;
            m_pu8UBuf = new (std::nothrow) OSAL_U8[n ? n : 1];
            m_pu8VBuf = new (std::nothrow) OSAL_U8[n ? n : 1];
            m_u32UvAllocated = n;
            if (m_pu8UBuf == nullptr || m_pu8VBuf == nullptr) {
                delete[] m_pu8UBuf;
                delete[] m_pu8VBuf;
                m_pu8UBuf = m_pu8VBuf = nullptr;
                m_u32UvAllocated = m_u32UvBufSize = 0;
                MessageService::Critical(kTitleError, QStringLiteral("new buffer when decode!"));
                return MEDIA_ERR_DECODE;
            }
        }
        m_u32UvBufSize = n;
        const OSAL_U8 *chroma = pFrame->data[1];
        for (OSAL_U32 i = 0; i < n; ++i) {
            // NV12 stores U and V in turn, so i = 3 takes U from byte 6 and V from byte 7.
            m_pu8UBuf[i] = chroma[2 * i];
            m_pu8VBuf[i] = chroma[2 * i + 1];
        }
        pstPicture->pu8Y = pFrame->data[0];
        pstPicture->pu8U = m_pu8UBuf;
        pstPicture->pu8V = m_pu8VBuf;
        pstPicture->u16YPitch = static_cast<OSAL_U16>(pFrame->linesize[0]);
        // Each split plane has half the interleaved stride, padding included.
        pstPicture->u16UvPitch = static_cast<OSAL_U16>(pFrame->linesize[1] / 2);
        break;
    }
    default:
        MessageService::Critical(kTitleError, QStringLiteral("Pixel format error when decoding!"));
        return MEDIA_ERR_DECODE;
    }
    pstPicture->u16Width = static_cast<OSAL_U16>(pFrame->width);
    pstPicture->u16Height = static_cast<OSAL_U16>(pFrame->height);
    pstPicture->u64TimeStamp = static_cast<OSAL_U64>(pFrame->pts);
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex
