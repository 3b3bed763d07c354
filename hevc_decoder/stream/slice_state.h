// Slice segment header, slice state and the reference picture set lists.
#ifndef CORVANEX_HEVC_SLICE_STATE_H
#define CORVANEX_HEVC_SLICE_STATE_H

#include <cstdint>

struct ShortTermRps;

// One list of pictures: an RPS list or a reference picture list.
struct RpsList {
    // Entries in use. The arrays below are parallel, so entry i is spread over layerId[i], poc[i],
    // isLongTerm[i] and slot[i]; three of them hold 15 entries, so count must stay at 15 or below
    // although slot has 16.
    int32_t count;
    int32_t layerId[15];
    int32_t poc[15];
    int32_t isLongTerm[15];
    uint8_t slot[16];
};

// Numbered from 0 without gaps, so RPS_LIST_NUM equals the number of lists. In HEVC the CURR lists
// may be referenced by the current picture, while the FOLL lists are only kept for later ones.
enum { ST_CURR_BEF = 0, ST_CURR_AFT = 1, ST_FOLL = 2, LT_CURR = 3, LT_FOLL = 4, RPS_LIST_NUM = 5 };

// The values are those of the coded HEVC slice_type, so they must not be renumbered.
enum { SLICE_B = 0, SLICE_P = 1, SLICE_I = 2 };

struct SliceHeader {
    int32_t first_slice_segment_in_pic_flag;
    int32_t no_output_of_prior_pics_flag;
    int32_t slice_pic_parameter_set_id;
    int32_t dependent_slice_segment_flag;
    int32_t slice_segment_address;
    int32_t slice_type;
    int32_t pic_output_flag;
    int32_t colour_plane_id;
    int32_t slice_pic_order_cnt_lsb;
    int32_t short_term_ref_pic_set_sps_flag;
    // A plain pointer: copying a SliceHeader, or the SliceState that embeds one, copies the
    // address and not the set, so the set must outlive every copy.
    ShortTermRps *pStRps;
    int32_t short_term_ref_pic_set_idx;
    int32_t num_long_term_sps;
    int32_t num_long_term_pics;
    // In HEVC one index runs over the SPS candidates first and then the pictures coded in the
    // slice, so num_long_term_sps plus num_long_term_pics must fit in 17.
    int32_t lt_idx_sps[17];
    int32_t delta_poc_msb_present_flag[17];
    int32_t delta_poc_msb_cycle_lt[17];
    int32_t poc_lsb_lt[17];
    int32_t used_by_curr_pic_lt_flag[17];
    int32_t slice_temporal_mvp_enabled_flag;
    int32_t slice_sao_luma_flag;
    int32_t slice_sao_chroma_flag;
    int32_t num_ref_idx_active_override_flag;
    int32_t num_ref_idx_l0_active;
    int32_t num_ref_idx_l1_active;
    int32_t ref_pic_list_modification_flag_l0;
    int32_t ref_pic_list_modification_flag_l1;
    int32_t list_entry_l0[15];
    int32_t list_entry_l1[15];
    int32_t mvd_l1_zero_flag;
    int32_t cabac_init_flag;
    int32_t collocated_from_l0_flag;
    int32_t collocated_ref_idx;
    int32_t luma_log2_weight_denom;
    int32_t ChromaLog2WeightDenom;
    int16_t LumaWeightL0[16];
    int16_t LumaWeightL1[16];
    // The second index selects the chroma component, Cb at 0 and Cr at 1.
    int16_t ChromaWeightL0[16][2];
    int16_t ChromaWeightL1[16][2];
    int16_t asLumaOffsetL0[16];
    int16_t asLumaOffsetL1[16];
    int16_t ChromaOffsetL0[16][2];
    int16_t ChromaOffsetL1[16][2];
    int32_t MaxNumMergeCand;
    int32_t slice_qp_delta;
    int32_t slice_cb_qp_offset;
    int32_t slice_cr_qp_offset;
    uint8_t deblocking_filter_override_flag;
    uint8_t slice_deblocking_filter_disabled_flag;
    int32_t slice_beta_offset;  // slice_beta_offset_div2 * 2
    int32_t slice_tc_offset;    // slice_tc_offset_div2 * 2
    uint8_t slice_loop_filter_across_slices_enabled_flag;
    int32_t num_entry_point_offsets;
    int32_t offset_len;
    int32_t entry_point_offset_minus1;  // the last one read
    int32_t SliceQpY;
    int32_t inter_layer_pred_enabled_flag;
    int32_t inter_layer_pred_layer_idc[63];
    int32_t num_inter_layer_ref_pics_minus1;
    // Not part of the coded header: byte offset of slice_segment_data() in the RBSP.
    int32_t sliceDataByteOffset;
};

struct SliceState {
    int32_t independentHeaderValid;
    int32_t SliceAddrRs;
    int32_t sliceType;
    RpsList RefPicList0;
    RpsList RefPicList1;
    SliceHeader sh;
};

struct LtRefInfo {
    int32_t num_long_term_sps;
    int32_t num_long_term_pics;
    int32_t poc[17];
    int32_t delta_poc_msb_present_flag[17];
    int32_t used[17];
};

struct InterLayerRps {
    int32_t NumActiveRefLayerPics;
    // The first index of every array here picks one of two lists; count[x] tells how many of the
    // 17 entries of list x are filled.
    int32_t count[2];
    int32_t layerId[2][17];
    int32_t poc[2][17];
    int32_t slot[2][17];
    int32_t isLongTerm[2][17];
};

#endif
