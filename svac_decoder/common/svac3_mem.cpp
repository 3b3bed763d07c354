// Blocks of the memory manager: aligned, zeroed, recorded for destroy.
#include "common/svac3_mem.h"

#include <cstring>

// Blocks are requested from MallocFxn with align extra bytes, zeroed, and handed out at the first
// aligned address inside them. The raw pointer is what goes into blocks, since FreeFxn must get
// that one and not the address the caller holds. A failure in SVAC3D_MmMalloc clears ok, after
// which its later calls return null; SVAC3D_MmGrow swaps a block within its slot and leaves ok
// alone.
void *SVAC3D_MmMalloc(Svac3MemManager *mm, int32_t size, int32_t align)
{
    int64_t total = static_cast<int64_t>(size) + align;
    if (size < 0 || align < 0 || total > 0xFFFFFFFFll)
        mm->ok = 0;
    if (align == 0 || mm->count >= SVAC3_MM_MAX_BLOCKS) {
        mm->ok = 0;
        return nullptr;
    }
    if (!mm->ok)
        return nullptr;
    uint8_t *raw = static_cast<uint8_t *>(mm->MallocFxn(mm->uiChannelId, static_cast<uint32_t>(total)));
    if (!raw) {
        mm->ok = 0;
        return nullptr;
    }
    std::memset(raw, 0, static_cast<size_t>(total));
    mm->blocks[mm->count++] = raw;
    uintptr_t a = reinterpret_cast<uintptr_t>(raw);
    // Rounds up: with align 64, raw address 100 gives (100 + 63) / 64 * 64 = 128.
    uintptr_t aligned = (a + static_cast<uintptr_t>(align) - 1) / static_cast<uintptr_t>(align) *
                        static_cast<uintptr_t>(align);
    return reinterpret_cast<void *>(aligned);
}

void *SVAC3D_MmGrow(Svac3MemManager *mm, void *old, uint32_t keep, int32_t size, int32_t align)
{
    if (!old || size < 0 || align <= 0 || keep > static_cast<uint32_t>(size))
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(old);
    int slot = -1;
    for (int i = 0; i < mm->count && slot < 0; ++i) {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(mm->blocks[i]);
        // An aligned address lies less than align bytes above its raw pointer, which identifies
        // the slot.
        if (mm->blocks[i] && raw <= at && at - raw < static_cast<uintptr_t>(align))
            slot = i;
    }
    const int64_t total = static_cast<int64_t>(size) + align;
    if (slot < 0 || total > 0xFFFFFFFFll)
        return nullptr;
    uint8_t *raw = static_cast<uint8_t *>(mm->MallocFxn(mm->uiChannelId, static_cast<uint32_t>(total)));
    if (!raw)
        return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(raw);
    uint8_t *aligned = reinterpret_cast<uint8_t *>((a + static_cast<uintptr_t>(align) - 1) /
                                                   static_cast<uintptr_t>(align) * static_cast<uintptr_t>(align));
    std::memcpy(aligned, old, keep);
    std::memset(aligned + keep, 0, static_cast<size_t>(size) - keep);
    // Freed only after the copy, since old points into this block.
    mm->FreeFxn(mm->uiChannelId, mm->blocks[slot]);
    mm->blocks[slot] = raw;
    return aligned;
}
