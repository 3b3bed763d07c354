// Software H.264 decoding through FFmpeg's parser and frame-threaded decoder.
#ifndef CORVANEX_LIBAV_DECODER_H
#define CORVANEX_LIBAV_DECODER_H

#include "LibAvDecoderBase.h"

namespace Corvanex {

class LibAvDecoder : public LibAvDecoderBase {
public:
    explicit LibAvDecoder(const LibAvNames &names = DefaultNames());
    ~LibAvDecoder() override;

    bool Open() override;
    int Decode(const uint8_t *data, int length, AVFrame **frame, int64_t timeStamp, int *consumed) override;
    bool ResolveEntryPoints() override { return true; }

    // Frame threads the decoder is opened with: the ideal thread count, at most 10.
    static int FrameThreadCount();
    int GetContextThreadCount() const { return m_pContext ? m_pContext->thread_count : 0; }
    int GetContextThreadType() const { return m_pContext ? m_pContext->thread_type : 0; }

private:
    AVPacket *m_pPacket = nullptr;
};

} // namespace Corvanex

#endif
