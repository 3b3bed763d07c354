// Program-wide constants, built before main and only read afterwards.
#ifndef CORVANEX_APP_CONSTANTS_H
#define CORVANEX_APP_CONSTANTS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

#include "osal_types.h"

namespace Corvanex {
namespace AppConstants {

// CGI transport
extern const QString kBoardAddrBeforeLogin;   // "255.255.255.255"
extern const QString kHttp11LineTail;         // " HTTP/1.1\r\n"
extern const QString kHttp10LineTail;         // " HTTP/1.0\r\n"
extern const QString kLineEnd;                // "\r\n"
extern const QString kHdrAccept;
extern const QString kHdrAcceptLanguage;
extern const QString kHdrAcceptEncoding;
extern const QString kHdrUserAgent;
extern const QString kHdrHost;                // "Host:%s \r\n", placeholder kept
extern const QString kHdrConnection;

// CGI request templates, bodies and reply keys
extern const QString kCgiGetMediaCapabilities;
extern const QString kCgiGetInformation;      // %1 mode, %2 channel
extern const QString kCgiGetGopAttr;          // %1 channel
extern const QString kCgiGetImageBaseCfg;     // %1 channel
extern const QString kCgiGetAvsChnAttr;
extern const QString kCgiGetStitchParam;
extern const QString kCgiGetRunBe;
extern const QString kCgiParamPost;           // "post /web/cgi-bin/param.cgi"
extern const QString kBodySetWdrMode;         // %1 channel, %2 mode
extern const QString kBodySetAvsChnAttr;      // %1 left, %2 right
extern const QString kBodySetStitchDistance;  // %1 distance
extern const QString kBodySetRunBe;           // %1 enable
extern const QString kKeyDistance;            // "distance=\""
extern const QString kKeyEnable;              // "enable=\""
extern const std::string kKeyGopMode;
extern const std::string kKeyWdrMode;
extern const std::string kKeyLeftMipiId;
extern const std::string kKeyRightMipiId;

// Live-session words
extern const QByteArray kWordHttp11;          // "HTTP/1.1"
extern const QByteArray kWordHttpScheme;      // "http://"
extern const QByteArray kWordLiveStream;      // "livestream"
extern const QByteArray kWordAction;          // "action"
extern const QByteArray kWordMedia;           // "media"
extern const QByteArray kWordVideo;           // "video"
extern const QByteArray kWordData;            // "data"
extern const QByteArray kWordUnderscore;      // "_"
extern const std::string kReplyHttp11;        // "HTTP/1.1", for the HTTP reply reader
extern const QString kLiveUrlQuery;           // "?trans=tcp&action=play&media=video_audio_data"

// FFmpeg library file names, in load order: avcodec, avutil, swscale
extern const QString kLibAvCodec;
extern const QString kLibAvUtil;
extern const QString kLibSwScale;

// Hardware-decoder names; the position is the stored "DecodeHardwareType"
extern const QStringList kHwDecoderNames;

// Colour spaces, indexed by id 0..3
struct ColorSpaceEntry {
    const char *name;
    const char *shaderFile;
};
constexpr int kColorSpaceCount = 4;
extern const ColorSpaceEntry kColorSpaces[kColorSpaceCount];

// Settings
extern const QString kSettingsFile;           // "config_stream.ini"
extern const QString kKeyIp;
extern const QString kKeyRecFilePath;
extern const QString kKeyDecodeHardwareType;
extern const QString kKeySendCfgPort;

// Shell status texts and record-button style sheets
extern const QString kStatusEncLiveOk;
extern const QString kStatusYuvLiveOk;
extern const QString kStatusLive2Ok;          // trailing blank kept
extern const QString kStatusLiveStop;
extern const QString kStatusConnectError;
extern const QString kStatusDisconnect;
extern const QString kStatusWrongLogin;
extern const QString kStatusConnecting;
extern const QString kStatusStartRecord;
extern const QString kStatusStopRecord;
extern const QString kBlank;
extern const QString kStyleRecording;
extern const QString kStyleNotRecording;

} // namespace AppConstants

// LIVE_RET_E: results of the live channel control (0 success).
constexpr OSAL_S32 LiveRet(OSAL_U32 v) { return static_cast<OSAL_S32>(v); }
constexpr OSAL_S32 LIVE_RET_SUCCESS = 0;
constexpr OSAL_S32 LIVE_ERR_NO_CHANNEL = LiveRet(0xA1866001u);
constexpr OSAL_S32 LIVE_ERR_EMPTY = LiveRet(0xA1866002u);
constexpr OSAL_S32 LIVE_ERR_BAD_ARG = LiveRet(0xA1866003u);
constexpr OSAL_S32 LIVE_ERR_NOT_LIVE = LiveRet(0xA1866004u);
constexpr OSAL_S32 LIVE_ERR_STOP_BEFORE_START = LiveRet(0xA1866005u);
// A value of the live control's range that the board's tools know; no
// operation of this program returns it.
constexpr OSAL_S32 LIVE_ERR_RESERVED_06 = LiveRet(0xA1866006u);
constexpr OSAL_S32 LIVE_ERR_ALREADY_STOPPED = LiveRet(0xA1866007u);
constexpr OSAL_S32 LIVE_ERR_NO_SOURCE = LiveRet(0xA1866008u);
constexpr OSAL_S32 LIVE_ERR_UNAUTHORIZED = LiveRet(0xA186600Bu);
constexpr OSAL_S32 LIVE_ERR_START_RUNNING = LiveRet(0xA186600Cu);
constexpr OSAL_S32 LIVE_ERR_STOP_RUNNING = LiveRet(0xA186600Du);
constexpr OSAL_S32 LIVE_ERR_ADDR_SIZE = LiveRet(0xA186600Eu);
constexpr OSAL_S32 LIVE_ERR_CONNECT = LiveRet(0xA1866020u);
constexpr OSAL_S32 LIVE_ERR_PLAYER = LiveRet(0xA1866041u);
constexpr OSAL_S32 LIVE_ERR_RECORD = LiveRet(0xA1866042u);
constexpr OSAL_S32 LIVE_ERR_PLAYER_STOP = LiveRet(0xA1866047u);
constexpr OSAL_S32 LIVE_ERR_RECORD_RUNNING = LiveRet(0xA1866048u);
constexpr OSAL_S32 LIVE_ERR_RECORD_NOT_RUNNING = LiveRet(0xA1866049u);
constexpr OSAL_S32 LIVE_ERR_INPUT_REFUSED = LiveRet(0xA1866083u);
constexpr OSAL_S32 LIVE_ERR_MEDIA_INFO_REFUSED = LiveRet(0xA1866086u);
constexpr OSAL_S32 LIVE_ERR_NO_OBJECT = LiveRet(0xA18660F0u);

} // namespace Corvanex

#endif
