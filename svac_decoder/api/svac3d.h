/* Public interface of the SVAC3 decoder library: the creation, input, output
 * and version records, the caller's callbacks and the entry points, each under
 * the ZM_SVAC3D_ and KV_SVAC3D_ prefixes and under its plain name. */
#ifndef CORVANEX_SVAC3D_H
#define CORVANEX_SVAC3D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
/* Keeps the entry points exported even when the library is built with hidden visibility as its
   default. */
#define SVAC3D_API __attribute__((visibility("default")))
#else
#define SVAC3D_API
#endif

/* Result codes. */
#define SVAC3D_OK 0x00000000u
#define SVAC3D_NEED_MORE 0x00000001u      /* byte stream: all input taken, no picture */
#define SVAC3D_AU_BOUNDARY 0x00000002u    /* access unit: ended at a picture boundary */
#define SVAC3D_ERR_FAIL 0xFFFFFFFFu       /* bounded copy/fill, NAL queue, DPB full */
#define SVAC3D_ERR_ARG 0xF0401000u
/* The handle is not null but lacks the mark that creation writes as its last step. */
#define SVAC3D_ERR_MAGIC 0xF0401001u
#define SVAC3D_ERR_MALLOC 0xF0402000u
#define SVAC3D_ERR_WIDTH 0xF0402001u
#define SVAC3D_ERR_HEIGHT 0xF0402002u
#define SVAC3D_ERR_REFNUM 0xF0402003u
#define SVAC3D_ERR_THREAD 0xF0402004u
#define SVAC3D_ERR_MALLOCFXN 0xF0402005u
#define SVAC3D_ERR_FREEFXN 0xF0402006u
#define SVAC3D_ERR_LOGFXN 0xF0402007u
#define SVAC3D_ERR_SEI 0xF0402009u
#define SVAC3D_ERR_NAL 0xF0404001u
#define SVAC3D_ERR_SEQ 0xF0404002u
#define SVAC3D_ERR_PPS 0xF0404003u
#define SVAC3D_ERR_PIC 0xF0404004u
#define SVAC3D_ERR_REF 0xF0404005u
#define SVAC3D_ERR_CU 0xF0404006u
/* Creation in thread mode failed while setting up the thread pool or its queue buffer. */
#define SVAC3D_ERR_POOL 0xE0404008u
#define SVAC3D_ERR_BITDEPTH 0xE0404009u

#define SVAC3D_DECODE_NORMAL 0u
/* Ends a byte stream. StreamLen must then be 0, yet pStream must still not be null. */
#define SVAC3D_DECODE_END 1u
#define SVAC3D_DECODE_ORDER 0u
#define SVAC3D_DISPLAY_ORDER 1u
#define SVAC3D_CU_STAT_NUM 18
#define SVAC3D_INTRA_PCM 33
#define SVAC3D_INTRA_LUMA_MODE_NUM 33

/* Both memory callbacks are required and receive the channel number given at creation. For the
   handle, the returned block needs no special alignment, since the library moves up inside it. */
typedef void *(*Svac3MallocFxn)(uint32_t uiChannelId, uint32_t size);
typedef void (*Svac3FreeFxn)(uint32_t uiChannelId, void *ptr);
/* Takes a printf-style format. Creation passes level 0 with errors that make it fail and level 1
   when it corrects a setting and goes on. */
typedef void (*Svac3LogFxn)(uint32_t uiChannelId, int32_t level, const char *format, ...);

/* Settings read once by creation. Values outside the accepted ranges are refused with their own
   result code, apart from eOutputOrder, which falls back to display order. */
typedef struct Rozo3RivInitParam {
    uint32_t uiChannelId;
    /* Width and height must each lie in 114 to 4096. They are rounded up to multiples of 32 inside
       the handle, so 1920x1080 is held as 1920x1088; this record keeps the caller's numbers. */
    int32_t iMaxWidth;
    int32_t iMaxHeight;
    int32_t iMaxRefNum;
    int32_t iBitDepth;
    /* Must be 2 to 4 when eThreadType is 1; ignored when eThreadType is 0. */
    int32_t iThreadNum;
    uint32_t eThreadType;
    uint32_t eOutputOrder;
    Svac3MallocFxn MallocFxn;
    Svac3FreeFxn FreeFxn;
    Svac3LogFxn LogFxn;
} Rozo3RivInitParam;

typedef struct Rozo3RivInArgs {
    const uint8_t *pStream;
    uint32_t StreamLen;
    /* Caller's tag for matching pictures to input. The stream entry delays it by some calls, the
       access-unit entry uses it at once. */
    uint64_t ullUserValue;
    /* The access-unit entry overwrites this with SVAC3D_DECODE_NORMAL in the caller's record. */
    uint32_t DecodeMode;
} Rozo3RivInArgs;

typedef struct Rozo3RivOutArgs {
    uint32_t uiChannelId;
    uint32_t uiBytesUsed;
    uint64_t ullUserValue;
    int32_t iPicType;
    /* Preset before decoding starts: 3 by the stream entry, 2 by the access-unit entry. */
    int32_t eDecodeStatus;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iYStride;
    int32_t iUVStride;
    int32_t iBitDepthY;
    int32_t iBitDepthC;
    uint8_t aucReserved0[20];
    uint32_t uiUserDataLen;
    uint8_t *pUserData;
    uint8_t aucReserved1[8];
    uint32_t auiCuStat[SVAC3D_CU_STAT_NUM];
    uint32_t uiDecOrderIdx;
    uint32_t uiReserved0;
    uint8_t *pY;
    uint8_t *pU;
    uint8_t *pV;
    uint32_t uiReserved;
    uint32_t uiErrorFlag;
} Rozo3RivOutArgs;

/* Filled by a bounded copy of exactly 80 bytes: 48 + 24 + 4 + 4. Changing a field breaks the size
   check in svac3d_get_version. */
typedef struct Rozo3RivVersion {
    char acVersion[48];
    char acBuildDate[24];
    uint32_t uiVersionWord0;
    uint32_t uiVersionWord1;
} Rozo3RivVersion;

/* Create takes the record non-const: an invalid eOutputOrder is corrected in
 * the caller's record as well as in the handle. */
SVAC3D_API uint32_t ZM_SVAC3D_Create(void **phDecoder, Rozo3RivInitParam *pstInitParam);
SVAC3D_API uint32_t ZM_SVAC3D_DecodeStream(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                           Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t ZM_SVAC3D_DecodeAU(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                       Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t ZM_SVAC3D_Destroy(void *hDecoder);
SVAC3D_API uint32_t ZM_SVAC3D_GetVersion(Rozo3RivVersion *pstVersion);

SVAC3D_API uint32_t KV_SVAC3D_Create(void **phDecoder, Rozo3RivInitParam *pstInitParam);
SVAC3D_API uint32_t KV_SVAC3D_DecodeStream(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                           Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t KV_SVAC3D_DecodeAU(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                       Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t KV_SVAC3D_Destroy(void *hDecoder);
SVAC3D_API uint32_t KV_SVAC3D_GetVersion(Rozo3RivVersion *pstVersion);

SVAC3D_API uint32_t svac3d_create(void **phDecoder, Rozo3RivInitParam *pstInitParam);
SVAC3D_API uint32_t svac3d_decode_stream(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                         Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t svac3d_decode_au(void *hDecoder, Rozo3RivInArgs *pstInArgs,
                                     Rozo3RivOutArgs *pstOutArgs);
SVAC3D_API uint32_t svac3d_destroy(void *hDecoder);
SVAC3D_API uint32_t svac3d_get_version(Rozo3RivVersion *pstVersion);

#ifdef __cplusplus
}
#endif

#endif
