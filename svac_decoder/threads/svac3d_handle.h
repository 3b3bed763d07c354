// The decoder instance: it owns every stage's context (it extends the
// reconstruction context, which extends the stream context), the
// single-thread CTU record, the byte-stream buffer, the worker pool and the
// thread-mode NAL queue. Every block comes from the caller's allocator
// through the memory manager, which gives them all back at destroy. It sits
// above every stage: the pool's workers each decode rows on a copy of it.
#ifndef CORVANEX_SVAC3D_HANDLE_H
#define CORVANEX_SVAC3D_HANDLE_H

#include <cstdint>

#include "common/svac3d_ctu_records.h"
#include "recon/recon_context.h"
#include "stream/svac3_header_parsers.h"
#include "svac3d.h"

constexpr uint32_t SVAC3D_MAGIC = 0x11335577u;
constexpr int SVAC3_HANDLE_ALIGN = 32;
constexpr uint32_t SVAC3_STREAM_BUF_DEFAULT = 0x2FD000u;  // 3,133,440 bytes
constexpr uint32_t SVAC3_STREAM_BUF_AREA = 0x1FE000u;     // W32 x H32 above which 3 x W32 x H32
constexpr int SVAC3_MAX_PATCH_NUM = 2176;                 // NalQueue entries

struct Svac3WorkerPool;  // threads/

struct Svac3NalQueue {
    uint8_t *buf;                     // second stream buffer
    uint32_t fill;
    uint32_t size;                    // bytes at buf: the stream buffer's, grown for a longer picture
    int32_t replay_pos;
    int32_t state;                    // S: 0 normal, 1 end requested, 2 boundary
    int32_t prev_state;               // P
    int32_t count;
    uint32_t end_offset[SVAC3_MAX_PATCH_NUM];
    uint8_t nal_type[SVAC3_MAX_PATCH_NUM];
};

struct Rozo3RivHandle : Svac3ReconCtx {
    uint32_t cpu_flags;
    uint32_t thread_type_destroy;     // read by destroy
    uint32_t pic_header_flag;
    uint32_t au_last_unit;
    uint32_t magic;
    uint8_t *stream_buf;
    uint32_t stream_fill;
    uint32_t stream_size;
    uint32_t first_call_done;         // user-value slots filled by the first call
    Svac3CtuRecord ctu;               // the single-thread path's CTU record
    Svac3WorkerPool *pool;
    int32_t thread_num;
    Svac3NalQueue queue;
    uint32_t stream_scanned;          // buffer holds a unit from 0 with no start code in [4, this)
    uint32_t queue_error;             // thread mode: failure of a queue decoded at a boundary, not yet reported
};

// Handle block: 32-aligned, the byte before it holds the distance back to the
// raw pointer.
Rozo3RivHandle *SVAC3D_MallocHandle(const Rozo3RivInitParam *p, int32_t size, uint32_t align);
void SVAC3D_FreeHandle(Svac3FreeFxn free_fxn, uint32_t channel, Rozo3RivHandle *h);

void SVAC3D_InitMM(Rozo3RivHandle *h);
void SVAC3D_DestroyMM(Rozo3RivHandle *h);
void InitFrame(Rozo3RivHandle *h);

// The parsers of whole units that take only a reader, by the handle's type,
// for callers that keep them as one kind of function pointer.
inline uint32_t decode_patch_header(Rozo3RivHandle *h, Svac3BitReader *r)
{
    return decode_patch_header(static_cast<Svac3StreamCtx *>(h), r);
}
inline uint32_t decode_surveillance_extension(Rozo3RivHandle *h, Svac3BitReader *r)
{
    return decode_surveillance_extension(static_cast<Svac3StreamCtx *>(h), r);
}
inline uint32_t decode_sei(Rozo3RivHandle *h, Svac3BitReader *r)
{
    return decode_sei(static_cast<Svac3StreamCtx *>(h), r);
}

#endif
