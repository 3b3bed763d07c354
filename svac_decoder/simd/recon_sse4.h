// SSE4.1 twins of the SVAC3 reconstruction kernels. Each takes the arguments
// of the portable kernel it replaces and writes the same samples.
#ifndef CORVANEX_SVAC3_RECON_SSE4_H
#define CORVANEX_SVAC3_RECON_SSE4_H

#include <cstdint>

#include "recon/dsp_sigs.h"

// Declares the kernels that turn coefficients into pixels, predict intra blocks and filter the
// result. Dequantisation works in place on coef, and the inverse transform then reads that block
// and adds its residue to dst. Square sizes are reached through one const function pointer each,
// while the rectangular versions receive their dimensions as arguments.
void svac3_inv_quant_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void svac3_inv_quant_ref_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
// extern makes each pointer a pure declaration; its definition comes from a macro running over the
// same size list, so both follow a change to that list.
#define SVAC3_DECLARE_ITRANS_SSE4(n) extern const Svac3ITransFxn svac3_itrans##n##_sse4;
SVAC3_SQUARE_SIZES(SVAC3_DECLARE_ITRANS_SSE4)
#undef SVAC3_DECLARE_ITRANS_SSE4

// svac3_intra_pcm<n>_sse4, verpred<n>_sse4, horpred<n>_sse4, bilpred<n>_sse4.
#define SVAC3_DECLARE_INTRA_SSE4(n)                                                                            \
    extern const Svac3PcmFxn svac3_intra_pcm##n##_sse4;                                                        \
    extern const Svac3IntraOneRefFxn svac3_intra_verpred##n##_sse4, svac3_intra_horpred##n##_sse4;             \
    extern const Svac3IntraTwoRefFxn svac3_intra_bilpred##n##_sse4;
SVAC3_SQUARE_SIZES(SVAC3_DECLARE_INTRA_SSE4)
#undef SVAC3_DECLARE_INTRA_SSE4

// Blocks of w x h.
void svac3_itrans_rect_sse4(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w, int32_t log2h);
void svac3_intra_pcm_rect_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_verpred_rect_sse4(const uint8_t *top, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_horpred_rect_sse4(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_bilpred_rect_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w,
                                   int32_t h);

void svac3_db_ver_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
void svac3_db_hor_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);

// A forward declaration suffices, since the prototypes only pass pointers to it.
struct Svac3SaoParam;
void SaoBandFilterCurrBlkSse4(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp);
// src must be a separate, unfiltered copy of the samples, because neighbours are read from it
// while dst is written. Both use the same stride. edge holds the left, top, right and bottom flags
// in that order.
void SaoEdgeFilterCurrBlkSse4(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp);

#endif
