// Picture geometry and the picture-wide maps made at creation.
#include "stream/frame.h"

#include <cstddef>
#include <cstring>

#include "bounded.h"
#include "stream/stream_ctx.h"

namespace {

// Adapts the stream's memory manager to the allocator callback of AllocFrameMaps; ctx must point
// to a V265UvuMemManager.
void *MmAlloc(void *ctx, uint32_t size, uint32_t alignment, bool zeroed)
{
    V265UvuMemManager *mm = static_cast<V265UvuMemManager *>(ctx);
    return zeroed ? H265D_MmMalloc(mm, size, alignment) : H265D_MmMallocUnfilled(mm, size, alignment);
}

}  // namespace

void InitFrame(H265StreamCtx *h)
{
    FrameParam *f = &h->frame;
    (void)memset_s(f, sizeof(*f), 0, sizeof(*f));
    AllocFrameMaps(h, f, MmAlloc, &h->mm);
}

// Sizes the maps from the stream's maximum dimensions, so a change of picture size within them
// needs no new allocation. The stream context is only read and the results go to f, which lets a
// caller prepare a second set of maps with its own allocator.
void AllocFrameMaps(const H265StreamCtx *h, FrameParam *f, FrameMapAlloc alloc, void *ctx)
{
    const uint32_t W = h->maxWidth, H = h->maxHeight, a = h->alignment;
    const uint32_t b = H265D_SampleBytes(h);
    // Units are 4x4 blocks, 16x16 blocks and bands of 16 luma rows. 1920x1088 gives 130560, 8160
    // and 68. Using 16x16, the smallest HEVC CTB, makes nCtb enough for larger CTBs too.
    const uint32_t n4 = W * H / 16, nCtb = W * H / 256, bands = H / 16;
    f->motionMap = (uint8_t *)alloc(ctx, n4 * 16, a, true);
    f->intraModeMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->codingModeMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->qpMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->refMap = (uint8_t *)alloc(ctx, n4 * 4, a, true);
    f->bandProgress = (uint32_t *)alloc(ctx, bands * 4, a, true);
    f->bypassMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->deblockBandState = (uint8_t *)alloc(ctx, bands * 32, a, true);
    f->intraLineY = (uint8_t *)alloc(ctx, bands * (W + 257) * b, a, true);
    f->intraLineCb = (uint8_t *)alloc(ctx, bands * ((W + 256) / 2 + 1) * b, a, true);
    f->intraLineCr = (uint8_t *)alloc(ctx, bands * ((W + 256) / 2 + 1) * b, a, true);
    f->ctbDeblockOffsets = (int8_t *)alloc(ctx, nCtb * 2, a, true);
    f->skipFlagMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->depthMap = (uint8_t *)alloc(ctx, n4, a, true);
    f->saoParams = (uint8_t *)alloc(ctx, nCtb * 24, a, true);
    f->ctbSliceAddr = (int32_t *)alloc(ctx, nCtb * 4, a, true);
    f->ctbFlags = (uint8_t *)alloc(ctx, nCtb, a, true);
    const uint32_t ys = W + 256, yRows = H + 160;
    const uint32_t lumaBytes = ys * yRows * b, chromaBytes = lumaBytes / 4;
    // SAO reads the work frame only where it wrote this picture's samples before.
    f->workFrameBuf = (uint8_t *)alloc(ctx, lumaBytes + 2 * chromaBytes, a, false);
    if (f->workFrameBuf != nullptr) {
        // This stride comes from the maximum width, unlike lumaStride, which follows the active
        // SPS, so offsets computed for one do not fit the other.
        f->workStride[0] = ys;
        f->workStride[1] = f->workStride[2] = ys / 2;
        f->workFrame[0] = f->workFrameBuf + (HEVC_LUMA_MARGIN_Y * ys + HEVC_LUMA_MARGIN_X) * b;
        uint8_t *cb = f->workFrameBuf + lumaBytes;
        uint8_t *cr = cb + chromaBytes;
        const uint32_t cOff = (HEVC_CHROMA_MARGIN_Y * (ys / 2) + HEVC_CHROMA_MARGIN_X) * b;
        f->workFrame[1] = cb + cOff;
        f->workFrame[2] = cr + cOff;
    }
}

// Swaps the bytes from motionMap up to, but not including, curPic, so it depends on the member
// order of FrameParam. A map declared outside that range would stay behind, and a field placed
// inside it would move along.
void ExchangeFrameMaps(FrameParam *a, FrameParam *b)
{
    FrameParam t = *a;
    const size_t from = offsetof(FrameParam, motionMap), to = offsetof(FrameParam, curPic);
    memcpy(reinterpret_cast<uint8_t *>(a) + from, reinterpret_cast<const uint8_t *>(b) + from, to - from);
    memcpy(reinterpret_cast<uint8_t *>(b) + from, reinterpret_cast<const uint8_t *>(&t) + from, to - from);
}

// Derives the picture geometry from the active SPS. It works on a copy, so f changes only after
// both size checks pass and something differs.
uint32_t SetFrameParam(H265StreamCtx *h, FrameParam *f)
{
    const SpsRecord *sps = h->activeSps;
    if (sps == nullptr) {
        return IH265D_ERR_SLICE;
    }
    // The checks come first so that a refused size never leaves geometry behind.
    const uint32_t w = sps->pic_width_in_luma_samples, ht = sps->pic_height_in_luma_samples;
    if (w > h->maxWidth) {
        H265D_LOG(h, 0, "IH265D_Decode : PicWidthInSamplesY is %u, should be less than or equal to %u!\n", w,
                  h->maxWidth);
        return IH265D_ERR_WIDTH;
    }
    if (ht > h->maxHeight) {
        H265D_LOG(h, 0, "IH265D_Decode : PicHeightInSamplesY is %u, should be less than or equal to %u!\n", ht,
                  h->maxHeight);
        return IH265D_ERR_HEIGHT;
    }
    // Later segments of a picture give the same geometry: it is stored only
    // when it changes, after the pool's rows (which read it) are done.
    FrameParam g = *f;
    const uint32_t ctb = 1u << sps->CtbLog2SizeY;
    g.PicWidthInSamplesY = w;
    g.PicHeightInSamplesY = ht;
    g.PicWidthInSamplesC = w >> 1;
    g.PicHeightInSamplesC = ht >> 1;
    // Block counts and strides here round up by adding the unit less one: width 1000 with CTBs of
    // 64 gives a ctbAlignedWidth of 1024 and a lumaStride of 1280.
    g.lumaStride = (w + 256 + ctb - 1) / ctb * ctb;
    g.chromaStride = g.lumaStride >> 1;
    g.ctbAlignedWidth = (w + ctb - 1) / ctb * ctb;
    g.ctbAlignedWidthC = g.ctbAlignedWidth >> 1;
    g.PicWidthInCtbsY = sps->PicWidthInCtbsY;
    g.PicHeightInCtbsY = sps->PicHeightInCtbsY;
    g.PicSizeInCtbsY = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    g.widthIn4 = (w + 3) / 4;
    g.heightIn4 = (ht + 3) / 4;
    g.widthIn8 = (w + 7) / 8;
    g.heightIn8 = (ht + 7) / 8;
    g.widthIn16 = (w + 15) / 16;
    const uint32_t mincb = 1u << sps->MinCbLog2SizeY;
    g.PicWidthInMinCbsY = (w + mincb - 1) / mincb;
    g.PicHeightInMinCbsY = (ht + mincb - 1) / mincb;
    g.widthInMinTbs = w >> sps->MinTbLog2SizeY;
    // The compared range runs from PicWidthInSamplesY through widthInMinTbs in declaration order.
    // A geometry field declared outside it would be computed in g but never reach f.
    const size_t from = offsetof(FrameParam, PicWidthInSamplesY), to = offsetof(FrameParam, widthInMinTbs) + sizeof(uint32_t);
    const uint8_t *a = reinterpret_cast<const uint8_t *>(&g) + from;
    if (memcmp(a, reinterpret_cast<const uint8_t *>(f) + from, to - from) != 0) {
        // This has to come before the copy, since rows still in work would otherwise see the
        // geometry change under them. Unchanged geometry skips both the wait and the write.
        H265D_Quiesce(h);
        memcpy(reinterpret_cast<uint8_t *>(f) + from, a, to - from);
    }
    return 0;
}
