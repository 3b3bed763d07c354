// Reading helpers for the header parsers: each read value also goes to the
// value dump (a no-op unless a test installed one). They expect the stream
// context `h` and the reader `r` in scope.
#ifndef CORVANEX_HEVC_READ_MACROS_H
#define CORVANEX_HEVC_READ_MACROS_H

#include "stream/stream_ctx.h"
#include "stream/bitreader.h"

#define READ_U(var, n, name)                      \
    do {                                          \
        (var) = H265DBsReadNBits(r, (n));         \
        H265D_Trace(h, (name), (int64_t)(var));   \
    } while (0)
#define READ_FLAG(var, name) READ_U(var, 1, name)
#define READ_UE(var, name)                        \
    do {                                          \
        (var) = V265UvuUeV(r);                    \
        H265D_Trace(h, (name), (int64_t)(var));   \
    } while (0)
#define READ_SE(var, name)                        \
    do {                                          \
        (var) = H265DSeV(r);                      \
        H265D_Trace(h, (name), (int64_t)(var));   \
    } while (0)

// Ceil(Log2(n)) for n >= 1.
inline int CeilLog2(uint32_t n)
{
    int b = 0;
    while ((1u << b) < n && b < 31) {
        b++;
    }
    return b;
}

#endif
