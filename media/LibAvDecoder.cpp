/*
 * Decodes H.264 on the CPU. Open loads the libraries through the base class, then builds the codec
 * context, parser and packet, and Decode needs all three. A Decode call runs bytes through the
 * parser into the packet, sends a completed packet and tries to receive one picture.
 */
#include "LibAvDecoder.h"

#include <QThread>
#include <algorithm>

#include "MessageService.h"

namespace Corvanex {

namespace {
const QString kTitleError = QStringLiteral("Error");
constexpr int kMaxFrameThreads = 10;
} // namespace

LibAvDecoder::LibAvDecoder(const LibAvNames &names) : LibAvDecoderBase(names) {}

// Runs before the base destructor, so the bound FFmpeg functions can still be called here. The
// checks cover an Open that stopped halfway.
LibAvDecoder::~LibAvDecoder()
{
    if (m_pParser != nullptr && m_pfnParserClose != nullptr)
        m_pfnParserClose(m_pParser);
    m_pParser = nullptr;
    if (m_pContext != nullptr && m_pfnFreeContext != nullptr)
        m_pfnFreeContext(&m_pContext);
    m_pContext = nullptr;
    if (m_pPacket != nullptr && m_pfnPacketFree != nullptr)
        m_pfnPacketFree(&m_pPacket);
    m_pPacket = nullptr;
}

int LibAvDecoder::FrameThreadCount()
{
    // 16 hardware threads give 10, 4 give 4, and a count below 1 gives 1.
    return std::max(1, std::min(QThread::idealThreadCount(), kMaxFrameThreads));
}

bool LibAvDecoder::Open()
{
    if (!LibAvDecoderBase::Open())
        return false;
    m_pCodec = m_pfnFindDecoder(AV_CODEC_ID_H264);
    if (m_pCodec == nullptr)
        return false;
    m_pContext = m_pfnAllocContext3(m_pCodec);
    if (m_pContext == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Context alloc failed!"));
        return false;
    }
    // Threading must be set before m_pfnOpen2, which starts the frame threads.
    m_pContext->thread_type = FF_THREAD_FRAME;
    m_pContext->thread_count = FrameThreadCount();
    m_pParser = m_pfnParserInit(AV_CODEC_ID_H264);
    if (m_pParser == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Init parser context failed!"));
        return false;
    }
    if (m_pfnOpen2(m_pContext, m_pCodec, nullptr) < 0) {
        MessageService::Critical(kTitleError, QStringLiteral("Open decoder context failed!"));
        return false;
    }
    m_pPacket = m_pfnPacketAlloc();
    if (m_pPacket == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Packet alloc failed!"));
        return false;
    }
    return true;
}

int LibAvDecoder::Decode(const uint8_t *data, int length, AVFrame **frame, int64_t timeStamp, int *consumed)
{
    if (m_pContext == nullptr || m_pParser == nullptr || m_pPacket == nullptr || frame == nullptr ||
        *frame == nullptr)
        return -4;
    if (length > 0) {
        const int ret = m_pfnParserParse2(m_pParser, m_pContext, &m_pPacket->data, &m_pPacket->size, data,
                                          length, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (ret >= 0 && consumed != nullptr)
            *consumed = ret;
        // The parser is still collecting input; consumed is already set, so the caller can move
        // on.
        if (m_pPacket->size == 0)
            return -1;
        const int sent = m_pfnSendPacket(m_pContext, m_pPacket);
        if (sent < 0)
            return sent;
    } else {
        // Nothing is sent in this case; the call only collects a picture the frame threads have
        // finished.
        m_pPacket->data = nullptr;
        m_pPacket->size = 0;
    }

    const int got = m_pfnReceiveFrame(m_pContext, *frame);
    // Frame threading delays output, so the first packets usually end here.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
        return -1;
    if (got < 0)
        return -4;
    (*frame)->width = m_pContext->width;
    (*frame)->height = m_pContext->height;
    (*frame)->format = m_pContext->pix_fmt;
    (*frame)->pts = timeStamp;
    (*frame)->flags = 0;
    return 0;
}

} // namespace Corvanex
