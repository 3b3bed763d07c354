#ifndef CORVANEX_OSAL_LIBNAMES_H
#define CORVANEX_OSAL_LIBNAMES_H

// Run-time file names of the FFmpeg libraries on this platform (FFmpeg 5.1).
#define OSAL_LIB_AVCODEC "libavcodec.so.59"
#define OSAL_LIB_AVUTIL "libavutil.so.57"
#define OSAL_LIB_SWSCALE "libswscale.so.6"

#endif
