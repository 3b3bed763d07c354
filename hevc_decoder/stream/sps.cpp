// Sequence parameter set: base and layer-1 forms, VUI, scaling lists and
// short-term reference picture sets.
#include "bounded.h"
#include "stream/ps_parse.h"
#include "stream/read_macros.h"

// Default lists handed out by GetDefaultScalingList. Their entries sit in coefficient coding
// order, the same order in which DecodeScalingListData fills list[i], so coded and default lists
// can be consumed alike. Storing one of them in raster order would break that match.
const uint8_t DEFAULT_SCALING_4_X4_TAB[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint8_t DEFAULT_SCALING_I8_X8_TAB[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
const uint8_t DEFAULT_SCALING_P8_X8_TAB[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Copies the default list for one size and matrix into dst, which must have room for 64 bytes. For
// sizeId 0 only the first 16 bytes are written and the rest of dst keeps its contents. DC values
// are not handled here; callers set them to 16 themselves. Returns 0, or -1 when the bounded copy
// reports an error.
int32_t GetDefaultScalingList(H265StreamCtx *h, int sizeId, int matrixId, uint8_t *dst)
{
    int32_t ret;
    if (sizeId == 0) {
        ret = memcpy_s(dst, 64, DEFAULT_SCALING_4_X4_TAB, 16);
    } else {
        // Matrices 0 to 2 are the intra ones (Y, Cb, Cr) and 3 to 5 the inter ones, but 32x32 has
        // just one of each. So sizeId 1 with matrixId 1 takes the intra table, while sizeId 3 with
        // matrixId 1 takes the inter table.
        const bool intra = (sizeId == 3) ? (matrixId == 0) : (matrixId <= 2);
        ret = memcpy_s(dst, 64, intra ? DEFAULT_SCALING_I8_X8_TAB : DEFAULT_SCALING_P8_X8_TAB, 64);
    }
    if (ret != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "GetDefaultScalingList", (unsigned)ret);
        return -1;
    }
    return 0;
}

// Used when scaling lists are disabled. A weight of 16 is the neutral factor in HEVC scaling, so
// code that applies the lists needs no separate path for streams without them.
static void FillFlatScaling(H265StreamCtx *h, ScalingList *sl)
{
    if (memset_s(sl->list, sizeof(sl->list), 16, sizeof(sl->list)) != 0 ||
        memset_s(sl->dc, sizeof(sl->dc), 16, sizeof(sl->dc)) != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "ParseScalingListInSPS", 22u);
    }
}

// Loads the default lists for all four sizes, for an SPS that enables scaling lists without
// sending its own. The DC values are set to 16 for every matrix, in line with the first entry of
// the default lists.
static int32_t FillDefaultScaling(H265StreamCtx *h, ScalingList *sl)
{
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        // Lists are stored six to a size, at sizeId * 6 + m. The 32x32 size has two matrices, so
        // it uses only indexes 18 and 19.
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); m++) {
            if (GetDefaultScalingList(h, sizeId, m, sl->list[sizeId * 6 + m]) != 0) {
                return -1;
            }
        }
    }
    (void)memset_s(sl->dc, sizeof(sl->dc), 16, sizeof(sl->dc));
    return 0;
}

// Parses the coded scaling lists in the order size, then matrix. Each list is either copied (from
// the defaults or from an earlier matrix of the same size) or built from coded differences. The
// order matters because a copy reads a list that must already be complete. On -1 the structure is
// left partly filled, which DecodeSPS tolerates because it parses into its scratch record.
int32_t DecodeScalingListData(H265StreamCtx *h, H265BitReader *r, ScalingList *sl)
{
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        const int nMatrix = sizeId == 3 ? 2 : 6;
        // A list carries at most 64 coefficients; the 16x16 and 32x32 sizes also send 64 and add a
        // separate DC value.
        const int coefNum = sizeId == 0 ? 16 : 64;
        for (int m = 0; m < nMatrix; m++) {
            uint8_t *list = sl->list[sizeId * 6 + m];
            // Only 16x16 and 32x32 have a DC value, so the dc array starts at sizeId 2: the 32x32
            // matrix 1 is found at (3 - 2) * 6 + 1 = 7. The null pointer marks the smaller sizes
            // in the tests below.
            uint8_t *dc = sizeId >= 2 ? &sl->dc[(sizeId - 2) * 6 + m] : nullptr;
            if (dc) {
                *dc = 16;
            }
            uint32_t predMode;
            READ_FLAG(predMode, "scaling_list_pred_mode_flag");
            if (!predMode) {
                uint32_t delta;
                READ_UE(delta, "scaling_list_pred_matrix_id_delta");
                // The delta counts backwards from m, so a larger value would give a negative
                // matrix index in the copy below.
                if (delta > (uint32_t)m) {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of scaling_list_pred_matrix_id_delta should be in the range             of 0~iMatrixId !\n");
                    return -1;
                }
                // Delta 0 does not mean copying the list from itself; it selects the default list.
                if (delta == 0) {
                    if (GetDefaultScalingList(h, sizeId, m, list) != 0) {
                        return -1;
                    }
                    if (dc) {
                        *dc = 16;
                    }
                } else {
                    // For m = 4 and delta 3 the source is matrix 1 of the same size. Since delta
                    // is at least 1 here, the source is a list that this loop has already
                    // finished. Its DC value has to be copied along with it.
                    const int ref = m - (int)delta;
                    if (memcpy_s(list, 64, sl->list[sizeId * 6 + ref], 64) != 0) {
                        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "FillDefaultValueToScanList", 22u);
                        return -1;
                    }
                    if (dc) {
                        *dc = sl->dc[(sizeId - 2) * 6 + ref];
                    }
                }
                if (dc && *dc == 0) {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of scaling_list_dc_coef should be  in the range of 1~255 !\n");
                    return -1;
                }
            } else {
                // Start value of the prediction when no DC is coded: a first delta of 8 gives a
                // first coefficient of 16.
                int32_t nextCoef = 8;
                if (dc) {
                    int32_t d;
                    READ_SE(d, "scaling_list_dc_coef_minus8");
                    // With the 8 added back this range gives DC values from 1 to 255, so the
                    // result fits a byte and is not zero.
                    if (d < -7 || d > 247) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of scaling_list_dc_coef should be                     in the range of 1~255 !\n");
                        return -1;
                    }
                    // The DC value also becomes the predictor of the first list entry. A coded
                    // value of 8 gives a DC of 16, and a following delta of 0 then makes list[0]
                    // 16 as well.
                    nextCoef = (d + 8) & 255;
                    *dc = (uint8_t)nextCoef;
                    if (nextCoef == 0) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of scaling_list_dc_coef should be                     in the range of 1~255 !\n");
                        return -1;
                    }
                }
                for (int i = 0; i < coefNum; i++) {
                    int32_t delta;
                    READ_SE(delta, "scaling_list_delta_coeff");
                    if (delta < -128 || delta > 127) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of scaling_list_delta_coef should be                     in the range of -128~127 !\n");
                        return -1;
                    }
                    // Coefficients are coded as differences modulo 256. Adding 256 keeps the sum
                    // positive before masking: 250 with delta 10 wraps to 4, and 8 with delta -20
                    // wraps to 244.
                    nextCoef = (nextCoef + delta + 256) & 255;
                    // The wrap can land on 0, for example 8 with delta -8, and a zero weight is
                    // not allowed in a scaling list.
                    if (nextCoef == 0) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of ScalingList should be bigger than 0 !\n");
                        return -1;
                    }
                    list[i] = (uint8_t)nextCoef;
                }
            }
        }
    }
    return 0;
}

// Turns parsed RPS syntax into POC distances relative to the current picture: S0 holds the earlier
// pictures and S1 the later ones, each ordered from nearest to farthest. The set is either derived
// from another entry of sets or summed up from explicit differences. It does no validation, so
// DecodeShortRPS must have checked the counts and the reference index first. The result is built
// in a local copy and stored into out in one step at the end.
void SetShortTermRPS(const StRpsSyntax *syn, ShortTermRps *sets, ShortTermRps *out)
{
    ShortTermRps tmp;
    (void)memset_s(&tmp, sizeof(tmp), 0, sizeof(tmp));
    if (syn->inter_ref_pic_set_prediction_flag) {
        // Counts back from the set being built: for stRpsIdx 5 and delta_idx_minus1 0 the
        // reference is set 4.
        const uint32_t refIdx = syn->stRpsIdx - (syn->delta_idx_minus1 + 1);
        const ShortTermRps *ref = &sets[refIdx];
        // The sign flag maps 0 to +1 and 1 to -1, so sign 1 with abs_delta_rps_minus1 0 gives a
        // shift of -1.
        const int32_t deltaRps = (1 - 2 * (int32_t)syn->delta_rps_sign) * ((int32_t)syn->abs_delta_rps_minus1 + 1);
        // Total number of pictures in the reference set. The flags are indexed with the negative
        // pictures first and the positive ones after them; the extra index nDelta stands for the
        // reference set's own picture, whose shifted distance is deltaRps itself.
        const int32_t nDelta = ref->NumNegativePics + ref->NumPositivePics;
        int32_t i = 0;
        // Negative pictures (equation 7-61).
        for (int32_t j = ref->NumPositivePics - 1; j >= 0; j--) {
            // Shifted positive pictures come first and are walked from the farthest down, because
            // those that fall below zero are then met nearest first. With S0 {-1, -3}, S1 {2}, a
            // shift of -1 and all flags set, nothing is taken here as 2 - 1 is 1; the next two
            // steps add -1 and then -2 and -4, giving S0 {-1, -2, -4}.
            const int32_t dPoc = ref->DeltaPocS1[j] + deltaRps;
            const int32_t k = ref->NumNegativePics + j;
            // A distance of exactly 0 would be the current picture, so it fits neither this test
            // nor the positive one and is dropped. The limit on i keeps the writes within 16
            // entries.
            if (dPoc < 0 && syn->use_delta_flag[k] && i < 16) {
                tmp.DeltaPocS0[i] = dPoc;
                tmp.UsedByCurrPicS0[i++] = (int32_t)syn->used_by_curr_pic_flag[k];
            }
        }
        if (deltaRps < 0 && syn->use_delta_flag[nDelta] && i < 16) {
            tmp.DeltaPocS0[i] = deltaRps;
            tmp.UsedByCurrPicS0[i++] = (int32_t)syn->used_by_curr_pic_flag[nDelta];
        }
        for (int32_t j = 0; j < ref->NumNegativePics; j++) {
            const int32_t dPoc = ref->DeltaPocS0[j] + deltaRps;
            if (dPoc < 0 && syn->use_delta_flag[j] && i < 16) {
                tmp.DeltaPocS0[i] = dPoc;
                tmp.UsedByCurrPicS0[i++] = (int32_t)syn->used_by_curr_pic_flag[j];
            }
        }
        // The count is taken before i is reused for the positive side.
        tmp.NumNegativePics = i;
        // Positive pictures (equation 7-62).
        i = 0;
        // Mirror image of the negative pass: shifted negative pictures that cross zero, then the
        // shift itself, then the shifted positive pictures. In the example above only 2 - 1 = 1
        // qualifies, so S1 becomes {1}.
        for (int32_t j = ref->NumNegativePics - 1; j >= 0; j--) {
            const int32_t dPoc = ref->DeltaPocS0[j] + deltaRps;
            if (dPoc > 0 && syn->use_delta_flag[j] && i < 16) {
                tmp.DeltaPocS1[i] = dPoc;
                tmp.UsedByCurrPicS1[i++] = (int32_t)syn->used_by_curr_pic_flag[j];
            }
        }
        if (deltaRps > 0 && syn->use_delta_flag[nDelta] && i < 16) {
            tmp.DeltaPocS1[i] = deltaRps;
            tmp.UsedByCurrPicS1[i++] = (int32_t)syn->used_by_curr_pic_flag[nDelta];
        }
        for (int32_t j = 0; j < ref->NumPositivePics; j++) {
            const int32_t dPoc = ref->DeltaPocS1[j] + deltaRps;
            const int32_t k = ref->NumNegativePics + j;
            if (dPoc > 0 && syn->use_delta_flag[k] && i < 16) {
                tmp.DeltaPocS1[i] = dPoc;
                tmp.UsedByCurrPicS1[i++] = (int32_t)syn->used_by_curr_pic_flag[k];
            }
        }
        tmp.NumPositivePics = i;
    } else {
        // Explicit distances are coded as steps from the previous picture, each minus 1. Steps
        // coded as 0 and 1 on the negative side give distances -1 and -3, and the ordering from
        // near to far follows by itself because each step is at least 1.
        int32_t poc = 0;
        for (uint32_t i = 0; i < syn->num_negative_pics; i++) {
            poc -= (int32_t)syn->delta_poc_s0_minus1[i] + 1;
            tmp.DeltaPocS0[i] = poc;
            tmp.UsedByCurrPicS0[i] = (int32_t)syn->used_by_curr_pic_s0_flag[i];
        }
        // The positive side is counted from the current picture again, not from the last negative
        // distance.
        poc = 0;
        for (uint32_t i = 0; i < syn->num_positive_pics; i++) {
            poc += (int32_t)syn->delta_poc_s1_minus1[i] + 1;
            tmp.DeltaPocS1[i] = poc;
            tmp.UsedByCurrPicS1[i] = (int32_t)syn->used_by_curr_pic_s1_flag[i];
        }
        tmp.NumNegativePics = (int32_t)syn->num_negative_pics;
        tmp.NumPositivePics = (int32_t)syn->num_positive_pics;
    }
    // Used as the loop limit when a later set is predicted from this one, since its flags cover
    // all of these pictures plus one.
    tmp.NumDeltaPocs = tmp.NumNegativePics + tmp.NumPositivePics;
    tmp.valid = 1;
    *out = tmp;
}

// Parses one short-term reference picture set into sps->st_rps[stRpsIdx]. DecodeSPS calls it for
// index 0 upwards, so earlier sets are ready as references. An index equal to
// num_short_term_ref_pic_sets is treated as a set coded outside the SPS list and is stored in the
// entry just after that list, so the array needs one entry more than the largest count. Returns 0,
// or -1 for a value out of range.
int32_t DecodeShortRPS(H265StreamCtx *h, SpsRecord *sps, H265BitReader *r, uint32_t stRpsIdx)
{
    StRpsSyntax syn;
    (void)memset_s(&syn, sizeof(syn), 0, sizeof(syn));
    syn.stRpsIdx = stRpsIdx;
    ShortTermRps *out = &sps->st_rps[stRpsIdx];
    // Cleared first so that a failure on the way leaves an entry that cannot serve as a reference;
    // SetShortTermRPS sets valid again with the finished set.
    out->valid = 0;
    // Set 0 has no earlier set to predict from, so the flag is not in the stream and stays 0 from
    // the memset.
    if (stRpsIdx != 0) {
        READ_FLAG(syn.inter_ref_pic_set_prediction_flag, "inter_ref_pic_set_prediction_flag");
    }
    if (syn.inter_ref_pic_set_prediction_flag) {
        // Only a set coded after the SPS list may choose its reference freely. Sets within the
        // list keep delta_idx_minus1 at 0 and so predict from the entry just before them.
        if (stRpsIdx == sps->num_short_term_ref_pic_sets) {
            READ_UE(syn.delta_idx_minus1, "delta_idx_minus1");
            // Keeps refIdx below from wrapping: with stRpsIdx 4 the largest accepted value is 3,
            // which selects set 0.
            if (syn.delta_idx_minus1 >= stRpsIdx) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of delta_idx_minus1 is %u,it should be less than %u !\n",
                          syn.delta_idx_minus1, stRpsIdx);
                return -1;
            }
        }
        READ_FLAG(syn.delta_rps_sign, "delta_rps_sign");
        READ_UE(syn.abs_delta_rps_minus1, "abs_delta_rps_minus1");
        if (syn.abs_delta_rps_minus1 > 32767) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of abs_delta_rps_minus1 is %u,             it should be in the range of 0~32767 !\n", syn.abs_delta_rps_minus1);
            return -1;
        }
        const uint32_t refIdx = stRpsIdx - (syn.delta_idx_minus1 + 1);
        const ShortTermRps *ref = &sps->st_rps[refIdx];
        // A set that was never completed has no usable counts or distances to shift.
        if (!ref->valid) {
            H265D_LOG(h, 0, "IH265D_Decode :  the %u-th candidate short-term RPS is not valid!\n", refIdx);
            return -1;
        }
        // Reads one flag more than the reference set has pictures; the last one belongs to the
        // reference set's own picture. The limit of 33 matches two sides of 16 pictures plus that
        // one.
        for (int32_t j = 0; j <= ref->NumDeltaPocs && j < 33; j++) {
            READ_FLAG(syn.used_by_curr_pic_flag[j], "used_by_curr_pic_flag");
            // use_delta_flag is sent only when the picture is not used by the current one. A used
            // picture must be in the set, so the flag is inferred as 1; leaving it 0 would make
            // SetShortTermRPS drop the picture.
            if (!syn.used_by_curr_pic_flag[j]) {
                READ_FLAG(syn.use_delta_flag[j], "use_delta_flag");
            } else {
                syn.use_delta_flag[j] = 1;
            }
        }
    } else {
        // The number of pictures is limited by the decoded picture buffer size of the highest
        // sub-layer, so the sub-layer ordering values of the SPS have to be filled before any set
        // is parsed.
        uint32_t bound = sps->sps_max_dec_pic_buffering[sps->sps_max_sub_layers_minus1 > 6 ? 6 : sps->sps_max_sub_layers_minus1];
        if (bound > 17) {
            bound = 17;
        }
        READ_UE(syn.num_negative_pics, "num_negative_pics");
        // The second test holds the count to the 16 entries per side that SetShortTermRPS fills
        // without checking in the explicit case.
        if (syn.num_negative_pics > bound || syn.num_negative_pics > 16) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_negative_pics is %u,                it should be less than sps_max_dec_pic_buffering !\n", syn.num_negative_pics);
            return -1;
        }
        READ_UE(syn.num_positive_pics, "num_positive_pics");
        // The count is tested against 16 before it is added, so a huge coded value cannot wrap the
        // unsigned sum back under the bound.
        if (syn.num_positive_pics > 16 || syn.num_negative_pics + syn.num_positive_pics > bound) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_positive_pics is out of the range!\n");
            return -1;
        }
        for (uint32_t i = 0; i < syn.num_negative_pics; i++) {
            READ_UE(syn.delta_poc_s0_minus1[i], "delta_poc_s0_minus1");
            // The limit also keeps the running sum small: 16 steps of at most 32768 stay far
            // inside 32 bits.
            if (syn.delta_poc_s0_minus1[i] > 32767) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of delta_poc_s0_minus1 is %d,it should be less than 32768 !\n",
                          (int)syn.delta_poc_s0_minus1[i]);
                return -1;
            }
            READ_FLAG(syn.used_by_curr_pic_s0_flag[i], "used_by_curr_pic_s0_flag");
        }
        for (uint32_t i = 0; i < syn.num_positive_pics; i++) {
            READ_UE(syn.delta_poc_s1_minus1[i], "delta_poc_s1_minus1");
            if (syn.delta_poc_s1_minus1[i] > 32767) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of delta_poc_s1_minus1 is %d,it should be less than 32768 !\n",
                          (int)syn.delta_poc_s1_minus1[i]);
                return -1;
            }
            READ_FLAG(syn.used_by_curr_pic_s1_flag[i], "used_by_curr_pic_s1_flag");
        }
    }
    // Reached only after every field has been checked, as SetShortTermRPS relies on that.
    SetShortTermRPS(&syn, sps->st_rps, out);
    return 0;
}

// Reads the VUI into the SPS record over the values left by SetVuiDefaults, so whatever the stream
// omits keeps its default. It depends on the profile flags, picture size, bit depths, VPS id and
// sub-layer count already being parsed. Reserved colour and format codes are replaced by the
// unspecified value, while contradictions and values out of range refuse the SPS.
static uint32_t DecodeVUI(H265StreamCtx *h, H265BitReader *r, SpsRecord *sps)
{
    VuiRecord *v = &sps->vui;
    const uint32_t FAIL = HEVC_ERR_FAILED;
    READ_FLAG(v->aspect_ratio_info_present_flag, "aspect_ratio_info_present_flag");
    if (v->aspect_ratio_info_present_flag) {
        READ_U(v->aspect_ratio_idc, 8, "aspect_ratio_idc");
        // 255 is the HEVC code for an explicitly sent sample aspect ratio; the other codes refer
        // to predefined ratios and carry no width or height.
        if (v->aspect_ratio_idc == 255) {
            READ_U(v->sar_width, 16, "sar_width");
            READ_U(v->sar_height, 16, "sar_height");
        }
    }
    READ_FLAG(v->overscan_info_present_flag, "overscan_info_present_flag");
    if (v->overscan_info_present_flag) {
        READ_FLAG(v->overscan_appropriate_flag, "overscan_appropriate_flag");
    }
    READ_FLAG(v->video_signal_type_present_flag, "video_signal_type_present_flag");
    if (v->video_signal_type_present_flag) {
        READ_U(v->video_format, 3, "video_format");
        // 5 means unspecified video format; the reserved codes 6 and 7 are folded into it instead
        // of refusing the stream.
        if (v->video_format > 5) {
            v->video_format = 5;
        }
        READ_FLAG(v->video_full_range_flag, "video_full_range_flag");
        READ_FLAG(v->colour_description_present_flag, "colour_description_present_flag");
        if (v->colour_description_present_flag) {
            READ_U(v->colour_primaries, 8, "colour_primaries");
            // 2 is the unspecified code. These fields only describe how to display the picture, so
            // an unknown code is no reason to stop decoding. The transfer characteristics below
            // are treated the same way.
            if (v->colour_primaries < 1 || v->colour_primaries > 9) {
                v->colour_primaries = 2;
            }
            READ_U(v->transfer_characteristics, 8, "transfer_characteristics");
            if (v->transfer_characteristics < 1 || v->transfer_characteristics > 15) {
                v->transfer_characteristics = 2;
            }
            READ_U(v->matrix_coeffs, 8, "matrix_coefficients");
            const bool equal = sps->BitDepthY == sps->BitDepthC;
            const bool fmt444 = sps->chroma_format_idc == 3;
            if ((v->matrix_coeffs == 8 && !(equal || (fmt444 && sps->BitDepthC == sps->BitDepthY + 1))) ||
                (v->matrix_coeffs == 0 && !(equal || fmt444))) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of matrix_coeffs is error !\n");
                return FAIL;
            }
            if (v->video_full_range_flag && (v->matrix_coeffs == 3 || v->matrix_coeffs > 10)) {
                v->matrix_coeffs = 2;
            }
        }
    }
    READ_FLAG(v->chroma_loc_info_present_flag, "chroma_loc_info_present_flag");
    if (v->chroma_loc_info_present_flag) {
        // Chroma sample location is defined only for 4:2:0 video.
        if (sps->chroma_format_idc != 1) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of chroma_loc_info_present_flag is error !\n");
            return FAIL;
        }
        READ_UE(v->chroma_sample_loc_type_top_field, "chroma_sample_loc_type_top_field");
        if (v->chroma_sample_loc_type_top_field > 5) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of chroma_sample_loc_type_top_field is error !\n");
            return FAIL;
        }
        READ_UE(v->chroma_sample_loc_type_bottom_field, "chroma_sample_loc_type_bottom_field");
        if (v->chroma_sample_loc_type_bottom_field > 5) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of chroma_sample_loc_type_bottom_field is error !\n");
            return FAIL;
        }
    }
    READ_FLAG(v->neutral_chroma_indication_flag, "neutral_chroma_indication_flag");
    READ_FLAG(v->field_seq_flag, "field_seq_flag");
    // A stream whose profile promises frames only cannot also say that its pictures are fields.
    if (v->field_seq_flag && sps->ptl.general_frame_only_constraint_flag) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of field_seq_flag is error !\n");
        return FAIL;
    }
    READ_FLAG(v->frame_field_info_present_flag, "frame_field_info_present_flag");
    // Field pictures, and sources flagged as both progressive and interlaced, need per-picture
    // field information to be shown properly, so the flag must be 1 in those cases.
    if (!v->frame_field_info_present_flag &&
        (v->field_seq_flag ||
         (sps->ptl.general_progressive_source_flag && sps->ptl.general_interlaced_source_flag))) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of frame_field_info_present_flag is error !\n");
        return FAIL;
    }
    READ_FLAG(v->default_display_window_flag, "default_display_window_flag");
    if (v->default_display_window_flag) {
        READ_UE(v->def_disp_win_left_offset, "def_disp_win_left_offset");
        READ_UE(v->def_disp_win_right_offset, "def_disp_win_right_offset");
        READ_UE(v->def_disp_win_top_offset, "def_disp_win_top_offset");
        READ_UE(v->def_disp_win_bottom_offset, "def_disp_win_bottom_offset");
        // Window offsets are counted in chroma samples, which are two luma samples wide and high
        // in 4:2:0, so they are compared with half the picture size.
        const uint64_t hw = sps->pic_width_in_luma_samples / 2, hh = sps->pic_height_in_luma_samples / 2;
        // Added in 64 bits because both offsets are unchecked 32-bit values; 0xFFFFFFFF plus 1
        // would otherwise wrap to 0 and pass. Equality is refused too, as it would leave an empty
        // window.
        if ((uint64_t)v->def_disp_win_left_offset + v->def_disp_win_right_offset >= hw) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n");
            return FAIL;
        }
        if ((uint64_t)v->def_disp_win_top_offset + v->def_disp_win_bottom_offset >= hh) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n");
            return FAIL;
        }
    }
    READ_FLAG(v->vui_timing_info_present_flag, "vui_timing_info_present_flag");
    if (v->vui_timing_info_present_flag) {
        READ_U(v->vui_num_units_in_tick, 32, "vui_num_units_in_tick");
        // The tick length is the ratio of these two values, so neither may be zero.
        if (v->vui_num_units_in_tick == 0) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of vui_num_units_in_tick is error !\n");
            return FAIL;
        }
        READ_U(v->vui_time_scale, 32, "vui_time_scale");
        if (v->vui_time_scale == 0) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of vui_time_scale is error !\n");
            return FAIL;
        }
        READ_FLAG(v->vui_poc_proportional_to_timing_flag, "vui_poc_proportional_to_timing_flag");
        // May be null, so the comparisons with the VPS timing are made only when the pointer is
        // set and the VPS carries timing itself.
        const VpsRecord *vps = h->vps[sps->sps_video_parameter_set_id];
        // If the VPS declares POC proportional to time, the SPS has to agree. The opposite case,
        // where only the SPS declares it, is accepted.
        if (vps && vps->vps_timing_info_present_flag && vps->vps_poc_proportional_to_timing_flag &&
            !v->vui_poc_proportional_to_timing_flag) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of vui_poc_proportional_to_timing_flag                 should be equal to vps_poc_proportional_to_timing_flag!\n");
            return FAIL;
        }
        if (v->vui_poc_proportional_to_timing_flag) {
            READ_UE(v->vui_num_ticks_poc_diff_one_minus1, "vui_num_ticks_poc_diff_one_minus1");
            // The field is stored minus 1, so the largest 32-bit value would make the real number
            // of ticks overflow to 0.
            if (v->vui_num_ticks_poc_diff_one_minus1 == 0xFFFFFFFFu) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1                 is out of the range of 0~2^32-2!\n");
                return FAIL;
            }
            // Both parameter sets state the ticks per POC step here, and two different answers
            // would give two different clocks.
            if (vps && vps->vps_timing_info_present_flag && vps->vps_poc_proportional_to_timing_flag &&
                vps->vps_num_ticks_poc_diff_one_minus1 != v->vui_num_ticks_poc_diff_one_minus1) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1                     is not equal to vps_num_ticks_poc_diff_one_minus1!\n");
                return FAIL;
            }
        }
        READ_FLAG(v->vui_hrd_parameters_present_flag, "vui_hrd_parameters_present_flag");
        // The HRD block sits inside the timing branch because its delays are expressed with the
        // timing given above; without timing information the flag is not coded and keeps its
        // default of 0.
        if (v->vui_hrd_parameters_present_flag &&
            DecodeHRD(h, &v->hrd, r, 1, sps->sps_max_sub_layers_minus1) != 0) {
            H265D_LOG(h, 0, "IH265D_Decode : DecodeHRD is error !\n");
            return FAIL;
        }
    }
    READ_FLAG(v->bitstream_restriction_flag, "bitstream_restriction_flag");
    // These limits are promises by the encoder. When they are absent the values from
    // SetVuiDefaults stay in force, for example 2 for max_bytes_per_pic_denom and 15 for both
    // motion vector lengths.
    if (v->bitstream_restriction_flag) {
        READ_FLAG(v->tiles_fixed_structure_flag, "tiles_fixed_structure_flag");
        READ_FLAG(v->motion_vectors_over_pic_boundaries_flag, "motion_vectors_over_pic_boundaries_flag");
        READ_FLAG(v->restricted_ref_pic_lists_flag, "restricted_ref_pic_lists_flag");
        READ_UE(v->min_spatial_segmentation_idc, "min_spatial_segmentation_idc");
        if (v->min_spatial_segmentation_idc > 4095) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of min_spatial_segmentation_idc is %u,            it should be in the range of 0~4095!\n", v->min_spatial_segmentation_idc);
            return FAIL;
        }
        READ_UE(v->max_bytes_per_pic_denom, "max_bytes_per_pic_denom");
        if (v->max_bytes_per_pic_denom > 16) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of max_bytes_per_pic_denom is %u,it should be less than 17!\n",
                      v->max_bytes_per_pic_denom);
            return FAIL;
        }
        READ_UE(v->max_bits_per_min_cu_denom, "max_bits_per_min_cu_denom");
        if (v->max_bits_per_min_cu_denom > 16) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of max_bits_per_min_cu_denom is %u,it should be less than 17!\n",
                      v->max_bits_per_min_cu_denom);
            return FAIL;
        }
        READ_UE(v->log2_max_mv_length_horizontal, "log2_max_mv_length_horizontal");
        if (v->log2_max_mv_length_horizontal > 16) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of log2_max_mv_length_horizontal is %u,it should be less than 17!\n",
                      v->log2_max_mv_length_horizontal);
            return FAIL;
        }
        READ_UE(v->log2_max_mv_length_vertical, "log2_max_mv_length_vertical");
        if (v->log2_max_mv_length_vertical > 15) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of log2_max_mv_length_vertical is %u,it should be less than 16!\n",
                      v->log2_max_mv_length_vertical);
            return FAIL;
        }
    }
    return 0;
}

// Clears the VUI and fills in what applies when fields are not sent. DecodeSPS calls it whether or
// not a VUI follows, so readers of sps->vui find usable values either way. It must run after the
// profile data is parsed and before DecodeVUI, whose values it would otherwise wipe out.
static void SetVuiDefaults(SpsRecord *sps)
{
    VuiRecord *v = &sps->vui;
    (void)memset_s(v, sizeof(*v), 0, sizeof(*v));
    v->video_format = 5;
    v->colour_primaries = 2;
    v->transfer_characteristics = 2;
    v->matrix_coeffs = 2;
    // Default of 1 for a source flagged both progressive and interlaced, the combination for which
    // DecodeVUI demands the flag as well.
    v->frame_field_info_present_flag =
        (sps->ptl.general_progressive_source_flag && sps->ptl.general_interlaced_source_flag) ? 1 : 0;
    // Stand for 60000 / 1001, about 59.94 ticks per second. Both are nonzero, so a rate can be
    // computed even for a stream without timing information.
    v->vui_num_units_in_tick = 1001;
    v->vui_time_scale = 60000;
    v->motion_vectors_over_pic_boundaries_flag = 1;
    v->max_bytes_per_pic_denom = 2;
    v->max_bits_per_min_cu_denom = 1;
    v->log2_max_mv_length_horizontal = 15;
    v->log2_max_mv_length_vertical = 15;
}

// Allocates one record per allowed SPS id plus the scratch record DecodeSPS parses into. Failed
// allocations are not reported from here; DecodeSPS tests the scratch pointer and the slot pointer
// before using them.
void InitSPS(H265StreamCtx *h)
{
    h->activeSps = nullptr;
    // Rounds the record size up to a multiple of the alignment, which must be a power of two for
    // the mask to work: 1000 bytes at alignment 64 become 1063 & ~63 = 1024.
    const uint32_t sz = (sizeof(SpsRecord) + h->alignment - 1) & ~(h->alignment - 1);
    for (int i = 0; i < h->maxSpsNum; i++) {
        h->sps[i] = (SpsRecord *)H265D_MmMalloc(&h->mm, sz, h->alignment);
    }
    h->spsScratch = H265D_MmMalloc(&h->mm, sz, h->alignment);
}

// Accepts 8 or 10 bits, equal for luma and chroma, and no deeper than the handle's bitDepth. Both
// branches of DecodeSPS use it, whether the depths come from the SPS or from a VPS rep_format.
// Returns 0 or IH265D_ERR_SPS.
static uint32_t CheckBitDepths(H265StreamCtx *h, uint32_t lumaMinus8, uint32_t chromaMinus8)
{
    // Done first, so that the raw 32-bit values are known to be 0 or 2 before the signed
    // conversions further down.
    if (lumaMinus8 != 0 && lumaMinus8 != 2) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of bit_depth_luma is %u, should be equal to 8 or 10!\n",
                  lumaMinus8 + 8);
        return IH265D_ERR_SPS;
    }
    if (chromaMinus8 != 0 && chromaMinus8 != 2) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of bit_depth_chroma is %u, should be equal to 8 or 10!\n",
                  chromaMinus8 + 8);
        return IH265D_ERR_SPS;
    }
    // A 10-bit stream is refused by a handle set up for 8 bits (2 + 8 > 8), while an 8-bit stream
    // is accepted by a 10-bit handle.
    if ((int32_t)lumaMinus8 + 8 > h->bitDepth || (int32_t)chromaMinus8 + 8 > h->bitDepth) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of bit_depth is 10, but the use input bitdepth is 8!\n");
        return IH265D_ERR_SPS;
    }
    if (lumaMinus8 != chromaMinus8) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of bit_depth_luma(%u) and bit_depth_chroma(%u) is not equal!\n",
                  lumaMinus8 + 8, chromaMinus8 + 8);
        return IH265D_ERR_SPS;
    }
    return 0;
}

// The SPS is parsed into a scratch record and copied into its slot only when
// complete, so a refused SPS never disturbs the slot's active contents.
uint32_t DecodeSPS(H265StreamCtx *h, H265BitReader *r)
{
    SpsRecord *sps = (SpsRecord *)h->spsScratch;
    if (sps == nullptr) {
        return IH265D_ERR_SPS;
    }
    (void)memset_s(sps, sizeof(*sps), 0, sizeof(*sps));
    // Any nonzero layer id selects the layer-1 syntax, so the NAL unit header must have been
    // parsed into the handle beforehand.
    const int layer1 = h->nal.nuh_layer_id > 0;
    READ_U(sps->sps_video_parameter_set_id, 4, "sps_video_parameter_set_id");
    if ((int32_t)sps->sps_video_parameter_set_id > h->maxVpsNum - 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of sps_video_parameter_set_id is %u,             which is more than the value of iMaxVPSNumMinus1, Please enlarge the parameter of iMaxVPSNum !\n", sps->sps_video_parameter_set_id);
        return IH265D_ERR_SPS;
    }
    // The VPS must have arrived first: its sub-layer limits and its rep_format entries are needed
    // further down, and its timing is compared in DecodeVUI.
    const VpsRecord *vps = h->vps[sps->sps_video_parameter_set_id];
    if (vps == nullptr || !vps->valid) {
        H265D_LOG(h, 0, "IH265D_Decode : The ID of VPS that current SPS refered is %u, which is not exist!\n",
                  sps->sps_video_parameter_set_id);
        return IH265D_ERR_SPS;
    }
    if (!layer1) {
        READ_U(sps->sps_max_sub_layers_minus1, 3, "sps_max_sub_layers_minus1");
        // The value indexes the per-sub-layer arrays, which the rest of the parser uses from 0 to
        // 6.
        if (sps->sps_max_sub_layers_minus1 > 6) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of sps_max_sub_layers_minus1 is %u, should be less than 7 !\n",
                      sps->sps_max_sub_layers_minus1);
            return IH265D_ERR_SPS;
        }
        READ_FLAG(sps->sps_temporal_id_nesting_flag, "sps_temporal_id_nesting_flag");
        // With a single sub-layer, or nesting promised by the VPS, the flag has to be 1. A wrong
        // value is only logged and parsing goes on, since it does not change how the following
        // syntax is read.
        if ((sps->sps_max_sub_layers_minus1 == 0 || vps->vps_temporal_id_nesting_flag) &&
            sps->sps_temporal_id_nesting_flag != 1) {
            H265D_LOG(h, 1, "IH265D_Decode : when sps_max_sub_layers_minus1 is equal to 0                 or vps_temporal_id_nesting_flag is equal to 1,The value of sps_temporal_id_nesting_flag                 should be equal to 1, but now it is %d!\n", (int)sps->sps_temporal_id_nesting_flag);
        }
        DecodePTL(h, r, &sps->ptl, sps->sps_max_sub_layers_minus1, 1);
    } else {
        READ_U(sps->sps_ext_or_max_sub_layers_minus1, 3, "sps_ext_or_max_sub_layers_minus1");
        // In layer 1 the same three bits double as a marker: 7 announces the short form, in which
        // profile, picture format and sub-layer ordering are not sent and are taken from
        // elsewhere.
        sps->MultiLayerExtSpsFlag = sps->sps_ext_or_max_sub_layers_minus1 == 7;
        if (!sps->MultiLayerExtSpsFlag) {
            READ_FLAG(sps->sps_temporal_id_nesting_flag, "sps_temporal_id_nesting_flag");
            if (vps->vps_temporal_id_nesting_flag && sps->sps_temporal_id_nesting_flag != 1) {
                H265D_LOG(h, 1, "IH265D_Decode : when sps_max_sub_layers_minus1 is equal to 0                 or vps_temporal_id_nesting_flag is equal to 1,The value of sps_temporal_id_nesting_flag                 should be equal to 1, but now it is %d!\n", (int)sps->sps_temporal_id_nesting_flag);
            }
            DecodePTL(h, r, &sps->ptl, 0, 1);
        }
        // Layer 1 is handled as one sub-layer, so later loops over sub-layers touch only entry 0.
        sps->sps_max_sub_layers_minus1 = 0;
    }
    READ_UE(sps->sps_seq_parameter_set_id, "sps_seq_parameter_set_id");
    if (sps->sps_seq_parameter_set_id > 15) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of sps_seq_parameter_set_id is %u, should be less than 16!\n",
                  sps->sps_seq_parameter_set_id);
        return IH265D_ERR_SPS;
    }
    // The id is legal up to 15, but slots exist only for the number the handle was configured
    // with.
    if ((int32_t)sps->sps_seq_parameter_set_id > h->maxSpsNum - 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of sps_seq_parameter_set_id is %u, which is more than the value of             iMaxSPSNumMinus1, Please enlarge the parameter of iMaxSPSNum !\n", sps->sps_seq_parameter_set_id);
        return IH265D_ERR_SPS;
    }
    SpsRecord *slot = h->sps[sps->sps_seq_parameter_set_id];
    if (slot == nullptr) {
        return IH265D_ERR_SPS;
    }
    // From here on a refused SPS leaves this slot with valid at 0 until a complete one is copied
    // in. The other fields remain as they were, and the short layer-1 form still reads the picture
    // format from them below.
    slot->valid = 0;
    uint32_t ret;
    if (sps->MultiLayerExtSpsFlag) {
        // Sub-layer ordering and the picture format come from elsewhere.
        const SpsRecord *base = h->sps[0];
        // The short form takes the buffer size, reordering and latency of sub-layer 0 from the SPS
        // in slot 0.
        if (base != nullptr) {
            sps->sps_max_dec_pic_buffering[0] = base->sps_max_dec_pic_buffering[0];
            sps->sps_max_num_reorder_pics[0] = base->sps_max_num_reorder_pics[0];
            sps->sps_max_latency_increase_plus1[0] = base->sps_max_latency_increase_plus1[0];
        }
        // Keeps the buffer size at one picture or more when slot 0 gave nothing; DecodeShortRPS
        // uses this value as its limit.
        if (sps->sps_max_dec_pic_buffering[0] == 0) {
            sps->sps_max_dec_pic_buffering[0] = 1;
        }
        READ_FLAG(sps->update_rep_format_flag, "update_rep_format_flag");
        if (sps->update_rep_format_flag) {
            READ_U(sps->sps_rep_format_idx, 8, "sps_rep_format_idx");
        }
        // Values not given by a rep_format stay as the slot held them.
        sps->chroma_format_idc = slot->chroma_format_idc;
        sps->pic_width_in_luma_samples = slot->pic_width_in_luma_samples;
        sps->pic_height_in_luma_samples = slot->pic_height_in_luma_samples;
        sps->bit_depth_luma_minus8 = slot->bit_depth_luma_minus8;
        sps->bit_depth_chroma_minus8 = slot->bit_depth_chroma_minus8;
        // With a VPS extension the format is looked up in the VPS. An index sent in the SPS wins
        // over the one the VPS assigns to the layer, and the masks keep both lookups within their
        // tables.
        if (vps->vps_extension_flag && vps->vps_max_layers_minus1 > 0) {
            const uint32_t repIdx = sps->update_rep_format_flag
                                        ? sps->sps_rep_format_idx
                                        : vps->vps_rep_format_idx[vps->LayerIdxInVps[h->nal.nuh_layer_id & 63] & 1];
            // The index is held to two formats and also to the number of formats the VPS really
            // sent.
            if (repIdx > 1 || repIdx > vps->vps_num_rep_formats_minus1) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of repFormatIdx is %d, now it should be larger than 1!\n",
                          (int)repIdx);
                return IH265D_ERR_SPS;
            }
            const RepFormat *f = &vps->rep_format[repIdx];
            sps->chroma_format_idc = f->chroma_format_vps_idc;
            sps->pic_width_in_luma_samples = f->pic_width_vps_in_luma_samples;
            sps->pic_height_in_luma_samples = f->pic_height_vps_in_luma_samples;
            sps->bit_depth_luma_minus8 = f->bit_depth_vps_luma_minus8;
            sps->bit_depth_chroma_minus8 = f->bit_depth_vps_chroma_minus8;
            if (f->conformance_window_vps_flag) {
                sps->conformance_window_flag = 1;
                sps->conf_win_left_offset = f->conf_win_vps_left_offset;
                sps->conf_win_right_offset = f->conf_win_vps_right_offset;
                sps->conf_win_top_offset = f->conf_win_vps_top_offset;
                sps->conf_win_bottom_offset = f->conf_win_vps_bottom_offset;
            }
        }
        // Tested after all sources have been merged, so a format inherited from the slot or the
        // VPS meets the same rule as one coded in the SPS. The 4:2:0 requirement is what allows
        // the halved sizes and fixed chroma shifts below.
        if (sps->chroma_format_idc != 1) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of chroma_format_idc is %u, should be equal to 1!\n",
                      sps->chroma_format_idc);
            return IH265D_ERR_SPS;
        }
        if ((ret = CheckBitDepths(h, sps->bit_depth_luma_minus8, sps->bit_depth_chroma_minus8)) != 0) {
            return ret;
        }
    } else {
        READ_UE(sps->chroma_format_idc, "chroma_format_idc");
        if (sps->chroma_format_idc != 1) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of chroma_format_idc is %u, should be equal to 1!\n",
                      sps->chroma_format_idc);
            return IH265D_ERR_SPS;
        }
        READ_UE(sps->pic_width_in_luma_samples, "pic_width_in_luma_samples");
        READ_UE(sps->pic_height_in_luma_samples, "pic_height_in_luma_samples");
        READ_FLAG(sps->conformance_window_flag, "conformance_window_flag");
        if (sps->conformance_window_flag) {
            READ_UE(sps->conf_win_left_offset, "conf_win_left_offset");
            READ_UE(sps->conf_win_right_offset, "conf_win_right_offset");
            READ_UE(sps->conf_win_top_offset, "conf_win_top_offset");
            READ_UE(sps->conf_win_bottom_offset, "conf_win_bottom_offset");
        }
        READ_UE(sps->bit_depth_luma_minus8, "bit_depth_luma_minus8");
        READ_UE(sps->bit_depth_chroma_minus8, "bit_depth_chroma_minus8");
        if ((ret = CheckBitDepths(h, sps->bit_depth_luma_minus8, sps->bit_depth_chroma_minus8)) != 0) {
            return ret;
        }
    }
    if (sps->conformance_window_flag) {
        // Offsets are in units of two luma samples, as 4:2:0 requires. A height of 1088 with a
        // bottom offset of 4 crops 8 lines and shows 1080, and the limit is 1088 / 2 = 544.
        const uint64_t hw = sps->pic_width_in_luma_samples / 2, hh = sps->pic_height_in_luma_samples / 2;
        if (sps->conf_win_left_offset >= hw || sps->conf_win_right_offset >= hw ||
            sps->conf_win_top_offset >= hh || sps->conf_win_bottom_offset >= hh) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of conf_win_left_offset or conf_win_right_offset is error!\n");
            return IH265D_ERR_SPS;
        }
        // Two offsets can each be in range and still leave nothing: for a width of 1920, 500 on
        // either side passes the tests above, but 1000 is not below 960.
        if ((uint64_t)sps->conf_win_left_offset + sps->conf_win_right_offset >= hw) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n");
            return IH265D_ERR_SPS;
        }
        if ((uint64_t)sps->conf_win_top_offset + sps->conf_win_bottom_offset >= hh) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n");
            return IH265D_ERR_SPS;
        }
    }
    sps->BitDepthY = 8 + (int32_t)sps->bit_depth_luma_minus8;
    sps->BitDepthC = 8 + (int32_t)sps->bit_depth_chroma_minus8;
    // The QP range grows by 6 for each bit above 8, so 10-bit video gets an offset of 12.
    sps->QpBdOffsetY = 6 * (int32_t)sps->bit_depth_luma_minus8;
    sps->QpBdOffsetC = 6 * (int32_t)sps->bit_depth_chroma_minus8;
    // Shifts from luma to chroma size; fixed at 1 because only 4:2:0 gets this far.
    sps->SubWidthShift = 1;
    sps->SubHeightShift = 1;
    READ_UE(sps->log2_max_pic_order_cnt_lsb_minus4, "log2_max_pic_order_cnt_lsb_minus4");
    if (sps->log2_max_pic_order_cnt_lsb_minus4 > 12) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of log2_max_pic_order_cnt_lsb is %u, should be less than 17!\n",
                  sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        return IH265D_ERR_SPS;
    }
    // Also the bit width of the long-term POC entries read further down, so it has to be set
    // before them. The check above keeps it between 4 and 16.
    sps->Log2MaxPicOrderCntLsb = (int32_t)sps->log2_max_pic_order_cnt_lsb_minus4 + 4;
    if (!sps->MultiLayerExtSpsFlag) {
        READ_FLAG(sps->sps_sub_layer_ordering_info_present_flag, "sps_sub_layer_ordering_info_present_flag");
        const uint32_t maxSl = sps->sps_max_sub_layers_minus1;
        // Without per-sub-layer information just one entry is coded, for the highest sub-layer,
        // and the loop runs once with i equal to maxSl.
        for (uint32_t i = sps->sps_sub_layer_ordering_info_present_flag ? 0 : maxSl; i <= maxSl; i++) {
            uint32_t dpb, reorder, lat;
            READ_UE(dpb, "sps_max_dec_pic_buffering_minus1");
            if (dpb > 16) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering is %u,                 should be less than %u!\n", (int)i, dpb + 1, 18u);
                return IH265D_ERR_SPS;
            }
            // The VPS limits apply to the base layer only. Here dpb is the coded value minus 1,
            // hence the + 1 in the comparisons.
            if (!layer1 && dpb + 1 > vps->max_dec_pic_buffering[i]) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%u].sps_max_dec_pic_buffering is %u,                 should not be bigger than vps_max_dec_pic_buffering!\n", i, dpb + 1);
                return IH265D_ERR_SPS;
            }
            // A higher sub-layer adds pictures, so it may not need a smaller buffer than the one
            // below. The previous entry is filled only when every sub-layer is coded, which is why
            // the flag is tested as well.
            if (i > 0 && sps->sps_sub_layer_ordering_info_present_flag &&
                dpb + 1 < sps->sps_max_dec_pic_buffering[i - 1]) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%u].sps_max_dec_pic_buffering should                 not be less than The value of pstSPS->temporal_layer[%u].sps_max_dec_pic_buffering!\n", i, i - 1);
                return IH265D_ERR_SPS;
            }
            READ_UE(reorder, "sps_max_num_reorder_pics");
            // Pictures waiting for output sit in the buffer next to the current one, so their
            // number cannot exceed the buffer size minus 1.
            if (reorder > dpb) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%u].sps_max_num_reorder_pics is %u,                 should be less than 17!\n", i, reorder);
                return IH265D_ERR_SPS;
            }
            if (!layer1 && reorder > vps->vps_max_num_reorder_pics[i]) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%u].sps_max_num_reorder_pics is %u,                 should be less than 17!\n", i, reorder);
                return IH265D_ERR_SPS;
            }
            if (i > 0 && sps->sps_sub_layer_ordering_info_present_flag &&
                reorder < sps->sps_max_num_reorder_pics[i - 1]) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of pstSPS->temporal_layer[%u].sps_max_num_reorder_pics is %u                 should not be less than The value of pstSPS->temporal_layer[%u].sps_max_num_reorder_pics!\n", i, reorder, i - 1);
                return IH265D_ERR_SPS;
            }
            READ_UE(lat, "sps_max_latency_increase_plus1");
            if (lat == 0xFFFFFFFFu) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of sps_max_latency_increase_plus1 is %llu,                 out of the range of 0~2^32-2!\n", (unsigned long long)lat);
                return IH265D_ERR_SPS;
            }
            const uint32_t vlat = vps->vps_max_latency_increase_plus1[i];
            // Zero means no latency limit. If the VPS sets 5, the SPS may send 1 to 5; 6 would be
            // looser and 0 would lift the limit altogether.
            if (!layer1 && vlat != 0 && (lat == 0 || lat > vlat)) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of sps_max_latency_increase_plus1 is %llu,                     it should not be equal to 0!\n", (unsigned long long)lat);
                return IH265D_ERR_SPS;
            }
            // When only the highest sub-layer was coded, its values are copied down to all lower
            // ones. With maxSl 2 and the flag at 0, entries 0, 1 and 2 get the same numbers; with
            // the flag at 1, each pass fills just its own entry.
            const uint32_t from = sps->sps_sub_layer_ordering_info_present_flag ? i : 0;
            for (uint32_t k = from; k <= i; k++) {
                sps->sps_max_dec_pic_buffering[k] = dpb + 1;
                sps->sps_max_num_reorder_pics[k] = reorder;
                sps->sps_max_latency_increase_plus1[k] = lat;
            }
        }
    }
    READ_UE(sps->log2_min_luma_coding_block_size_minus3, "log2_min_luma_coding_block_size_minus3");
    // Checked before the value is used as a shift count; it limits the minimum coding block to 8
    // up to 64 samples.
    if (sps->log2_min_luma_coding_block_size_minus3 > 3) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of log2_min_coding_block_size is %u,             should be in the range of 3~6!\n", sps->log2_min_luma_coding_block_size_minus3 + 3);
        return IH265D_ERR_SPS;
    }
    sps->MinCbLog2SizeY = (int32_t)sps->log2_min_luma_coding_block_size_minus3 + 3;
    const uint32_t minCb = 1u << sps->MinCbLog2SizeY;
    // The coded picture is made of whole minimum coding blocks, so with 8x8 blocks a height of
    // 1080 is accepted and 1084 is not. Smaller display sizes are reached through the conformance
    // window.
    if (sps->pic_width_in_luma_samples == 0 || sps->pic_width_in_luma_samples % minCb != 0) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of pic_width_in_luma_samples is %u,             should be bigger than 0 and shall be an integer multiple of MinCbSizeY!\n", sps->pic_width_in_luma_samples);
        return IH265D_ERR_SPS;
    }
    if (sps->pic_height_in_luma_samples == 0 || sps->pic_height_in_luma_samples % minCb != 0) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of pic_height_in_luma_samples is %u,             should be bigger than 0 and shall be an integer multiple of MinCbSizeY!\n", sps->pic_height_in_luma_samples);
        return IH265D_ERR_SPS;
    }
    READ_UE(sps->log2_diff_max_min_luma_coding_block_size, "log2_diff_max_min_luma_coding_block_size");
    READ_UE(sps->log2_min_luma_transform_block_size_minus2, "log2_min_luma_transform_block_size_minus2");
    if (sps->log2_min_luma_transform_block_size_minus2 > 3) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of log2_min_transform_block_size is %u,             it should be in the range of 2~5!\n", sps->log2_min_luma_transform_block_size_minus2 + 2);
        return IH265D_ERR_SPS;
    }
    sps->MinTbLog2SizeY = (int32_t)sps->log2_min_luma_transform_block_size_minus2 + 2;
    // The smallest transform has to be strictly smaller than the smallest coding block, so 8x8
    // coding blocks allow only 4x4 as the minimum transform.
    if (sps->MinTbLog2SizeY >= sps->MinCbLog2SizeY) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of log2_min_transform_block_size             should less than log2_min_coding_block_size!\n");
        return IH265D_ERR_SPS;
    }
    // CTB-indexed stores are sized for 16x16 CTBs: only 16..64 is accepted.
    const uint64_t ctbLog2 = (uint64_t)sps->MinCbLog2SizeY + sps->log2_diff_max_min_luma_coding_block_size;
    // The size difference was read without a limit, so the sum is kept in 64 bits; in 32 bits a
    // huge value could wrap to a small, acceptable size.
    if (ctbLog2 > 6) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of log2_ctb_size is %u, it should be less than 7!\n",
                  (unsigned)(ctbLog2 > 0xFFFFFFFFull ? 0xFFFFFFFFu : ctbLog2));
        return IH265D_ERR_SPS;
    }
    if (ctbLog2 < 4) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of log2_ctb_size is %u, it should be in the range of 4~6!\n",
                  (unsigned)ctbLog2);
        return IH265D_ERR_SPS;
    }
    sps->CtbLog2SizeY = (int32_t)ctbLog2;
    sps->CtbSizeY = 1 << sps->CtbLog2SizeY;
    // Rounded up, because the last column and row may be partial. For 1920x1080 with 64x64 CTBs
    // this gives 30 by 17, since (1080 + 63) >> 6 is 17, and 510 CTBs in all.
    sps->PicWidthInCtbsY = (sps->pic_width_in_luma_samples + sps->CtbSizeY - 1) >> sps->CtbLog2SizeY;
    sps->PicHeightInCtbsY = (sps->pic_height_in_luma_samples + sps->CtbSizeY - 1) >> sps->CtbLog2SizeY;
    sps->PicSizeInCtbsY = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    // No rounding is needed here: the size was checked to be a multiple of the minimum coding
    // block. The same 1920x1080 picture has 240 by 135 blocks of 8x8.
    sps->PicWidthInMinCbsY = sps->pic_width_in_luma_samples >> sps->MinCbLog2SizeY;
    sps->PicHeightInMinCbsY = sps->pic_height_in_luma_samples >> sps->MinCbLog2SizeY;
    READ_UE(sps->log2_diff_max_min_luma_transform_block_size, "log2_diff_max_min_luma_transform_block_size");
    const uint64_t maxTb = (uint64_t)sps->MinTbLog2SizeY + sps->log2_diff_max_min_luma_transform_block_size;
    // A transform may be no larger than 32x32 and no larger than the CTB, so 16x16 CTBs lower the
    // limit to 4. The 64-bit sum again guards against a wrapped difference.
    if (maxTb > (uint64_t)(sps->CtbLog2SizeY < 5 ? sps->CtbLog2SizeY : 5)) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of iLog2MaxTrafoSize is error!\n");
        return IH265D_ERR_SPS;
    }
    sps->MaxTbLog2SizeY = (int32_t)maxTb;
    READ_UE(sps->max_transform_hierarchy_depth_inter, "max_transform_hierarchy_depth_inter");
    if (sps->max_transform_hierarchy_depth_inter > 4) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of max_transform_hierarchy_depth_inter is %u,            it should be less than 5 !\n", sps->max_transform_hierarchy_depth_inter);
        return IH265D_ERR_SPS;
    }
    READ_UE(sps->max_transform_hierarchy_depth_intra, "max_transform_hierarchy_depth_intra");
    if (sps->max_transform_hierarchy_depth_intra > 4) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of max_transform_hierarchy_depth_intra is %u,            it should be less than 5 !\n", sps->max_transform_hierarchy_depth_intra);
        return IH265D_ERR_SPS;
    }
    READ_FLAG(sps->scaling_list_enabled_flag, "scaling_list_enabled_flag");
    // The lists are filled in each of the cases below (flat, default or coded), so sps->scaling
    // holds usable weights whatever the stream sent.
    if (!sps->scaling_list_enabled_flag) {
        FillFlatScaling(h, &sps->scaling);
    } else {
        uint32_t infer = 0;
        if (sps->MultiLayerExtSpsFlag) {
            READ_FLAG(infer, "sps_infer_scaling_list_flag");
        }
        if (infer) {
            uint32_t refLayer;
            READ_U(refLayer, 6, "sps_scaling_list_ref_layer_id");
            (void)refLayer;
            if (FillDefaultScaling(h, &sps->scaling) != 0) {
                return HEVC_ERR_FAILED;
            }
        } else {
            READ_FLAG(sps->sps_scaling_list_data_present_flag, "sps_scaling_list_data_present_flag");
            // Enabled without data means the default lists, not the flat ones.
            if (!sps->sps_scaling_list_data_present_flag) {
                if (FillDefaultScaling(h, &sps->scaling) != 0) {
                    return HEVC_ERR_FAILED;
                }
            } else if (DecodeScalingListData(h, r, &sps->scaling) != 0) {
                return IH265D_ERR_SPS;
            }
        }
    }
    READ_FLAG(sps->amp_enabled_flag, "amp_enabled_flag");
    READ_FLAG(sps->sample_adaptive_offset_enabled_flag, "sample_adaptive_offset_enabled_flag");
    READ_FLAG(sps->pcm_enabled_flag, "pcm_enabled_flag");
    if (sps->pcm_enabled_flag) {
        if (sps->CtbLog2SizeY == 6) {
            H265D_LOG(h, 1, "IH265D_Decode : when pcm enabled log2_ctb_size should less than 6!\n");
        }
        uint32_t v;
        READ_U(v, 4, "pcm_sample_bit_depth_luma_minus1");
        sps->PcmBitDepthY = v + 1;
        READ_U(v, 4, "pcm_sample_bit_depth_chroma_minus1");
        sps->PcmBitDepthC = v + 1;
        // PCM samples may be stored with fewer bits than the decoded video but never with more;
        // the coded 4-bit values stand for 1 to 16 bits.
        if ((int32_t)sps->PcmBitDepthY > sps->BitDepthY) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of pcm_bit_depth_luma is error !\n");
            return IH265D_ERR_SPS;
        }
        if ((int32_t)sps->PcmBitDepthC > sps->BitDepthC) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of pcm_sample_bit_depth_chroma is error !\n");
            return IH265D_ERR_SPS;
        }
        if ((int32_t)sps->PcmBitDepthY > h->bitDepth || (int32_t)sps->PcmBitDepthC > h->bitDepth) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of bit_depth is 10, but the use input bitdepth is 8!\n");
            return IH265D_ERR_SPS;
        }
        // PCM blocks reach 32x32 at most, and not beyond the CTB.
        const uint32_t lim = (uint32_t)(sps->CtbLog2SizeY < 5 ? sps->CtbLog2SizeY : 5);
        READ_UE(v, "log2_min_pcm_luma_coding_block_size_minus3");
        // Testing v against 3 first makes the additions after it free of overflow. With 8x8
        // minimum coding blocks and 16x16 CTBs, only 0 and 1 pass, that is 8x8 and 16x16.
        if (v > 3 || v + 3 < (uint32_t)sps->MinCbLog2SizeY || v + 3 > lim) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of log2_min_pcm_coding_block_size is error !\n");
            return IH265D_ERR_SPS;
        }
        sps->Log2MinIpcmCbSizeY = v + 3;
        READ_UE(v, "log2_diff_max_min_pcm_luma_coding_block_size");
        // The minimum size plus the difference must respect the same limit: from 8x8 with a limit
        // of 32x32 the difference may be at most 2.
        if (v > 3 || sps->Log2MinIpcmCbSizeY + v > lim) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of log2_diff_max_min_pcm_luma_coding_block_size is error !\n");
            return IH265D_ERR_SPS;
        }
        sps->Log2MaxIpcmCbSizeY = sps->Log2MinIpcmCbSizeY + v;
        READ_FLAG(sps->pcm_loop_filter_disabled_flag, "pcm_loop_filter_disabled_flag");
    }
    READ_UE(sps->num_short_term_ref_pic_sets, "num_short_term_ref_pic_sets");
    // Bounds the loop below, which writes one entry of st_rps per set.
    if (sps->num_short_term_ref_pic_sets > 64) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of num_short_term_ref_pic_sets is %u,it should be less than 65 !\n",
                  sps->num_short_term_ref_pic_sets);
        return IH265D_ERR_SPS;
    }
    // Must run upwards from 0, since each set may be predicted from the one before. A single bad
    // set refuses the whole SPS.
    for (uint32_t i = 0; i < sps->num_short_term_ref_pic_sets; i++) {
        if (DecodeShortRPS(h, sps, r, i) != 0) {
            return HEVC_ERR_FAILED;
        }
    }
    READ_FLAG(sps->long_term_ref_pics_present_flag, "long_term_ref_pics_present_flag");
    if (sps->long_term_ref_pics_present_flag) {
        READ_UE(sps->num_long_term_ref_pics_sps, "num_long_term_ref_pics_sps");
        if (sps->num_long_term_ref_pics_sps > 32) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_long_term_ref_pics_sps is %u,            it should be in the range of 0~32 !\n", sps->num_long_term_ref_pics_sps);
            return IH265D_ERR_SPS;
        }
        for (uint32_t i = 0; i < sps->num_long_term_ref_pics_sps; i++) {
            // The width of each entry is that of the POC LSB, so Log2MaxPicOrderCntLsb computed
            // earlier decides how many bits are consumed; a wrong value would shift everything
            // read afterwards.
            READ_U(sps->lt_ref_pic_poc_lsb_sps[i], sps->Log2MaxPicOrderCntLsb, "lt_ref_pic_poc_lsb_sps");
            READ_FLAG(sps->used_by_curr_pic_lt_sps_flag[i], "used_by_curr_pic_lt_sps_flag");
        }
    }
    READ_FLAG(sps->sps_temporal_mvp_enabled_flag, "sps_temporal_mvp_enabled_flag");
    READ_FLAG(sps->strong_intra_smoothing_enabled_flag, "strong_intra_smoothing_enabled_flag");
    // Placed before the presence flag is tested, so an SPS without VUI ends up with the defaults
    // too.
    SetVuiDefaults(sps);
    READ_FLAG(sps->vui_parameters_present_flag, "vui_parameters_present_flag");
    if (sps->vui_parameters_present_flag && (ret = DecodeVUI(h, r, sps)) != 0) {
        return ret;
    }
    READ_FLAG(sps->sps_extension_present_flag, "sps_extension_present_flag");
    // All the extension flags are read before any payload, because the payloads follow in the
    // order of the flags.
    if (sps->sps_extension_present_flag) {
        READ_FLAG(sps->sps_range_extension_flag, "sps_range_extension_flag");
        READ_FLAG(sps->sps_multilayer_extension_flag, "sps_multilayer_extension_flag");
        READ_FLAG(sps->sps_3d_extension_flag, "sps_3d_extension_flag");
        READ_U(sps->sps_extension_5bits, 5, "sps_extension_5bits");
        if (sps->sps_range_extension_flag) {
            READ_FLAG(sps->transform_skip_rotation_enabled_flag, "transform_skip_rotation_enabled_flag");
            READ_FLAG(sps->transform_skip_context_enabled_flag, "transform_skip_context_enabled_flag");
            READ_FLAG(sps->implicit_rdpcm_enabled_flag, "implicit_rdpcm_enabled_flag");
            READ_FLAG(sps->explicit_rdpcm_enabled_flag, "explicit_rdpcm_enabled_flag");
            READ_FLAG(sps->extended_precision_processing_flag, "extended_precision_processing_flag");
            READ_FLAG(sps->intra_smoothing_disabled_flag, "intra_smoothing_disabled_flag");
            READ_FLAG(sps->high_precision_offsets_enabled_flag, "high_precision_offsets_enabled_flag");
            READ_FLAG(sps->persistent_rice_adaptation_enabled_flag, "persistent_rice_adaptation_enabled_flag");
            READ_FLAG(sps->cabac_bypass_alignment_enabled_flag, "cabac_bypass_alignment_enabled_flag");
            // None of these tools is implemented: a stream using one would decode to wrong pictures.
            const struct {
                uint8_t value;
                const char *name;
            } rext[] = {
                {sps->transform_skip_rotation_enabled_flag, "transform_skip_rotation_enabled_flag"},
                {sps->transform_skip_context_enabled_flag, "transform_skip_context_enabled_flag"},
                {sps->implicit_rdpcm_enabled_flag, "implicit_rdpcm_enabled_flag"},
                {sps->explicit_rdpcm_enabled_flag, "explicit_rdpcm_enabled_flag"},
                {sps->extended_precision_processing_flag, "extended_precision_processing_flag"},
                {sps->intra_smoothing_disabled_flag, "intra_smoothing_disabled_flag"},
                {sps->high_precision_offsets_enabled_flag, "high_precision_offsets_enabled_flag"},
                {sps->persistent_rice_adaptation_enabled_flag, "persistent_rice_adaptation_enabled_flag"},
                {sps->cabac_bypass_alignment_enabled_flag, "cabac_bypass_alignment_enabled_flag"},
            };
            // The flags are parsed in full and then refused one by one, with the log naming the
            // first tool that is switched on. A range extension whose flags are all 0 is accepted.
            for (const auto &t : rext) {
                if (t.value != 0) {
                    H265D_LOG(h, 0, "IH265D_Decode : The value of %s is %u, should be equal to 0!\n", t.name,
                              (uint32_t)t.value);
                    return IH265D_ERR_SPS;
                }
            }
        }
        if (sps->sps_multilayer_extension_flag) {
            READ_FLAG(sps->inter_view_mv_vert_constraint_flag, "inter_view_mv_vert_constraint_flag");
        }
        // Further extension data is skipped: the SPS ends here for this decoder.
    }
    // Set in the scratch record before the copy, so the slot becomes valid together with its new
    // contents.
    sps->valid = 1;
    if (memcpy_s(slot, sizeof(*slot), sps, sizeof(*sps)) != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "DecodeSPS", 22u);
        return IH265D_ERR_SPS;
    }
    return 0;
}
