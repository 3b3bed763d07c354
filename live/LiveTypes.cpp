/*
 * Maps the ways a stream can name its codec (encoding name, RTP payload type, file ending) to one
 * codec number, and narrows a session's stream description into the player's record. The functions
 * share no changing state and do not call each other, so their order does not matter.
 */
#include "LiveTypes.h"

#include <strings.h>

#include "bounded.h"

namespace Corvanex {

OSAL_S32 CodecFromEncodingName(const char *name)
{
    static const struct {
        const char *name;
        OSAL_S32 codec;
    } kNames[] = {
        {"H264", CODEC_H264}, {"H265", CODEC_H265}, {"H261", CODEC_H261}, {"H263", CODEC_H263},
        {"JPEG", CODEC_JPEG}, {"YUV", CODEC_YUV},   {"SVAC3", CODEC_SVAC3},
    };
    if (name == nullptr)
        return CODEC_OTHER;
    for (const auto &n : kNames) {
        if (strcasecmp(name, n.name) == 0)
            return n.codec;
    }
    return CODEC_OTHER;
}

// The codec is written only on a match, so the caller's value survives a false return. A null
// codec turns the call into a plain test of whether the type is known.
bool CodecFromPayloadType(OSAL_S32 payloadType, OSAL_S32 *codec)
{
    static const struct {
        OSAL_S32 pt;
        OSAL_S32 codec;
    } kTypes[] = {
        {26, CODEC_JPEG}, {31, CODEC_H261}, {34, CODEC_H263}, {96, CODEC_H264},
        {98, CODEC_H265}, {103, CODEC_YUV}, {110, CODEC_SVAC3},
    };
    for (const auto &t : kTypes) {
        if (t.pt == payloadType) {
            if (codec != nullptr)
                *codec = t.codec;
            return true;
        }
    }
    return false;
}

OSAL_S32 CodecFromFileName(const QString &path)
{
    if (path.endsWith(QStringLiteral(".h265"), Qt::CaseSensitive))
        return CODEC_H265;
    if (path.endsWith(QStringLiteral(".h264"), Qt::CaseSensitive))
        return CODEC_H264;
    if (path.endsWith(QStringLiteral(".svac3"), Qt::CaseSensitive))
        return CODEC_SVAC3;
    return CODEC_OTHER;
}

bool StreamInfoToMediaInfo(const STREAM_INFO_S &stream, PLAYER_MEDIA_INFO_S *media)
{
    if (media == nullptr)
        return false;
    (void)memset_s(media, sizeof(*media), 0, sizeof(*media));
    // Taken as unsigned, a negative codec becomes a huge number, so one comparison sends it to
    // CODEC_OTHER.
    const OSAL_U32 codec = static_cast<OSAL_U32>(stream.eCodec);
    media->eCodec = codec < CODEC_OTHER ? static_cast<OSAL_S32>(codec) : CODEC_OTHER;
    media->s32StreamType = 0;
    media->u16Height = static_cast<OSAL_U16>(static_cast<OSAL_U32>(stream.s32Height) & 0xFFFFu);
    media->u16Width = static_cast<OSAL_U16>(static_cast<OSAL_U32>(stream.s32Width) & 0xFFFFu);
    OSAL_U32 bitRate = static_cast<OSAL_U32>(stream.s32BitRate);
    // A negative rate is caught here too, since as unsigned it is at least 0x80000000.
    if (bitRate >= 0x1400000u)
        bitRate = 33920;
    media->u16BitRate = static_cast<OSAL_U16>(bitRate & 0xFFFFu);
    OSAL_U32 frameRate = static_cast<OSAL_U32>(stream.s32FrameRate);
    // 120 passes unchanged; 121 and above, and negative rates, become 25.
    if (frameRate >= 121)
        frameRate = 25;
    media->u16FrameRate = static_cast<OSAL_U16>(frameRate & 0xFFFFu);
    // On false the record is still filled in, except when media is null.
    return media->eCodec != CODEC_OTHER;
}

} // namespace Corvanex
