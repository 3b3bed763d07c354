// Public interface of the H.265 decoder library: the creation, input, output
// and version records, the caller's callbacks and the five entry points.
#ifndef CORVANEX_IH265D_H
#define CORVANEX_IH265D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
// Marks the entry points as exported even when the library is built with hidden default
// visibility.
#define IH265D_API __attribute__((visibility("default")))
#else
#define IH265D_API
#endif

/* Result codes. */
#define IH265D_OK 0x00000000u
// This and the other failure codes below have the top bit set, so a caller that keeps the result
// in a signed 32-bit integer sees a negative number.
#define IH265D_ERR_ARG 0xF0401000u
#define IH265D_ERR_MAGIC 0xF0401001u
#define IH265D_ERR_MALLOC 0xF0402000u
#define IH265D_ERR_WIDTH 0xF0402001u
#define IH265D_ERR_HEIGHT 0xF0402002u
#define IH265D_ERR_REFNUM 0xF0402003u
#define IH265D_ERR_VPSNUM 0xF0402004u
#define IH265D_ERR_SPSNUM 0xF0402005u
#define IH265D_ERR_PPSNUM 0xF0402006u
#define IH265D_ERR_THREADTYPE 0xF0402007u
#define IH265D_ERR_MALLOCFXN 0xF0402008u
#define IH265D_ERR_FREEFXN 0xF0402009u
#define IH265D_ERR_LOGFXN 0xF040200Au
// The numbering skips 0xF040200B, so the codes cannot be used as a dense index into a message
// table.
#define IH265D_ERR_SEI 0xF040200Cu
#define IH265D_ERR_VPS 0xF0404002u
#define IH265D_ERR_SPS 0xF0404003u
#define IH265D_ERR_PPS 0xF0404004u
#define IH265D_ERR_SLICE 0xF0404005u
#define IH265D_ERR_NAL 0xF0404006u
#define IH265D_ERR_QUEUE 0xFFFFFFFFu
#define IH265D_ERR_AU_PICTURE 0xE0404007u
#define IH265D_ERR_THREADS 0xE0404008u

// The values are spelled out because they cross the library boundary; renumbering them would
// change the meaning of binaries already built.
typedef enum { IH265D_DECODE_ORDER = 0, IH265D_DISPLAY_ORDER = 1 } IH265D_OUTPUT_ORDER;
typedef enum { IH265D_SINGLE_THREAD = 0, IH265D_MULTI_THREAD = 1 } IH265D_THREAD_TYPE;

/* eDecodeStatus values. */
enum {
    // Zero means a delivered picture, so an output record that was merely cleared reads as one.
    IH265D_GETDISPLAY = 0,   /* a picture is delivered */
    IH265D_NEED_MORE_BITS = 1,
    IH265D_NO_PICTURE = 2,
    IH265D_ERR_HANDLE = 3    /* set at entry, left when the call fails */
};

// The size is 32 bits wide, so one request stays below 4 GiB. The user ID comes first, which lets
// a single function serve several decoders.
typedef void *(*IH265D_MALLOC_FXN)(uint32_t uiUserID, uint32_t uiSize);
typedef void (*IH265D_FREE_FXN)(uint32_t uiUserID, void *pMem);
// The callback receives the format and its arguments unexpanded and has to format them itself, for
// example with vsnprintf.
typedef void (*IH265D_LOG_FXN)(uint32_t uiUserID, int32_t iLevel, const char *pszFormat, ...);

typedef struct V265UvuInitParam {
    uint32_t uiUserID;
    int32_t iMaxWidth;
    int32_t iMaxHeight;
    int32_t iMaxRefNum;
    int32_t iMaxVPSNum;
    int32_t iMaxSPSNum;
    int32_t iMaxPPSNum;
    int32_t iBitDepth;
    uint32_t uiMvcEnable;
    uint32_t uiOutputLayer;
    IH265D_THREAD_TYPE eThreadType;
    IH265D_OUTPUT_ORDER eOutputOrder;
    uint64_t ullReserved;
    IH265D_MALLOC_FXN MallocFxn;
    IH265D_FREE_FXN FreeFxn;
    IH265D_LOG_FXN LogFxn;
} V265UvuInitParam;

typedef struct V265UvuInArgs {
    uint8_t *pStream;
    uint32_t uiStreamLen;
    uint64_t ullUserValue;
    int32_t DecodeMode; /* 0 normal, 1 flush */
} V265UvuInArgs;

// The field order and sizes are part of the binary interface: inserting or reordering a field
// breaks callers compiled against the earlier layout.
typedef struct V265UvuOutArgs {
    uint32_t uiUserID;
    uint32_t uiBytesUsed;
    uint64_t ullUserValue;
    int32_t iPicType;
    int32_t eDecodeStatus;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iYStride;
    int32_t iUVStride;
    int32_t iBitDepthY;
    int32_t iBitDepthC;
    uint32_t uiDisplayPrimariesX[3];
    uint32_t uiDisplayPrimariesY[3];
    uint32_t uiWhitePointX;
    uint32_t uiWhitePointY;
    uint32_t uiMaxDisplayMasteringLuminance;
    uint32_t uiMinDisplayMasteringLuminance;
    uint32_t uiMaxContentLightLevel;
    uint32_t uiMaxPicAverageLightLevel;
    uint8_t *pY;
    uint8_t *pU;
    uint8_t *pV;
    uint32_t uiPicBytes;
    uint32_t auiReserved1[2];
    uint32_t uiUserDataLen;
    uint8_t *pUserData;
    uint64_t ullReserved2;
    // In H.265 the value 255 means that the sample aspect ratio is sent explicitly as a width and
    // a height; smaller assigned values select a ratio from a fixed table.
    int32_t iAspectRatioIdc;
    int32_t iSarWidth;
    int32_t iSarHeight;
    // One clock tick lasts units divided by time scale seconds: 1001 / 30000 is about 33.4 ms. VPS
    // timing is optional in H.265, so test the time scale before dividing.
    uint32_t uiVpsNumUnitsInTick;
    uint32_t uiVpsTimeScale;
    uint32_t auiCuStat[18];
    uint32_t uiErrorFlag;
    int32_t iLayerId;
    int32_t iPoc;
} V265UvuOutArgs;

typedef struct V265UvuVersion {
    char acVersion[48];
    char acBuildDate[24];
    int32_t iReserved0;
    int32_t iReserved1;
} V265UvuVersion;

// Opaque to callers, who hold only a pointer, so its fields can change without rebuilding them.
typedef struct V265UvuHandle V265UvuHandle;

IH265D_API uint32_t IH265D_Create(V265UvuHandle **ppHandle, V265UvuInitParam *pstInitParam);
IH265D_API uint32_t IH265D_DecodeFrame(V265UvuHandle *pHandle, V265UvuInArgs *pstInArgs,
                                       V265UvuOutArgs *pstOutArgs);
IH265D_API uint32_t IH265D_DecodeAU(V265UvuHandle *pHandle, V265UvuInArgs *pstInArgs,
                                    V265UvuOutArgs *pstOutArgs);
IH265D_API uint32_t IH265D_Delete(V265UvuHandle *pHandle);
IH265D_API uint32_t IH265D_GetVersion(V265UvuVersion *pstVersion);

#ifdef __cplusplus
}
#endif

#endif
