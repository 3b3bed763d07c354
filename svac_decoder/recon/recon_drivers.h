// Per-block reconstruction and loop-filter drivers that the CTU driver calls.
#ifndef CORVANEX_SVAC3_RECON_DRIVERS_H
#define CORVANEX_SVAC3_RECON_DRIVERS_H

#include <cstdint>

struct Svac3ReconCtx;
struct Svac3CtuRecord;
struct Svac3CuRecord;

// Reconstructs intra (PCM included) or inter/skip CU cu_index of the CTU into
// the current picture; coef_offset is the CU's first luma coefficient, tu_index
// its first TU record.
void intra_pred(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset,
                int tu_index);
void inter_pred(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset,
                int tu_index);
// 0 (SVAC3D_OK) or 0xF0404006 for intra modes outside their ranges.
uint32_t intra_pred_check_mode(const Svac3CuRecord *cu);
// Strengths of the CU's left and top edges into the two 256-byte arrays.
void get_boundary_strength_skip(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x0, int y0,
                                int size, uint8_t *bs_ver, uint8_t *bs_hor);
// The same for a w x h block.
void get_boundary_strength_rect(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x0, int y0, int w, int h,
                                uint8_t *bs_ver, uint8_t *bs_hor);
// Edge strengths of a CU record: its own edges, or those of each block of a
// group of luma-only blocks.
void svac3_cu_edge_strengths(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, const Svac3CuRecord &cu, uint8_t *bs_ver,
                             uint8_t *bs_hor);
void deblock_filter(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x, int y,
                    const uint8_t *bs_ver, const uint8_t *bs_hor);
void sao_filter(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x, int y);
// Keeps the list-0 motion of the CTU's 16x16 blocks with the current picture
// for the temporal skip candidate of later pictures (after the CTU's CUs).
void svac3_store_col_motion(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu);

#endif
