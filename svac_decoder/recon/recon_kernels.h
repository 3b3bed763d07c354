// The portable pixel kernels of the SVAC3 reconstruction, by the names the
// kernel table knows them. Each has the signature of its table slot.
#ifndef CORVANEX_SVAC3_RECON_KERNELS_H
#define CORVANEX_SVAC3_RECON_KERNELS_H

#include <cstdint>

// ---- dequantisation and inverse transforms (slots 2 to 7) ----
void inv_quant_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void inv_quant_ref_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void svac3_itrans4(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans8(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans16(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans32(int32_t stride, int16_t *coef, uint8_t *dst);
// One 1-D pass of size N: column u of src becomes row u of dst.
template <int N> void svac3_itrans_pass(const int16_t *src, int16_t *dst, int shift, int max, int min);

// ---- intra predictors (slots 8 to 39) ----
// PCM copy: the low 8 bits of n x n 16-bit samples.
void GetRecFromPcm4x4(int32_t stride, const int16_t *pcm, uint8_t *dst);
void GetRecFromPcm8x8(int32_t stride, const int16_t *pcm, uint8_t *dst);
void GetRecFromPcm16x16(int32_t stride, const int16_t *pcm, uint8_t *dst);
void GetRecFromPcm32x32(int32_t stride, const int16_t *pcm, uint8_t *dst);
// T and L point at index 0 of the reference arrays (readable from -3 to 2n - 1).
void svac3_intra_verpred4(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred8(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred16(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred32(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_horpred4(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred8(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred16(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred32(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred8(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred16(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred32(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_ang3pred4(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_ang3pred8(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_ang3pred16(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_ang3pred32(int32_t comp, int32_t mode, const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_ang25pred4(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_ang25pred8(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_ang25pred16(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_ang25pred32(int32_t comp, int32_t mode, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_ang13pred4(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                            uint8_t *dst);
void svac3_intra_ang13pred8(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                            uint8_t *dst);
void svac3_intra_ang13pred16(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                             uint8_t *dst);
void svac3_intra_ang13pred32(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                             uint8_t *dst);
void svac3_intra_ang18pred4(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                            uint8_t *dst);
void svac3_intra_ang18pred8(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                            uint8_t *dst);
void svac3_intra_ang18pred16(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                             uint8_t *dst);
void svac3_intra_ang18pred32(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                             uint8_t *dst);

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
void svac3_intra_ang13pred_rect(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                                uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_ang18pred_rect(int32_t comp, int32_t mode, const uint8_t *top, const uint8_t *left, int32_t stride,
                                uint8_t *dst, int32_t w, int32_t h);

// ---- deblocking (slots 100 to 103): q0 of the first line, stride, thresholds ----
void deblock_filter_luma_ver(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
void deblock_filter_luma_hor(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
void deblock_filter_chroma_ver(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
void deblock_filter_chroma_hor(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
// The shared body of the luma slots: four lines, `across` steps over the edge.
void deblock_filter_luma_edge(uint8_t *q0, int32_t across, int32_t along, int32_t beta, int32_t alpha);

// ---- SAO (slots 0 and 1), in place on a block of one component ----
struct Svac3SaoParam;
void sao_band_filter_curr_blk(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp);
// edge: first CTU column, first row, last column, last row of the picture.
void sao_edge_filter_curr_blk(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp);

#endif
