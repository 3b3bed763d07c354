// Records, states, events and result codes shared by the live chain.
#ifndef CORVANEX_LIVE_TYPES_H
#define CORVANEX_LIVE_TYPES_H

#include <QString>

#include "AppConstants.h"
#include "MediaTypes.h"
#include "osal_types.h"

namespace Corvanex {

// The stream description of one live session, from the "m=video" line.
struct STREAM_INFO_S {
    OSAL_S32 eCodec;
    OSAL_S32 s32Width;
    OSAL_S32 s32Height;
    OSAL_S32 s32FrameRate;
    OSAL_S32 s32BitRate;
};

enum LIVE_PLAYSTAT_TYPE_E : OSAL_S32 {
    LIVE_PLAYSTAT_CONNECTING = 0,
    LIVE_PLAYSTAT_CONNECT_FAILED = 1,
    LIVE_PLAYSTAT_PLAYING = 2,
    LIVE_PLAYSTAT_STREAM_LOST = 3,
    LIVE_PLAYSTAT_STOPPED = 4,
};

enum EVENT_TYPE_E : OSAL_S32 {
    EVENT_LIVE_STOPPED = 0,
    EVENT_LIVE_START_FINISHED = 2,
    EVENT_CONNECTING = 9,
    EVENT_CONNECTED = 10,
    EVENT_STOPPED = 11,
    EVENT_CONNECT_FAILED = 13,
    EVENT_OTHER = 21,
};

// SES_RET_E: results of the live session protocol and the socket helpers.
constexpr OSAL_S32 SesRet(OSAL_U32 v) { return static_cast<OSAL_S32>(v); }
constexpr OSAL_S32 SES_RET_SUCCESS = 0;
constexpr OSAL_S32 SES_ERR_BAD_ARG = SesRet(0xA02F6001u);
constexpr OSAL_S32 SES_ERR_RECONNECT = SesRet(0xA02F6002u);
constexpr OSAL_S32 SES_ERR_IO = SesRet(0xA02F6003u);
constexpr OSAL_S32 SES_ERR_NEG_CONTENT_LENGTH = SesRet(0xA02F6005u);
constexpr OSAL_S32 SES_ERR_REFUSED = SesRet(0xA02F6009u);
constexpr OSAL_S32 SES_ERR_NO_SESSION = SesRet(0xA02F600Au);
constexpr OSAL_S32 SES_ERR_ACTIVE = SesRet(0xA02F600Bu);
constexpr OSAL_S32 SES_ERR_NO_MEMORY = SesRet(0xA02F600Cu);
constexpr OSAL_S32 SES_ERR_SCHEME = SesRet(0xA02F600Du);
constexpr OSAL_S32 SES_ERR_STATUS_LINE = SesRet(0xA02F600Fu);
constexpr OSAL_S32 SES_ERR_NO_CSEQ = SesRet(0xA02F6010u);
constexpr OSAL_S32 SES_ERR_BAD_CSEQ = SesRet(0xA02F6012u);
constexpr OSAL_S32 SES_ERR_NO_SESSION_HDR = SesRet(0xA02F6013u);
constexpr OSAL_S32 SES_ERR_BAD_SESSION_HDR = SesRet(0xA02F6014u);
constexpr OSAL_S32 SES_ERR_TRANSPORT = SesRet(0xA02F6016u);
constexpr OSAL_S32 SES_ERR_NO_MVIDEO = SesRet(0xA02F6017u);
constexpr OSAL_S32 SES_ERR_BAD_MVIDEO = SesRet(0xA02F6018u);
constexpr OSAL_S32 SES_ERR_PAYLOAD_TYPE = SesRet(0xA02F6019u);
constexpr OSAL_S32 SES_ERR_NO_RECV_TASK = SesRet(0xA02F601Cu);
constexpr OSAL_S32 SES_ERR_401 = SesRet(0xA02F6025u);
constexpr OSAL_S32 SES_ERR_416 = SesRet(0xA02F6026u);
constexpr OSAL_S32 SES_ERR_SOCKET_ZERO = SesRet(0xA02F6029u);

// Encoding name of the "m=video" line (case-insensitive) to a codec; 10 when unknown.
OSAL_S32 CodecFromEncodingName(const char *name);
// RTP payload type to a codec; false when the type is not in the table.
bool CodecFromPayloadType(OSAL_S32 payloadType, OSAL_S32 *codec);
// The codec of a file, from its ending (compared with regard to case).
OSAL_S32 CodecFromFileName(const QString &path);
// Builds the player's media description from a session's stream description;
// returns false when the codec is 10 or above (then it is not handed on).
bool StreamInfoToMediaInfo(const STREAM_INFO_S &stream, PLAYER_MEDIA_INFO_S *media);

} // namespace Corvanex

#endif
