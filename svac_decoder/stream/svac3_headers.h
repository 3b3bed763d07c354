// Parsed header records: NAL unit header, sequence header with its reference
// list sets, picture parameter set, picture and patch headers, surveillance
// extension and the SEI store. One of each per decoder.
#ifndef CORVANEX_SVAC3_HEADERS_H
#define CORVANEX_SVAC3_HEADERS_H

#include <cstdint>

constexpr int SVAC3_MAX_NUM_REF_PICS = 17;  // entries of one list set
constexpr int SVAC3_MAX_NUM_RPLS = 64;      // sets per list direction
constexpr int SVAC3_SEI_USER_DATA_MAX = 65536;
constexpr int SVAC3_LCU_SIZE = 32;
constexpr int SVAC3_LOG2_LCU_SIZE = 5;

enum Svac3NalType : int32_t {
    SVAC3_NAL_PATCH_1 = 1, SVAC3_NAL_PATCH_2 = 2, SVAC3_NAL_PIC_HEADER = 3, SVAC3_NAL_PATCH_4 = 4,
    SVAC3_NAL_SURVEILLANCE = 5, SVAC3_NAL_SEI = 6, SVAC3_NAL_SEQ_HEADER = 7, SVAC3_NAL_PPS = 8,
    SVAC3_NAL_SKIP_11 = 11, SVAC3_NAL_LIB_PATCH_12 = 12, SVAC3_NAL_PATCH_14 = 14,
    SVAC3_NAL_SKIP_15 = 15, SVAC3_NAL_SKIP_16 = 16, SVAC3_NAL_PATCH_17 = 17,
    SVAC3_NAL_LIB_PATCH_18 = 18,
};

struct Svac3NalHeader {
    int32_t forbidden_zero_bit;
    int32_t nal_unit_type;
    int32_t field1;  // the five fields the decoder parses and does not use
    int32_t field2;
    int32_t field3;
    int32_t field4;
    int32_t field5;
    int32_t spare;
};

struct Svac3RefPicList {
    int32_t ref_pic_num;                   // 0..16
    int32_t lib_index_present;             // library-index-present flag
    int32_t ref_pics[SVAC3_MAX_NUM_REF_PICS];     // accumulated delta doi, or a library index
    int32_t library_flag[SVAC3_MAX_NUM_REF_PICS];
    int32_t display_index;                 // set when a picture header takes the list
};

struct Svac3SeqHeader {
    int32_t valid;
    int32_t profile_id;
    int32_t level_id;
    int32_t library_picture_enable_flag;
    int32_t library_stream_flag;
    int32_t library_mode_bits;
    int32_t horizontal_size;   // output size
    int32_t vertical_size;
    int32_t pic_width_in_luma; // coded size
    int32_t pic_height_in_luma;
    int32_t chroma_format;
    int32_t sample_precision;
    int32_t encoding_precision;
    int32_t low_delay;
    int32_t field18_plus1;     // u(4) + 1, kept, not used
    int32_t rpl1_index_exist_flag;
    int32_t rpl1_same_as_rpl0_flag;
    int32_t rpls_l0_num;
    int32_t rpls_l1_num;
    Svac3RefPicList rpls_l0[SVAC3_MAX_NUM_RPLS];
    Svac3RefPicList rpls_l1[SVAC3_MAX_NUM_RPLS];
    int32_t num_ref_default_active_minus1[2];
    int32_t log2_max_cu_width_height;
    int32_t log2_min_cu_size;
    int32_t log2_max_part_ratio;
    int32_t max_split_times;
    int32_t min_qt_size;
    int32_t max_bt_size;
    int32_t log2_max_eqt_size;
    int32_t sao_enable_flag;
    int32_t mipf_enable_flag;
    int32_t tmvp_enable_flag;
    int32_t cu_delta_qp_enable_flag;
    int32_t srcc_enable_flag;
    int32_t mcabac_enable_flag;
    int32_t output_reorder_delay;
    int32_t cross_patch_loop_filter_flag;
    int32_t stable_patch_flag;
    int32_t uniform_patch_flag;
    int32_t patch_width_in_lcu;   // (ue mod 256) + 1
    int32_t patch_height_in_lcu;
    // Derived geometry.
    int32_t bit_depth_internal;
    int32_t sample_bit_depth;
    int32_t lcu_size;
    int32_t log2_lcu_size;
    int32_t pic_width_in_lcu;
    int32_t pic_height_in_lcu;
    int32_t pic_size_in_lcu;
    int32_t pic_width_in_4x4;
    int32_t pic_height_in_4x4;
    int32_t pic_size_in_4x4;
    int32_t patch_columns;
    int32_t patch_rows;
    int32_t patch_num;
};

struct Svac3Pps {
    int32_t valid;
    int32_t fixed_pic_qp_flag;
    uint8_t cu_delta_qp_flag;
    uint8_t log2_cu_qp_group_size;
    uint8_t loop_filter_disable_flag;
    uint8_t loop_filter_type;
    uint8_t loop_filter_parameter_flag;
};

struct Svac3PicHeader {
    int32_t valid;
    int32_t doi;                  // 0..255 as coded
    int32_t library_picture_index; // -1 when none
    uint8_t picture_type;         // 1 I, 2 P
    int32_t picture_output_delay;
    int32_t doi_mod256;
    int32_t display_index;
    int32_t cycle_count;          // doi wraps seen so far
    int32_t prev_doi;             // doi of the previous picture header, -1 before the first
    Svac3RefPicList rpl_l0;
    Svac3RefPicList rpl_l1;
    int32_t rpl_l0_idx;           // -1 when the list is coded in the header
    int32_t rpl_l1_idx;
    int32_t num_ref_idx_active[2];
    int32_t rpl_doi_l0[SVAC3_MAX_NUM_REF_PICS]; // absolute decode-order values of the lists
    int32_t rpl_doi_l1[SVAC3_MAX_NUM_REF_PICS];
    int32_t picture_qp;           // 0..127 as coded
    int32_t cu_qp_group_area;     // luma samples; 0 when CU QP changes are off
    int32_t alpha_c_offset;       // deblocking offsets
    int32_t beta_offset;
    int8_t cb_qp_offset;
    int8_t cr_qp_offset;
};

struct Svac3PatchHeader {
    int32_t patch_index;
    int32_t first_lcu_x;
    int32_t first_lcu_y;
    int32_t first_lcu_addr;
    uint8_t patch_qp_flag;
    uint8_t patch_qp;
    uint8_t sao_enable[3];        // Y, Cb, Cr
};

struct Svac3SurveillanceExt {
    int32_t extension_type;
    int32_t extension_length;
    int32_t hour, minute, second, second_fraction;
    int32_t ref_date_flag;
    int32_t year_minus2000, month, day;
    int32_t time_zone;
};

struct Svac3SeiStore {
    uint8_t user_data[SVAC3_SEI_USER_DATA_MAX];
    uint32_t user_data_len;
    uint8_t time_code[6];         // payload type 3
    int32_t frame_num;            // payload type 17: count of entries
    uint16_t type18_values[2];
    int32_t svac_version_id;      // payload type 127
};

#endif
