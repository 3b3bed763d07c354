// Video parameter set with profile_tier_level(), hrd_parameters() and the
// two-layer vps_extension().
#include "bounded.h"
#include "stream/ps_parse.h"
#include "stream/read_macros.h"

// Parses video parameter sets from a bit reader into one record per VPS id. InitVPS has to run
// first: it gets the records from the memory manager, and DecodeVPS refuses an id whose slot is
// null. DecodeVPS clears the slot of the coded id and fills it in bitstream order, with DecodePTL
// and DecodeHRD for the nested structures and, when mvcEnable is 1, DecodeVpsExtension for the
// second layer. The presence and width of later fields depend on earlier ones, so a value nobody
// needs must still be read or skipped. The valid flag of the record is raised only after the last
// step, so a failed parse leaves the slot unusable.
void InitVPS(H265StreamCtx *h)
{
    h->activeVps = nullptr;
    // Rounds the record size up to a multiple of the alignment. The mask works only when the
    // alignment is a power of two: a size of 1000 with alignment 64 gives 1063 & ~63 = 1024.
    const uint32_t sz = (sizeof(VpsRecord) + h->alignment - 1) & ~(h->alignment - 1);
    for (int i = 0; i < h->maxVpsNum; i++) {
        h->vps[i] = (VpsRecord *)H265D_MmMalloc(&h->mm, sz, h->alignment);
    }
}

// Reads the profile part of one sub-layer. DecodePTL calls it only when the present flag of that
// sub-layer is set; the level of the sub-layer is coded after this part and is read by the caller.
static void ReadSubLayerProfile(H265StreamCtx *h, H265BitReader *r, PtlSubLayer *s)
{
    READ_U(s->sub_layer_profile_space, 2, "sub_layer_profile_space");
    READ_FLAG(s->sub_layer_tier_flag, "sub_layer_tier_flag");
    READ_U(s->sub_layer_profile_idc, 5, "sub_layer_profile_idc");
    s->sub_layer_profile_compatibility_flags = H265DBsReadNBits(r, 32);
    READ_FLAG(s->sub_layer_progressive_source_flag, "sub_layer_progressive_source_flag");
    READ_FLAG(s->sub_layer_interlaced_source_flag, "sub_layer_interlaced_source_flag");
    READ_FLAG(s->sub_layer_non_packed_constraint_flag, "sub_layer_non_packed_constraint_flag");
    READ_FLAG(s->sub_layer_frame_only_constraint_flag, "sub_layer_frame_only_constraint_flag");
    // These bits are not kept, but they belong to the profile part: 2 + 1 + 5 + 32 + 4 + 44 = 88
    // bits. A different skip would shift every later field.
    H265DBsSkipBits(r, 44);
}

// Reads profile_tier_level(). With profilePresentFlag 0 the general profile fields are not coded
// and ptl keeps what it held, so the caller decides their content beforehand. Values out of range
// are only logged, and the result is 0 in every case.
uint32_t DecodePTL(H265StreamCtx *h, H265BitReader *r, PtlRecord *ptl, uint32_t maxNumSubLayersMinus1,
                   int profilePresentFlag)
{
    if (profilePresentFlag) {
        READ_U(ptl->general_profile_space, 2, "general_profile_space");
        // A nonzero profile space is reported, but parsing goes on, since the fields that follow
        // have the same layout here whatever the value.
        if (ptl->general_profile_space != 0) {
            H265D_LOG(h, 1, "IH265D_Decode : The value of general_profile_space is %u, should be equal to 0!\n",
                      (unsigned)ptl->general_profile_space);
        }
        READ_FLAG(ptl->general_tier_flag, "general_tier_flag");
        READ_U(ptl->general_profile_idc, 5, "general_profile_idc");
        ptl->general_profile_compatibility_flags = H265DBsReadNBits(r, 32);
        READ_FLAG(ptl->general_progressive_source_flag, "general_progressive_source_flag");
        READ_FLAG(ptl->general_interlaced_source_flag, "general_interlaced_source_flag");
        READ_FLAG(ptl->general_non_packed_constraint_flag, "general_non_packed_constraint_flag");
        READ_FLAG(ptl->general_frame_only_constraint_flag, "general_frame_only_constraint_flag");
        H265DBsSkipBits(r, 44);
    }
    READ_U(ptl->general_level_idc, 8, "general_level_idc");
    if (ptl->general_level_idc > 186) {
        H265D_LOG(h, 1, "IH265D_Decode : general_profile_idc is %u, should be less than 186\n",
                  (unsigned)ptl->general_level_idc);
    }
    // Bounds the index into sub_layer. The count leaves out the highest sub-layer, whose level is
    // the general one, so 6 covers seven sub-layers.
    if (maxNumSubLayersMinus1 > 6) {
        maxNumSubLayersMinus1 = 6;
    }
    // The present flags of all sub-layers come first and their data only afterwards, which is why
    // there are two loops over the same range.
    for (uint32_t i = 0; i < maxNumSubLayersMinus1; i++) {
        READ_FLAG(ptl->sub_layer[i].sub_layer_profile_present_flag, "sub_layer_profile_present_flag");
        READ_FLAG(ptl->sub_layer[i].sub_layer_level_present_flag, "sub_layer_level_present_flag");
    }
    // The flag pairs are padded to eight entries, but only when at least one pair is coded. With
    // two sub-layers counted, 2 pairs are read and 6 skipped, 16 bits in total; with a count of 0
    // there is no padding at all.
    if (maxNumSubLayersMinus1 > 0) {
        for (uint32_t i = maxNumSubLayersMinus1; i < 8; i++) {
            H265DBsSkipBits(r, 2);
        }
    }
    for (uint32_t i = 0; i < maxNumSubLayersMinus1; i++) {
        if (ptl->sub_layer[i].sub_layer_profile_present_flag) {
            ReadSubLayerProfile(h, r, &ptl->sub_layer[i]);
        }
        if (ptl->sub_layer[i].sub_layer_level_present_flag) {
            READ_U(ptl->sub_layer[i].sub_layer_level_idc, 8, "sub_layer_level_idc");
        }
    }
    return 0;
}

// Reads the cnt + 1 CPB entries of one sub-layer; cnt is a "minus1" value, so 0 still reads one
// entry. From entry to entry the bit rates must rise strictly and the CPB sizes must not grow. The
// first broken rule returns -1 and leaves the entries partly filled. isNal changes only the
// wording of one log message.
static int32_t DecodeSubLayerHrd(H265StreamCtx *h, H265BitReader *r, HrdSubLayerCpb *cpb, uint32_t cnt,
                                 int subPic, int isNal)
{
    for (uint32_t i = 0; i <= cnt; i++) {
        HrdSubLayerCpb *c = &cpb[i];
        READ_UE(c->bit_rate_value_minus1, "bit_rate_value_minus1");
        // The largest 32-bit value is refused because the field holds the rate minus 1, and adding
        // the 1 back would wrap to 0. The same test guards the three other values below.
        if (c->bit_rate_value_minus1 == 0xFFFFFFFFu) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of bit_rate_value_minus1 is out of the range of 0~2^32-2!\n");
            return -1;
        }
        // An equal rate fails too: 100 followed by 100 is refused, 100 followed by 101 passes. The
        // first entry has nothing to be compared with.
        if (i > 0 && c->bit_rate_value_minus1 <= cpb[i - 1].bit_rate_value_minus1) {
            H265D_LOG(h, 0, "IH265D_Decode : bit_rate_value_minus1[i] is less than bit_rate_value_minus1[i-1]!\n");
            return -1;
        }
        READ_UE(c->cpb_size_value_minus1, "cpb_size_value_minus1");
        if (c->cpb_size_value_minus1 == 0xFFFFFFFFu) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of cpb_size_value_minus1 is out of the range of 0~2^32-2!\n");
            return -1;
        }
        // Here equality is allowed: sizes 50, 50, 40 pass, while 40, 50 is refused.
        if (i > 0 && c->cpb_size_value_minus1 > cpb[i - 1].cpb_size_value_minus1) {
            H265D_LOG(h, 0, "IH265D_Decode : cpb_size_value_minus1[i] is greater than cpb_size_value_minus1[i-1]!\n");
            return -1;
        }
        // The decoding-unit values are coded only with sub-picture parameters. They follow the
        // same order rules as the pair above: size not growing, rate strictly rising.
        if (subPic) {
            READ_UE(c->cpb_size_du_value_minus1, "cpb_size_du_value_minus1");
            if (c->cpb_size_du_value_minus1 == 0xFFFFFFFFu) {
                H265D_LOG(h, 0,
                          "IH265D_Decode : The value of cpb_size_du_value_minus1 is out of the range of 0~2^32-2!\n");
                return -1;
            }
            if (i > 0 && c->cpb_size_du_value_minus1 > cpb[i - 1].cpb_size_du_value_minus1) {
                if (isNal) {
                    H265D_LOG(h, 0, "IH265D_Decode : cpb_size_du_value_minus1[i] bigger than "
                                    "cpb_size_du_value_minus1[i-1]!\n");
                } else {
                    H265D_LOG(h, 0, "IH265D_Decode:cpb_size_du_value_minus1[i] is bigger than "
                                    "cpb_size_du_value_minus1[i-1]!\n");
                }
                return -1;
            }
            READ_UE(c->bit_rate_du_value_minus1, "bit_rate_du_value_minus1");
            if (c->bit_rate_du_value_minus1 == 0xFFFFFFFFu) {
                H265D_LOG(h, 0,
                          "IH265D_Decode : The value of bit_rate_du_value_minus1 is out of the range of 0~2^32-2!\n");
                return -1;
            }
            if (i > 0 && c->bit_rate_du_value_minus1 <= cpb[i - 1].bit_rate_du_value_minus1) {
                H265D_LOG(h, 0, "IH265D_Decode : bit_rate_du_value_minus1[i] is less than "
                                "bit_rate_du_value_minus1[i-1]!\n");
                return -1;
            }
        }
        READ_FLAG(c->cbr_flag, "cbr_flag");
    }
    return 0;
}

// Reads hrd_parameters() for sub-layers 0 to maxNumSubLayersMinus1, both included. Returns 0, or
// -1 at the first value out of range, with hrd then partly overwritten.
int32_t DecodeHRD(H265StreamCtx *h, HrdRecord *hrd, H265BitReader *r, int commonInfPresentFlag,
                  uint32_t maxNumSubLayersMinus1)
{
    // Limits the index into the per-sub-layer arrays to 0..6.
    if (maxNumSubLayersMinus1 > 6) {
        maxNumSubLayersMinus1 = 6;
    }
    // Without the common part, the NAL, VCL and sub-picture flags keep the values hrd already has,
    // and they steer the loop below. DecodeVPS relies on this by passing the same record for each
    // parameter set, so a later set can inherit from the one before it.
    if (commonInfPresentFlag) {
        READ_FLAG(hrd->nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
        READ_FLAG(hrd->vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
        if (hrd->nal_hrd_parameters_present_flag || hrd->vcl_hrd_parameters_present_flag) {
            READ_FLAG(hrd->sub_pic_hrd_params_present_flag, "sub_pic_hrd_params_present_flag");
            if (hrd->sub_pic_hrd_params_present_flag) {
                READ_U(hrd->tick_divisor_minus2, 8, "tick_divisor_minus2");
                READ_U(hrd->du_cpb_removal_delay_increment_length_minus1, 5,
                       "du_cpb_removal_delay_increment_length_minus1");
                READ_FLAG(hrd->sub_pic_cpb_params_in_pic_timing_sei_flag,
                          "sub_pic_cpb_params_in_pic_timing_sei_flag");
                READ_U(hrd->dpb_output_delay_du_length_minus1, 5, "dpb_output_delay_du_length_minus1");
            }
            READ_U(hrd->bit_rate_scale, 4, "bit_rate_scale");
            READ_U(hrd->cpb_size_scale, 4, "cpb_size_scale");
            // The sub-picture flag is tested a second time because this scale is coded after the
            // two general scales and not with the other sub-picture fields.
            if (hrd->sub_pic_hrd_params_present_flag) {
                READ_U(hrd->cpb_size_du_scale, 4, "cpb_size_du_scale");
            }
            READ_U(hrd->initial_cpb_removal_delay_length_minus1, 5, "initial_cpb_removal_delay_length_minus1");
            READ_U(hrd->au_cpb_removal_delay_length_minus1, 5, "au_cpb_removal_delay_length_minus1");
            READ_U(hrd->dpb_output_delay_length_minus1, 5, "dpb_output_delay_length_minus1");
        }
    }
    for (uint32_t i = 0; i <= maxNumSubLayersMinus1; i++) {
        READ_FLAG(hrd->fixed_pic_rate_general_flag[i], "fixed_pic_rate_general_flag");
        if (!hrd->fixed_pic_rate_general_flag[i]) {
            READ_FLAG(hrd->fixed_pic_rate_within_cvs_flag[i], "fixed_pic_rate_within_cvs_flag");
        } else {
            // A rate fixed in general is also fixed within the CVS, so the second flag is not
            // coded and must be set here; the test below depends on it.
            hrd->fixed_pic_rate_within_cvs_flag[i] = 1;
        }
        // low_delay_hrd_flag is not coded with a fixed rate inside the CVS: it is then 0 (E.3.2).
        hrd->low_delay_hrd_flag[i] = 0;
        if (hrd->fixed_pic_rate_within_cvs_flag[i]) {
            uint32_t v;
            READ_UE(v, "elemental_duration_in_tc_minus1");
            // The limit is checked on the 32-bit value before it is narrowed to 16 bits; after the
            // cast, 65536 would look like 0.
            if (v > 2047) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of elemental_duration_in_tc_minus1[%u] is %u,                     should be less than 2048!\n", i, v);
                return -1;
            }
            hrd->elemental_duration_in_tc_minus1[i] = (uint16_t)v;
        } else {
            READ_FLAG(hrd->low_delay_hrd_flag[i], "low_delay_hrd_flag");
        }
        // A low-delay sub-layer does not code the count. The 0 then stands for a single CPB entry,
        // which DecodeSubLayerHrd still reads.
        hrd->cpb_cnt_minus1[i] = 0;
        if (!hrd->low_delay_hrd_flag[i]) {
            uint32_t v;
            READ_UE(v, "cpb_cnt_minus1");
            // At most 32 entries per sub-layer, since the count is the loop bound for the cpb
            // array in DecodeSubLayerHrd. It is tested before the narrowing to 8 bits.
            if (v > 31) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of cpb_cnt_minus1[%d] is %u, should be less than 32!\n",
                          (int)i, v);
                return -1;
            }
            hrd->cpb_cnt_minus1[i] = (uint8_t)v;
        }
        const int subPic = hrd->sub_pic_hrd_params_present_flag;
        // The NAL entries precede the VCL entries in the stream, and both use the same count. When
        // neither flag is set, the sub-layer has no CPB data.
        if (hrd->nal_hrd_parameters_present_flag &&
            DecodeSubLayerHrd(h, r, hrd->nal[i], hrd->cpb_cnt_minus1[i], subPic, 1) != 0) {
            return -1;
        }
        if (hrd->vcl_hrd_parameters_present_flag &&
            DecodeSubLayerHrd(h, r, hrd->vcl[i], hrd->cpb_cnt_minus1[i], subPic, 0) != 0) {
            return -1;
        }
    }
    return 0;
}

// Skips every bit up to the RBSP trailing bits.
static void SkipToTrailingBits(H265BitReader *r)
{
    // The second condition ends the loop once the buffer is used up, whatever the first one
    // reports.
    while (V265UvuReadMoreRbspData(r) && H265DBsBitsLeft(r) > 0) {
        H265DBsSkipBits(r, 1);
    }
}

// Parses output layer set i of the extension: which layers it outputs, which it needs for
// decoding, and the profile index of each needed layer. NumLayersInIdList and the direct reference
// tables must be filled before the call. The necessary flags stored here also decide which DPB
// sizes DecodeVpsExtension reads later.
static void ParseLayerVps(H265StreamCtx *h, H265BitReader *r, VpsRecord *v, uint32_t i)
{
    uint32_t lsIdx = i;
    // Up to NumLayerSets, output set i uses layer set i. An additional output set codes its layer
    // set, but only when there is more than one candidate besides set 0; with two layer sets it
    // can only be set 1, which the clamp below selects.
    if (v->NumLayerSets > 2 && i >= v->NumLayerSets) {
        uint32_t x;
        READ_U(x, CeilLog2(v->NumLayerSets - 1), "layer_set_idx_for_ols_minus1");
        v->layer_set_idx_for_ols_minus1[i] = x;
        lsIdx = x + 1;
    }
    // Example: with two layer sets and i = 3 nothing was read above, so lsIdx goes from 3 to 1.
    if (lsIdx > 1) {
        lsIdx = 1;
    }
    const uint32_t nLayers = v->NumLayersInIdList[lsIdx] > 2 ? 2 : v->NumLayersInIdList[lsIdx];
    for (uint32_t j = 0; j < nLayers; j++) {
        // Flags are coded for additional output sets or with idc 2. Otherwise they are derived:
        // idc 0 outputs every layer of the set, idc 1 only the last one, so two layers get the
        // flags 0 and 1.
        if (i > v->vps_num_layer_sets_minus1 || v->default_output_layer_idc == 2) {
            READ_FLAG(v->output_layer_flag[i][j], "output_layer_flag");
        } else if (v->default_output_layer_idc == 0) {
            v->output_layer_flag[i][j] = 1;
        } else {
            v->output_layer_flag[i][j] = (j == nLayers - 1) ? 1 : 0;
        }
    }
    // Necessary layers: the output layers and everything they depend on.
    uint32_t nOut = 0, nNec = 0;
    // Cleared in a loop of its own because the next loop may mark any position, including ones
    // before or after the layer it is looking at.
    for (uint32_t j = 0; j < nLayers; j++) {
        v->NecessaryLayerFlag[i][j] = 0;
    }
    for (uint32_t j = 0; j < nLayers; j++) {
        if (v->output_layer_flag[i][j]) {
            nOut++;
            v->NecessaryLayerFlag[i][j] = 1;
            // The mask keeps the layer id within the two layers that are handled here and below.
            const uint32_t lid = v->LayerSetLayerIdList[lsIdx][j] & 1;
            // Direct references are enough with two layers, as there can be no longer chain.
            // Example: layers 0 and 1, only layer 1 output and depending on layer 0, gives
            // necessary flags 1 and 1, nOut 1 and nNec 2.
            for (uint32_t k = 0; k < v->NumDirectRefLayers[lid] && k < 2; k++) {
                const uint32_t ref = v->IdDirectRefLayer[lid][k] & 1;
                for (uint32_t m = 0; m < nLayers; m++) {
                    // The reference is looked up by layer id, since the flags are stored by
                    // position in the layer set. A reference outside the set marks nothing.
                    if (v->LayerSetLayerIdList[lsIdx][m] == ref) {
                        v->NecessaryLayerFlag[i][m] = 1;
                    }
                }
            }
        }
    }
    for (uint32_t j = 0; j < nLayers; j++) {
        nNec += v->NecessaryLayerFlag[i][j];
    }
    v->NumOutputLayersInOutputLayerSet[i] = nOut;
    v->NumNecessaryLayers[i] = nNec;
    for (uint32_t j = 0; j < nLayers; j++) {
        // With a single profile_tier_level entry there is nothing to choose and no index is coded;
        // the field stays 0 from the clearing in DecodeVPS. With three entries (minus1 equal to 2)
        // the index takes 2 bits.
        if (v->NecessaryLayerFlag[i][j] && v->vps_num_profile_tier_level_minus1 > 0) {
            READ_U(v->profile_tier_level_idx[i][j], CeilLog2(v->vps_num_profile_tier_level_minus1 + 1),
                   "profile_tier_level_idx");
        }
    }
    // The alternative output flag is coded only when the set has exactly one output layer and that
    // layer has a direct reference. Its value is dropped; it is read to keep the position right.
    // One output layer means one flag at most, hence the break.
    if (nOut == 1) {
        for (uint32_t j = 0; j < nLayers; j++) {
            const uint32_t lid = v->LayerSetLayerIdList[lsIdx][j] & 1;
            if (v->output_layer_flag[i][j] && v->NumDirectRefLayers[lid] > 0) {
                uint32_t alt;
                READ_FLAG(alt, "alt_output_layer_flag");
                (void)alt;
                break;
            }
        }
    }
}

// Single exit code for all rejections inside the extension.
static uint32_t VpsFail(H265StreamCtx *h) { (void)h; return IH265D_ERR_VPS; }

// Parses vps_extension() for a second layer. DecodeVPS must have filled the base fields and moved
// the reader to the byte boundary. Returns 0 or IH265D_ERR_VPS; on failure the record is partly
// filled and DecodeVPS leaves it invalid.
static uint32_t DecodeVpsExtension(H265StreamCtx *h, H265BitReader *r, VpsRecord *v)
{
    if (v->vps_max_layers_minus1 > 1) {
        H265D_LOG(h, 1, "IH265D_Decode : The value of vps_max_layers_minus1 is %u, should be equal to 0 or 1!\n",
                  v->vps_max_layers_minus1);
        return VpsFail(h);
    }
    // With one layer nothing is parsed and the caller skips the rest. Past this point
    // vps_max_layers_minus1 is 1, so the layer loops below run over layers 0 and 1 only.
    if (v->vps_max_layers_minus1 == 0) {
        return 0;
    }
    if (v->vps_base_layer_internal_flag) {
        // Goes into the same record as the base PTL. With the present flag 0 the general profile
        // fields stay as DecodeVPS read them, while the level and the sub-layer flags are
        // replaced.
        DecodePTL(h, r, &v->ptl, v->vps_max_sub_layers_minus1, 0);
    }
    READ_FLAG(v->splitting_flag, "splitting_flag");
    v->NumScalabilityTypes = 0;
    for (int j = 0; j < 16; j++) {
        READ_FLAG(v->scalability_mask_flag[j], "scalability_mask_flag");
        v->NumScalabilityTypes += v->scalability_mask_flag[j];
    }
    // Without this check the unsigned subtractions below would wrap: 0 - 1 would become a huge
    // count and a huge index.
    if (v->splitting_flag && v->NumScalabilityTypes == 0) {
        H265D_LOG(h, 0, "IH265D_Decode : vps_splitting_flag is true, iNumScalabilityTypes %u invalid!\n", 0u);
        return VpsFail(h);
    }
    // With splitting, the length of the last dimension is not coded but derived from the others.
    const uint32_t nLen = v->NumScalabilityTypes - v->splitting_flag;
    uint32_t sumLen = 0;
    for (uint32_t j = 0; j < nLen && j < 16; j++) {
        READ_U(v->dimension_id_len_minus1[j], 3, "dimension_id_len_minus1");
        sumLen += v->dimension_id_len_minus1[j] + 1u;
    }
    // The dimension lengths share the 6 bits of the layer id. Example: two types, the first 3 bits
    // long, give sumLen = 3 and a last minus1 value of 5 - 3 = 2, so 3 bits.
    if (v->splitting_flag) {
        const uint32_t last = v->NumScalabilityTypes - 1;
        v->dimension_id_len_minus1[last] = (uint8_t)(5 - sumLen);  // may wrap for bad streams; only a length
    }
    READ_FLAG(v->vps_nuh_layer_id_present_flag, "vps_nuh_layer_id_present_flag");
    v->layer_id_in_nuh[0] = 0;
    if (v->vps_nuh_layer_id_present_flag) {
        READ_U(v->layer_id_in_nuh[1], 6, "layer_id_in_nuh");
    } else {
        v->layer_id_in_nuh[1] = 1;
    }
    // The id serves as an index into LayerIdxInVps and ViewId below, so only 0 and 1 get through.
    if (v->layer_id_in_nuh[1] > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : vps_layer_id_in_nuh large than 2!\n");
        return VpsFail(h);
    }
    v->LayerIdxInVps[0] = 0;
    v->LayerIdxInVps[v->layer_id_in_nuh[1]] = 1;
    for (int j = 0; j < 16; j++) {
        v->dimension_id[0][j] = 0;
        v->dimension_id[1][j] = 0;
    }
    // Without splitting, the ids of layer 1 are coded one by one. Layer 0 has no coded ids and
    // keeps the zeros.
    if (!v->splitting_flag) {
        for (uint32_t j = 0; j < v->NumScalabilityTypes && j < 16; j++) {
            READ_U(v->dimension_id[1][j], v->dimension_id_len_minus1[j] + 1, "dimension_id");
        }
    } else {
        // With splitting, the ids are bit fields of the layer id, lowest bits first. For layer id
        // 1 and lengths 3 and 3, dimension 0 is 1 & 7 = 1 and dimension 1 is (1 >> 3) & 7 = 0.
        uint32_t shift = 0;
        for (uint32_t j = 0; j < v->NumScalabilityTypes && j < 16; j++) {
            // The mask keeps the length below 32, so that the shift building the bit mask stays
            // defined even when the derived length has wrapped.
            const uint32_t len = (v->dimension_id_len_minus1[j] + 1u) & 31u;
            v->dimension_id[1][j] = (v->layer_id_in_nuh[1] >> shift) & ((1u << len) - 1u);
            shift += len;
            // Stops before the next pass would shift a 32-bit value by 32 or more, which is
            // undefined.
            if (shift > 31) {
                break;
            }
        }
    }
    // ScalabilityId of the multiview type (mask index 1) gives the view order index.
    uint32_t viewIdx[2] = {0, 0};
    if (v->scalability_mask_flag[1]) {
        // dimension_id holds only the types present, packed together, so the position of type 1 is
        // the number of flags set before it: 1 when flag 0 is also set, otherwise 0.
        uint32_t k = 0;
        for (int j = 0; j < 1; j++) {
            k += v->scalability_mask_flag[j];
        }
        viewIdx[1] = v->dimension_id[1][k & 15];
    }
    uint32_t numViews = (viewIdx[1] != viewIdx[0]) ? 2 : 1;
    READ_U(v->view_id_len, 4, "view_id_len");
    v->view_id_val[0] = v->view_id_val[1] = 0;
    if (numViews == 2) {
        // Two views cannot be told apart by ids of zero length.
        if (v->view_id_len == 0) {
            H265D_LOG(h, 0, "IH265D_Decode : uiNumViews is %u, it should be in the range of 0~2!\n", 2u);
            return VpsFail(h);
        }
        READ_U(v->view_id_val[0], v->view_id_len, "view_id_val");
        // For a single view the id is optional; with length 0 it stays 0.
        READ_U(v->view_id_val[1], v->view_id_len, "view_id_val");
    } else if (v->view_id_len) {
        READ_U(v->view_id_val[0], v->view_id_len, "view_id_val");
    }
    // ViewId is indexed by layer id, view_id_val by view order index; the mask keeps the latter on
    // the two values read above.
    v->ViewId[0] = v->view_id_val[viewIdx[0] & 1];
    v->ViewId[v->layer_id_in_nuh[1]] = v->view_id_val[viewIdx[1] & 1];
    v->direct_dependency_flag[1][0] = 0;
    for (uint32_t i = 1; i <= v->vps_max_layers_minus1; i++) {
        for (uint32_t j = 0; j < i; j++) {
            READ_FLAG(v->direct_dependency_flag[i][j], "direct_dependency_flag");
        }
    }
    v->NumDirectRefLayers[0] = 0;
    // With two layers the only possible dependency is layer 1 on layer 0, so this one flag fixes
    // all the counts that follow: when set, one independent layer remains, otherwise there are
    // two.
    v->NumDirectRefLayers[1] = v->direct_dependency_flag[1][0] ? 1 : 0;
    v->IdDirectRefLayer[1][0] = 0;
    v->NumRefLayers[0] = 0;
    v->NumRefLayers[1] = v->NumDirectRefLayers[1];
    v->NumPredictedLayers[0] = v->NumDirectRefLayers[1];
    v->NumPredictedLayers[1] = 0;
    v->NumIndependentLayers = v->NumDirectRefLayers[1] ? 1 : 2;
    v->vps_num_add_layer_sets = 0;
    // Additional layer sets are coded only when the layers are independent of each other, and any
    // number but 0 is refused. NumLayerSets below is therefore never more than 2.
    if (v->NumIndependentLayers == 2) {
        READ_UE(v->vps_num_add_layer_sets, "num_add_layer_sets");
        if (v->vps_num_add_layer_sets != 0) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of vps_num_add_layer_sets is %u, it should be equal to 0!\n",
                      v->vps_num_add_layer_sets);
            return VpsFail(h);
        }
    }
    READ_FLAG(v->vps_sub_layers_max_minus1_present_flag, "vps_sub_layers_max_minus1_present_flag");
    for (uint32_t i = 0; i <= v->vps_max_layers_minus1; i++) {
        if (v->vps_sub_layers_max_minus1_present_flag) {
            READ_U(v->sub_layers_vps_max_minus1[i], 3, "sub_layers_vps_max_minus1");
            // A layer cannot have more sub-layers than the whole VPS announces. When the values
            // are not coded, each layer takes that maximum.
            if (v->sub_layers_vps_max_minus1[i] > v->vps_max_sub_layers_minus1) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of sub_layers_vps_max_minus1 is %d,                     it should be in the range of 0~max_sub_layers_minus1!\n", (int)v->sub_layers_vps_max_minus1[i]);
                return VpsFail(h);
            }
        } else {
            v->sub_layers_vps_max_minus1[i] = v->vps_max_sub_layers_minus1;
        }
    }
    READ_FLAG(v->max_tid_ref_present_flag, "max_tid_ref_present_flag");
    if (v->max_tid_ref_present_flag) {
        for (uint32_t i = 0; i < v->vps_max_layers_minus1; i++) {
            for (uint32_t j = i + 1; j <= v->vps_max_layers_minus1; j++) {
                // One 3-bit value per direct dependency; it is not kept, and the skip holds the
                // position.
                if (v->direct_dependency_flag[j][i]) {
                    H265DBsSkipBits(r, 3);
                }
            }
        }
    }
    READ_FLAG(v->default_ref_layers_active_flag, "default_ref_layers_active_flag");
    READ_UE(v->vps_num_profile_tier_level_minus1, "vps_num_profile_tier_level_minus1");
    {
        PtlRecord tmp;
        // These entries are parsed only to get past them, into a scratch record. Entry 0 is the
        // base PTL and, with an internal base layer, entry 1 was read at the start of the
        // extension, so the loop begins at 2; a minus1 value of 2 then gives one pass.
        for (uint32_t i = v->vps_base_layer_internal_flag ? 2 : 1;
             i <= v->vps_num_profile_tier_level_minus1 && i <= 1023; i++) {
            uint32_t present;
            READ_FLAG(present, "vps_profile_present_flag");
            (void)memset_s(&tmp, sizeof(tmp), 0, sizeof(tmp));
            DecodePTL(h, r, &tmp, v->vps_max_sub_layers_minus1, (int)present);
            // A large count in damaged data stops here once the reader has run past its end,
            // instead of going on to 1023 passes.
            if (H265DBsBitsLeft(r) < 0) {
                break;
            }
        }
    }
    v->NumLayerSets = v->vps_num_layer_sets_minus1 + 1 + v->vps_num_add_layer_sets;
    v->num_add_olss = 0;
    v->default_output_layer_idc = 0;
    // With a single layer set neither field is coded, and the zeros set above hold.
    if (v->NumLayerSets > 1) {
        READ_UE(v->num_add_olss, "num_add_olss");
        READ_U(v->default_output_layer_idc, 2, "default_output_layer_idc");
        // The value 3 is treated like 2, so ParseLayerVps has to tell apart only 0, 1 and explicit
        // flags.
        if (v->default_output_layer_idc == 3) {
            v->default_output_layer_idc = 2;
        }
    }
    v->NumOutputLayerSets = v->NumLayerSets + v->num_add_olss;
    // num_add_olss is tested by itself because the 32-bit sum can wrap: 0xFFFFFFFF + 2 gives 1,
    // which would pass the second test alone. The limit bounds the index of the per-set tables to
    // 0..3.
    if (v->num_add_olss > 4 || v->NumOutputLayerSets > 4) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of NumOutputLayerSets is %u, now it supposed to be 3\n",
                  v->NumOutputLayerSets);
        return VpsFail(h);
    }
    // Output set 0 has no coded data; DPB sizes below start at set 1 as well.
    for (uint32_t i = 1; i < v->NumOutputLayerSets; i++) {
        ParseLayerVps(h, r, v, i);
    }
    READ_UE(v->vps_num_rep_formats_minus1, "vps_num_rep_formats_minus1");
    // Bounds the index into rep_format to 0 and 1.
    if (v->vps_num_rep_formats_minus1 > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_num_rep_formats_minus1 is %u, it should not be larger than 1!\n",
                  v->vps_num_rep_formats_minus1);
        return VpsFail(h);
    }
    for (uint32_t i = 0; i <= v->vps_num_rep_formats_minus1; i++) {
        RepFormat *f = &v->rep_format[i];
        READ_U(f->pic_width_vps_in_luma_samples, 16, "pic_width_vps_in_luma_samples");
        READ_U(f->pic_height_vps_in_luma_samples, 16, "pic_height_vps_in_luma_samples");
        READ_FLAG(f->chroma_and_bit_depth_vps_present_flag, "chroma_and_bit_depth_vps_present_flag");
        // When the flag is 0, the chroma format and bit depths stay 0 from the clearing in
        // DecodeVPS, so a reader should test the flag before using them.
        if (f->chroma_and_bit_depth_vps_present_flag) {
            READ_U(f->chroma_format_vps_idc, 2, "chroma_format_vps_idc");
            if (f->chroma_format_vps_idc == 3) {
                READ_FLAG(f->separate_colour_plane_vps_flag, "separate_colour_plane_vps_flag");
            }
            READ_U(f->bit_depth_vps_luma_minus8, 4, "bit_depth_vps_luma_minus8");
            READ_U(f->bit_depth_vps_chroma_minus8, 4, "bit_depth_vps_chroma_minus8");
        }
        READ_FLAG(f->conformance_window_vps_flag, "conformance_window_vps_flag");
        if (f->conformance_window_vps_flag) {
            READ_UE(f->conf_win_vps_left_offset, "conf_win_vps_left_offset");
            READ_UE(f->conf_win_vps_right_offset, "conf_win_vps_right_offset");
            READ_UE(f->conf_win_vps_top_offset, "conf_win_vps_top_offset");
            READ_UE(f->conf_win_vps_bottom_offset, "conf_win_vps_bottom_offset");
        }
    }
    v->rep_format_idx_present_flag = 0;
    if (v->vps_num_rep_formats_minus1 > 0) {
        READ_FLAG(v->rep_format_idx_present_flag, "rep_format_idx_present_flag");
    }
    v->vps_rep_format_idx[0] = 0;
    // An internal base layer uses format 0 without a coded index, so reading starts at layer 1.
    for (uint32_t i = v->vps_base_layer_internal_flag ? 1 : 0; i <= v->vps_max_layers_minus1; i++) {
        if (v->rep_format_idx_present_flag) {
            READ_U(v->vps_rep_format_idx[i], CeilLog2(v->vps_num_rep_formats_minus1 + 1), "vps_rep_format_idx");
        } else {
            // Default is the smaller of the layer index and the last format: with one format,
            // layer 1 gets min(1, 0) = 0.
            v->vps_rep_format_idx[i] = i < v->vps_num_rep_formats_minus1 ? i : v->vps_num_rep_formats_minus1;
        }
    }
    READ_FLAG(v->max_one_active_ref_layer_flag, "max_one_active_ref_layer_flag");
    READ_FLAG(v->vps_poc_lsb_aligned_flag, "vps_poc_lsb_aligned_flag");
    v->poc_lsb_not_present_flag[0] = v->poc_lsb_not_present_flag[1] = 0;
    for (uint32_t i = 1; i <= v->vps_max_layers_minus1; i++) {
        // Coded only for a layer without direct references; for a dependent layer the flag remains
        // 0.
        if (v->NumDirectRefLayers[v->layer_id_in_nuh[i] & 1] == 0) {
            READ_FLAG(v->poc_lsb_not_present_flag[i], "poc_lsb_not_present_flag");
        }
    }
    // dpb_size()
    uint32_t subLayerFlagInfoPresent;
    for (uint32_t i = 1; i < v->NumOutputLayerSets; i++) {
        READ_FLAG(subLayerFlagInfoPresent, "sub_layer_flag_info_present_flag");
        const uint32_t maxSl = v->vps_max_sub_layers_minus1;
        for (uint32_t j = 0; j <= maxSl; j++) {
            // Sub-layer 0 always has its own values. A higher one has them only if the set
            // announces such flags and its own flag is 1; otherwise it copies the sub-layer below.
            // With no flags and three sub-layers, j = 0 is read and 1 and 2 repeat it.
            uint32_t present = 1;
            if (j > 0 && subLayerFlagInfoPresent) {
                READ_FLAG(present, "sub_layer_dpb_info_present_flag");
            } else if (j > 0) {
                present = 0;
            }
            if (present) {
                // Same mapping from output set to layer set as in ParseLayerVps, so position k
                // here matches the position of the necessary flags.
                uint32_t lsIdx = i > 1 ? 1 : i;
                const uint32_t nLayers = v->NumLayersInIdList[lsIdx] > 2 ? 2 : v->NumLayersInIdList[lsIdx];
                for (uint32_t k = 0; k < nLayers; k++) {
                    // Only layers the set needs have a buffer size in the stream; reading one for
                    // another layer would shift everything after it.
                    if (v->NecessaryLayerFlag[i][k]) {
                        READ_UE(v->max_vps_dec_pic_buffering_minus1[i][j][k], "max_vps_dec_pic_buffering_minus1");
                    }
                }
                READ_UE(v->max_vps_num_reorder_pics[i][j], "max_vps_num_reorder_pics");
                READ_UE(v->max_vps_latency_increase_plus1[i][j], "max_vps_latency_increase_plus1");
            } else if (j > 0) {
                for (int k = 0; k < 2; k++) {
                    v->max_vps_dec_pic_buffering_minus1[i][j][k] = v->max_vps_dec_pic_buffering_minus1[i][j - 1][k];
                }
                v->max_vps_num_reorder_pics[i][j] = v->max_vps_num_reorder_pics[i][j - 1];
                v->max_vps_latency_increase_plus1[i][j] = v->max_vps_latency_increase_plus1[i][j - 1];
            }
        }
    }
    READ_UE(v->direct_dep_type_len_minus2, "direct_dep_type_len_minus2");
    // Keeps typeLen in 2..32, so a type fits into 32 bits.
    if (v->direct_dep_type_len_minus2 > 30) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_direct_dep_type_len_minus2 is %u,             it should be in the range of 0~30!\n", v->direct_dep_type_len_minus2);
        return VpsFail(h);
    }
    const int typeLen = (int)v->direct_dep_type_len_minus2 + 2;
    READ_FLAG(v->direct_dependency_all_layers_flag, "direct_dependency_all_layers_flag");
    uint32_t allType = 0;
    if (v->direct_dependency_all_layers_flag) {
        READ_U(allType, typeLen, "direct_dependency_all_layers_type");
    }
    // A type shared by all layers has been read above and is copied; otherwise the single
    // dependency codes its own.
    if (v->vps_base_layer_internal_flag && v->direct_dependency_flag[1][0]) {
        if (v->direct_dependency_all_layers_flag) {
            v->direct_dependency_type[1][0] = allType;
        } else {
            READ_U(v->direct_dependency_type[1][0], typeLen, "direct_dependency_type");
        }
    }
    READ_UE(v->vps_non_vui_extension_length, "vps_non_vui_extension_length");
    // The length is in bytes. It is widened before the multiplication, because 0x20000000 * 8
    // would wrap to 0 in 32 bits and nothing would be skipped.
    H265DBsSkipBits(r, (int64_t)v->vps_non_vui_extension_length * 8);
    // Only the flag is read here. VUI data that follows is passed over by SkipToTrailingBits in
    // DecodeVPS.
    READ_FLAG(v->vps_vui_present_flag, "vps_vui_present_flag");
    return 0;
}

// Parses one VPS in place, in the slot of its id. The NAL header must already be in h->nal, as its
// TemporalId is checked. The slot is cleared before most checks, so a VPS that fails after that
// also loses the earlier contents of the same id. Returns 0 or IH265D_ERR_VPS.
uint32_t DecodeVPS(H265StreamCtx *h, H265BitReader *r)
{
    uint32_t id;
    READ_U(id, 4, "vps_video_parameter_set_id");
    // The 4-bit id can reach 15, while InitVPS fills only maxVpsNum slots.
    if ((int32_t)id > h->maxVpsNum - 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_video_parameter_set_id is %u,             which is more than the value of iMaxVPSNumMinus1, Please enlarge the parameter of iMaxVPSNum !\n", id);
        return IH265D_ERR_VPS;
    }
    VpsRecord *v = h->vps[id];
    // A slot without memory is refused here, as InitVPS does not check what the allocation
    // returned.
    if (v == nullptr) {
        return IH265D_ERR_VPS;
    }
    (void)memset_s(v, sizeof(*v), 0, sizeof(*v));
    v->valid = 0;
    v->vps_video_parameter_set_id = id;
    // Outside this mode the two flags are skipped and assumed to be 1, so the reader ends at the
    // same bit either way.
    if (h->mvcEnable == 1) {
        READ_FLAG(v->vps_base_layer_internal_flag, "vps_base_layer_internal_flag");
        READ_FLAG(v->vps_base_layer_available_flag, "vps_base_layer_available_flag");
    } else {
        H265DBsSkipBits(r, 2);
        v->vps_base_layer_internal_flag = 1;
        v->vps_base_layer_available_flag = 1;
    }
    READ_U(v->vps_max_layers_minus1, 6, "vps_max_layers_minus1");
    if (v->vps_max_layers_minus1 > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_max_layers_minus1 is %u,             current V265Uvu only support the range of 0~2!\n", v->vps_max_layers_minus1);
        return IH265D_ERR_VPS;
    }
    READ_U(v->vps_max_sub_layers_minus1, 3, "vps_max_sub_layers_minus1");
    // Three bits can code 7; the limit keeps sub-layer indices in 0..6.
    if (v->vps_max_sub_layers_minus1 > 6) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_max_sub_layers_minus1 is %u,             which should be in the range of 0~6!\n", v->vps_max_sub_layers_minus1);
        return IH265D_ERR_VPS;
    }
    // A VPS sent in a temporal layer above the highest one it describes contradicts itself.
    if ((int32_t)v->vps_max_sub_layers_minus1 < h->nal.TemporalId) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of iNalTemporalID is %d,             which should not be bigger than vps_max_sub_layers_minus1\n", h->nal.TemporalId);
        return IH265D_ERR_VPS;
    }
    READ_FLAG(v->vps_temporal_id_nesting_flag, "vps_temporal_id_nesting_flag");
    // With a single sub-layer the nesting flag has to be 1. Although logged at level 1, this ends
    // the parse.
    if (v->vps_max_sub_layers_minus1 == 0 && v->vps_temporal_id_nesting_flag != 1) {
        H265D_LOG(h, 1, "IH265D_Decode : when vps_max_sub_layers_minus1 is equal to 0,            The value of vps_temporal_id_nesting_flag should be equal to 1, but now it is %d!\n", (int)v->vps_temporal_id_nesting_flag);
        return IH265D_ERR_VPS;
    }
    H265DBsSkipBits(r, 16);
    DecodePTL(h, r, &v->ptl, v->vps_max_sub_layers_minus1, 1);
    READ_FLAG(v->vps_sub_layer_ordering_info_present_flag, "vps_sub_layer_ordering_info_present_flag");
    // Without per-sub-layer info only the highest sub-layer is coded, so the loop runs once; the
    // lower ones are filled in after it.
    for (uint32_t i = v->vps_sub_layer_ordering_info_present_flag ? 0 : v->vps_max_sub_layers_minus1;
         i <= v->vps_max_sub_layers_minus1; i++) {
        uint32_t dpb;
        READ_UE(dpb, "vps_max_dec_pic_buffering_minus1");
        // The coded value is the size minus 1 and the record keeps the size, so 0..16 becomes
        // 1..17. The subtraction in the reorder check below therefore cannot go under 0.
        if (dpb > 16) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of vps_max_dec_pic_buffering[%u] is %u,                 should be in the range of 1 ~ %d!\n", i, dpb + 1, 17);
            return IH265D_ERR_VPS;
        }
        v->max_dec_pic_buffering[i] = dpb + 1;
        READ_UE(v->vps_max_num_reorder_pics[i], "vps_max_num_reorder_pics");
        if (v->vps_max_num_reorder_pics[i] > v->max_dec_pic_buffering[i] - 1) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of vps_num_reorder_pics[%u]                 is bigger than vps_max_dec_pic_buffering[%u]-1!\n", i, i);
            return IH265D_ERR_VPS;
        }
        READ_UE(v->vps_max_latency_increase_plus1[i], "vps_max_latency_increase_plus1");
        if (v->vps_max_latency_increase_plus1[i] == 0xFFFFFFFFu) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of vps_max_latency_increase_plus1[%u]                 is out of the range of 0~2^32-1!\n", i);
            return IH265D_ERR_VPS;
        }
    }
    if (!v->vps_sub_layer_ordering_info_present_flag) {
        // Sub-layers without their own values take the coded triple.
        for (uint32_t i = 0; i < v->vps_max_sub_layers_minus1; i++) {
            v->max_dec_pic_buffering[i] = v->max_dec_pic_buffering[v->vps_max_sub_layers_minus1];
            v->vps_max_num_reorder_pics[i] = v->vps_max_num_reorder_pics[v->vps_max_sub_layers_minus1];
            v->vps_max_latency_increase_plus1[i] = v->vps_max_latency_increase_plus1[v->vps_max_sub_layers_minus1];
        }
    }
    READ_U(v->vps_max_layer_id, 6, "vps_max_layer_id");
    // Layer ids 0 and 1 are the only ones the layer lists below are built for.
    if (v->vps_max_layer_id > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_max_layer_id is %u, now it supposed to be 1!\n",
                  v->vps_max_layer_id);
        return IH265D_ERR_VPS;
    }
    READ_UE(v->vps_num_layer_sets_minus1, "vps_num_layer_sets_minus1");
    // At most two layer sets. Set 0 is fixed to the base layer alone and only set 1 is coded.
    if (v->vps_num_layer_sets_minus1 > 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of vps_num_layer_sets_minus1 is %u,             now it supposed to be in the range of 0~1!\n", v->vps_num_layer_sets_minus1);
        return IH265D_ERR_VPS;
    }
    v->NumLayersInIdList[0] = 1;
    v->LayerSetLayerIdList[0][0] = 0;
    if (h->mvcEnable == 1) {
        for (uint32_t i = 1; i <= v->vps_num_layer_sets_minus1; i++) {
            for (uint32_t j = 0; j <= v->vps_max_layer_id; j++) {
                READ_FLAG(v->layer_id_included_flag[i][j], "layer_id_included_flag");
            }
            // Turns the flags into a dense list of layer ids: flags 0 and 1 give the list {1} with
            // n = 1, flags 1 and 1 give {0, 1}.
            uint32_t n = 0;
            if (v->layer_id_included_flag[i][0]) {
                v->LayerSetLayerIdList[i][n++] = 0;
            }
            if (v->vps_max_layer_id == 1 && v->layer_id_included_flag[i][1]) {
                v->LayerSetLayerIdList[i][n++] = 1;
            }
            v->NumLayersInIdList[i] = n;
        }
    } else {
        // The flags are left unread; skipping them keeps the rest of the VPS aligned.
        H265DBsSkipBits(r, (int64_t)v->vps_num_layer_sets_minus1 * (v->vps_max_layer_id + 1));
    }
    // Defaults for a VPS without timing info: 60000 / 1001, about 59.94 ticks per second.
    v->vps_num_units_in_tick = 1001;
    v->vps_time_scale = 60000;
    READ_FLAG(v->vps_timing_info_present_flag, "vps_timing_info_present_flag");
    if (v->vps_timing_info_present_flag) {
        READ_U(v->vps_num_units_in_tick, 32, "vps_num_units_in_tick");
        // A zero is only logged and stays in the record; the time scale below is handled the same
        // way.
        if (v->vps_num_units_in_tick == 0) {
            H265D_LOG(h, 1, "IH265D_Decode : The value of vps_num_units_in_tick is %u, should be bigger than 0!\n",
                      v->vps_num_units_in_tick);
        }
        READ_U(v->vps_time_scale, 32, "vps_time_scale");
        if (v->vps_time_scale == 0) {
            H265D_LOG(h, 1, "IH265D_Decode : vps_time_scale is %u, should be bigger than 0!\n", v->vps_time_scale);
        }
        READ_FLAG(v->vps_poc_proportional_to_timing_flag, "vps_poc_proportional_to_timing_flag");
        if (v->vps_poc_proportional_to_timing_flag) {
            READ_UE(v->vps_num_ticks_poc_diff_one_minus1, "vps_num_ticks_poc_diff_one_minus1");
            if (v->vps_num_ticks_poc_diff_one_minus1 == 0xFFFFFFFFu) {
                H265D_LOG(h, 0, "IH265D_Decode : vps_num_ticks_poc_diff_one_minus1 is out of the range of 0~2^32-1!\n");
                return IH265D_ERR_VPS;
            }
        }
        READ_UE(v->vps_num_hrd_parameters, "vps_num_hrd_parameters");
        if (v->vps_num_hrd_parameters > 1024) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of vps_num_hrd_parameters is %u, it should be in the range of 0~1024!\n",
                      v->vps_num_hrd_parameters);
            return IH265D_ERR_VPS;
        }
        // More than one set is allowed but reported, because the record has room for just one:
        // each pass of the loop below writes to the same fields, and the last set read remains.
        if (v->vps_num_hrd_parameters > 1) {
            H265D_LOG(h, 1, "IH265D_Decode : The value of vps_num_hrd_parameters is %u, it should not be bigger than 1!\n",
                      v->vps_num_hrd_parameters);
        }
        for (uint32_t i = 0; i < v->vps_num_hrd_parameters; i++) {
            READ_UE(v->hrd_layer_set_idx, "hrd_layer_set_idx");
            if (v->hrd_layer_set_idx > 1023) {
                H265D_LOG(h, 0, "IH265D_Decode : The value of hrd_layer_set_idx is %u, it should be in the range of 0~1023!\n",
                          v->hrd_layer_set_idx);
                return IH265D_ERR_VPS;
            }
            if (v->hrd_layer_set_idx != 0) {
                H265D_LOG(h, 1, "IH265D_Decode : hrd_layer_set_idx is %u, should be equal to 0!\n", v->hrd_layer_set_idx);
            }
            // cprms_present_flag[0] is not coded: it is inferred to be 1 (clause 7.4.3.1).
            if (i == 0) {
                v->cprms_present_flag = 1;
            } else {
                READ_FLAG(v->cprms_present_flag, "cprms_present_flag");
            }
            if (DecodeHRD(h, &v->hrd, r, v->cprms_present_flag, v->vps_max_sub_layers_minus1) != 0) {
                return IH265D_ERR_VPS;
            }
        }
    }
    READ_FLAG(v->vps_extension_flag, "vps_extension_flag");
    // Default for a VPS without a parsed extension. It must be set before the call below, which
    // overwrites it with the coded flag.
    v->max_one_active_ref_layer_flag = 1;
    if (v->vps_extension_flag) {
        // The extension starts at a byte boundary, so the reader is aligned before any of it is
        // read.
        V265UvuBitStreamSearchNextByte(r);
        // In other modes the extension is not parsed, and the skip below passes over it whole.
        if (h->mvcEnable == 1) {
            uint32_t ret = DecodeVpsExtension(h, r, v);
            if (ret != 0) {
                return ret;
            }
        }
        SkipToTrailingBits(r);
    }
    // Set last: every error return above leaves it 0.
    v->valid = 1;
    return 0;
}
