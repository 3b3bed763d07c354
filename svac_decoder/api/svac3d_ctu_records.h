// Records shared by parsing, the CTU driver and reconstruction: SAO, CU, TU
// and CTU records and the motion record of one CU.
#ifndef CORVANEX_SVAC3D_CTU_RECORDS_H
#define CORVANEX_SVAC3D_CTU_RECORDS_H

#include <cstdint>

constexpr int SVAC3_MAX_CU_NUM_IN_LCU = 64;
constexpr int SVAC3_MAX_TU_NUM_IN_LCU = 256;
constexpr int SVAC3_MAX_CTB_SIZE = 32;
constexpr int SVAC3_MAX_QP = 63;
constexpr int SVAC3_COEF_BUF_NUM = 1536;   // 1024 Y, 256 Cb, 256 Cr
constexpr int SVAC3_COEF_CB_OFFSET = 1024;
constexpr int SVAC3_COEF_CR_OFFSET = 1280;

// Tree status of a coding-tree node.
enum Svac3TreeStatus : int32_t { TREE_LC = 0, TREE_L = 1, TREE_C = 2 };

// 24 bytes per CTU, raster order.
struct Svac3SaoParam {
    uint8_t mode[3];          // 0 off, 1 band, 2 edge (3/4 once applied)
    uint8_t eo_class[3];
    uint8_t band_pos[3];
    int8_t offset[3][5];      // offset[c][0] is always 0
};
static_assert(sizeof(Svac3SaoParam) == 24, "SAO record is 24 bytes");

// Motion data of one CU as parsed (44 bytes).
struct Svac3PuRecord {
    int32_t direct_skip;
    int32_t skip_index;
    int32_t reserved0;
    int32_t ref_idx;
    int32_t reserved1[3];
    int32_t mvd_x, mvd_y;     // quarter samples
    int32_t reserved2[2];
};
static_assert(sizeof(Svac3PuRecord) == 44, "PU record is 44 bytes");

struct Svac3CuRecord {
    int32_t x0, y0;
    uint8_t log2_size;        // log2 of the CU width; 3 for a luma-only group
    uint8_t reserved;
    uint8_t skip_flag;
    int32_t pred_mode;        // 0 intra, 1 inter, 2 skip
    int32_t part_type;        // 3: 8x8 group of luma-only 4-wide blocks
    int32_t intra_luma_mode[4];
    int32_t intra_chroma_mode;
    uint8_t pcm_flag;
    uint8_t iQPLuma, iQpCb, iQpCr;
    int32_t iTUIdx;
    Svac3PuRecord pu[4];
    uint8_t log2_height;      // log2 of the CU height as parsed (binary splits)
};

struct Svac3TuRecord {
    int32_t x0, y0;
    int32_t coef_extent[3];
    int32_t region_width[3];
    uint8_t log2_size;
    uint8_t cbf_cb, cbf_cr, cbf_y;
    uint8_t reserved[3];
};

struct Svac3CtuRecord {
    int32_t rx, ry;
    int32_t xCtb, yCtb;
    int32_t unit_shift_a;     // 3 whenever a driver sets the position
    int32_t unit_shift_b;     // 2: unit shift of the CU order map (4x4 blocks)
    int32_t log2_ctb_size;
    int32_t CtbSizeY;
    int32_t CtbSizeC[2];
    uint8_t end_of_patch;
    int32_t iCUIdx;
    int32_t tu_count;
    int32_t patch_right;
    int32_t ctb_bottom;
    uint8_t up_avail, left_avail, up_left_avail, up_right_avail;  // same patch
    alignas(32) int16_t coef[SVAC3_COEF_BUF_NUM];
    Svac3CuRecord cu[SVAC3_MAX_CU_NUM_IN_LCU];
    Svac3TuRecord tu[SVAC3_MAX_TU_NUM_IN_LCU];
    int32_t nal_index;
    uint8_t left_other_patch, up_other_patch;
};

// Motion record of one inter CU, one per 4x4 unit slot of its CTU row.
struct Svac3MvInfo {
    int16_t mv_l0_x, mv_l0_y;
    int16_t mv_l1_x, mv_l1_y;
    uint8_t uses_l0, uses_l1;
    int8_t ref_slot_l0, ref_slot_l1;
    int8_t ref_idx_l0, ref_idx_l1;
};

#endif
