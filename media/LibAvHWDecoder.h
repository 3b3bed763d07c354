// Hardware-accelerated H.264 decoding through an FFmpeg hardware device
// context; decoded surfaces are transferred to system memory (NV12).
#ifndef CORVANEX_LIBAV_HW_DECODER_H
#define CORVANEX_LIBAV_HW_DECODER_H

#include <QString>

#include "LibAvDecoderBase.h"

namespace Corvanex {

class LibAvHWDecoder : public LibAvDecoderBase {
public:
    explicit LibAvHWDecoder(int hwIndex, const LibAvNames &names = DefaultNames());
    ~LibAvHWDecoder() override;

    bool Open() override;
    int Decode(const uint8_t *data, int length, AVFrame **frame, int64_t timeStamp, int *consumed) override;
    bool ResolveEntryPoints() override;

    AVHWDeviceType GetDeviceType() const { return m_eDeviceType; }
    // The surface format found at the last opening; -1 before and while searching.
    static int GetSurfaceFormat();
    // FFmpeg's format callback: the first offered format equal to the surface format.
    static AVPixelFormat GetHwFormat(AVCodecContext *context, const AVPixelFormat *formats);

private:
    enum class Received { Frame, NoFrame, Failed };
    bool FindHwConfig();
    Received ReceiveFrame(AVFrame *frame, bool transfer);
    void ShowError(const QString &message, int code);

    decltype(&::av_hwframe_transfer_data) m_pfnHwFrameTransfer = nullptr;
    decltype(&::av_buffer_ref) m_pfnBufferRef = nullptr;
    decltype(&::av_buffer_unref) m_pfnBufferUnref = nullptr;
    decltype(&::av_hwdevice_ctx_create) m_pfnHwDeviceCtxCreate = nullptr;
    decltype(&::avcodec_get_hw_config) m_pfnGetHwConfig = nullptr;

    int m_hwIndex;
    AVHWDeviceType m_eDeviceType;
    AVPacket *m_pPacket = nullptr;
    AVFrame *m_pHwFrame = nullptr;
    AVBufferRef *m_pDeviceCtx = nullptr;
};

} // namespace Corvanex

#endif
