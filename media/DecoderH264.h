// The H.264 wrapper: FFmpeg in software (index 0) or with hardware
// acceleration (any other index), one parsed packet and at most one frame per call.
#ifndef CORVANEX_DECODER_H264_H
#define CORVANEX_DECODER_H264_H

#include "DecoderBase.h"

struct AVFrame;

namespace Corvanex {

class LibAvDecoderBase;

class DecoderH264 : public DecoderBase {
    Q_OBJECT
public:
    explicit DecoderH264(OSAL_S32 s32HwIndex, QObject *parent = nullptr);
    ~DecoderH264() override;

    OSAL_S32 Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo) override;
    OSAL_S32 Destroy() override;
    OSAL_S32 DecodeAu(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Decode(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Flush() override;
    OSAL_S32 WriteYuv(QIODevice *pDevice) override;

    // Fills the picture from a frame in system memory: full-range planar
    // 4:2:0 as it is, NV12 with its chroma split into two planes.
    OSAL_S32 CopyPicture(const AVFrame *pFrame, VideoPicture *pstPicture);

    bool IsOpened() const { return m_bOpened; }
    LibAvDecoderBase *GetLibAvDecoder() const { return m_pLibAv; }

private:
    OSAL_S32 m_s32HwIndex;
    LibAvDecoderBase *m_pLibAv = nullptr;
    bool m_bOpened = false;
    AVFrame *m_pOutFrame = nullptr;
    OSAL_U8 *m_pu8UBuf = nullptr;
    OSAL_U8 *m_pu8VBuf = nullptr;
    OSAL_U32 m_u32UvBufSize = 0;
    OSAL_U32 m_u32UvAllocated = 0;
};

} // namespace Corvanex

#endif
