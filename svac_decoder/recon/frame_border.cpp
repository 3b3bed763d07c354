// Border extension of the current picture (8-bit pictures only).
#include "recon/frame_border.h"

#include "recon/dsp_table.h"
#include "recon/recon_context.h"

// Passes the three planes of the current picture to the installed border kernel, and returns
// without touching anything when there is no current picture.
void extend_frame(Svac3ReconCtx *h)
{
    const Svac3FrameState &f = h->frame;
    if (!f.cur || h->seq_bit_depth != 8)
        return;
    auto ext = svac3_dsp<SVAC3_DSP_EXTEND_BORDER>(h->dsp);
    const int32_t mode = static_cast<int32_t>(h->thread_type);
    const uint32_t w = static_cast<uint32_t>(f.width), hgt = static_cast<uint32_t>(f.height);
    ext(mode, f.cur->origin[0], w, hgt, static_cast<uint32_t>(f.luma_stride), 64, 80);
    // Chroma planes are half size in both directions, so the last two arguments are halved too.
    ext(mode, f.cur->origin[1], w / 2, hgt / 2, static_cast<uint32_t>(f.chroma_stride), 32, 40);
    ext(mode, f.cur->origin[2], w / 2, hgt / 2, static_cast<uint32_t>(f.chroma_stride), 32, 40);
}
