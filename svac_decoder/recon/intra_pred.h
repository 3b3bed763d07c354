// Intra prediction of one block: neighbour availability, reference arrays,
// DC / plane in place and the table kernels for every other mode.
#ifndef CORVANEX_SVAC3_INTRA_PRED_H
#define CORVANEX_SVAC3_INTRA_PRED_H

#include <cstdint>

struct Svac3ReconCtx;
struct Svac3CtuRecord;
struct Svac3CuRecord;

struct Svac3IntraAvail {
    int32_t below_left, left, above_left, above, above_right;
};

void get_intra_neighbour_avail(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t n,
                               Svac3IntraAvail *out);
void get_intra_neighbour_avail_rect(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y,
                                    int32_t w, int32_t h, Svac3IntraAvail *out);
// Builds the references of a w x h block of the component (T of 2w, L of 2h
// samples) and predicts it; x, y is the block's luma position.
void intra_pred_block(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t comp, int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst);
// x, y: luma position (also for chroma); log2 of the component's block.
void intra_pred_tu(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t log2,
                   int32_t comp, int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst);
void intra_pred_tu4x4(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x, int32_t y, int32_t comp,
                      int32_t mode, const Svac3IntraAvail *avail, int32_t stride, uint8_t *dst);
// Cb, then Cr, of the luma w x h block at (x, y): the (w / 2) x (h / 2) chroma
// block predicted with the CU's chroma mode, then its residual (at the chroma
// coefficient offset) added when the component's flag is set.
void intra_pred_chroma(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, const Svac3CuRecord *cu, int32_t x, int32_t y,
                       int32_t w, int32_t h, const Svac3IntraAvail *avail, uint8_t cbf_cb, uint8_t cbf_cr,
                       int32_t chroma_offset);

#endif
