// The 512-block memory manager: every block of a decoder comes from the
// caller's allocator through it, and all of them go back at destroy.
#ifndef CORVANEX_SVAC3_MEM_H
#define CORVANEX_SVAC3_MEM_H

#include <cstdint>

#include "svac3d.h"

constexpr int SVAC3_MM_MAX_BLOCKS = 512;
constexpr int SVAC3_BLOCK_ALIGN = 64;

struct Svac3MemManager {
    uint32_t uiChannelId;
    int32_t ok;                                   // sticky: 0 after any failure
    int32_t count;
    void *blocks[SVAC3_MM_MAX_BLOCKS];            // raw pointers as MallocFxn returned them
    Svac3MallocFxn MallocFxn;
    Svac3FreeFxn FreeFxn;
};

void *SVAC3D_MmMalloc(Svac3MemManager *mm, int32_t size, int32_t align);
// Replaces the block at `old` (from SVAC3D_MmMalloc with the same alignment)
// by one of `size` bytes holding its first `keep` bytes, in the same slot.
// Null when it cannot: the old block stays and the manager's sticky failure
// flag is left alone, so later allocations are not refused for it.
void *SVAC3D_MmGrow(Svac3MemManager *mm, void *old, uint32_t keep, int32_t size, int32_t align);

#endif
