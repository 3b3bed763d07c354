// Index helpers for the per-picture block maps of the handle.
#ifndef CORVANEX_SVAC3_RECON_MAPS_H
#define CORVANEX_SVAC3_RECON_MAPS_H

#include <cstdint>

#include "stream/svac3_context.h"

// Entry of the 4x4 block holding luma position (x, y).
inline int32_t svac3_map4(const Svac3StreamCtx *ctx, int32_t x, int32_t y)
{
    return (y >> 2) * ctx->frame.width_in_4x4 + (x >> 2);
}

// Entry of the 8x8 luma area holding (x, y) in the chroma coded map, whose
// rows hold half the picture width in 4x4 blocks. (y >> 3) rather than
// (y / 4 * row + x / 4) / 2, which lands in the wrong row for odd y / 4.
inline int32_t svac3_map8(const Svac3StreamCtx *ctx, int32_t x, int32_t y)
{
    return (y >> 3) * (ctx->frame.width_in_4x4 >> 1) + (x >> 3);
}

inline uint8_t *svac3_plane(const Svac3StreamCtx *ctx, int comp, int32_t x, int32_t y)
{
    const int32_t stride = comp ? ctx->frame.chroma_stride : ctx->frame.luma_stride;
    return ctx->frame.cur->origin[comp] + static_cast<intptr_t>(y) * stride + x;
}

// Records per CTU-row segment of the motion record array.
inline int32_t svac3_mv_segment(const Svac3StreamCtx *ctx)
{
    return (SVAC3_MAX_CTB_SIZE / 4) * ctx->frame.width_in_4x4;
}

// The motion record of the CU covering luma (x, y): the index map entry is
// relative to the segment of the CTU row that holds the block.
inline const Svac3MvInfo *svac3_mv_at(const Svac3StreamCtx *ctx, int32_t x, int32_t y)
{
    return ctx->frame.mv_info + static_cast<intptr_t>(y >> 5) * svac3_mv_segment(ctx) +
           ctx->frame.mv_index_map[svac3_map4(ctx, x, y)];
}

#endif
