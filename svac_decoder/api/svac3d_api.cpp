// Entry points: argument checks, creation in its build order, destroy,
// version, and the user-value slots. The prefixed names only forward.
#include <cstring>

#include "bounded.h"
#include "codec_common/cpu_probe.h"
#include "entropy/sbac.h"
#include "stream/svac3_dpb.h"
#include "threads/decode_flow.h"
#include "threads/svac3d_handle.h"
#include "threads/svac3d_threads_api.h"

namespace {

// These limits apply to the sizes as the caller gives them, before rounding: 114 is accepted and
// becomes 128.
constexpr int kMinSize = 114;
constexpr int kMaxSize = 4096;
constexpr int kMaxRefNum = 15;

// Rounds up to a multiple of 32: 1080 + 31 = 1111, and clearing the low five bits leaves 1088.
uint32_t round32(int32_t v) { return (static_cast<uint32_t>(v) + 31u) & ~31u; }

// Undoes a creation that failed after the handle was allocated. The order matters: the pool goes
// first, then the managed blocks, and last the handle that holds the records of both. In thread
// mode it also runs when step 5 fails, so ThreadpoolDestroy must accept a handle whose pool was
// not yet set up.
void release_failed(Rozo3RivHandle *h, const Rozo3RivInitParam *p, void **ph)
{
    if (h->thread_type == 1)
        ThreadpoolDestroy(h);
    SVAC3D_DestroyMM(h);
    SVAC3D_FreeHandle(p->FreeFxn, p->uiChannelId, h);
    *ph = nullptr;
}

// Turns the caller's opaque pointer into a handle, or returns null with the reason in *res. On
// success *res is left alone, so callers set it beforehand.
Rozo3RivHandle *checked(void *hd, uint32_t *res)
{
    auto *h = static_cast<Rozo3RivHandle *>(hd);
    if (!h) {
        *res = SVAC3D_ERR_ARG;
        return nullptr;
    }
    if (h->magic != SVAC3D_MAGIC) {
        *res = SVAC3D_ERR_MAGIC;
        return nullptr;
    }
    return h;
}

// The picture slot takes a value from two (single thread) or three (thread
// mode) calls back, so a picture carries the value of the call that began it.
void shift_user_values(Rozo3RivHandle *h, uint64_t v, bool flushing)
{
    // The first call fills the slots with its own value, so the early pictures carry a real value
    // instead of the ~0 set at creation.
    if (!h->first_call_done) {
        for (auto &s : h->user_value)
            s = v;
        h->first_call_done = 1;
        return;
    }
    // Slot 0 must be read from slot 3 before slot 3 is overwritten. With values A, B, C, D on four
    // calls, the fourth call puts B in slot 0 for a single thread and A in thread mode.
    h->user_value[0] = h->thread_type == 1 ? h->user_value[3] : h->user_value[2];
    h->user_value[3] = h->user_value[2];
    // A flushing call brings no new data, so its value is not queued and slots 1 and 2 stay as
    // they are.
    if (!flushing) {
        h->user_value[2] = h->user_value[1];
        h->user_value[1] = v;
    }
}

} // namespace

// Checks the parameters, then builds the decoder in numbered steps that depend on one another. A
// refused parameter leaves *ph untouched; a failure from step 1 on sets it to null.
extern "C" uint32_t svac3d_create(void **ph, Rozo3RivInitParam *p)
{
    if (!p || !ph)
        return SVAC3D_ERR_ARG;
    // Checked before the other callbacks because the later complaints are reported through it.
    if (!p->LogFxn)
        return SVAC3D_ERR_LOGFXN;
    const uint32_t ch = p->uiChannelId;
    if (!p->MallocFxn) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->MallocFxn is NULL !\n");
        return SVAC3D_ERR_MALLOCFXN;
    }
    if (!p->FreeFxn) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->FreeFxn is NULL !\n");
        return SVAC3D_ERR_FREEFXN;
    }
    if (p->eOutputOrder > 1) {
        p->LogFxn(ch, 1,
                  "SVAC3D_Create : pstInitParam->eOutputOrder is invalid, default to be "
                  "SVAC3D_DISPLAY_ORDER!\n");
        p->eOutputOrder = SVAC3D_DISPLAY_ORDER;
    }
    if (p->iMaxWidth < kMinSize || p->iMaxWidth > kMaxSize) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n",
                  kMinSize, kMaxSize);
        return SVAC3D_ERR_WIDTH;
    }
    if (p->iMaxHeight < kMinSize || p->iMaxHeight > kMaxSize) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n",
                  kMinSize, kMaxSize);
        return SVAC3D_ERR_HEIGHT;
    }
    // The unsigned comparison also rejects negatives: -1 becomes 4294967295, far above 15.
    if (static_cast<uint32_t>(p->iMaxRefNum) > static_cast<uint32_t>(kMaxRefNum)) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ %d !\n",
                  kMaxRefNum);
        return SVAC3D_ERR_REFNUM;
    }
    if (p->iBitDepth != 8) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n");
        return SVAC3D_ERR_BITDEPTH;
    }
    if (p->eThreadType > 1) {
        p->LogFxn(ch, 0, "SVAC3D_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return SVAC3D_ERR_THREAD;
    }
    // The thread count is tested in thread mode alone; otherwise 0 is stored whatever the caller
    // passed.
    if (p->eThreadType == 1 && (p->iThreadNum < 2 || p->iThreadNum > 4)) {
        p->LogFxn(ch, 0,
                  "SVAC3D_Create : pstInitParam->iThreadNum should be in the range of %d ~ %d ! %d "
                  "is invalid\n",
                  2, 4, p->iThreadNum);
        return SVAC3D_ERR_THREAD;
    }

    // 1. The handle itself.
    Rozo3RivHandle *h = SVAC3D_MallocHandle(p, static_cast<int32_t>(sizeof(Rozo3RivHandle)),
                                            SVAC3_HANDLE_ALIGN);
    if (!h) {
        p->LogFxn(ch, 0, "SVAC3D_Create : p_dec_obj malloc failed!\n");
        *ph = nullptr;
        return SVAC3D_ERR_MALLOC;
    }
    // 2. The CPU probe; the kernel table is built under its flags in step 4.
    h->cpu_flags = SVAC3D_DetectCpu();
    // 3. Settings.
    h->alignment = SVAC3_BLOCK_ALIGN;
    h->uiChannelId = ch;
    h->max_width = round32(p->iMaxWidth);
    h->max_height = round32(p->iMaxHeight);
    h->max_ref_num = p->iMaxRefNum;
    h->bit_depth = p->iBitDepth;
    // At the largest size, 4096x4096, the area is 16777216 and three times that is 50331648, which
    // still fits the int32_t size handed to the memory manager.
    const uint64_t area = static_cast<uint64_t>(h->max_width) * h->max_height;
    h->stream_size = area > SVAC3_STREAM_BUF_AREA ? static_cast<uint32_t>(3 * area)
                                                  : SVAC3_STREAM_BUF_DEFAULT;
    // Two copies are kept: decoding set-up reads thread_type, while svac3d_destroy goes by
    // thread_type_destroy.
    h->thread_type = h->thread_type_destroy = p->eThreadType;
    h->thread_num = p->eThreadType == 1 ? p->iThreadNum : 0;
    for (auto &s : h->user_value)
        s = ~0ull;
    h->output_order = p->eOutputOrder;
    // The callbacks must be in the handle before step 4, since SVAC3D_InitMM copies the memory
    // pair from here.
    h->MallocFxn = p->MallocFxn;
    h->FreeFxn = p->FreeFxn;
    h->LogFxn = p->LogFxn;
    // The handle memory starts zeroed, and zero would read as index 0, so the empty indices are
    // set to -1 explicitly.
    h->lib.dpb_index = -1;
    h->lib.library_index = -1;
    h->lib.empty = 1;
    h->ph.library_picture_index = -1;
    h->ph.prev_doi = -1;
    // 4. Memory manager, kernel table, DPB, per-picture arrays, entropy
    // engine; their failures surface through the sticky flag at the next
    // checkpoint.
    SVAC3D_InitMM(h);
    svac3_init_dsp_table(h, h->cpu_flags);
    svac3_dpb_init(h);
    InitFrame(h);
    svac3_cabac_init(h);
    // 5. Stream buffer.
    h->stream_buf = static_cast<uint8_t *>(
        SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(h->stream_size), SVAC3_BLOCK_ALIGN));
    if (!h->mm.ok) {
        p->LogFxn(ch, 0, "ISVAC3D_Create : malloc failed!\n");
        release_failed(h, p, ph);
        return SVAC3D_ERR_MALLOC;
    }
    // 6.
    h->stream_fill = 0;
    h->error_flag = h->error_flag_set = 0;
    // 7.
    if (h->thread_type == 0) {
        h->pic_header_flag = 1;
    } else {
        h->pic_header_flag = 0;
        // The threads are created only if the pool's initialisation returned 0. The queue buffer
        // is requested either way, and both outcomes are judged together below.
        bool ok = ThreadpoolInit(h, h->thread_num) == 0 && ThreadpoolCreate(h) == 0;
        h->queue.buf = static_cast<uint8_t *>(
            SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(h->stream_size), SVAC3_BLOCK_ALIGN));
        h->queue.fill = 0;
        h->queue.size = h->stream_size;
        if (!ok || !h->queue.buf) {
            release_failed(h, p, ph);
            return SVAC3D_ERR_POOL;
        }
    }
    // Written last, so that checked() accepts none but a fully built handle.
    h->magic = SVAC3D_MAGIC;
    *ph = h;
    return SVAC3D_OK;
}

// Releases in the same order as release_failed, but takes the free callback and channel from the
// memory manager's own copies. The handle must not be used afterwards.
extern "C" uint32_t svac3d_destroy(void *hd)
{
    uint32_t res = SVAC3D_OK;
    Rozo3RivHandle *h = checked(hd, &res);
    if (!h)
        return res;
    if (h->thread_type_destroy == 1)
        ThreadpoolDestroy(h);
    SVAC3D_DestroyMM(h);
    SVAC3D_FreeHandle(h->mm.FreeFxn, h->mm.uiChannelId, h);
    return SVAC3D_OK;
}

extern "C" uint32_t svac3d_get_version(Rozo3RivVersion *v)
{
    if (!v)
        return SVAC3D_ERR_ARG;
    static const Rozo3RivVersion kVersion = {"rozo3riv 1.0.0.19", "2024-9-6", 0, 9};
    static_assert(sizeof(Rozo3RivVersion) == 80, "version record is 80 bytes");
    // The copy's own return code is the result; its success value 0 equals SVAC3D_OK.
    return static_cast<uint32_t>(memcpy_s(v, sizeof(*v), &kVersion, sizeof(kVersion)));
}

// Byte-stream entry: validates the call, moves the user values along and leaves the decoding to
// svac3_decode_stream_body.
extern "C" uint32_t svac3d_decode_stream(void *hd, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
{
    uint32_t res = SVAC3D_OK;
    Rozo3RivHandle *h = checked(hd, &res);
    if (!h)
        return res;
    // The tests run in order and stop at the first hit, so the DecodeMode tests are reached only
    // with in and out known to be non-null.
    const char *err = nullptr;
    if (!in)
        err = "ISVAC3D_Decode : pstInArgs is NULL !\n";
    else if (!in->pStream)
        err = "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n";
    else if (!out)
        err = "ISVAC3D_Decode : pstOutArgs is NULL !\n";
    else if (in->DecodeMode > 1)
        err = "ISVAC3D_Decode : DecodeMode input is error !\n";
    else if (in->DecodeMode == SVAC3D_DECODE_END && in->StreamLen != 0)
        err = "ISVAC3D_Decode : SVAC3D_DECODE_END with StreamLen !=0 is error !\n";
    if (err) {
        SVAC3_LOG(h, 0, "%s", err);
        return SVAC3D_ERR_ARG;
    }
    // Done after the checks so that a rejected call does not advance the user values.
    shift_user_values(h, in->ullUserValue, in->DecodeMode == SVAC3D_DECODE_END);
    out->eDecodeStatus = 3;
    return svac3_decode_stream_body(h, in, out);
}

// Access-unit entry. It needs no DecodeMode check because it forces the normal mode, and that
// write to the caller's record happens before the handle's magic is checked.
extern "C" uint32_t svac3d_decode_au(void *hd, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
{
    if (!hd || !in)
        return SVAC3D_ERR_ARG;
    in->DecodeMode = SVAC3D_DECODE_NORMAL;
    uint32_t res = SVAC3D_OK;
    Rozo3RivHandle *h = checked(hd, &res);
    if (!h)
        return res;
    if (!in->pStream) {
        SVAC3_LOG(h, 0, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n");
        return SVAC3D_ERR_ARG;
    }
    if (!out) {
        SVAC3_LOG(h, 0, "ISVAC3D_Decode : pstOutArgs is NULL !\n");
        return SVAC3D_ERR_ARG;
    }
    out->eDecodeStatus = 2;
    // The value goes straight to the picture slot without the stream entry's delay, so the output
    // belongs to this same call.
    h->user_value[0] = in->ullUserValue;
    return svac3_decode_au_body(h, in, out);
}

// ZM_ forwards to KV_, KV_ to the plain implementation.
extern "C" uint32_t KV_SVAC3D_Create(void **ph, Rozo3RivInitParam *p) { return svac3d_create(ph, p); }
extern "C" uint32_t KV_SVAC3D_DecodeStream(void *h, Rozo3RivInArgs *i, Rozo3RivOutArgs *o)
{
    return svac3d_decode_stream(h, i, o);
}
extern "C" uint32_t KV_SVAC3D_DecodeAU(void *h, Rozo3RivInArgs *i, Rozo3RivOutArgs *o)
{
    return svac3d_decode_au(h, i, o);
}
extern "C" uint32_t KV_SVAC3D_Destroy(void *h) { return svac3d_destroy(h); }
extern "C" uint32_t KV_SVAC3D_GetVersion(Rozo3RivVersion *v) { return svac3d_get_version(v); }

extern "C" uint32_t ZM_SVAC3D_Create(void **ph, Rozo3RivInitParam *p) { return KV_SVAC3D_Create(ph, p); }
extern "C" uint32_t ZM_SVAC3D_DecodeStream(void *h, Rozo3RivInArgs *i, Rozo3RivOutArgs *o)
{
    return KV_SVAC3D_DecodeStream(h, i, o);
}
extern "C" uint32_t ZM_SVAC3D_DecodeAU(void *h, Rozo3RivInArgs *i, Rozo3RivOutArgs *o)
{
    return KV_SVAC3D_DecodeAU(h, i, o);
}
extern "C" uint32_t ZM_SVAC3D_Destroy(void *h) { return KV_SVAC3D_Destroy(h); }
extern "C" uint32_t ZM_SVAC3D_GetVersion(Rozo3RivVersion *v) { return KV_SVAC3D_GetVersion(v); }
