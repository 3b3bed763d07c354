// Records, enumerations and result codes passed between the modules of the
// media pipeline and up to the live channel code.
#ifndef CORVANEX_MEDIA_TYPES_H
#define CORVANEX_MEDIA_TYPES_H

#include <cstddef>
#include <cstdint>

#include "osal_types.h"

namespace Corvanex {

enum CODEC_TYPE_E : OSAL_S32 {
    CODEC_H261 = 0,
    CODEC_H263 = 1,
    CODEC_H264 = 4,
    CODEC_YUV = 6,
    CODEC_JPEG = 7,
    CODEC_H265 = 8,
    CODEC_SVAC3 = 9,
    CODEC_OTHER = 10,
};

struct PLAYER_MEDIA_INFO_S {
    OSAL_S32 eCodec;        // CODEC_TYPE_E
    OSAL_S32 s32StreamType; // filled by the player from its own setting
    OSAL_U16 u16Height;
    OSAL_U16 u16Width;
    OSAL_U16 u16BitRate;
    OSAL_U16 u16FrameRate;
};
static_assert(sizeof(PLAYER_MEDIA_INFO_S) == 16, "media description is 16 bytes");

enum PLAYER_STATE_ID_E : OSAL_U32 {
    PLAYER_STATE_IDLE = 0,
    PLAYER_STATE_PLAYING = 1,
    PLAYER_STATE_CREATED = 8,
};

enum PLAY_CMD_E : OSAL_S32 {
    PLAY_CMD_PAUSE = 0,
    PLAY_CMD_PLAY = 1,
    PLAY_CMD_STEP_FORWARD = 2,
    PLAY_CMD_STEP_BACK = 3,
    PLAY_CMD_CAPTURE_YUV = 4,
    PLAY_CMD_SPEED_1X = 5,
    PLAY_CMD_SPEED_2X = 6,
    PLAY_CMD_SPEED_HALF = 7,
    PLAY_CMD_SPEED_QUARTER = 8,
};

// MEDIA_RET_E: 0 success, failures 0xA18880xx, -1 for failed internal steps.
constexpr OSAL_S32 MediaRet(OSAL_U32 v) { return static_cast<OSAL_S32>(v); }
constexpr OSAL_S32 MEDIA_RET_SUCCESS = 0;
constexpr OSAL_S32 MEDIA_RET_FAILURE = -1;
constexpr OSAL_S32 MEDIA_ERR_NULL_PTR = MediaRet(0xA1888007u);
constexpr OSAL_S32 MEDIA_ERR_ILLEGAL_PARAM = MediaRet(0xA1888008u);
constexpr OSAL_S32 MEDIA_ERR_RING_POS = MediaRet(0xA1888009u);
constexpr OSAL_S32 MEDIA_ERR_TRY_AGAIN = MediaRet(0xA188800Bu);
constexpr OSAL_S32 MEDIA_ERR_NOT_PERMIT = MediaRet(0xA188800Cu);
constexpr OSAL_S32 MEDIA_ERR_NO_VO = MediaRet(0xA188800Du);
constexpr OSAL_S32 MEDIA_ERR_RING_NO_ROOM = MediaRet(0xA188800Eu);
constexpr OSAL_S32 MEDIA_ERR_OPEN_FILE = MediaRet(0xA1888017u);
constexpr OSAL_S32 MEDIA_ERR_BUF_TOO_SMALL = MediaRet(0xA188801Au);
constexpr OSAL_S32 MEDIA_ERR_UNSUPPORTED_CODEC = MediaRet(0xA188801Bu);
constexpr OSAL_S32 MEDIA_ERR_NO_START_CODE = MediaRet(0xA188801Cu);
constexpr OSAL_S32 MEDIA_ERR_H264_DECODE = MediaRet(0xA1888051u);
constexpr OSAL_S32 MEDIA_ERR_SVAC3_NO_PICTURE = MediaRet(0xA1888052u);
constexpr OSAL_S32 MEDIA_ERR_DECODE = MediaRet(0xA1888053u);

// A decoded picture. The planes belong to the decoder that produced them and
// stay valid only until its next decode call.
struct VideoPicture {
    OSAL_U8 *pu8Y;
    OSAL_U8 *pu8U;
    OSAL_U8 *pu8V;
    OSAL_U16 u16Width;
    OSAL_U16 u16Height;
    OSAL_U16 u16Layout;  // 0: chroma planes of half height (4:2:0); 1: full height
    OSAL_U16 u16YPitch;
    OSAL_U16 u16UvPitch;
    OSAL_U64 u64TimeStamp;
    OSAL_S32 s32BitDepth;
    OSAL_U32 u32StreamBytes;
    OSAL_S32 s32FrameType;
};

OSAL_VOID *AlignedMalloc(size_t size);
OSAL_VOID AlignedFree(OSAL_VOID *ptr);

// One compressed sample: an access unit, a chunk of stream or a ring record.
class CommSample {
public:
    CommSample();
    explicit CommSample(OSAL_U32 capacity);
    // A copy never owns the source's buffer: it refers to the same data, so
    // that only the original frees it.
    CommSample(const CommSample &other);
    CommSample &operator=(const CommSample &other);
    virtual ~CommSample();
    virtual OSAL_VOID Reset();

    OSAL_U64 u64TimeStamp = 0;
    OSAL_U8 *pu8Data = nullptr;
    OSAL_U32 u32DataLen = 0;
    OSAL_U32 u32FrameFlag = 0;
    OSAL_U32 u32Capacity = 0;
    OSAL_U8 *pu8Buffer = nullptr;
    OSAL_S32 s32Consumed = 0;

private:
    OSAL_VOID CopyFrom(const CommSample &other);
};

// A sample together with the picture decoded from it.
class CommSampleAdvance : public CommSample {
public:
    CommSampleAdvance();
    explicit CommSampleAdvance(OSAL_U32 capacity);
    CommSampleAdvance(const CommSampleAdvance &other) = default;
    CommSampleAdvance &operator=(const CommSampleAdvance &other) = default;
    ~CommSampleAdvance() override = default;
    OSAL_VOID Reset() override;

    VideoPicture stPicture{};
};

class CommUtils {
public:
    virtual ~CommUtils() = default;
    // Free bytes of the volume holding the directory, -1 when it cannot be queried.
    static OSAL_S64 GetFreeDiskBytes(const char *directory);
};

} // namespace Corvanex

#endif
