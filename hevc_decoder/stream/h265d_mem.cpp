// Handle allocation and the block-recording memory manager.
#include <cstring>

#include "bounded.h"
#include "stream/stream_ctx.h"

// Allocates the decoder handle and the blocks it owns through the caller's callbacks. The handle
// keeps its distance back to the raw block in the byte just before it, and H265D_FreeHandle reads
// that byte to free the block. H265D_InitMM must run before the first MmAlloc, which records each
// raw pointer in the handle's block list. H265D_DestroyMM frees the listed blocks and has to come
// before the handle is freed, since the list lives inside it.
void *H265D_MallocHandle(const V265UvuInitParam *p, int32_t size, uint32_t alignment)
{
    if (size <= 0 || alignment == 0 || alignment > 255) {
        return nullptr;
    }
    uint64_t total = (uint64_t)(uint32_t)size + alignment;
    if (total > 0xFFFFFFFFull) {
        return nullptr;
    }
    uint8_t *raw = (uint8_t *)p->MallocFxn(p->uiUserID, (uint32_t)total);
    if (raw == nullptr) {
        p->LogFxn(p->uiUserID, 0, "malloc for decoder handle failed\n");
        return nullptr;
    }
    (void)memset_s(raw, (size_t)total, 0, (size_t)total);
    // At least one byte lies before the handle; it holds the distance back to the block.
    uintptr_t addr = (uintptr_t)raw;
    // Adding the full alignment keeps the distance at 1 or more: with alignment 16, 0x1008 becomes
    // 0x1010 (8) and 0x1000 becomes 0x1010 (16).
    uintptr_t aligned = (addr + alignment) & ~(uintptr_t)(alignment - 1);
    if (aligned - addr > alignment) {
        aligned -= alignment;
    }
    uint8_t *h = (uint8_t *)aligned;
    h[-1] = (uint8_t)(aligned - addr);
    return h;
}

void H265D_FreeHandle(IH265D_FREE_FXN freeFxn, uint32_t userId, void *h)
{
    if (h == nullptr || freeFxn == nullptr) {
        return;
    }
    uint8_t *p = (uint8_t *)h;
    freeFxn(userId, p - p[-1]);
}

void H265D_InitMM(H265StreamCtx *h)
{
    h->mm.userId = h->userId;
    h->mm.ok = 1;
    h->mm.count = 0;
    h->mm.MallocFxn = h->MallocFxn;
    h->mm.FreeFxn = h->FreeFxn;
}

namespace {
void *MmAlloc(V265UvuMemManager *mm, uint32_t size, uint32_t alignment, bool zero)
{
    uint64_t total = (uint64_t)size + alignment;
    if (total > 0xFFFFFFFFull || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        mm->count >= HEVC_MM_MAX_BLOCKS) {
        mm->ok = 0;
        return nullptr;
    }
    // One failure clears ok and each later request then returns null, so a single test after
    // several calls covers them all.
    if (!mm->ok) {
        return nullptr;
    }
    uint8_t *raw = (uint8_t *)mm->MallocFxn(mm->userId, (uint32_t)total);
    if (raw == nullptr) {
        mm->ok = 0;
        return nullptr;
    }
    if (zero) {
        (void)memset_s(raw, (size_t)total, 0, (size_t)total);
    }
    // FreeFxn needs the raw pointer, so that one is recorded and not the aligned address returned.
    mm->blocks[mm->count++] = raw;
    uintptr_t a = ((uintptr_t)raw + alignment - 1) & ~(uintptr_t)(alignment - 1);
    return (void *)a;
}
} // namespace

void *H265D_MmMalloc(V265UvuMemManager *mm, uint32_t size, uint32_t alignment)
{
    return MmAlloc(mm, size, alignment, true);
}

void *H265D_MmMallocUnfilled(V265UvuMemManager *mm, uint32_t size, uint32_t alignment)
{
    return MmAlloc(mm, size, alignment, false);
}

void H265D_DestroyMM(H265StreamCtx *h)
{
    V265UvuMemManager *mm = &h->mm;
    // count bounds the loop over blocks, so an out-of-range value frees nothing.
    if (mm->count < 0 || mm->count > HEVC_MM_MAX_BLOCKS) {
        H265D_LOG(h, 0, "H265D_DestroyMM: iMemBlockIdx[%d] is invalid!\n", mm->count);
        return;
    }
    for (int i = 0; i < mm->count; i++) {
        if (mm->blocks[i] != nullptr) {
            mm->FreeFxn(mm->userId, mm->blocks[i]);
            mm->blocks[i] = nullptr;
        }
    }
    mm->count = 0;
}
