/*
 * Decodes H.264 on a hardware device and copies the pictures to system memory. Open picks the
 * surface format the codec offers for the device type, creates the device and opens the context;
 * GetHwFormat chooses that format when FFmpeg asks. Decode sends parsed packets, and ReceiveFrame
 * takes a surface into m_pHwFrame and transfers it to the caller's frame. The format is shared
 * through g_surfaceFormat, so it must be found before the codec opens.
 */
#include "LibAvHWDecoder.h"

#include <atomic>

#include "MessageService.h"
#include "osal_hwaccel.h"

namespace Corvanex {

namespace {

const QString kTitleError = QStringLiteral("Error");
const QString kTitleHw = QStringLiteral("D3D11 decode error");
constexpr int kErrTextSize = 1024;

// FFmpeg's format callback gets no decoder object, so the surface format
// found at opening is process-wide; one hardware decoder is open at a time.
std::atomic<int> g_surfaceFormat{-1};

} // namespace

LibAvHWDecoder::LibAvHWDecoder(int hwIndex, const LibAvNames &names)
    : LibAvDecoderBase(names), m_hwIndex(hwIndex), m_eDeviceType(osal::HwDeviceType(hwIndex))
{
}

// The tests cover an Open that stopped at any step. This runs before the base destructor, while
// the bound functions can still be called.
LibAvHWDecoder::~LibAvHWDecoder()
{
    if (m_pHwFrame != nullptr)
        FreeFrame(&m_pHwFrame);
    if (m_pPacket != nullptr && m_pfnPacketFree != nullptr)
        m_pfnPacketFree(&m_pPacket);
    m_pPacket = nullptr;
    if (m_pParser != nullptr && m_pfnParserClose != nullptr)
        m_pfnParserClose(m_pParser);
    m_pParser = nullptr;
    if (m_pContext != nullptr && m_pfnFreeContext != nullptr)
        m_pfnFreeContext(&m_pContext);
    m_pContext = nullptr;
    if (m_pDeviceCtx != nullptr && m_pfnBufferUnref != nullptr)
        m_pfnBufferUnref(&m_pDeviceCtx);
    m_pDeviceCtx = nullptr;
}

int LibAvHWDecoder::GetSurfaceFormat()
{
    return g_surfaceFormat.load();
}

// Binds only the hardware functions; the base class's Open has bound the common ones by then.
bool LibAvHWDecoder::ResolveEntryPoints()
{
    bool ok = true;
    ok &= Bind(m_utilLib, "av_hwframe_transfer_data", m_pfnHwFrameTransfer);
    ok &= Bind(m_utilLib, "av_buffer_ref", m_pfnBufferRef);
    ok &= Bind(m_utilLib, "av_buffer_unref", m_pfnBufferUnref);
    ok &= Bind(m_utilLib, "av_hwdevice_ctx_create", m_pfnHwDeviceCtxCreate);
    ok &= Bind(m_codecLib, "avcodec_get_hw_config", m_pfnGetHwConfig);
    return ok;
}

void LibAvHWDecoder::ShowError(const QString &message, int code)
{
    QString reason;
    // Code 0 means no FFmpeg error is behind the message; the reason line then stays empty.
    if (code < 0 && m_pfnStrError != nullptr) {
        char text[kErrTextSize] = {0};
        m_pfnStrError(code, text, sizeof(text));
        reason = QString::fromLocal8Bit(text);
    }
    MessageService::Critical(kTitleHw,
                             QStringLiteral("%1\n%2\nDon't use Direct3D11 video acceleration").arg(message, reason));
}

AVPixelFormat LibAvHWDecoder::GetHwFormat(AVCodecContext * /*context*/, const AVPixelFormat *formats)
{
    const int wanted = g_surfaceFormat.load();
    // AV_PIX_FMT_NONE ends the list and equals -1, so an unset g_surfaceFormat matches no entry.
    for (const AVPixelFormat *p = formats; p != nullptr && *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == wanted)
            return *p;
    }
    MessageService::Critical(kTitleHw, QStringLiteral("Get hardware surface format failed!"));
    // FFmpeg takes this as a refusal and fails the decoding instead of falling back to a software
    // format.
    return AV_PIX_FMT_NONE;
}

bool LibAvHWDecoder::FindHwConfig()
{
    // Reset first, so a failed search doesn't leave the format of an earlier decoder.
    g_surfaceFormat.store(-1);
    for (int i = 0;; ++i) {
        const AVCodecHWConfig *config = m_pfnGetHwConfig(m_pCodec, i);
        // A null config marks the end of the codec's list; it is what stops the loop without a
        // match.
        if (config == nullptr)
            return false;
        // Only configurations set up through hw_device_ctx fit, because Open supplies the device
        // that way. An entry for the right device without this method flag is skipped.
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 &&
            config->device_type == m_eDeviceType) {
            g_surfaceFormat.store(config->pix_fmt);
            return true;
        }
    }
}

bool LibAvHWDecoder::Open()
{
    if (!LibAvDecoderBase::Open())
        return false;
    if (!ResolveEntryPoints()) {
        ShowError(QStringLiteral("Load fFmpeg function failed!"), 0);
        return false;
    }
    m_pPacket = m_pfnPacketAlloc();
    if (m_pPacket == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Packet alloc failed!"));
        return false;
    }
    m_pCodec = m_pfnFindDecoder(AV_CODEC_ID_H264);
    if (m_pCodec == nullptr) {
        ShowError(QStringLiteral("Find decoder failed!"), 0);
        return false;
    }
    if (!AllocFrame(&m_pHwFrame)) {
        MessageService::Critical(kTitleError, QStringLiteral("Frame alloc failed!"));
        return false;
    }
    if (!FindHwConfig()) {
        ShowError(QStringLiteral("Not find config!"), 0);
        return false;
    }
    m_pContext = m_pfnAllocContext3(m_pCodec);
    if (m_pContext == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Context alloc failed!"));
        return false;
    }
    m_pContext->get_format = &LibAvHWDecoder::GetHwFormat;
    int ret = m_pfnHwDeviceCtxCreate(&m_pDeviceCtx, m_eDeviceType, osal::HwDeviceString(m_hwIndex), nullptr, 0);
    if (ret < 0) {
        ShowError(QStringLiteral("Create hardware device failed!"), ret);
        return false;
    }
    // The context gets its own reference and gives it up when freed, while m_pDeviceCtx keeps the
    // one made at creation.
    m_pContext->hw_device_ctx = m_pfnBufferRef(m_pDeviceCtx);
    ret = m_pfnOpen2(m_pContext, m_pCodec, nullptr);
    if (ret < 0) {
        ShowError(QStringLiteral("Open decoder context failed!"), ret);
        return false;
    }
    m_pParser = m_pfnParserInit(AV_CODEC_ID_H264);
    if (m_pParser == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("Init parser context failed!"));
        return false;
    }
    return true;
}

// Takes one surface into m_pHwFrame, which is reused: a new receive drops the surface held before.
// With transfer false the surface stays there and frame isn't touched.
LibAvHWDecoder::Received LibAvHWDecoder::ReceiveFrame(AVFrame *frame, bool transfer)
{
    const int got = m_pfnReceiveFrame(m_pContext, m_pHwFrame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
        return Received::NoFrame;
    if (got < 0) {
        ShowError(QStringLiteral("Recve frame failed!"), got);
        return Received::Failed;
    }
    // A picture in another format isn't a surface of the chosen device type, so it doesn't go to
    // the transfer.
    if (m_pHwFrame->format != g_surfaceFormat.load()) {
        ShowError(QStringLiteral("Pixel format error!"), 0);
        return Received::Failed;
    }
    if (transfer) {
        const int ret = m_pfnHwFrameTransfer(frame, m_pHwFrame, 0);
        if (ret < 0) {
            ShowError(QStringLiteral("Transferring the data to system memory error!"), ret);
            return Received::Failed;
        }
    }
    return Received::Frame;
}

int LibAvHWDecoder::Decode(const uint8_t *data, int length, AVFrame **frame, int64_t timeStamp, int *consumed)
{
    if (m_pContext == nullptr || m_pParser == nullptr || m_pPacket == nullptr || m_pHwFrame == nullptr ||
        frame == nullptr || *frame == nullptr)
        return -4;
    if (length <= 0) {
        ReceiveFrame(*frame, false);
        return 0;
    }
    const int ret = m_pfnParserParse2(m_pParser, m_pContext, &m_pPacket->data, &m_pPacket->size, data, length,
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (ret < 0)
        ShowError(QStringLiteral("Parser data error!"), ret);
    else if (consumed != nullptr)
        *consumed = ret;
    // Size 0 means the parser has no complete packet yet; the bytes it took stay with it, so the
    // caller continues after them.
    if (m_pPacket->size == 0)
        return -1;
    const int sent = m_pfnSendPacket(m_pContext, m_pPacket);
    if (sent < 0) {
        ShowError(QStringLiteral("Decode error!"), sent);
        return sent;
    }
    // The transfer copies pixels only, so the timestamp is set afterwards.
    if (ReceiveFrame(*frame, true) != Received::Frame)
        return -4;
    (*frame)->pts = timeStamp;
    (*frame)->flags = 0;
    return 0;
}

} // namespace Corvanex
