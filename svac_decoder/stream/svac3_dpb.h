// Decoded picture buffer: the entry record, picture set-up, decode-order
// arithmetic, reference marking and lists, library picture, output.
#ifndef CORVANEX_SVAC3_DPB_H
#define CORVANEX_SVAC3_DPB_H

#include <cstdint>

#include "svac3d.h"
#include "api/svac3d_ctu_records.h"

struct Rozo3RivHandle;
struct Svac3PicHeader;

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

uint32_t svac3_dpb_init(Rozo3RivHandle *h);
int svac3_dpb_get_empty_frm(Rozo3RivHandle *h);
uint32_t svac3_init_cur_frm(Rozo3RivHandle *h);
void svac3_dpb_make_rpl_doi(Svac3PicHeader *ph);
void svac3_dpb_mark_refp(Rozo3RivHandle *h);
void svac3_dpb_minus_cycle(Rozo3RivHandle *h);
void svac3_dpb_refp_list_init(Rozo3RivHandle *h);
uint32_t svac3_check_ref(Rozo3RivHandle *h);
uint32_t svac3_dpb_check_repeat_doi(Rozo3RivHandle *h, const Svac3PicHeader *ph);
void svac3_dpb_move_ref_lib_out(Rozo3RivHandle *h);
void svac3_dpb_move_ref_lib_in(Rozo3RivHandle *h, Svac3DpbEntry *e);
// rule 0: display order (output delay passed); rule 1: drain / decode order.
int svac3_dpb_display_pic(Rozo3RivHandle *h, int rule, Rozo3RivOutArgs *out);

#endif
