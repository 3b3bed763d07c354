// Coding-tree syntax of one CTU: SAO parameters, the recursive split with its
// forced edge splits, CU prediction data, coded-block flags, delta QP,
// residuals and PCM samples, and the per-4x4 neighbour maps.
#ifndef CORVANEX_SVAC3_CODING_TREE_H
#define CORVANEX_SVAC3_CODING_TREE_H

#include <cstdint>

struct Svac3StreamCtx;
struct Svac3CtuRecord;
struct Svac3CuRecord;
struct SbacEngine;

struct dec_tree_node {
    int32_t x0, y0;
    uint8_t qt_depth, bet_depth;
    uint8_t width, height;
    uint8_t log2_width, log2_height;
    uint32_t map_index;
    int32_t tree_status;
    int32_t cons_pred_mode;     // 0 none, 1 intra only, 2 inter only
    uint8_t sub_index;          // quarter of the 8x8 area a luma-only node covers
    uint32_t coding_order;
    int32_t coef_offset;
    uint8_t left_avail, up_avail;
};

// SAO parameters of the CTU into the handle's array (a merge copies the left
// or upper record).
void parse_sao_param(Svac3StreamCtx *h, Svac3CtuRecord *ctu);
// 0, 0xF0404006 or -1.
uint32_t parse_coding_tree(Svac3StreamCtx *h, Svac3CtuRecord *ctu, dec_tree_node node);
uint32_t parse_coeff_info(Svac3StreamCtx *h, Svac3CtuRecord *ctu, Svac3CuRecord *cu,
                          const dec_tree_node &node);
// Raw samples at bstream, row by row; stops with a warning at bs_end.
void parse_pcm(Svac3StreamCtx *h, SbacEngine *sbac, int width, int height, int16_t *samples,
               int stride);

// chroma_qp_map[clip(qp + offset, 0, 63)].
uint8_t svac3_chroma_qp(int qp_luma, int offset);

#endif
