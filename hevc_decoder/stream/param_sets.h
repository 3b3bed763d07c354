// Parsed parameter sets and SEI values. Field names follow the H.265 syntax
// element names; derived variables keep the standard's CamelCase names.
#ifndef CORVANEX_HEVC_PARAM_SETS_H
#define CORVANEX_HEVC_PARAM_SETS_H

#include <cstdint>

// Stores the parsed VPS, SPS, PPS and SEI values as plain records. A PPS names its SPS by id and
// an SPS names its VPS, so the PPS in use leads to the other two. VPS and SPS records keep
// everything inline, while a PPS points to separate tile and dequantisation tables and the SEI
// record to its user data. Some fields hold the coded value and others a derived one, so check the
// suffix or the comment before adding an offset.
constexpr int HEVC_MAX_SUB_LAYERS = 7;
constexpr int HEVC_MAX_VPS = 16;
constexpr int HEVC_MAX_SPS = 16;
constexpr int HEVC_MAX_PPS = 64;
constexpr int HEVC_MAX_ST_RPS = 65;   // 64 SPS sets + the one coded in a slice header
constexpr int HEVC_MAX_LT_SPS = 33;
constexpr int HEVC_MAX_USER_DATA = 2048;

// The profile present flag covers the profile, tier, compatibility and source fields, the level
// present flag only sub_layer_level_idc. Where a flag is 0, the stream carries no such values for
// the sub-layer.
struct PtlSubLayer {
    uint8_t sub_layer_profile_present_flag;
    uint8_t sub_layer_level_present_flag;
    uint8_t sub_layer_profile_space;
    uint8_t sub_layer_tier_flag;
    uint8_t sub_layer_profile_idc;
    uint8_t sub_layer_level_idc;
    uint32_t sub_layer_profile_compatibility_flags;
    uint8_t sub_layer_progressive_source_flag;
    uint8_t sub_layer_interlaced_source_flag;
    uint8_t sub_layer_non_packed_constraint_flag;
    uint8_t sub_layer_frame_only_constraint_flag;
};

struct PtlRecord {
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint8_t general_progressive_source_flag;
    uint8_t general_interlaced_source_flag;
    uint8_t general_non_packed_constraint_flag;
    uint8_t general_frame_only_constraint_flag;
    // Thirty times the level number: 123 stands for level 4.1.
    uint8_t general_level_idc;
    uint32_t general_profile_compatibility_flags;  // flag j at bit 31 - j
    PtlSubLayer sub_layer[HEVC_MAX_SUB_LAYERS];
};

// One delivery schedule of a sub-layer. The rate in bits per second is (bit_rate_value_minus1 + 1)
// << (6 + bit_rate_scale): 15624 with scale 0 gives 15625 * 64 = 1000000.
struct HrdSubLayerCpb {
    uint32_t bit_rate_value_minus1;
    uint32_t cpb_size_value_minus1;
    uint32_t cpb_size_du_value_minus1;
    uint32_t bit_rate_du_value_minus1;
    uint8_t cbr_flag;
};

struct HrdRecord {
    uint8_t nal_hrd_parameters_present_flag;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t sub_pic_hrd_params_present_flag;
    uint8_t tick_divisor_minus2;
    uint8_t du_cpb_removal_delay_increment_length_minus1;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    uint8_t dpb_output_delay_du_length_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint8_t cpb_size_du_scale;
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t au_cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    uint8_t fixed_pic_rate_general_flag[HEVC_MAX_SUB_LAYERS];
    uint8_t fixed_pic_rate_within_cvs_flag[HEVC_MAX_SUB_LAYERS];
    uint16_t elemental_duration_in_tc_minus1[HEVC_MAX_SUB_LAYERS];
    uint8_t low_delay_hrd_flag[HEVC_MAX_SUB_LAYERS];
    uint8_t cpb_cnt_minus1[HEVC_MAX_SUB_LAYERS];
    // The second index runs from 0 to the sub-layer's cpb_cnt_minus1, at most 31. Filled from the
    // stream only with nal_hrd_parameters_present_flag set.
    HrdSubLayerCpb nal[HEVC_MAX_SUB_LAYERS][32];
    HrdSubLayerCpb vcl[HEVC_MAX_SUB_LAYERS][32];
};

struct RepFormat {
    uint32_t pic_width_vps_in_luma_samples;
    uint32_t pic_height_vps_in_luma_samples;
    uint8_t chroma_and_bit_depth_vps_present_flag;
    uint8_t chroma_format_vps_idc;
    uint8_t separate_colour_plane_vps_flag;
    uint8_t bit_depth_vps_luma_minus8;
    uint8_t bit_depth_vps_chroma_minus8;
    uint8_t conformance_window_vps_flag;
    uint32_t conf_win_vps_left_offset, conf_win_vps_right_offset;
    uint32_t conf_win_vps_top_offset, conf_win_vps_bottom_offset;
};

struct VpsRecord {
    int32_t valid;
    uint32_t vps_video_parameter_set_id;
    uint8_t vps_base_layer_internal_flag;
    uint8_t vps_base_layer_available_flag;
    uint32_t vps_max_layers_minus1;
    uint32_t vps_max_sub_layers_minus1;
    uint8_t vps_temporal_id_nesting_flag;
    PtlRecord ptl;
    uint8_t vps_sub_layer_ordering_info_present_flag;
    uint32_t max_dec_pic_buffering[HEVC_MAX_SUB_LAYERS];  // coded value + 1
    uint32_t vps_max_num_reorder_pics[HEVC_MAX_SUB_LAYERS];
    // 0 sets no latency limit. Otherwise the limit is the reorder count plus this value minus 1: 2
    // and 3 give 4 pictures.
    uint32_t vps_max_latency_increase_plus1[HEVC_MAX_SUB_LAYERS];
    uint32_t vps_max_layer_id;
    uint32_t vps_num_layer_sets_minus1;
    // First index is the layer set, second the layer id. Two of each fit, so coded counts must be
    // bounded before they index this or the other two-entry arrays.
    uint8_t layer_id_included_flag[2][2];
    uint32_t NumLayersInIdList[2];
    uint32_t LayerSetLayerIdList[2][2];
    uint8_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    uint8_t vps_poc_proportional_to_timing_flag;
    uint32_t vps_num_ticks_poc_diff_one_minus1;
    uint32_t vps_num_hrd_parameters;
    uint32_t hrd_layer_set_idx;
    uint8_t cprms_present_flag;
    // There is room for one HRD structure, even if vps_num_hrd_parameters is larger.
    HrdRecord hrd;
    uint8_t vps_extension_flag;
    // Two-layer extension (vps_extension()).
    uint8_t splitting_flag;
    uint8_t scalability_mask_flag[16];
    uint32_t NumScalabilityTypes;
    uint8_t dimension_id_len_minus1[16];
    uint8_t vps_nuh_layer_id_present_flag;
    uint32_t layer_id_in_nuh[2];
    // Inverse of layer_id_in_nuh. It has 64 entries because nuh_layer_id is a 6-bit field, though
    // the layer arrays around it hold two.
    uint32_t LayerIdxInVps[64];
    uint32_t dimension_id[2][16];
    uint32_t view_id_len;
    uint32_t view_id_val[2];
    uint32_t ViewId[2];  // per layer id
    // Row i, column j: layer i refers to layer j directly. A layer can depend only on an earlier
    // one, so with two layers just [1][0] can be set.
    uint8_t direct_dependency_flag[2][2];
    uint32_t NumDirectRefLayers[2];
    uint32_t IdDirectRefLayer[2][2];
    uint32_t NumRefLayers[2];
    uint32_t NumPredictedLayers[2];
    uint32_t NumIndependentLayers;
    uint32_t vps_num_add_layer_sets;
    uint8_t vps_sub_layers_max_minus1_present_flag;
    uint32_t sub_layers_vps_max_minus1[2];
    uint8_t max_tid_ref_present_flag;
    uint8_t default_ref_layers_active_flag;
    uint32_t vps_num_profile_tier_level_minus1;
    uint32_t NumLayerSets;
    uint32_t num_add_olss;
    uint32_t default_output_layer_idc;
    uint32_t NumOutputLayerSets;
    uint32_t layer_set_idx_for_ols_minus1[4];
    uint8_t output_layer_flag[4][2];
    uint8_t NecessaryLayerFlag[4][2];
    uint32_t NumOutputLayersInOutputLayerSet[4];
    uint32_t NumNecessaryLayers[4];
    uint32_t profile_tier_level_idx[4][2];
    uint32_t vps_num_rep_formats_minus1;
    RepFormat rep_format[2];
    uint8_t rep_format_idx_present_flag;
    uint32_t vps_rep_format_idx[2];
    uint8_t max_one_active_ref_layer_flag;
    uint8_t vps_poc_lsb_aligned_flag;
    uint8_t poc_lsb_not_present_flag[2];
    // Ordered by output layer set, sub-layer and layer. This keeps the coded minus1 form, whereas
    // max_dec_pic_buffering already has the 1 added.
    uint32_t max_vps_dec_pic_buffering_minus1[4][HEVC_MAX_SUB_LAYERS][2];
    uint32_t max_vps_num_reorder_pics[4][HEVC_MAX_SUB_LAYERS];
    uint32_t max_vps_latency_increase_plus1[4][HEVC_MAX_SUB_LAYERS];
    uint32_t direct_dep_type_len_minus2;
    uint8_t direct_dependency_all_layers_flag;
    uint32_t direct_dependency_type[2][2];
    uint32_t vps_non_vui_extension_length;
    uint8_t vps_vui_present_flag;
};

// Short-term reference picture set, derived form (clause 7.4.8).
struct ShortTermRps {
    int32_t valid;
    int32_t NumNegativePics;
    int32_t NumPositivePics;
    int32_t NumDeltaPocs;
    // Distances from the current picture's POC, negative and nearest first. Coded
    // delta_poc_s0_minus1 steps of 0 and 1 add up to -1 and -3, so at POC 8 the entries mean
    // pictures 7 and 5.
    int32_t DeltaPocS0[17];
    // 0 means the picture is only kept for later pictures and is not a reference of the current
    // one.
    int32_t UsedByCurrPicS0[17];
    int32_t DeltaPocS1[17];
    int32_t UsedByCurrPicS1[17];
};

struct VuiRecord {
    uint8_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    int32_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coeffs;
    uint8_t chroma_loc_info_present_flag;
    uint32_t chroma_sample_loc_type_top_field;
    uint32_t chroma_sample_loc_type_bottom_field;
    uint8_t neutral_chroma_indication_flag;
    uint8_t field_seq_flag;
    uint8_t frame_field_info_present_flag;
    uint8_t default_display_window_flag;
    uint32_t def_disp_win_left_offset, def_disp_win_right_offset;
    uint32_t def_disp_win_top_offset, def_disp_win_bottom_offset;
    uint8_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    // Ticks per second are vui_time_scale / vui_num_units_in_tick: 60000 / 1001 gives about 59.94.
    uint32_t vui_time_scale;
    uint8_t vui_poc_proportional_to_timing_flag;
    uint32_t vui_num_ticks_poc_diff_one_minus1;
    uint8_t vui_hrd_parameters_present_flag;
    HrdRecord hrd;
    uint8_t bitstream_restriction_flag;
    uint8_t tiles_fixed_structure_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t restricted_ref_pic_lists_flag;
    uint32_t min_spatial_segmentation_idc;
    uint32_t max_bytes_per_pic_denom;
    uint32_t max_bits_per_min_cu_denom;
    uint32_t log2_max_mv_length_horizontal;
    uint32_t log2_max_mv_length_vertical;
};

// Scaling lists: 24 lists of up to 64 coefficients in coded (up-right
// diagonal) order, index sizeId * 6 + matrixId (sizeId 3 uses matrixId 0, 1),
// and the 16x16 / 32x32 DC values at index (sizeId - 2) * 6 + matrixId.
struct ScalingList {
    // Sizes above 8x8 also store 64 coefficients, which are upsampled. 32x32 with matrixId 1 is
    // list 3 * 6 + 1 = 19, so 20 to 23 stay without a list.
    uint8_t list[24][64];
    uint8_t dc[12];
};

// Contains no pointers, so a plain struct copy from the scratch record to a slot is complete. A
// pointer member added here would be shared by the copies.
struct SpsRecord {
    int32_t valid;
    uint32_t sps_video_parameter_set_id;
    uint32_t sps_max_sub_layers_minus1;
    uint32_t sps_ext_or_max_sub_layers_minus1;
    uint8_t MultiLayerExtSpsFlag;
    uint8_t sps_temporal_id_nesting_flag;
    PtlRecord ptl;
    uint32_t sps_seq_parameter_set_id;
    uint8_t update_rep_format_flag;
    uint32_t sps_rep_format_idx;
    uint32_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint32_t pic_width_in_luma_samples;
    uint32_t pic_height_in_luma_samples;
    uint8_t conformance_window_flag;
    // Counted in chroma units: for 4:2:0 a bottom offset of 4 is 4 << SubHeightShift = 8 luma
    // rows, which crops 1088 to 1080.
    uint32_t conf_win_left_offset, conf_win_right_offset;
    uint32_t conf_win_top_offset, conf_win_bottom_offset;
    uint32_t bit_depth_luma_minus8;
    uint32_t bit_depth_chroma_minus8;
    int32_t BitDepthY, BitDepthC;
    // 6 * (bit depth - 8), so 0 at 8 bits and 12 at 10 bits.
    int32_t QpBdOffsetY, QpBdOffsetC;
    int32_t SubWidthShift, SubHeightShift;  // 1, 1 for 4:2:0
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t Log2MaxPicOrderCntLsb;
    uint8_t sps_sub_layer_ordering_info_present_flag;
    uint32_t sps_max_dec_pic_buffering[HEVC_MAX_SUB_LAYERS];  // coded value + 1
    uint32_t sps_max_num_reorder_pics[HEVC_MAX_SUB_LAYERS];
    uint32_t sps_max_latency_increase_plus1[HEVC_MAX_SUB_LAYERS];
    uint32_t log2_min_luma_coding_block_size_minus3;
    uint32_t log2_diff_max_min_luma_coding_block_size;
    uint32_t log2_min_luma_transform_block_size_minus2;
    uint32_t log2_diff_max_min_luma_transform_block_size;
    // Sizes with the coded offsets added: 0 for log2_min_luma_coding_block_size_minus3 and a
    // difference of 3 give 3, 6 and a CtbSizeY of 64.
    int32_t MinCbLog2SizeY, CtbLog2SizeY, CtbSizeY, MinTbLog2SizeY, MaxTbLog2SizeY;
    // Rounded up, since the last column and row may be partial: 1920x1080 with 64x64 CTBs gives
    // 30, 17 and 510.
    uint32_t PicWidthInCtbsY, PicHeightInCtbsY, PicSizeInCtbsY;
    uint32_t PicWidthInMinCbsY, PicHeightInMinCbsY;
    uint32_t max_transform_hierarchy_depth_inter;
    uint32_t max_transform_hierarchy_depth_intra;
    uint8_t scaling_list_enabled_flag;
    uint8_t sps_scaling_list_data_present_flag;
    ScalingList scaling;
    uint8_t amp_enabled_flag;
    uint8_t sample_adaptive_offset_enabled_flag;
    uint8_t pcm_enabled_flag;
    uint32_t PcmBitDepthY, PcmBitDepthC;
    uint32_t Log2MinIpcmCbSizeY, Log2MaxIpcmCbSizeY;
    uint8_t pcm_loop_filter_disabled_flag;
    uint32_t num_short_term_ref_pic_sets;
    ShortTermRps st_rps[HEVC_MAX_ST_RPS];
    uint8_t long_term_ref_pics_present_flag;
    uint32_t num_long_term_ref_pics_sps;
    // 16 bits suffice, because log2_max_pic_order_cnt_lsb_minus4 is at most 12 and a POC LSB so
    // has at most 16 bits.
    uint16_t lt_ref_pic_poc_lsb_sps[HEVC_MAX_LT_SPS];
    uint8_t used_by_curr_pic_lt_sps_flag[HEVC_MAX_LT_SPS];
    uint8_t sps_temporal_mvp_enabled_flag;
    uint8_t strong_intra_smoothing_enabled_flag;
    uint8_t vui_parameters_present_flag;
    VuiRecord vui;
    uint8_t sps_extension_present_flag;
    uint8_t sps_range_extension_flag;
    uint8_t sps_multilayer_extension_flag;
    uint8_t sps_3d_extension_flag;
    uint8_t sps_extension_5bits;
    uint8_t transform_skip_rotation_enabled_flag;
    uint8_t transform_skip_context_enabled_flag;
    uint8_t implicit_rdpcm_enabled_flag;
    uint8_t explicit_rdpcm_enabled_flag;
    uint8_t extended_precision_processing_flag;
    uint8_t intra_smoothing_disabled_flag;
    uint8_t high_precision_offsets_enabled_flag;
    uint8_t persistent_rice_adaptation_enabled_flag;
    uint8_t cabac_bypass_alignment_enabled_flag;
    uint8_t inter_view_mv_vert_constraint_flag;
};

// Its tables are reached through pointers, so a plain copy of the record shares them with the
// source. The tile tables also depend on the picture size of the referenced SPS.
struct PpsRecord {
    int32_t valid;
    uint32_t pps_pic_parameter_set_id;
    uint32_t pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag;
    uint8_t output_flag_present_flag;
    uint32_t num_extra_slice_header_bits;
    uint8_t sign_data_hiding_enabled_flag;
    uint8_t cabac_init_present_flag;
    uint32_t num_ref_idx_l0_default_active_minus1;
    uint32_t num_ref_idx_l1_default_active_minus1;
    int32_t init_qp_minus26;
    uint8_t constrained_intra_pred_flag;
    uint8_t transform_skip_enabled_flag;
    uint8_t cu_qp_delta_enabled_flag;
    // Sets the quantisation group relative to the CTB: depth 2 with 64x64 CTBs gives 16x16 groups.
    uint32_t diff_cu_qp_delta_depth;
    int32_t pps_cb_qp_offset;
    int32_t pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_flag;
    uint8_t transquant_bypass_enabled_flag;
    uint8_t tiles_enabled_flag;
    uint8_t entropy_coding_sync_enabled_flag;
    uint32_t num_tile_columns;  // 1 without tiles
    uint32_t num_tile_rows;
    uint8_t uniform_spacing_flag;
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t deblocking_filter_override_enabled_flag;
    uint8_t pps_deblocking_filter_disabled_flag;
    int32_t pps_beta_offset;  // pps_beta_offset_div2 * 2
    int32_t pps_tc_offset;    // pps_tc_offset_div2 * 2
    uint8_t pps_scaling_list_data_present_flag;
    ScalingList scaling;      // the lists in use: the PPS's own, else the SPS's
    uint8_t lists_modification_present_flag;
    uint32_t log2_parallel_merge_level;  // coded value + 2
    uint8_t slice_segment_header_extension_present_flag;
    uint8_t pps_extension_present_flag;
    uint8_t pps_range_extension_flag;
    uint8_t pps_multilayer_extension_flag;
    uint8_t pps_3d_extension_flag;
    uint8_t pps_extension_5bits;
    uint32_t log2_max_transform_skip_block_size_minus2;
    uint8_t cross_component_prediction_enabled_flag;
    uint8_t chroma_qp_offset_list_enabled_flag;
    uint32_t log2_sao_offset_scale_luma;
    uint32_t log2_sao_offset_scale_chroma;
    uint8_t poc_reset_info_present_flag;
    uint8_t pps_infer_scaling_list_flag;
    uint32_t pps_scaling_list_ref_layer_id;
    uint32_t num_ref_loc_offsets;
    uint32_t ref_loc_offset_layer_id;
    int32_t scaled_ref_layer_offset[4];
    int32_t ref_region_offset[4];
    uint32_t resample_phase[4];
    uint8_t colour_mapping_enabled_flag;
    // Tile tables (clause 6.5.1); sized for the creation maximum at 16x16 CTBs.
    uint32_t *colBd;          // num_tile_columns + 1 entries
    // The extra entry is the picture edge, so tile row i covers rowBd[i] up to but not including
    // rowBd[i + 1]. Two uniform rows over 17 CTB rows give 0, 8, 17.
    uint32_t *rowBd;          // num_tile_rows + 1 entries
    uint32_t *CtbAddrRsToTs;  // PicSizeInCtbsY entries
    // Inverse of the table above. In a picture 4 CTBs wide and 2 high with two equal tile columns,
    // raster address 4 has tile-scan address 2.
    uint32_t *CtbAddrTsToRs;
    // A raster address has to go through CtbAddrRsToTs first.
    uint32_t *TileId;         // indexed by tile-scan address
    // The tables fit only a picture of this size in CTBs; when the active SPS has another one,
    // they must be rebuilt before use.
    uint32_t tablesWidthInCtbs, tablesHeightInCtbs;  // picture the tables were built for (0: none)
    // Dequantisation factors m * levelScale, raster order within each block:
    // dequant[sizeId] + (matrixId * 6 + qpRem) * N * N.
    int16_t *dequant[4];
};

struct SeiRecord {
    uint8_t *userData;        // 2048 bytes
    uint32_t userDataLen;
    uint32_t display_primaries_x[3];
    uint32_t display_primaries_y[3];
    uint32_t white_point_x;
    uint32_t white_point_y;
    // In units of 0.0001 cd/m2, so 10000000 is 1000 cd/m2; the two light levels below are in whole
    // cd/m2.
    uint32_t max_display_mastering_luminance;
    uint32_t min_display_mastering_luminance;
    uint32_t max_content_light_level;
    uint32_t max_pic_average_light_level;
};

// Dequantisation block of one size / matrix / QP remainder.
inline const int16_t *PpsDequant(const PpsRecord *pps, int sizeId, int matrixId, int qpRem)
{
    int n = 4 << sizeId;
    // Each matrix has six blocks, one per remainder: sizeId 1, matrixId 2 and qpRem 3 start at (12
    // + 3) * 64 = 960. qpRem must be 0 to 5, or the pointer falls into another matrix's factors.
    return pps->dequant[sizeId] + (matrixId * 6 + qpRem) * n * n;
}

#endif
