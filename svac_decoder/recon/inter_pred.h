// Motion derivation and motion compensation of one inter or skip CU.
#ifndef CORVANEX_SVAC3_INTER_PRED_H
#define CORVANEX_SVAC3_INTER_PRED_H

#include <cstdint>

struct Rozo3RivHandle;
struct Svac3CtuRecord;
struct Svac3CuRecord;
struct Svac3MvInfo;

int32_t mvp_median(int32_t a, int32_t b, int32_t c);
// One vector component scaled from a neighbour's reference distance to the CU's.
int32_t svac3_scale_mv(int32_t v, int32_t scale);
// 16384, or (16384 / (2 d_n)) x (2 d_c) for non-zero distances.
int32_t svac3_mv_scale_factor(int32_t dn, int32_t dc);

void PredUnit(Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, const Svac3CuRecord *cu, int32_t x0, int32_t y0,
              int32_t width, int32_t height);
void GetAmvpList(const Rozo3RivHandle *ctx, const Svac3CtuRecord *ctu, int32_t x0, int32_t y0, int32_t width,
                 Svac3MvInfo *rec, int32_t list);
void chroma_mc_uni(const Rozo3RivHandle *ctx, const uint8_t *refCb, const uint8_t *refCr, int16_t mvx, int16_t mvy,
                   int32_t xc, int32_t yc, int32_t wc, int32_t hc);

#endif
