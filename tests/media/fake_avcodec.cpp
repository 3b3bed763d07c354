// A stand-in for FFmpeg's codec library whose results a test scripts, so the
// decode contract can be walked case by case. Built twice: once complete,
// once without avcodec_find_decoder_by_name.
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// One instance serves all the entry points below, so a script stays in force until the next
// fake_av_script. That call leaves the two counters alone: a test wanting the calls of one step
// takes the difference of two readings.
struct Script {
    int parserMode = 0; // 0 packet of all input, 1 buffer all (no packet), 2 take half and give a packet
    int sendRet = 0;
    int recvRet = 0;
    int format = AV_PIX_FMT_YUVJ420P;
    int sendCalls = 0;
    int recvCalls = 0;
};

Script g_script;
AVCodec g_codec;
// Rows are 32 bytes apart for a 16-pixel picture (chroma 16 for 8), so a reader that steps by
// width instead of linesize picks up the wrong bytes.
uint8_t g_y[32 * 8];
uint8_t g_u[16 * 4];
uint8_t g_v[16 * 4];

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void fake_av_script(int parserMode, int sendRet, int recvRet, int format)
{
    g_script.parserMode = parserMode;
    g_script.sendRet = sendRet;
    g_script.recvRet = recvRet;
    g_script.format = format;
}

FAKE_EXPORT int fake_av_calls(int which)
{
    return which == 0 ? g_script.sendCalls : g_script.recvCalls;
}

// The planes every received frame points into.
FAKE_EXPORT const uint8_t *fake_av_plane(int which)
{
    return which == 0 ? g_y : which == 1 ? g_u : g_v;
}

FAKE_EXPORT const AVCodec *avcodec_find_decoder(enum AVCodecID id)
{
    // The shared codec takes on the requested id. The lookup by name leaves it as it stands, so
    // the id seen there is that of the last lookup here, or zero.
    g_codec.id = id;
    return &g_codec;
}

#ifndef FAKE_OMIT_FIND_BY_NAME
FAKE_EXPORT const AVCodec *avcodec_find_decoder_by_name(const char *)
{
    return &g_codec;
}
#endif

FAKE_EXPORT AVCodecContext *avcodec_alloc_context3(const AVCodec *)
{
    // Zeroed memory from calloc, so it has to be released with free, as avcodec_free_context does.
    return static_cast<AVCodecContext *>(calloc(1, sizeof(AVCodecContext)));
}

FAKE_EXPORT void avcodec_free_context(AVCodecContext **ctx)
{
    if (ctx != nullptr) {
        free(*ctx);
        *ctx = nullptr;
    }
}

FAKE_EXPORT int avcodec_open2(AVCodecContext *, const AVCodec *, AVDictionary **)
{
    return 0;
}

FAKE_EXPORT AVCodecParserContext *av_parser_init(int)
{
    return static_cast<AVCodecParserContext *>(calloc(1, sizeof(AVCodecParserContext)));
}

FAKE_EXPORT int av_parser_parse2(AVCodecParserContext *, AVCodecContext *, uint8_t **poutbuf, int *poutbuf_size,
                                 const uint8_t *buf, int buf_size, int64_t, int64_t, int64_t)
{
    switch (g_script.parserMode) {
    case 1:
        *poutbuf = nullptr;
        *poutbuf_size = 0;
        return buf_size;
    case 2:
        *poutbuf = const_cast<uint8_t *>(buf);
        *poutbuf_size = buf_size / 2;
        // The caller must offer the rest again: 101 bytes give a packet of 50 and leave 51.
        return buf_size / 2;
    default:
        *poutbuf = const_cast<uint8_t *>(buf);
        *poutbuf_size = buf_size;
        return buf_size;
    }
}

FAKE_EXPORT void av_parser_close(AVCodecParserContext *s)
{
    free(s);
}

FAKE_EXPORT AVPacket *av_packet_alloc(void)
{
    return static_cast<AVPacket *>(calloc(1, sizeof(AVPacket)));
}

FAKE_EXPORT void av_packet_free(AVPacket **pkt)
{
    if (pkt != nullptr) {
        free(*pkt);
        *pkt = nullptr;
    }
}

FAKE_EXPORT int avcodec_send_packet(AVCodecContext *, const AVPacket *)
{
    ++g_script.sendCalls;
    return g_script.sendRet;
}

FAKE_EXPORT int avcodec_receive_frame(AVCodecContext *ctx, AVFrame *frame)
{
    ++g_script.recvCalls;
    // A scripted failure still counts as a call but leaves the context and frame untouched.
    if (g_script.recvRet != 0)
        return g_script.recvRet;
    // 256 bytes, so a luma byte's value equals its offset: row 2, column 3 holds 67.
    for (size_t i = 0; i < sizeof(g_y); ++i)
        g_y[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < sizeof(g_u); ++i) {
        // U climbs from 100 to 163 while V falls from 200 to 137, so swapped chroma planes show.
        g_u[i] = static_cast<uint8_t>(100 + i);
        g_v[i] = static_cast<uint8_t>(200 - i);
    }
    // Size and format go into the context; the frame gets just pointers and strides.
    ctx->width = 16;
    ctx->height = 8;
    ctx->pix_fmt = static_cast<AVPixelFormat>(g_script.format);
    frame->data[0] = g_y;
    frame->data[1] = g_u;
    frame->data[2] = g_v;
    frame->linesize[0] = 32;
    frame->linesize[1] = 16;
    frame->linesize[2] = 16;
    return 0;
}

FAKE_EXPORT const AVCodecHWConfig *avcodec_get_hw_config(const AVCodec *, int)
{
    // Null at the first index ends the listing: no hardware configuration is offered.
    return nullptr;
}
