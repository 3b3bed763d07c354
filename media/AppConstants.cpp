/*
 * Holds the program's fixed texts in one place: pieces of HTTP requests, reply keys, library
 * names, settings keys, status texts and button styles. Each is defined once here and reached
 * through the extern declarations in the header, so all users share one object. The Qt and
 * std::string objects are not promised to exist before static objects of other source files, whose
 * initialisers must therefore not read them.
 */
#include "AppConstants.h"

#include "osal_libnames.h"

namespace Corvanex {
namespace AppConstants {

// The limited broadcast address is well-formed dotted IPv4 but names no single host, so a TCP
// connect to it cannot reach a board.
const QString kBoardAddrBeforeLogin = QStringLiteral("255.255.255.255");
// The leading blank separates the version from the request target and the CR LF ends the request
// line, so this goes directly behind a filled request template.
const QString kHttp11LineTail = QStringLiteral(" HTTP/1.1\r\n");
const QString kHttp10LineTail = QStringLiteral(" HTTP/1.0\r\n");
// Header lines below carry their own CR LF; this one alone, after the last of them, makes the
// empty line that ends an HTTP header.
const QString kLineEnd = QStringLiteral("\r\n");
const QString kHdrAccept = QStringLiteral("Accept: */*\r\n");
const QString kHdrAcceptLanguage = QStringLiteral("Accept-Language: zh-cn\r\n");
const QString kHdrAcceptEncoding = QStringLiteral("Accept-Encoding: gzip, deflate\r\n");
const QString kHdrUserAgent = QStringLiteral("User-Agent: DUZADAZU/1.0\r\n");
const QString kHdrHost = QStringLiteral("Host:%s \r\n");
const QString kHdrConnection = QStringLiteral("Connection: Keep-Alive\r\n");

// The request templates stop before the protocol version, so a line tail must follow. Numbered
// markers suit QString::arg: mode 1 and channel 0 turn the next template's query into
// "-mode=1&-chn=0".
const QString kCgiGetMediaCapabilities = QStringLiteral("GET /web/cgi-bin/getmediacapabilities.cgi?");
const QString kCgiGetInformation = QStringLiteral("GET /cgi-bin/getinformation.cgi?-mode=%1&-chn=%2");
const QString kCgiGetGopAttr = QStringLiteral("GET /web/cgi-bin/getgopattr.cgi?&-chnnum=%1");
const QString kCgiGetImageBaseCfg = QStringLiteral("GET /web/cgi-bin/getimagebasecfg.cgi?&-chnnum=%1");
const QString kCgiGetAvsChnAttr = QStringLiteral("GET /web/cgi-bin/getavschnattr.cgi?");
const QString kCgiGetStitchParam = QStringLiteral("GET /web/cgi-bin/getstitchparam.cgi?");
const QString kCgiGetRunBe = QStringLiteral("GET /web/cgi-bin/getrunbe.cgi?");
const QString kCgiParamPost = QStringLiteral("post /web/cgi-bin/param.cgi");
const QString kBodySetWdrMode = QStringLiteral("cmd=setimagebasecfg&-chnnum=%1&-wdrmode=%2");
const QString kBodySetAvsChnAttr = QStringLiteral("cmd=setavschnattr&-leftmipiid=%1&-rightmipiid=%2");
const QString kBodySetStitchDistance = QStringLiteral("cmd=stitchparam&-distance=%1");
const QString kBodySetRunBe = QStringLiteral("cmd=runbe&-enable=%1");
// The opening quote belongs to the key, so the value starts right behind a match: in
// distance="2.5" that is 10 characters after the match begins.
const QString kKeyDistance = QStringLiteral("distance=\"");
const QString kKeyEnable = QStringLiteral("enable=\"");
// These four are bare names, without the equals sign and quote of the two keys above.
const std::string kKeyGopMode = "gopmode";
const std::string kKeyWdrMode = "wdrmode";
const std::string kKeyLeftMipiId = "leftmipiid";
const std::string kKeyRightMipiId = "rightmipiid";

const QByteArray kWordHttp11 = QByteArrayLiteral("HTTP/1.1");
const QByteArray kWordHttpScheme = QByteArrayLiteral("http://");
const QByteArray kWordLiveStream = QByteArrayLiteral("livestream");
const QByteArray kWordAction = QByteArrayLiteral("action");
const QByteArray kWordMedia = QByteArrayLiteral("media");
const QByteArray kWordVideo = QByteArrayLiteral("video");
const QByteArray kWordData = QByteArrayLiteral("data");
const QByteArray kWordUnderscore = QByteArrayLiteral("_");
const std::string kReplyHttp11 = "HTTP/1.1";
const QString kLiveUrlQuery = QStringLiteral("?trans=tcp&action=play&media=video_audio_data");

// QStringLiteral needs a string literal, so each OSAL_LIB macro must expand to one, not to a
// variable.
const QString kLibAvCodec = QStringLiteral(OSAL_LIB_AVCODEC);
const QString kLibAvUtil = QStringLiteral(OSAL_LIB_AVUTIL);
const QString kLibSwScale = QStringLiteral(OSAL_LIB_SWSCALE);

// Reordering or inserting changes what saved settings mean: a stored 2 selects DXVA 2.0. New names
// belong at the end.
const QStringList kHwDecoderNames = {
    QStringLiteral("Disable"),
    QStringLiteral("Direct3D11 Video Acceleration"),
    QStringLiteral("Directx Video Acceleration (DXVA) 2.0"),
};

// Id 2 gives BT601_FULL. A row removed without lowering kColorSpaceCount would leave null pointers
// in the last entry.
const ColorSpaceEntry kColorSpaces[kColorSpaceCount] = {
    {"BT709_FULL", "shader/glsl_yuv2rgb_709_full_p420_b8.frag"},
    {"BT709_LIMIT", "shader/glsl_yuv2rgb_709_limit_p420_b8.frag"},
    {"BT601_FULL", "shader/glsl_yuv2rgb_601_full_p420_b8.frag"},
    {"BT601_LIMIT", "shader/glsl_yuv2rgb_601_limit_p420_b8.frag"},
};

// Renaming the file or a key below makes values already saved under the old name unreachable.
const QString kSettingsFile = QStringLiteral("config_stream.ini");
const QString kKeyIp = QStringLiteral("IP");
const QString kKeyRecFilePath = QStringLiteral("RecFilePath");
const QString kKeyDecodeHardwareType = QStringLiteral("DecodeHardwareType");
const QString kKeySendCfgPort = QStringLiteral("SendCfgPort");

const QString kStatusEncLiveOk = QStringLiteral("Enc Live Connect Success");
const QString kStatusYuvLiveOk = QStringLiteral("YUV Live Connect Success");
const QString kStatusLive2Ok = QStringLiteral("Live2 Connect Success ");
const QString kStatusLiveStop = QStringLiteral("Live Stop");
const QString kStatusConnectError = QStringLiteral("Connect error");
const QString kStatusDisconnect = QStringLiteral("Disconnect");
const QString kStatusWrongLogin = QStringLiteral("Wrong name Or PWord");
const QString kStatusConnecting = QStringLiteral("Connecting");
const QString kStatusStartRecord = QStringLiteral("Start Record");
const QString kStatusStopRecord = QStringLiteral("Stop Rec");
const QString kBlank = QStringLiteral(" ");
// Rules of equal weight are settled by order, the last one winning, so pressed must follow hover:
// a pressed button is also hovered.
const QString kStyleRecording = QStringLiteral(
    "QPushButton{border-image:url(:/res/4_icon_stoprec_normal.bmp)}"
    "QPushButton:hover{border-image:url(:/res/4_icon_stoprec_hover.bmp)}"
    "QPushButton:pressed{border-image:url(:/res/4_icon_stoprec_pressed.bmp)}"
    "QPushButton:disabled{border-image:url(:/res/4_icon_stoprec_disable.bmp)}"
    "QPushButton::menu-indicator{image:None;}");
// Setting a style sheet replaces the previous one entirely, so both styles spell out every state.
const QString kStyleNotRecording = QStringLiteral(
    "QPushButton{border-image:url(:/res/4_icon_record_normal.bmp)}"
    "QPushButton:hover{border-image:url(:/res/4_icon_record_hover.bmp)}"
    "QPushButton:pressed{border-image:url(:/res/4_icon_record_pressed.bmp)}"
    "QPushButton:disabled{border-image:url(:/res/4_icon_record_disable.bmp)}"
    "QPushButton::menu-indicator{image:None;}");

} // namespace AppConstants
} // namespace Corvanex
