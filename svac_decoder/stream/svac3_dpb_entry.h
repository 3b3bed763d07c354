// The DPB's entry record: one picture with its planes, its reference lists
// and the motion later pictures take from it; the DPB's limits and the
// plane margins.
#ifndef CORVANEX_SVAC3_DPB_ENTRY_H
#define CORVANEX_SVAC3_DPB_ENTRY_H

#include <cstdint>

#include "common/svac3d_ctu_records.h"

constexpr int SVAC3_MAX_PB_SIZE = 17;   // max_dpb limit
constexpr int SVAC3_DPB_RECORDS = 34;   // entry records in the handle
constexpr int SVAC3_LUMA_HPAD = 64;
constexpr int SVAC3_LUMA_VPAD = 80;
constexpr int SVAC3_CHROMA_HPAD = 32;
constexpr int SVAC3_CHROMA_VPAD = 40;

struct Svac3RefLists {
    int32_t num[2];                            // list-0 and list-1 entry counts
    int32_t dpb_index[2][SVAC3_MAX_PB_SIZE];   // DPB slot per reference index
    int32_t display_index[2][SVAC3_MAX_PB_SIZE];
};

struct Svac3DpbEntry {
    int32_t decoded;
    uint64_t user_value;
    int32_t width, height;
    int32_t display_index;
    uint8_t *plane_base[3];
    uint8_t *origin[3];        // top-left visible sample of Y, Cb, Cr
    uint8_t *out_origin[3];    // copied into the output record
    int32_t reserved;
    int32_t error_flag[2];     // the handle's error flag and its companion
    uint32_t *cu_stat;         // SVAC3D_CU_STAT_NUM counters
    uint8_t picture_type;      // 1 I, 2 P
    uint8_t *user_data;        // SVAC3_SEI_USER_DATA_MAX bytes
    uint32_t user_data_len;
    int32_t doi;
    int32_t dtr;
    int32_t out_display_index;
    int32_t output_delay;
    uint8_t is_ref;
    uint8_t wait_output;
    Svac3RefLists refs;
    int32_t own_index;
    uint32_t post_order;       // 1 + number of pictures posted before this one; 0 never posted
    Svac3ColMotion *col_motion; // one record per 16x16 block, rows of (width + 15) / 16
};

#endif
