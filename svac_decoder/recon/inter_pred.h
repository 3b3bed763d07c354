// Motion derivation and motion compensation of one inter or skip CU.
#ifndef CORVANEX_SVAC3_INTER_PRED_H
#define CORVANEX_SVAC3_INTER_PRED_H

#include <cstdint>

struct Svac3ReconCtx;
struct Svac3CtuRecord;
struct Svac3CuRecord;
struct Svac3MvInfo;
struct Svac3PuRecord;

int32_t mvp_median(int32_t a, int32_t b, int32_t c);
// One vector component scaled from a neighbour's reference distance to the CU's.
int32_t svac3_scale_mv(int32_t v, int32_t scale);
// 16384, or (16384 / (2 d_n)) x (2 d_c) for non-zero distances.
int32_t svac3_mv_scale_factor(int32_t dn, int32_t dc);

void PredUnit(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, const Svac3CuRecord *cu, int32_t x0, int32_t y0,
              int32_t width, int32_t height);
// Motion of one prediction block of w x h at (x0, y0) from its parsed data,
// its record written over the block's 4x4 units, and its luma (and, with
// chroma, its chroma) prediction. Null when the row's records are used up.
Svac3MvInfo *svac3_inter_block(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, const Svac3PuRecord &pu, int32_t x0,
                               int32_t y0, int32_t width, int32_t height, bool chroma);
// Chroma prediction of the luma area w x h at (x0, y0) with a block's motion.
void svac3_inter_chroma(const Svac3ReconCtx *ctx, const Svac3MvInfo &rec, int32_t x0, int32_t y0, int32_t width,
                        int32_t height);
// Coded flags for deblocking: luma over (w / 4) x (h / 4) units, chroma
// (comp != 0) over (w / 8) x (h / 8) entries.
void svac3_mark_coded(Svac3ReconCtx *ctx, int comp, int32_t x0, int32_t y0, int32_t w, int32_t h);
void GetAmvpList(const Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu, int32_t x0, int32_t y0, int32_t width,
                 Svac3MvInfo *rec, int32_t list);
void chroma_mc_uni(const Svac3ReconCtx *ctx, const uint8_t *refCb, const uint8_t *refCr, int16_t mvx, int16_t mvy,
                   int32_t xc, int32_t yc, int32_t wc, int32_t hc);

#endif
