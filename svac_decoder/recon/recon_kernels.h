// The portable pixel kernels of the SVAC3 reconstruction, by the names the
// kernel table knows them. Each has the signature of its table slot.
#ifndef CORVANEX_SVAC3_RECON_KERNELS_H
#define CORVANEX_SVAC3_RECON_KERNELS_H

#include <cstdint>

#include "recon/dsp_sigs.h"

// Kernels made from one template body per family are constant pointers to
// its instances, under the names the table knows them by.

// ---- dequantisation and inverse transforms (slots 2 to 7) ----
void inv_quant_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void inv_quant_ref_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
// svac3_itrans4 .. svac3_itrans32
#define SVAC3_DECLARE_ITRANS(n) extern const Svac3ITransFxn svac3_itrans##n;
SVAC3_SQUARE_SIZES(SVAC3_DECLARE_ITRANS)
#undef SVAC3_DECLARE_ITRANS
// One 1-D pass of size N: column u of src becomes row u of dst.
template <int N> void svac3_itrans_pass(const int16_t *src, int16_t *dst, int shift, int max, int min);

// ---- intra predictors (slots 8 to 39), n = 4, 8, 16, 32 ----
// GetRecFromPcm<n>x<n>: PCM copy, the low 8 bits of n x n 16-bit samples.
// T and L point at index 0 of the reference arrays (readable from -3 to 2n - 1):
// svac3_intra_verpred<n> (T), horpred<n> (L), bilpred<n> (T, L),
// ang3pred<n> (T), ang25pred<n> (L), ang13pred<n> and ang18pred<n> (T, L).
#define SVAC3_DECLARE_INTRA(n)                                                                                 \
    extern const Svac3PcmFxn GetRecFromPcm##n##x##n;                                                           \
    extern const Svac3IntraOneRefFxn svac3_intra_verpred##n, svac3_intra_horpred##n;                           \
    extern const Svac3IntraTwoRefFxn svac3_intra_bilpred##n;                                                   \
    extern const Svac3IntraAngOneRefFxn svac3_intra_ang3pred##n, svac3_intra_ang25pred##n;                     \
    extern const Svac3IntraAngTwoRefFxn svac3_intra_ang13pred##n, svac3_intra_ang18pred##n;
SVAC3_SQUARE_SIZES(SVAC3_DECLARE_INTRA)
#undef SVAC3_DECLARE_INTRA

// ---- blocks of w x h (slots 108 to 116); the square kernels above stay for squares ----
// One transform block: dequantised coefficients (row stride w), h-point then w-point pass.
void svac3_itrans_rect(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w, int32_t log2h);
void GetRecFromPcmRect(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w, int32_t h);
// T readable from -3 to 2w - 1, L from -3 to 2h - 1.
void svac3_intra_verpred_rect(const uint8_t *top, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_horpred_rect(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_bilpred_rect(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w,
                              int32_t h);
void svac3_intra_ang3pred_rect(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst,
                               int32_t w, int32_t h);
void svac3_intra_ang25pred_rect(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst,
                                int32_t w, int32_t h);
extern const Svac3IntraRectAngTwoRefFxn svac3_intra_ang13pred_rect, svac3_intra_ang18pred_rect;

// ---- deblocking (slots 100 to 103): q0 of the first line, stride, thresholds ----
extern const Svac3DeblockFxn deblock_filter_luma_ver, deblock_filter_luma_hor;
extern const Svac3DeblockFxn deblock_filter_chroma_ver, deblock_filter_chroma_hor;

// ---- SAO (slots 0 and 1), in place on a block of one component ----
struct Svac3SaoParam;
void sao_band_filter_curr_blk(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp);
// edge: first CTU column, first row, last column, last row of the picture.
void sao_edge_filter_curr_blk(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp);

#endif
