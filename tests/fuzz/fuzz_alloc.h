// The fuzz targets' allocation and log callbacks: an allocator that refuses
// one chosen allocation and counts the blocks still out, and a log that
// formats every message (so a bad format argument is caught too).
#ifndef CORVANEX_TESTS_FUZZ_ALLOC_H
#define CORVANEX_TESTS_FUZZ_ALLOC_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

struct Allocs {
    int calls = 0;
    int failAt = -1;  // 0-based allocation number that fails, -1 none
    int live = 0;
};
inline Allocs g_allocs;

// One input in eight refuses one allocation: at creation or, often, later.
inline void ResetAllocs(uint8_t failSel)
{
    g_allocs = Allocs{};
    if ((failSel & 7) == 0) {
        g_allocs.failAt = failSel >> 3;
    }
}

inline void *FuzzAlloc(uint32_t, uint32_t size)
{
    if (g_allocs.calls++ == g_allocs.failAt) {
        return nullptr;
    }
    void *p = malloc(size ? size : 1);
    if (p) {
        g_allocs.live++;
    }
    return p;
}

inline void FuzzFree(uint32_t, void *p)
{
    if (p) {
        g_allocs.live--;
        free(p);
    }
}

inline void FuzzLog(uint32_t, int32_t, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
}

}  // namespace fuzzsupport

#endif
