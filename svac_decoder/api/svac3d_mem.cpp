// Handle allocation, the memory manager's set-up and release, and
// InitFrame's per-picture working arrays.
#include <cstring>

#include "bounded.h"
#include "threads/svac3d_handle.h"

// Allocates the handle with align spare bytes and stores, in the byte just before it, how far it
// was moved. That distance can equal align, hence the limit of 255.
Rozo3RivHandle *SVAC3D_MallocHandle(const Rozo3RivInitParam *p, int32_t size, uint32_t align)
{
    if (size <= 0 || align == 0 || align > 255)
        return nullptr;
    uint64_t total = static_cast<uint64_t>(size) + align;
    if (total > 0x7FFFFFFFu)  // size + align must not overflow int32
        return nullptr;
    uint8_t *raw = static_cast<uint8_t *>(p->MallocFxn(p->uiChannelId, static_cast<uint32_t>(total)));
    if (!raw) {
        p->LogFxn(p->uiChannelId, 0, "malloc for decoder handle failed\n");
        return nullptr;
    }
    // svac3d_create relies on this zeroing for fields it does not set itself, such as
    // first_call_done.
    std::memset(raw, 0, static_cast<size_t>(total));
    // Always move up by 1..align bytes so the distance byte lies inside the block.
    uintptr_t a = reinterpret_cast<uintptr_t>(raw);
    // With align 64, address 1000 moves to 1024 and stores 24; address 1024 is already aligned, so
    // it moves to 1088 and stores 64.
    uintptr_t aligned = (a + align - 1) / align * align;
    if (aligned == a)
        aligned += align;
    uint8_t *h = reinterpret_cast<uint8_t *>(aligned);
    h[-1] = static_cast<uint8_t>(aligned - a);
    return reinterpret_cast<Rozo3RivHandle *>(h);
}

// Steps back by the stored distance to recover the pointer that the malloc callback returned. It
// must get a handle from SVAC3D_MallocHandle.
void SVAC3D_FreeHandle(Svac3FreeFxn free_fxn, uint32_t channel, Rozo3RivHandle *h)
{
    if (!h)
        return;
    uint8_t *p = reinterpret_cast<uint8_t *>(h);
    free_fxn(channel, p - p[-1]);
}

// Must run before the first managed allocation: it empties the block list and sets ok, which a
// failed request later clears.
void SVAC3D_InitMM(Rozo3RivHandle *h)
{
    h->mm.uiChannelId = h->uiChannelId;
    h->mm.MallocFxn = h->MallocFxn;
    h->mm.FreeFxn = h->FreeFxn;
    h->mm.ok = 1;
    h->mm.count = 0;
}

void SVAC3D_DestroyMM(Rozo3RivHandle *h)
{
    Svac3MemManager *mm = &h->mm;
    // A count outside the table means the list cannot be trusted, so no block is released.
    if (mm->count > SVAC3_MM_MAX_BLOCKS || mm->count < 0) {
        h->LogFxn(mm->uiChannelId, 0, "SVAC3D_DestroyMM: iMemBlockIdx[%d] is invalid!\n", mm->count);
        return;
    }
    for (int i = 0; i < mm->count; ++i) {
        if (mm->blocks[i]) {
            mm->FreeFxn(mm->uiChannelId, mm->blocks[i]);
            mm->blocks[i] = nullptr;
        }
    }
}

namespace {

// Takes a size in bytes, not elements. An oversized request clears ok just as a failed one should
// count, so callers need no check after each array.
template <typename T>
T *mm_take(Rozo3RivHandle *h, int64_t bytes)
{
    if (bytes > 0x7FFFFFFF - SVAC3_BLOCK_ALIGN) {
        h->mm.ok = 0;
        return nullptr;
    }
    return static_cast<T *>(SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(bytes), h->alignment));
}

} // namespace

// Clears the frame state and sizes its arrays from the rounded maximum dimensions, so they are
// allocated once for the largest picture.
void InitFrame(Rozo3RivHandle *h)
{
    Svac3FrameState &f = h->frame;
    if (memset_s(&f, sizeof(f), 0, sizeof(f)) != EOK) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "InitFrame", 27);
        return;
    }
    const int64_t W = h->max_width, H = h->max_height;
    const int64_t B = h->bit_depth != 8 ? 2 : 1;
    // Counts of 4x4 blocks, 32x32 units and rows of units. For 1920x1088 these are 130560, 2040
    // and 34, exact because both sides are multiples of 32.
    const int64_t N4 = W * H / 16, NL = W * H / 1024, R = H / 32;
    f.n4 = static_cast<int32_t>(N4);
    f.mv_info = mm_take<Svac3MvInfo>(h, W * H / 16 * 16);
    f.mode_map = mm_take<uint8_t>(h, N4);
    f.luma_coded_map = mm_take<uint8_t>(h, N4);
    f.chroma_coded_map = mm_take<uint8_t>(h, N4 / 4);
    f.qp_map = mm_take<int8_t>(h, N4);
    f.mv_index_map = mm_take<int32_t>(h, 4 * N4);
    f.mv_row_count = mm_take<int32_t>(h, 4 * R);
    f.skip_map = mm_take<uint8_t>(h, N4);
    f.cu_order_map = mm_take<uint32_t>(h, 4 * N4);
    f.log2_width_map = mm_take<uint8_t>(h, N4);
    f.log2_height_map = mm_take<uint8_t>(h, N4);
    f.bs_carry = mm_take<uint8_t>(h, H);
    // Bytes per line for one row of units: at width 1920 and 8 bits, 2049 for luma and 1025 for
    // chroma.
    f.intra_line_stride[0] = static_cast<int32_t>((W + 129) * B);
    f.intra_line_stride[1] = f.intra_line_stride[2] = static_cast<int32_t>(((W + 128) / 2 + 1) * B);
    f.intra_line[0] = mm_take<uint8_t>(h, R * f.intra_line_stride[0]);
    f.intra_line[1] = mm_take<uint8_t>(h, R * f.intra_line_stride[1]);
    f.intra_line[2] = mm_take<uint8_t>(h, R * f.intra_line_stride[2]);
    f.lcu_u16 = mm_take<uint16_t>(h, 2 * NL);
    f.aux_map[0] = mm_take<uint8_t>(h, N4);
    f.aux_map[1] = mm_take<uint8_t>(h, N4);
    f.sao = mm_take<Svac3SaoParam>(h, NL * static_cast<int64_t>(sizeof(Svac3SaoParam)));
    f.lcu_u32 = mm_take<int32_t>(h, 4 * NL);
    f.lcu_db = mm_take<uint8_t>(h, NL);
    f.patch_map = mm_take<uint8_t>(h, NL);
    const int64_t luma_plane = (W + 128) * (H + 160) * B;
    // Luma plus two quarter-size chroma planes make 3/2 of the luma size, rounded up to a multiple
    // of 64.
    const int64_t scratch = ((W + 128) * (H + 160) * B * 3 / 2 + 63) / 64 * 64;
    f.scratch = mm_take<uint8_t>(h, scratch);
    // The pointers are derived only if the allocations succeeded, as offsets from a null scratch
    // would be meaningless.
    if (h->mm.ok) {
        f.scratch_base[0] = f.scratch;
        f.scratch_base[1] = f.scratch + luma_plane;
        f.scratch_base[2] = f.scratch + luma_plane + luma_plane / 4;
        // The picture starts 80 rows down and 64 samples in, half of the 160 extra rows and 128
        // extra columns, leaving a border on all sides. Chroma uses half of both: 40 and 32.
        f.scratch_origin[0] = f.scratch_base[0] + (80 * (W + 128) + 64) * B;
        f.scratch_origin[1] = f.scratch_base[1] + (((W + 128) / 2) * 40 + 32) * B;
        f.scratch_origin[2] = f.scratch_base[2] + (((W + 128) / 2) * 40 + 32) * B;
    }
}
