// Handle allocation, the block-recording memory manager, picture geometry and
// border extension.
#include <cstring>

#include "bounded.h"
#include "h265d_handle.h"

// Provides the decoder's memory and picture layout: it allocates the handle and its aligned blocks
// through the caller's functions, lays out the frame maps, derives geometry from the active SPS
// and pads picture edges. H265D_InitMM has to run before the first H265D_MmMalloc, and
// H265D_DestroyMM later gives back the recorded blocks together. A failed request clears mm.ok and
// makes later ones fail too, so one test after a series of allocations is enough. The handle is
// not a recorded block, and it holds the record, so H265D_FreeHandle comes last.
V265UvuHandle *H265D_MallocHandle(const V265UvuInitParam *p, int32_t size, uint32_t alignment)
{
    // The distance back to the block is kept in a single byte, hence the limit of 255. The mask
    // further down works for powers of two; IH265D_Create passes 16.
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
    // Adding the full alignment before masking leaves a gap of 1 to alignment bytes. With
    // alignment 16, a block at 0x1008 gives 0x1010 and a gap of 8; a block at 0x1000 also gives
    // 0x1010, with a gap of 16.
    uintptr_t aligned = (addr + alignment) & ~(uintptr_t)(alignment - 1);
    if (aligned - addr > alignment) {
        aligned -= alignment;
    }
    uint8_t *h = (uint8_t *)aligned;
    h[-1] = (uint8_t)(aligned - addr);
    return (V265UvuHandle *)h;
}

// Steps back by the distance stored in the byte before the handle: with 8 there, h - 8 goes to
// freeFxn. A null handle or function makes the call do nothing.
void H265D_FreeHandle(IH265D_FREE_FXN freeFxn, uint32_t userId, V265UvuHandle *h)
{
    if (h == nullptr || freeFxn == nullptr) {
        return;
    }
    uint8_t *p = (uint8_t *)h;
    freeFxn(userId, p - p[-1]);
}

// Copies the functions and the user id out of the handle, so those fields must be set first.
// Resetting count forgets any blocks still recorded.
void H265D_InitMM(V265UvuHandle *h)
{
    h->mm.userId = h->userId;
    h->mm.ok = 1;
    h->mm.count = 0;
    h->mm.MallocFxn = h->MallocFxn;
    h->mm.FreeFxn = h->FreeFxn;
}

void *H265D_MmMalloc(V265UvuMemManager *mm, uint32_t size, uint32_t alignment)
{
    // Summed in 64 bits: size 0xFFFFFFF0 with alignment 64 would wrap to 0x30 in 32 bits and yield
    // a tiny block.
    uint64_t total = (uint64_t)size + alignment;
    if (total > 0xFFFFFFFFull || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        mm->count >= HEVC_MM_MAX_BLOCKS) {
        mm->ok = 0;
        return nullptr;
    }
    // After one failure no more memory is requested, and the flag stays down until H265D_InitMM
    // runs again.
    if (!mm->ok) {
        return nullptr;
    }
    uint8_t *raw = (uint8_t *)mm->MallocFxn(mm->userId, (uint32_t)total);
    if (raw == nullptr) {
        mm->ok = 0;
        return nullptr;
    }
    (void)memset_s(raw, (size_t)total, 0, (size_t)total);
    // The raw address is recorded, not the aligned one, because FreeFxn has to get back what
    // MallocFxn returned.
    mm->blocks[mm->count++] = raw;
    // Moves up by at most alignment - 1 bytes, which the enlarged block covers: 0x1010 with
    // alignment 64 becomes 0x1040, while an address already on a boundary stays.
    uintptr_t a = ((uintptr_t)raw + alignment - 1) & ~(uintptr_t)(alignment - 1);
    return (void *)a;
}

void H265D_DestroyMM(V265UvuHandle *h)
{
    V265UvuMemManager *mm = &h->mm;
    // The count bounds the loop over blocks, so with a value out of range nothing is freed.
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
    // With the count back at 0, a second call finds nothing to free.
    mm->count = 0;
}

void InitFrame(V265UvuHandle *h)
{
    FrameParam *f = &h->frame;
    (void)memset_s(f, sizeof(*f), 0, sizeof(*f));
    const uint32_t W = h->maxWidth, H = h->maxHeight, a = h->alignment;
    const uint32_t b = H265D_SampleBytes(h);
    // The maxima are multiples of 64, so these divisions are exact. For 1920 x 1088 they give
    // 130560 blocks of 4x4, 8160 blocks of 16x16 and 68 bands of 16 rows.
    const uint32_t n4 = W * H / 16, nCtb = W * H / 256, bands = H / 16;
    V265UvuMemManager *mm = &h->mm;
    f->motionMap = (uint8_t *)H265D_MmMalloc(mm, n4 * 16, a);
    f->intraModeMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->codingModeMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->qpMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->refMap = (uint8_t *)H265D_MmMalloc(mm, n4 * 4, a);
    f->bandProgress = (uint32_t *)H265D_MmMalloc(mm, bands * 4, a);
    f->bypassMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->deblockBandState = (uint8_t *)H265D_MmMalloc(mm, bands * 32, a);
    f->intraLineY = (uint8_t *)H265D_MmMalloc(mm, bands * (W + 257) * b, a);
    f->intraLineCb = (uint8_t *)H265D_MmMalloc(mm, bands * ((W + 256) / 2 + 1) * b, a);
    f->intraLineCr = (uint8_t *)H265D_MmMalloc(mm, bands * ((W + 256) / 2 + 1) * b, a);
    f->ctbDeblockOffsets = (int8_t *)H265D_MmMalloc(mm, nCtb * 2, a);
    f->skipFlagMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->depthMap = (uint8_t *)H265D_MmMalloc(mm, n4, a);
    f->saoParams = (uint8_t *)H265D_MmMalloc(mm, nCtb * 24, a);
    f->ctbSliceAddr = (int32_t *)H265D_MmMalloc(mm, nCtb * 4, a);
    f->ctbFlags = (uint8_t *)H265D_MmMalloc(mm, nCtb, a);
    const uint32_t ys = W + 256, yRows = H + 160;
    // Chroma has half the stride and half the rows, hence a quarter of the bytes. At 1920 x 1088
    // with one byte per sample, luma takes 2176 * 1248 = 2715648 bytes and each chroma plane
    // 678912.
    const uint32_t lumaBytes = ys * yRows * b, chromaBytes = lumaBytes / 4;
    f->workFrameBuf = (uint8_t *)H265D_MmMalloc(mm, lumaBytes + 2 * chromaBytes, a);
    // On failure the plane pointers stay null from the memset above, and the caller learns of it
    // through mm.ok.
    if (f->workFrameBuf != nullptr) {
        f->workStride[0] = ys;
        f->workStride[1] = f->workStride[2] = ys / 2;
        // Points at the picture's first sample, inside the margins, so small negative coordinates
        // still land in the buffer. Strides count samples; b turns the offset into bytes.
        f->workFrame[0] = f->workFrameBuf + (HEVC_LUMA_MARGIN_Y * ys + HEVC_LUMA_MARGIN_X) * b;
        uint8_t *cb = f->workFrameBuf + lumaBytes;
        uint8_t *cr = cb + chromaBytes;
        const uint32_t cOff = (HEVC_CHROMA_MARGIN_Y * (ys / 2) + HEVC_CHROMA_MARGIN_X) * b;
        f->workFrame[1] = cb + cOff;
        f->workFrame[2] = cr + cOff;
    }
}

uint32_t SetFrameParam(V265UvuHandle *h, FrameParam *f)
{
    const SpsRecord *sps = h->activeSps;
    if (sps == nullptr) {
        return IH265D_ERR_SLICE;
    }
    // The checks come first so that a refused size never leaves geometry behind.
    const uint32_t w = sps->pic_width_in_luma_samples, ht = sps->pic_height_in_luma_samples;
    // The limits are the sizes from which InitFrame dimensioned its maps.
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
    const uint32_t ctb = 1u << sps->CtbLog2SizeY;
    f->PicWidthInSamplesY = w;
    f->PicHeightInSamplesY = ht;
    f->PicWidthInSamplesC = w >> 1;
    f->PicHeightInSamplesC = ht >> 1;
    // The 256 extra samples are added before rounding up to whole coding tree blocks: width 1900
    // with blocks of 64 gives 2156, then 2176. ctbAlignedWidth leaves them out and gives 1920.
    f->lumaStride = (w + 256 + ctb - 1) / ctb * ctb;
    f->chromaStride = f->lumaStride >> 1;
    f->ctbAlignedWidth = (w + ctb - 1) / ctb * ctb;
    f->ctbAlignedWidthC = f->ctbAlignedWidth >> 1;
    f->PicWidthInCtbsY = sps->PicWidthInCtbsY;
    f->PicHeightInCtbsY = sps->PicHeightInCtbsY;
    f->PicSizeInCtbsY = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    // Partial blocks at the right and bottom edges count as whole ones: width 1918 gives 480
    // blocks of 4, 240 of 8 and 120 of 16.
    f->widthIn4 = (w + 3) / 4;
    f->heightIn4 = (ht + 3) / 4;
    f->widthIn8 = (w + 7) / 8;
    f->heightIn8 = (ht + 7) / 8;
    f->widthIn16 = (w + 15) / 16;
    const uint32_t mincb = 1u << sps->MinCbLog2SizeY;
    f->PicWidthInMinCbsY = (w + mincb - 1) / mincb;
    f->PicHeightInMinCbsY = (ht + mincb - 1) / mincb;
    f->widthInMinTbs = w >> sps->MinTbLog2SizeY;
    return 0;
}

// Pads the sides first and then copies whole lines up and down, so the corners are filled from the
// padded sides. The stride is in samples of T.
template <typename T>
static int32_t ExtendBorder(int32_t mode, T *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                            int32_t my)
{
    const size_t es = sizeof(T);
    // In mode 1 the side margins are not written here, so they must be filled before the call or
    // the rows above and below copy stale samples.
    if (mode != 1) {
        for (int32_t y = 0; y < height; y++) {
            T *row = origin + (ptrdiff_t)y * stride;
            for (int32_t i = 1; i <= mx; i++) {
                // With mx 2, the row 5 6 7 8 becomes 5 5 5 6 7 8 8 8.
                row[-i] = row[0];
                row[width - 1 + i] = row[width - 1];
            }
        }
    }
    const T *first = origin - mx;
    const T *last = origin + (ptrdiff_t)(height - 1) * stride - mx;
    for (int32_t i = 1; i <= my; i++) {
        T *dst = (T *)first - (ptrdiff_t)i * stride;
        // Copies one full stride starting mx samples left of the picture, which takes in both side
        // margins. Source and target lie at least one stride apart, so they do not overlap.
        int32_t r = memcpy_s(dst, (size_t)stride * es, first, (size_t)stride * es);
        if (r != 0) {
            return r;
        }
    }
    for (int32_t j = 1; j <= my; j++) {
        T *dst = (T *)last + (ptrdiff_t)j * stride;
        int32_t r = memcpy_s(dst, (size_t)stride * es, last, (size_t)stride * es);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int32_t PixExtendBorder(int32_t mode, uint8_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                        int32_t my)
{
    return ExtendBorder<uint8_t>(mode, origin, width, height, stride, mx, my);
}

int32_t PixExtendBorder10(int32_t mode, uint16_t *origin, int32_t width, int32_t height, int32_t stride,
                          int32_t mx, int32_t my)
{
    return ExtendBorder<uint16_t>(mode, origin, width, height, stride, mx, my);
}

uint32_t ExtendFrame(V265UvuHandle *h)
{
    DpbEntry *e = h->frame.curPic;
    const SpsRecord *sps = h->activeSps;
    if (e == nullptr || sps == nullptr) {
        return 0;
    }
    const FrameParam *f = &h->frame;
    // Through kernel-table slots 259 / 260 (their SIMD twins when the CPU has them).
    using Ext8 = int32_t (*)(int32_t, uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
    using Ext10 = int32_t (*)(int32_t, uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
    Ext8 ext8 = PixExtendBorder;
    Ext10 ext10 = PixExtendBorder10;
#if HEVC_HAVE_DSP_TABLE
    if (h->dsp.slot[DSP_EXTEND_BORDER] != nullptr) {
        ext8 = DspGet<Ext8>(h->dsp, DSP_EXTEND_BORDER);
    }
    if (h->dsp.slot[DSP_EXTEND_BORDER10] != nullptr) {
        ext10 = DspGet<Ext10>(h->dsp, DSP_EXTEND_BORDER10);
    }
#endif
    int32_t r;
    if (sps->BitDepthY == 8) {
        // The thread type serves as the mode: with type 1, PixExtendBorder leaves the side margins
        // as it finds them.
        r = ext8(h->threadType, e->origin[0], (int32_t)f->PicWidthInSamplesY, (int32_t)f->PicHeightInSamplesY,
                 (int32_t)f->lumaStride, HEVC_LUMA_MARGIN_X, HEVC_LUMA_MARGIN_Y);
    } else {
        r = ext10(h->threadType, (uint16_t *)e->origin[0], (int32_t)f->PicWidthInSamplesY,
                  (int32_t)f->PicHeightInSamplesY, (int32_t)f->lumaStride, HEVC_LUMA_MARGIN_X, HEVC_LUMA_MARGIN_Y);
    }
    // Luma and chroma pick their kernel by their own bit depth, and the first failing plane ends
    // the loop with its code.
    for (int c = 1; c < 3 && r == 0; c++) {
        if (sps->BitDepthC == 8) {
            r = ext8(h->threadType, e->origin[c], (int32_t)f->PicWidthInSamplesC, (int32_t)f->PicHeightInSamplesC,
                     (int32_t)f->chromaStride, HEVC_CHROMA_MARGIN_X, HEVC_CHROMA_MARGIN_Y);
        } else {
            r = ext10(h->threadType, (uint16_t *)e->origin[c], (int32_t)f->PicWidthInSamplesC,
                      (int32_t)f->PicHeightInSamplesC, (int32_t)f->chromaStride, HEVC_CHROMA_MARGIN_X,
                      HEVC_CHROMA_MARGIN_Y);
        }
    }
    return (uint32_t)r;
}
