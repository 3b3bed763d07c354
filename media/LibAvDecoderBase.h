// FFmpeg loaded at run time: the codec, utility and scaling libraries are
// opened by file name and every entry point is bound by name, so the program
// never links against FFmpeg. The headers give the struct layouts only.
#ifndef CORVANEX_LIBAV_DECODER_BASE_H
#define CORVANEX_LIBAV_DECODER_BASE_H

#include <QLibrary>
#include <QString>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

namespace Corvanex {

// File names of the three libraries.
struct LibAvNames {
    QString codec;
    QString util;
    QString swscale;
};

class LibAvDecoderBase {
public:
    // The names every new decoder loads: the program's constants unless a
    // test replaced them.
    static LibAvNames DefaultNames();
    static void SetDefaultNames(const LibAvNames &names);
    static void RestoreDefaultNames();

    explicit LibAvDecoderBase(const LibAvNames &names = DefaultNames());
    virtual ~LibAvDecoderBase();
    LibAvDecoderBase(const LibAvDecoderBase &) = delete;
    LibAvDecoderBase &operator=(const LibAvDecoderBase &) = delete;

    // Loads the three libraries and binds the common entry points; each
    // failure is shown once and gives false.
    virtual bool Open();
    // 0: a frame was received into *frame; -1: nothing yet; -4: receiving
    // failed; another negative value: FFmpeg's error from sending the packet.
    // consumed receives the bytes the parser took. Length 0 only receives.
    virtual int Decode(const uint8_t *data, int length, AVFrame **frame, int64_t timeStamp, int *consumed) = 0;
    virtual bool ResolveEntryPoints();

    bool AllocFrame(AVFrame **out);
    void FreeFrame(AVFrame **frame);

protected:
    template <typename Fn> bool Bind(QLibrary &lib, const char *name, Fn &fn)
    {
        fn = reinterpret_cast<Fn>(lib.resolve(name));
        return fn != nullptr;
    }

    QLibrary m_codecLib;
    QLibrary m_utilLib;
    QLibrary m_swscaleLib;

    decltype(&::av_frame_alloc) m_pfnFrameAlloc = nullptr;
    decltype(&::av_frame_free) m_pfnFrameFree = nullptr;
    decltype(&::av_strerror) m_pfnStrError = nullptr;
    decltype(&::av_parser_init) m_pfnParserInit = nullptr;
    decltype(&::av_parser_parse2) m_pfnParserParse2 = nullptr;
    decltype(&::av_parser_close) m_pfnParserClose = nullptr;
    decltype(&::avcodec_find_decoder) m_pfnFindDecoder = nullptr;
    decltype(&::avcodec_find_decoder_by_name) m_pfnFindDecoderByName = nullptr;
    decltype(&::avcodec_alloc_context3) m_pfnAllocContext3 = nullptr;
    decltype(&::avcodec_free_context) m_pfnFreeContext = nullptr;
    decltype(&::avcodec_open2) m_pfnOpen2 = nullptr;
    decltype(&::av_packet_alloc) m_pfnPacketAlloc = nullptr;
    decltype(&::av_packet_free) m_pfnPacketFree = nullptr;
    decltype(&::avcodec_send_packet) m_pfnSendPacket = nullptr;
    decltype(&::avcodec_receive_frame) m_pfnReceiveFrame = nullptr;

    const AVCodec *m_pCodec = nullptr;
    AVCodecContext *m_pContext = nullptr;
    AVCodecParserContext *m_pParser = nullptr;
};

} // namespace Corvanex

#endif
