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
    union {
        uint8_t eo_class[3];  // edge offset
        uint8_t band_delta[3]; // band offset: gap before the third band (0..14)
    };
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
    uint8_t log2_height;      // log2 of the CU height (of the node for a luma-only group)
    // A group of luma-only blocks: how its node was split, and per block (by
    // sub index) its prediction mode, its luma QP and its TU record (relative
    // to the CU's first, -1 for PCM and skip blocks). Blocks of one group may
    // differ in mode; the chroma unit follows the last block parsed.
    uint8_t group_split;      // SVAC3_GROUP_NONE, _QUAD, _VER, _HOR
    uint8_t group_last;       // sub index of the last luma block parsed
    int8_t sub_pred_mode[4];
    uint8_t sub_qp[4];
    int8_t sub_tu[4];
    // A PCM CU whose chroma mode is not the derived one keeps no TU record:
    // its chroma coded-block flags.
    uint8_t pcm_cbf_cb, pcm_cbf_cr;
};

enum Svac3GroupSplit : uint8_t { SVAC3_GROUP_NONE = 0, SVAC3_GROUP_QUAD = 1, SVAC3_GROUP_VER = 2, SVAC3_GROUP_HOR = 3 };

// Sizes of a CU record: width and height (of the node for a group of
// luma-only blocks) and, for a group, the size and number of its blocks.
struct Svac3CuShape {
    int width, height;
    int block_width, block_height;
    int blocks;   // 0 for a CU that is not a group
};

inline Svac3CuShape svac3_cu_shape(const Svac3CuRecord &cu)
{
    const int w = cu.log2_size < 31 ? 1 << cu.log2_size : 0;
    // A record without a height (built for a square CU) is square.
    const int h = cu.log2_height == 0 ? w : cu.log2_height < 31 ? 1 << cu.log2_height : 0;
    uint8_t split = cu.group_split;
    if (split == SVAC3_GROUP_NONE && cu.part_type == 3) {
        split = SVAC3_GROUP_QUAD;  // the 8x8 group of four 4x4 blocks
    }
    switch (split) {
    case SVAC3_GROUP_QUAD: return {w, h, w / 2, h / 2, 4};
    case SVAC3_GROUP_VER: return {w, h, w / 2, h, 2};
    case SVAC3_GROUP_HOR: return {w, h, w, h / 2, 2};
    default: return {w, h, 0, 0, 0};
    }
}

// Position of luma-only block k (decode order) of a group, and its sub index.
inline void svac3_group_block(const Svac3CuRecord &cu, const Svac3CuShape &s, int k, int32_t *x, int32_t *y,
                              int *sub)
{
    const bool quad = s.blocks == 4;
    const bool ver = !quad && s.block_width != s.width;
    const int dx = quad ? (k & 1) * s.block_width : ver ? k * s.block_width : 0;
    const int dy = quad ? (k >> 1) * s.block_height : ver ? 0 : k * s.block_height;
    *x = cu.x0 + dx;
    *y = cu.y0 + dy;
    *sub = quad ? k : ((*x & 7) != 0) + 2 * ((*y & 7) != 0);
}

struct Svac3TuRecord {
    int32_t x0, y0;
    int32_t coef_extent[3];
    int32_t region_width[3];
    uint8_t log2_size;
    uint8_t cbf_cb, cbf_cr, cbf_y;
    uint8_t reserved[3];
    uint8_t log2_height;      // log2 of the block height (binary splits)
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

// List-0 motion of one 16x16 block of a decoded picture, kept with the
// picture for the temporal skip candidate of later pictures.
struct Svac3ColMotion {
    int16_t mv_x, mv_y;
    int8_t ref_idx;           // list-0 reference index, -1 without list-0 motion
    uint8_t reserved[3];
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
