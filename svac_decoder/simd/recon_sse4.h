// SSE4.1 twins of the SVAC3 reconstruction kernels. Each takes the arguments
// of the portable kernel it replaces and writes the same samples.
#ifndef CORVANEX_SVAC3_RECON_SSE4_H
#define CORVANEX_SVAC3_RECON_SSE4_H

#include <cstdint>

void svac3_inv_quant_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void svac3_inv_quant_ref_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
void svac3_itrans4_sse4(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans8_sse4(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans16_sse4(int32_t stride, int16_t *coef, uint8_t *dst);
void svac3_itrans32_sse4(int32_t stride, int16_t *coef, uint8_t *dst);

void svac3_intra_pcm4_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst);
void svac3_intra_pcm8_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst);
void svac3_intra_pcm16_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst);
void svac3_intra_pcm32_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst);
void svac3_intra_verpred4_sse4(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred8_sse4(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred16_sse4(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_verpred32_sse4(const uint8_t *top, int32_t stride, uint8_t *dst);
void svac3_intra_horpred4_sse4(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred8_sse4(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred16_sse4(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_horpred32_sse4(const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred4_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred8_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred16_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);
void svac3_intra_bilpred32_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst);

// Blocks of w x h.
void svac3_itrans_rect_sse4(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w, int32_t log2h);
void svac3_intra_pcm_rect_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_verpred_rect_sse4(const uint8_t *top, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_horpred_rect_sse4(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w, int32_t h);
void svac3_intra_bilpred_rect_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w,
                                   int32_t h);

void svac3_db_ver_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
void svac3_db_hor_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);

struct Svac3SaoParam;
void SaoBandFilterCurrBlkSse4(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp);
void SaoEdgeFilterCurrBlkSse4(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp);

#endif
