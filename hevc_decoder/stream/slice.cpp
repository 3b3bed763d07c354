// Slice segment header: parameter-set activation, POC and reference sets,
// reference list construction and the prediction weight table.
#include <algorithm>
#include <cstdint>

#include "bounded.h"
#include "stream/dpb.h"
#include "stream/frame.h"
#include "stream/ps_parse.h"
#include "stream/read_macros.h"

namespace {
// Parses the header of each slice segment and leaves the decoder ready to decode its data.
// DecodeMultSliceHeader is the full path: ParseHead picks and activates the parameter sets,
// ParseIndependent reads the fields of an independent segment, and the tail reads entry points, QP
// and alignment. A dependent segment skips ParseIndependent and inherits what the last independent
// one left in the SliceHeader and in h->slice, guarded by independentHeaderValid. Reference sets
// are sorted before the reference lists are built, and the DPB is refreshed for a new picture only
// after both. CheckDependentSlice runs just the head, to classify a segment.
constexpr uint32_t SLICE_ERR = IH265D_ERR_SLICE;

// NAL unit types 16 to 23 form the HEVC range of random access pictures, with the reserved types
// 22 and 23 included. The two IDR types, 19 and 20, lie inside it, so whatever satisfies IsIdr
// also satisfies IsIrap.
bool IsIrap(int32_t t) { return t >= 16 && t <= 23; }
bool IsIdr(int32_t t) { return t == 19 || t == 20; }

// Size and DPB checks of an SPS about to be used for a new picture.
uint32_t CheckSpsForPicture(H265StreamCtx *h, const SpsRecord *sps)
{
    if (sps->pic_width_in_luma_samples > h->maxWidth) {
        H265D_LOG(h, 0, "IH265D_Decode : PicWidthInSamplesY is %u, should be less than or equal to %u!\n",
                  sps->pic_width_in_luma_samples, h->maxWidth);
        return IH265D_ERR_WIDTH;
    }
    if (sps->pic_height_in_luma_samples > h->maxHeight) {
        H265D_LOG(h, 0, "IH265D_Decode : PicHeightInSamplesY is %u, should be less than or equal to %u!\n",
                  sps->pic_height_in_luma_samples, h->maxHeight);
        return IH265D_ERR_HEIGHT;
    }
    // One DPB entry stays spare: output runs before the new picture is marked.
    const uint32_t need = sps->sps_max_dec_pic_buffering[sps->sps_max_sub_layers_minus1 > 6 ? 6 : sps->sps_max_sub_layers_minus1];
    // The highest sub-layer's entry decides, since it covers the whole stream. The stored size
    // counts the current picture too, so with maxRefNum 4 a size of 5 passes and 6 fails. The
    // 64-bit compare keeps a huge unsigned size from turning negative.
    if ((int64_t)need > (int64_t)h->maxRefNum + 1) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of sps_max_dec_pic_buffering is %u, should be less than or equal to iMaxRefNum + 1 (%d)!\n",
                  need, h->maxRefNum + 1);
        return IH265D_ERR_REFNUM;
    }
    return 0;
}

// Reads entry i of the long-term list. Entries below num_long_term_sps are indexes into the SPS
// candidate table and the rest carry their own LSB and used flag, so both counts must be in the
// header before the first call. The result goes to err because the function returns nothing.
void ParseLongTermRefPic(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, const SpsRecord *sps, int i,
                         uint32_t *err)
{
    if (i < sh->num_long_term_sps) {
        uint32_t idx = 0;
        // A single candidate needs no index in the stream, so idx stays 0. With five candidates
        // the index takes 3 bits, which can also code 5, 6 and 7; the range test below rejects
        // those before SetLongTermRPS indexes the SPS tables with them.
        if (sps->num_long_term_ref_pics_sps > 1) {
            READ_U(idx, CeilLog2(sps->num_long_term_ref_pics_sps), "lt_idx_sps");
        }
        if (idx >= sps->num_long_term_ref_pics_sps) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of lt_idx_sps is %u, it should be in the                     range of 0~num_long_term_ref_pics_sps-1!\n", idx);
            *err = SLICE_ERR;
            return;
        }
        sh->lt_idx_sps[i] = (int32_t)idx;
    } else {
        READ_U(sh->poc_lsb_lt[i], sps->Log2MaxPicOrderCntLsb, "poc_lsb_lt");
        READ_FLAG(sh->used_by_curr_pic_lt_flag[i], "used_by_curr_pic_lt_flag");
    }
    READ_FLAG(sh->delta_poc_msb_present_flag[i], "delta_poc_msb_present_flag");
    // The cycle must be 0 when it is not coded, because SetLongTermRPS adds each entry's cycle to
    // a running sum whether or not its flag is set.
    sh->delta_poc_msb_cycle_lt[i] = 0;
    if (sh->delta_poc_msb_present_flag[i]) {
        uint32_t v;
        READ_UE(v, "delta_poc_msb_cycle_lt");
        // The cap keeps the running sum in SetLongTermRPS inside 32 bits: 17 entries of 0x7FFFFF
        // add up to about 143 million.
        sh->delta_poc_msb_cycle_lt[i] = (int32_t)(v > 0x7FFFFFu ? 0x7FFFFFu : v);
    }
}

// Turns the parsed long-term entries into picture order counts relative to the current picture.
// Run it only when all entries are parsed, because the coded MSB cycles are differences from the
// entry before.
void SetLongTermRPS(int32_t poc, const SpsRecord *sps, const SliceHeader *sh, LtRefInfo *lt)
{
    const int32_t maxLsb = 1 << sps->Log2MaxPicOrderCntLsb;
    // The base is the current POC with its LSBs cleared. With 4 LSB bits and POC 37, maxLsb is 16
    // and base is 32.
    const int32_t base = poc - (poc & (maxLsb - 1));
    lt->num_long_term_sps = sh->num_long_term_sps;
    lt->num_long_term_pics = sh->num_long_term_pics;
    int32_t cycle = 0;
    const int32_t n = sh->num_long_term_sps + sh->num_long_term_pics;
    for (int32_t i = 0; i < n && i < 17; i++) {
        int32_t lsb, used;
        if (i < sh->num_long_term_sps) {
            lsb = sps->lt_ref_pic_poc_lsb_sps[sh->lt_idx_sps[i]];
            used = sps->used_by_curr_pic_lt_sps_flag[sh->lt_idx_sps[i]];
        } else {
            lsb = sh->poc_lsb_lt[i];
            used = sh->used_by_curr_pic_lt_flag[i];
        }
        // The sum restarts at the first SPS entry and at the first explicitly coded entry, as the
        // two groups are coded independently. Coded cycles 1 and 2 within one group therefore mean
        // 1 and 3.
        if (i == 0 || i == sh->num_long_term_sps) {
            cycle = sh->delta_poc_msb_cycle_lt[i];
        } else {
            cycle += sh->delta_poc_msb_cycle_lt[i];
        }
        lt->delta_poc_msb_present_flag[i] = sh->delta_poc_msb_present_flag[i];
        // With the MSB flag the full POC is rebuilt: for base 32, maxLsb 16, LSB 5 and cycle 1 it
        // is 5 + 32 - 16 = 21. Without it just the LSB is stored, so readers must look at the
        // copied flag to know which of the two forms poc holds.
        lt->poc[i] = sh->delta_poc_msb_present_flag[i]
                         ? (int32_t)((int64_t)lsb + base - (int64_t)cycle * maxLsb)
                         : lsb;
        lt->used[i] = used;
    }
}

// Reads the explicit weights for list 0 and, in B slices, list 1. The active reference counts must
// be final before the call, because they set how many flags are read. Entries without a flag still
// get a neutral weight and offset, so no value of an earlier slice survives in an active entry.
uint32_t PredWeightTable(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, const SpsRecord *sps)
{
    uint32_t denom;
    READ_UE(denom, "luma_log2_weight_denom");
    if (denom > 7) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of luma_log2_weight_denom is %u, it should be in the range of 0~7!\n",
                  denom);
        return SLICE_ERR;
    }
    sh->luma_log2_weight_denom = (int32_t)denom;
    sh->ChromaLog2WeightDenom = 0;
    if (sps->chroma_format_idc != 0) {
        int32_t d;
        READ_SE(d, "delta_chroma_log2_weight_denom");
        // The chroma denominator is coded as a difference from luma: 5 with a delta of -2 gives 3.
        // The sum is 64 bits wide because the delta has not been range checked yet, and the 0 to 7
        // limit keeps the later shift by 7 minus the denominator from going negative.
        const int64_t c = (int64_t)denom + d;
        if (c < 0 || c > 7) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of chroma_log2_weight_denom is %u,                 it should be in the range of 0~7!\n", (unsigned)c);
            return SLICE_ERR;
        }
        sh->ChromaLog2WeightDenom = (int32_t)c;
    }
    for (int list = 0; list < (sh->slice_type == SLICE_B ? 2 : 1); list++) {
        const int n = list == 0 ? sh->num_ref_idx_l0_active : sh->num_ref_idx_l1_active;
        int16_t *lw = list == 0 ? sh->LumaWeightL0 : sh->LumaWeightL1;
        int16_t *lo = list == 0 ? sh->asLumaOffsetL0 : sh->asLumaOffsetL1;
        int16_t(*cw)[2] = list == 0 ? sh->ChromaWeightL0 : sh->ChromaWeightL1;
        int16_t(*co)[2] = list == 0 ? sh->ChromaOffsetL0 : sh->ChromaOffsetL1;
        // The stream holds all luma flags of a list, then all its chroma flags, and only then the
        // weights entry by entry. The flags must therefore be buffered here instead of being
        // handled in one loop. Monochrome streams have no chroma flags, so those stay 0.
        uint32_t lumaFlag[16] = {0}, chromaFlag[16] = {0};
        for (int i = 0; i < n; i++) {
            READ_FLAG(lumaFlag[i], list == 0 ? "luma_weight_l0_flag" : "luma_weight_l1_flag");
        }
        if (sps->chroma_format_idc != 0) {
            for (int i = 0; i < n; i++) {
                READ_FLAG(chromaFlag[i], list == 0 ? "chroma_weight_l0_flag" : "chroma_weight_l1_flag");
            }
        }
        for (int i = 0; i < n; i++) {
            // The neutral weight is 1.0 in fixed point, which is 64 for a denominator of 6. A
            // coded delta is added to that value, so -10 gives 54. Since the delta is limited to 8
            // bits, the sum is at most 128 + 127 and fits an int16_t.
            lw[i] = (int16_t)(1 << sh->luma_log2_weight_denom);
            lo[i] = 0;
            if (lumaFlag[i]) {
                int32_t dw, off;
                READ_SE(dw, list == 0 ? "delta_luma_weight_l0" : "delta_luma_weight_l1");
                if (dw < -128 || dw > 127) {
                    if (list == 0) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of delta_luma_weight_l0 is %d, when luma_weight_l0_flag is 1,             delta_luma_weight_l0 should be in the range of -128~127!\n", dw);
                    } else {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of delta_luma_weight_l1 is %d, when luma_weight_l1_flag is             1, delta_luma_weight_l1 should be in the range of -128~127!\n", dw);
                    }
                    return SLICE_ERR;
                }
                lw[i] = (int16_t)((1 << sh->luma_log2_weight_denom) + dw);
                READ_SE(off, list == 0 ? "luma_offset_l0" : "luma_offset_l1");
                if (off < -128 || off > 127) {
                    if (list == 0) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of asLumaOffsetL0 is %d, when luma_weight_l0_flag is 1,             asLumaOffsetL0 should be in the range of -128~127!\n", off);
                    } else {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of asLumaOffsetL1 is %d, when luma_weight_l1_flag is 1,             asLumaOffsetL1 should be in the range of -128~127!\n", off);
                    }
                    return SLICE_ERR;
                }
                lo[i] = (int16_t)off;
            }
            for (int c = 0; c < 2; c++) {
                cw[i][c] = (int16_t)(1 << sh->ChromaLog2WeightDenom);
                co[i][c] = 0;
            }
            if (chromaFlag[i]) {
                for (int c = 0; c < 2; c++) {
                    int32_t dw, doff;
                    READ_SE(dw, list == 0 ? "delta_chroma_weight_l0" : "delta_chroma_weight_l1");
                    if (dw < -128 || dw > 127) {
                        if (list == 0) {
                            H265D_LOG(h, 0, "IH265D_Decode : the value of delta_chroma_weight_l0 is %d, when chroma_weight_l0_flag                 is 1, delta_chroma_weight_l0 should be in the range of -128~127!\n", dw);
                        } else {
                            H265D_LOG(h, 0, "IH265D_Decode : the value of delta_chroma_weight_l1 is %d,                 when chroma_weight_l0_flag is 1, delta_chroma_weight_l1 should be                 in the range of -128~127!\n", dw);
                        }
                        return SLICE_ERR;
                    }
                    const int32_t w = (1 << sh->ChromaLog2WeightDenom) + dw;
                    cw[i][c] = (int16_t)w;
                    READ_SE(doff, list == 0 ? "chroma_offset_l0" : "chroma_offset_l1");
                    if (doff < -512 || doff > 511) {
                        if (list == 0) {
                            H265D_LOG(h, 0, "IH265D_Decode : the value of delta_chroma_offset_l0 is %d, delta_chroma_offset_l0                 should be in the range of -512~511!\n", doff);
                        } else {
                            H265D_LOG(h, 0, "IH265D_Decode : the value of delta_chroma_offset_l1 is %d, delta_chroma_offset_l1                 should be in the range of -512~511!\n", doff);
                        }
                        return SLICE_ERR;
                    }
                    // The chroma offset is coded relative to a prediction that depends on the
                    // weight, so the weight must be known first. With denominator 6 and the
                    // neutral weight 64 the terms 128 and 64 * 2 cancel and the offset equals
                    // doff. With weight 80 and doff 10 it is 128 + 10 - 160 = -22. The clamp
                    // brings the result back to 8 signed bits.
                    int32_t o = 128 + doff - (w * (1 << (7 - sh->ChromaLog2WeightDenom)));
                    o = o < -128 ? -128 : (o > 127 ? 127 : o);
                    co[i][c] = (int16_t)o;
                }
            }
        }
    }
    return 0;
}

// Builds one reference list from its temporary list.
void FillRefList(RpsList *dst, const RpsList &temp, int active, int totalCurr, int modified, const int32_t *entries)
{
    dst->count = active;
    for (int i = 0; i < active && i < 15; i++) {
        // Without modification the candidates repeat in order: for temporary POCs 8, 4 and three
        // active entries the list becomes 8, 4, 8. With modification each entry names its
        // candidate directly, a value GetRefListInfo has checked against NumPocTotalCurr. The zero
        // test avoids a modulo by zero when a skipped RASL picture has no candidates.
        const int idx = modified ? entries[i] : (totalCurr > 0 ? i % totalCurr : 0);
        dst->poc[i] = temp.poc[idx];
        dst->isLongTerm[i] = temp.isLongTerm[idx];
        dst->slot[i] = temp.slot[idx];
        dst->layerId[i] = temp.layerId[idx];
    }
}

// A list entry must name a picture of the DPB other than the one being
// decoded: a damaged header can leave entries that are only padding (a free
// entry, possibly the one the current picture then takes), and predicting from
// the picture being written reads samples other rows are still writing.
bool NamesAnotherPicture(const H265StreamCtx *h, const RpsList &l)
{
    for (int i = 0; i < l.count && i < 15; i++) {
        if (l.slot[i] >= HEVC_DPB_SLOTS) {
            return false;
        }
        const DpbEntry *e = &h->dpb[l.slot[i]];
        // While a first segment is being parsed curPic is still null, because ParseHead clears it,
        // so only free entries are caught then. DecodeMultSliceHeader repeats the check once the
        // picture has its entry.
        if (e->flags == 0 || e == h->frame.curPic) {
            return false;
        }
    }
    return true;
}

// Adds the pictures of one reference set behind those already in t, stopping without an error at
// 15 entries. The long-term mark comes from the caller, since the category of the set decides it.
void AppendList(RpsList *t, const RpsList &src, int longTerm)
{
    for (int i = 0; i < src.count && t->count < 15; i++) {
        t->poc[t->count] = src.poc[i];
        t->slot[t->count] = src.slot[i];
        t->isLongTerm[t->count] = longTerm;
        t->layerId[t->count] = src.layerId[i];
        t->count++;
    }
}

// Does the same for one of the two inter-layer subsets. These pictures are marked long-term, as
// multilayer HEVC treats them: they share the POC of the current picture, so motion vector scaling
// by POC distance would have nothing to scale by.
void AppendInterLayer(RpsList *t, const InterLayerRps *il, int subset)
{
    for (int i = 0; i < il->count[subset] && t->count < 15; i++) {
        t->poc[t->count] = il->poc[subset][i];
        t->slot[t->count] = (uint8_t)il->slot[subset][i];
        t->isLongTerm[t->count] = 1;
        t->layerId[t->count] = il->layerId[subset][i];
        t->count++;
    }
}

// Builds RefPicList0 and, for B slices, RefPicList1 in h->slice from the sorted sets. It needs the
// active counts, the modification entries and totalCurr from GetRefListInfo. Any entry that names
// no usable picture fails the slice and sets picErrorFlag, except for skipped RASL pictures, whose
// references may be absent.
uint32_t SetRefLists(H265StreamCtx *h, const RpsList *rps, const InterLayerRps *il, SliceHeader *sh, int32_t poc,
                     int totalCurr)
{
    SliceState *ss = &h->slice;
    const bool two = h->mvcEnable == 1 && il != nullptr;
    RpsList t0, t1;
    (void)memset_s(&t0, sizeof(t0), 0, sizeof(t0));
    (void)memset_s(&t1, sizeof(t1), 0, sizeof(t1));
    if (two) {
        if (il->count[0] > 15 || il->count[1] > 15) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of numActiveRefLayerPics0 is %d, numActiveRefLayerPics1 is %d,             it should not be larger than 15!\n", il->count[0], il->count[1]);
            return SLICE_ERR;
        }
        if (rps[ST_CURR_BEF].count > 15 || rps[ST_CURR_AFT].count > 15 || rps[LT_CURR].count > 15) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of pstRpsList[ST_CURR_BEF].iNumPic is %d,             pstRpsList[ST_CURR_AFT].iNumPic is %d, pstRpsList[LT_CURR].iNumPic is %d,            it should not be larger than 15!\n", rps[ST_CURR_BEF].count, rps[ST_CURR_AFT].count, rps[LT_CURR].count);
            return SLICE_ERR;
        }
    }
    // The temporary lists repeat until they hold max(active, NumPocTotalCurr) entries.
    const int n0 = sh->num_ref_idx_l0_active > totalCurr ? sh->num_ref_idx_l0_active : totalCurr;
    // List 0 starts with earlier pictures, then later ones, then long-term ones. For POC 12 with
    // earlier pictures 8 and 4, later picture 16 and four active entries, the first pass yields 8,
    // 4, 16 and the second repeats them, so RefPicList0 becomes 8, 4, 16, 8. A pass may overshoot
    // n0, which is harmless because only the active entries are copied.
    while (t0.count < n0 && t0.count < 15) {
        const int before = t0.count;
        AppendList(&t0, rps[ST_CURR_BEF], 0);
        if (two) {
            AppendInterLayer(&t0, il, 0);
        }
        AppendList(&t0, rps[ST_CURR_AFT], 0);
        AppendList(&t0, rps[LT_CURR], 1);
        if (two) {
            AppendInterLayer(&t0, il, 1);
        }
        // A pass that adds nothing means that all the sets are empty. Without this exit the loop
        // would never end, for example for a skipped RASL picture with no references left but a
        // nonzero active count.
        if (t0.count == before) {
            break;
        }
    }
    const int lay = h->nal.nuh_layer_id;
    // The repeat length is the smaller of the filled count and totalCurr, so an unmodified list
    // never picks an entry of the temporary list that was not filled.
    FillRefList(&ss->RefPicList0, t0, sh->num_ref_idx_l0_active, t0.count < totalCurr ? t0.count : totalCurr,
                sh->ref_pic_list_modification_flag_l0, sh->list_entry_l0);
    for (int i = 0; i < ss->RefPicList0.count && !h->raslSkipped; i++) {
        // A picture cannot predict from itself, so an entry with the current POC is an error. With
        // two layers the layer is compared as well, because an inter-layer reference legitimately
        // has the same POC in another layer.
        if (ss->RefPicList0.poc[i] == poc && (!two || ss->RefPicList0.layerId[i] == lay)) {
            H265D_LOG(h, 0, "IH265D_Decode : some of the refrence frames is not exist!\n");
            h->frame.picErrorFlag = 1;
            return SLICE_ERR;
        }
    }
    if (!h->raslSkipped && !NamesAnotherPicture(h, ss->RefPicList0)) {
        H265D_LOG(h, 0, "IH265D_Decode : some of the refrence frames is not exist!\n");
        h->frame.picErrorFlag = 1;
        return SLICE_ERR;
    }
    if (sh->slice_type == SLICE_B) {
        const int n1 = sh->num_ref_idx_l1_active > totalCurr ? sh->num_ref_idx_l1_active : totalCurr;
        // List 1 swaps the roles of the two directions and of the two inter-layer subsets. With
        // the pictures of the list 0 example its order is 16, 8, 4, 16.
        while (t1.count < n1 && t1.count < 15) {
            const int before = t1.count;
            AppendList(&t1, rps[ST_CURR_AFT], 0);
            if (two) {
                AppendInterLayer(&t1, il, 1);
            }
            AppendList(&t1, rps[ST_CURR_BEF], 0);
            AppendList(&t1, rps[LT_CURR], 1);
            if (two) {
                AppendInterLayer(&t1, il, 0);
            }
            if (t1.count == before) {
                break;
            }
        }
        FillRefList(&ss->RefPicList1, t1, sh->num_ref_idx_l1_active, t1.count < totalCurr ? t1.count : totalCurr,
                    sh->ref_pic_list_modification_flag_l1, sh->list_entry_l1);
        for (int i = 0; i < ss->RefPicList1.count && !h->raslSkipped; i++) {
            if (ss->RefPicList1.poc[i] == poc && (!two || ss->RefPicList1.layerId[i] == lay)) {
                H265D_LOG(h, 0, "IH265D_Decode : some of the refrence frames is not exist!\n");
                h->frame.picErrorFlag = 1;
                return SLICE_ERR;
            }
        }
        if (!h->raslSkipped && !NamesAnotherPicture(h, ss->RefPicList1)) {
            H265D_LOG(h, 0, "IH265D_Decode : some of the refrence frames is not exist!\n");
            h->frame.picErrorFlag = 1;
            return SLICE_ERR;
        }
    } else {
        // The count has to be cleared for P slices: DecodeMultSliceHeader checks both lists
        // whatever the slice type is, and entries kept from an earlier B slice could fail a good
        // slice.
        ss->RefPicList1.count = 0;
    }
    return 0;
}

// Reads the part of the header that only P and B slices have, from the active counts to the merge
// candidate limit. The sets in rps must already be sorted for this picture, since the number of
// usable references decides which fields are present and how wide they are.
uint32_t GetRefListInfo(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, const SpsRecord *sps,
                        const PpsRecord *pps, const RpsList *rps, const InterLayerRps *il, int32_t poc)
{
    int totalCurr = rps[ST_CURR_BEF].count + rps[ST_CURR_AFT].count + rps[LT_CURR].count;
    const int32_t t = h->nal.nal_unit_type;
    // A random access picture should not reference other pictures of its own layer. This is only
    // logged and parsing goes on; the limits below still apply.
    if (t >= 16 && t <= 21 && totalCurr != 0) {
        H265D_LOG(h, 1, "IH265D_Decode : The NALU Type is %d, the variable NumPocTotalCurr should be equal to 0!\n", t);
    }
    if (totalCurr > h->maxRefNum) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of RefPic is %d, should be less than or equal to %d!\n", totalCurr,
                  h->maxRefNum);
        return IH265D_ERR_REFNUM;
    }
    // Inter-layer pictures count towards the same limit, so the sum is tested again after they are
    // added. A base layer P slice has added none and must find its references in the sets alone.
    if (h->mvcEnable == 1 && il != nullptr) {
        totalCurr += il->NumActiveRefLayerPics;
        if (totalCurr > h->maxRefNum) {
            H265D_LOG(h, 0, "IH265D_Decode : The value of RefPic is %d, should be less than or equal to %d!\n",
                      totalCurr, h->maxRefNum);
            return IH265D_ERR_REFNUM;
        }
    }
    // A P or B slice needs at least one reference. Skipped RASL pictures are let through with
    // none, so that the rest of their header can still be parsed.
    if (totalCurr < 1 && !h->raslSkipped) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of NumPocTotalCurr is %d,             it should be greater than or equal to 1!\n", totalCurr);
        return SLICE_ERR;
    }
    // The PPS default for list 1 was loaded before the slice type was known, so it is dropped here
    // for P slices.
    if (sh->slice_type == SLICE_P) {
        sh->num_ref_idx_l1_active = 0;
    }
    READ_FLAG(sh->num_ref_idx_active_override_flag, "num_ref_idx_active_override_flag");
    if (sh->num_ref_idx_active_override_flag) {
        uint32_t v;
        READ_UE(v, "num_ref_idx_l0_active_minus1");
        // The coded value is one less than the count, so the limit of 14 allows 1 to 15 active
        // entries, the number of entries the list code fills. When the override flag is 0 the PPS
        // defaults loaded by ParseIndependent stay in force.
        if (v > 14) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_ref_idx_l0_active is %u,             it should be in the range of 1~15!\n", v + 1);
            return SLICE_ERR;
        }
        sh->num_ref_idx_l0_active = (int32_t)v + 1;
        if (sh->slice_type == SLICE_B) {
            READ_UE(v, "num_ref_idx_l1_active_minus1");
            if (v > 14) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of num_ref_idx_l1_active is %u,                 it should be in the range of 1~15!\n", v + 1);
                return SLICE_ERR;
            }
            sh->num_ref_idx_l1_active = (int32_t)v + 1;
        }
    }
    sh->ref_pic_list_modification_flag_l0 = 0;
    sh->ref_pic_list_modification_flag_l1 = 0;
    // With a single candidate there is nothing to reorder, and the stream holds no flags. The
    // index width follows the candidate count: three candidates need 2 bits, which can also code
    // 3, so each entry is checked before FillRefList uses it as an index.
    if (pps->lists_modification_present_flag && totalCurr > 1) {
        const int bits = CeilLog2((uint32_t)totalCurr);
        READ_FLAG(sh->ref_pic_list_modification_flag_l0, "ref_pic_list_modification_flag_l0");
        if (sh->ref_pic_list_modification_flag_l0) {
            for (int i = 0; i < sh->num_ref_idx_l0_active; i++) {
                READ_U(sh->list_entry_l0[i], bits, "list_entry_l0");
                if (sh->list_entry_l0[i] >= totalCurr) {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of pstSliceHeader->list_entry_l0[i] is %d,                 it should be in the range of 0~iNumPocTotalCurr -1!\n", sh->list_entry_l0[i]);
                    return SLICE_ERR;
                }
            }
        }
        if (sh->slice_type == SLICE_B) {
            READ_FLAG(sh->ref_pic_list_modification_flag_l1, "ref_pic_list_modification_flag_l1");
            if (sh->ref_pic_list_modification_flag_l1) {
                for (int i = 0; i < sh->num_ref_idx_l1_active; i++) {
                    READ_U(sh->list_entry_l1[i], bits, "list_entry_l1");
                    if (sh->list_entry_l1[i] >= totalCurr) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of pstSliceHeader->list_entry_l1[i] is %d,                 it should be in the range of 0~iNumPocTotalCurr -1!\n", sh->list_entry_l1[i]);
                        return SLICE_ERR;
                    }
                }
            }
        }
    }
    // The lists are built in the middle of parsing, as soon as the counts and modification entries
    // are known. A failure here leaves the remaining fields of the header unread.
    uint32_t ret = SetRefLists(h, rps, (h->mvcEnable == 1) ? il : nullptr, sh, poc, totalCurr);
    if (ret != 0) {
        return ret;
    }
    sh->mvd_l1_zero_flag = 0;
    if (sh->slice_type == SLICE_B) {
        READ_FLAG(sh->mvd_l1_zero_flag, "mvd_l1_zero_flag");
    }
    sh->cabac_init_flag = 0;
    if (pps->cabac_init_present_flag) {
        READ_FLAG(sh->cabac_init_flag, "cabac_init_flag");
    }
    // These defaults name the first entry of list 0. The direction is coded only in B slices, and
    // the index only when the chosen list has more than one entry, so the list must be settled
    // before its length is tested.
    sh->collocated_from_l0_flag = 1;
    sh->collocated_ref_idx = 0;
    if (sh->slice_temporal_mvp_enabled_flag) {
        if (sh->slice_type == SLICE_B) {
            READ_FLAG(sh->collocated_from_l0_flag, "collocated_from_l0_flag");
        }
        const int active = sh->collocated_from_l0_flag ? sh->num_ref_idx_l0_active : sh->num_ref_idx_l1_active;
        if (active > 1) {
            uint32_t v;
            READ_UE(v, "collocated_ref_idx");
            if (v > 14 || (int)v >= active) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of collocated_ref_idx is %u,                 it should be in the range of 0~14!\n", v);
                return SLICE_ERR;
            }
            sh->collocated_ref_idx = (int32_t)v;
        }
    }
    // P slices and B slices have separate enable flags in the PPS. When the matching one is 0 the
    // weight arrays are not touched and may still hold values of an earlier slice, so readers must
    // test the flag too.
    if ((pps->weighted_pred_flag && sh->slice_type == SLICE_P) ||
        (pps->weighted_bipred_flag && sh->slice_type == SLICE_B)) {
        if ((ret = PredWeightTable(h, r, sh, sps)) != 0) {
            return ret;
        }
    }
    uint32_t v;
    READ_UE(v, "five_minus_max_num_merge_cand");
    if (v > 4) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of max_num_merge_cand is %d, it should be in the range of 1~5!\n",
                  (int)(5 - (int64_t)v));
        return SLICE_ERR;
    }
    // Coded values 0 to 4 map to 5 down to 1 merge candidates, so the result is never zero.
    sh->MaxNumMergeCand = 5 - (int32_t)v;
    return 0;
}

// Finds out which pictures of other layers this slice may reference and hands the choice to
// SetInterLayerRPS. The base layer returns early with il cleared, which leaves zero inter-layer
// references for GetRefListInfo to add.
uint32_t ParseInterLayer(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, const VpsRecord *vps,
                         InterLayerRps *il, int32_t poc)
{
    const int lay = h->nal.nuh_layer_id;
    (void)memset_s(il, sizeof(*il), 0, sizeof(*il));
    sh->inter_layer_pred_enabled_flag = 0;
    sh->num_inter_layer_ref_pics_minus1 = 0;
    if (lay == 0) {
        return 0;
    }
    const uint32_t nDirect = vps->NumDirectRefLayers[lay & 1];
    int32_t active = 0;
    if (nDirect > 0) {
        // When the VPS says that all direct reference layers are active by default, nothing is
        // coded in the slice and the layers are taken in order. Otherwise the flag and counts
        // below are read from the header.
        if (!vps->default_ref_layers_active_flag) {
            READ_FLAG(sh->inter_layer_pred_enabled_flag, "inter_layer_pred_enabled_flag");
            if (!vps->max_one_active_ref_layer_flag && nDirect > 1) {
                READ_U(sh->num_inter_layer_ref_pics_minus1, CeilLog2(nDirect), "num_inter_layer_ref_pics_minus1");
            }
            if (!sh->inter_layer_pred_enabled_flag) {
                active = 0;
            } else if (vps->max_one_active_ref_layer_flag || nDirect == 1) {
                active = 1;
            } else {
                active = sh->num_inter_layer_ref_pics_minus1 + 1;
            }
            if (active > 63) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of numActiveRefLayerPics is %d,                 it should not be larger than 63\n", active);
                return SLICE_ERR;
            }
            // The layer indexes are coded only when a proper subset is active. If the active count
            // equals the number of direct layers, the mapping is simply 0, 1, 2 and so on, and
            // reading bits for it would shift every later field.
            if (active != (int32_t)nDirect) {
                for (int32_t i = 0; i < active; i++) {
                    READ_U(sh->inter_layer_pred_layer_idc[i], CeilLog2(nDirect), "inter_layer_pred_layer_idc");
                    if (sh->inter_layer_pred_layer_idc[i] > 1) {
                        H265D_LOG(h, 0, "IH265D_Decode : the value of inter_Layer_Pred_Layer_Idc is %d,                     it should not be larger than 1\n", sh->inter_layer_pred_layer_idc[i]);
                        return SLICE_ERR;
                    }
                }
            } else {
                for (int32_t i = 0; i < active; i++) {
                    sh->inter_layer_pred_layer_idc[i] = i;
                }
            }
        } else {
            active = (int32_t)nDirect;
            if (active > 63) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of numActiveRefLayerPics is %d, it should not be larger than 63\n", active);
                return SLICE_ERR;
            }
            sh->inter_layer_pred_enabled_flag = 1;
            for (int32_t i = 0; i < active; i++) {
                sh->inter_layer_pred_layer_idc[i] = i;
            }
        }
    }
    il->NumActiveRefLayerPics = active;
    return SetInterLayerRPS(vps, h, sh, lay, poc, il);
}

// Parses the fields that dependent segments inherit. Nearly each value gets its default first,
// because many fields are optional and sh may still hold the previous slice. The order of the
// reads is fixed by the bitstream syntax; moving one misreads everything behind it.
uint32_t ParseIndependent(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh)
{
    SliceState *ss = &h->slice;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const VpsRecord *vps = h->activeVps;
    const int32_t nut = h->nal.nal_unit_type;
    const bool first = sh->first_slice_segment_in_pic_flag != 0;
    const bool two = h->mvcEnable == 1;
    sh->pic_output_flag = 1;
    sh->short_term_ref_pic_set_idx = 0;
    sh->num_long_term_sps = 0;
    sh->num_long_term_pics = 0;
    sh->slice_temporal_mvp_enabled_flag = 0;
    sh->slice_sao_luma_flag = sh->slice_sao_chroma_flag = 0;
    sh->slice_cb_qp_offset = sh->slice_cr_qp_offset = 0;
    sh->ref_pic_list_modification_flag_l0 = sh->ref_pic_list_modification_flag_l1 = 0;
    sh->num_entry_point_offsets = 0;
    // The PPS supplies defaults for the reference counts, deblocking offsets and loop filter flag.
    // They stay in force unless this header carries its own values further down.
    sh->num_ref_idx_l0_active = (int32_t)pps->num_ref_idx_l0_default_active_minus1 + 1;
    sh->num_ref_idx_l1_active = (int32_t)pps->num_ref_idx_l1_default_active_minus1 + 1;
    sh->deblocking_filter_override_flag = 0;
    sh->slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
    sh->slice_beta_offset = pps->pps_beta_offset;
    sh->slice_tc_offset = pps->pps_tc_offset;
    sh->slice_loop_filter_across_slices_enabled_flag = pps->pps_loop_filter_across_slices_enabled_flag;
    sh->colour_plane_id = 0;
    sh->slice_pic_order_cnt_lsb = 0;
    sh->pStRps = nullptr;
    // The reserved bits are read and dropped to keep the bit position right for streams that use
    // them.
    for (uint32_t i = 0; i < pps->num_extra_slice_header_bits; i++) {
        uint32_t b;
        READ_FLAG(b, "slice_reserved_flag");
    }
    uint32_t st;
    READ_UE(st, "slice_type");
    if (st > 2) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of slice_type is %d, it should be in the range of 0~2!\n", (int)st);
        return SLICE_ERR;
    }
    const uint32_t tid = h->nal.TemporalId < 0 ? 0 : (uint32_t)h->nal.TemporalId;
    // Base layer slices must be intra in random access pictures and where the DPB size is 1, as
    // that one entry is taken by the current picture itself. Higher layers are exempt because they
    // can still predict from another layer at the same instant.
    if ((IsIrap(nut) || sps->sps_max_dec_pic_buffering[tid > 6 ? 6 : tid] == 1) && h->nal.nuh_layer_id == 0 &&
        st != SLICE_I) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of slice_type is %d, it should be equal to 2!\n", (int)st);
        return SLICE_ERR;
    }
    sh->slice_type = (int32_t)st;
    ss->sliceType = (int32_t)st;
    if (pps->output_flag_present_flag) {
        READ_FLAG(sh->pic_output_flag, "pic_output_flag");
    }
    if (sps->separate_colour_plane_flag) {
        READ_U(sh->colour_plane_id, 2, "colour_plane_id");
        if (sh->colour_plane_id > 2) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of colour_plane_id is %u, it should be less than 3!\n",
                      (unsigned)sh->colour_plane_id);
            return SLICE_ERR;
        }
    }
    // The sets start out empty and are filled only for pictures that are not IDR. An IDR picture
    // thus reaches the reference list code with zero references of its own layer.
    RpsList rps[RPS_LIST_NUM];
    (void)memset_s(rps, sizeof(rps), 0, sizeof(rps));
    InterLayerRps il;
    (void)memset_s(&il, sizeof(il), 0, sizeof(il));
    int32_t poc = 0;
    uint32_t ret;
    const bool idr = IsIdr(nut);
    bool readLsb = !idr;
    // An IDR picture normally has POC 0 and carries no LSBs. In a higher layer of a two-layer
    // stream they are present unless the VPS says otherwise, and they must then be consumed even
    // though the poc used here stays 0.
    if (two && idr && h->nal.nuh_layer_id > 0 && vps && !vps->poc_lsb_not_present_flag[h->nal.nuh_layer_id & 1]) {
        readLsb = true;
    }
    if (idr && !two) {
        if (first) {
            SetPrevTid0Pic(h);
        }
    }
    if (readLsb) {
        READ_U(sh->slice_pic_order_cnt_lsb, sps->Log2MaxPicOrderCntLsb, "slice_pic_order_cnt_lsb");
    }
    if (!idr) {
        if (first) {
            poc = ComputePicOrderCnt(h);
        } else {
            // Later segments take the POC from the picture instead of computing it again. That
            // requires a first segment whose header was read to its end, which is when
            // sliceDataFlag gets set.
            if (!h->frame.sliceDataFlag || h->frame.curPic == nullptr) {
                H265D_LOG(h, 0, "IH265D_Decode : the first slice segment in pic is not valid, can't get the poc!\n");
                return SLICE_ERR;
            }
            poc = h->frame.curPic->poc;
        }
        // RASL pictures of a CRA that starts decoding are dropped: their
        // missing references are no error.
        h->raslSkipped = (nut == 8 || nut == 9) && h->NoRaslOutputFlag ? 1 : 0;
        READ_FLAG(sh->short_term_ref_pic_set_sps_flag, "short_term_ref_pic_set_sps_flag");
        SpsRecord *wsps = h->activeSps;
        if (!sh->short_term_ref_pic_set_sps_flag) {
            if (DecodeShortRPS(h, wsps, r, wsps->num_short_term_ref_pic_sets) != 0) {
                return SLICE_ERR;
            }
            // A set coded in the slice header lives in the entry just past the SPS's own sets, so
            // it is stored in the active SPS record. The next slice that codes its own set uses
            // the same entry, so pStRps must not be kept beyond the current slice.
            sh->pStRps = &wsps->st_rps[wsps->num_short_term_ref_pic_sets];
        } else {
            if (wsps->num_short_term_ref_pic_sets == 0) {
                if (two) {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of colour_plane_id is %d,                 it should be equal to 0 when num_short_term_ref_pic_sets is equal to 0!\n", sh->colour_plane_id);
                } else {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of colour_plane_id is %d, it should be equal to 0 when                 num_short_term_ref_pic_sets is equal to 0!\n", sh->colour_plane_id);
                }
                return SLICE_ERR;
            }
            // With only one set the index is not coded and stays 0. With three sets it takes 2
            // bits and could be 3, which the following range test rejects.
            if (wsps->num_short_term_ref_pic_sets > 1) {
                READ_U(sh->short_term_ref_pic_set_idx, CeilLog2(wsps->num_short_term_ref_pic_sets),
                       "short_term_ref_pic_set_idx");
            }
            if ((uint32_t)sh->short_term_ref_pic_set_idx >= wsps->num_short_term_ref_pic_sets) {
                return SLICE_ERR;
            }
            sh->pStRps = &wsps->st_rps[sh->short_term_ref_pic_set_idx];
        }
        LtRefInfo lt;
        (void)memset_s(&lt, sizeof(lt), 0, sizeof(lt));
        if (sps->long_term_ref_pics_present_flag) {
            // One buffer is needed for the current picture, so the references can be at most the
            // DPB size minus one. For a size of 5 the limit is 4, and 2 SPS entries plus 3
            // explicit ones are refused although each count alone would pass.
            const uint32_t lim = sps->sps_max_dec_pic_buffering[sps->sps_max_sub_layers_minus1 > 6 ? 6 : sps->sps_max_sub_layers_minus1] - 1;
            uint32_t v = 0;
            if (sps->num_long_term_ref_pics_sps > 0) {
                READ_UE(v, "num_long_term_sps");
                if (v > sps->num_long_term_ref_pics_sps || (two && v > 17)) {
                    H265D_LOG(h, 0, "IH265D_Decode : the value of num_long_term_sps is %u, it should be in the                 range of 0~num_long_term_ref_pics_sps!\n", v);
                    return SLICE_ERR;
                }
            }
            sh->num_long_term_sps = (int32_t)v;
            READ_UE(v, "num_long_term_pics");
            if (v > lim || v > 17) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of num_long_term_pics is %u, it should not be bigger             than sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n", v);
                return SLICE_ERR;
            }
            sh->num_long_term_pics = (int32_t)v;
            const uint32_t total = (uint32_t)sh->num_long_term_sps + (uint32_t)sh->num_long_term_pics;
            if (total > lim || total > 17) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of uiNumLtRps is %u, it should not be bigger than             sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n", total);
                return SLICE_ERR;
            }
            for (uint32_t i = 0; i < total; i++) {
                uint32_t err = 0;
                ParseLongTermRefPic(h, r, sh, sps, (int)i, &err);
                if (err) {
                    return err;
                }
            }
            SetLongTermRPS(poc, sps, sh, &lt);
        }
        // Combines the POC, the short-term set and the long-term entries into the lists used from
        // here on. rpsMissingCurr was cleared before this header was parsed, so a nonzero value
        // concerns this slice and ends it before any list is built.
        SortRpsList(h, poc, sh->pStRps, &lt, rps);
        if (h->rpsMissingCurr) {
            return SLICE_ERR;
        }
        if (sps->sps_temporal_mvp_enabled_flag) {
            READ_FLAG(sh->slice_temporal_mvp_enabled_flag, "slice_temporal_mvp_enabled_flag");
        }
    } else if (first && two) {
        poc = 0;
    }
    if (two && vps != nullptr) {
        // This has to come after the reference sets and before the SAO flags, where the syntax
        // puts it. The count it leaves in il is then added to the total in GetRefListInfo.
        if ((ret = ParseInterLayer(h, r, sh, vps, &il, poc)) != 0) {
            return ret;
        }
    }
    if (sps->sample_adaptive_offset_enabled_flag) {
        READ_FLAG(sh->slice_sao_luma_flag, "slice_sao_luma_flag");
        READ_FLAG(sh->slice_sao_chroma_flag, "slice_sao_chroma_flag");
    }
    if (sh->slice_type == SLICE_P || sh->slice_type == SLICE_B) {
        if ((ret = GetRefListInfo(h, r, sh, sps, pps, rps, &il, poc)) != 0) {
            return ret;
        }
    } else {
        sh->num_ref_idx_l0_active = 0;
        sh->num_ref_idx_l1_active = 0;
        ss->RefPicList0.count = 0;
        ss->RefPicList1.count = 0;
    }
    READ_SE(sh->slice_qp_delta, "slice_qp_delta");
    if (pps->pps_slice_chroma_qp_offsets_present_flag) {
        READ_SE(sh->slice_cb_qp_offset, "slice_cb_qp_offset");
        if (sh->slice_cb_qp_offset < -12 || sh->slice_cb_qp_offset > 12) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of slice_cb_qp_offset is %d,                 it should be in the range of -12~12!\n", sh->slice_cb_qp_offset);
            return SLICE_ERR;
        }
        READ_SE(sh->slice_cr_qp_offset, "slice_cr_qp_offset");
        if (sh->slice_cr_qp_offset < -12 || sh->slice_cr_qp_offset > 12) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of slice_cr_qp_offset is %d,                 it should be in the range of -12~12!\n", sh->slice_cr_qp_offset);
            return SLICE_ERR;
        }
    }
    if (pps->deblocking_filter_override_enabled_flag) {
        READ_FLAG(sh->deblocking_filter_override_flag, "deblocking_filter_override_flag");
    }
    if (sh->deblocking_filter_override_flag) {
        READ_FLAG(sh->slice_deblocking_filter_disabled_flag, "slice_deblocking_filter_disabled_flag");
        if (!sh->slice_deblocking_filter_disabled_flag) {
            int32_t v;
            READ_SE(v, "slice_beta_offset_div2");
            // The offsets are coded in half units, so -3 becomes -6. A value far out of range is
            // replaced by 0x7FFF instead of being doubled, which avoids integer overflow; the
            // range test below then rejects the slice anyway.
            sh->slice_beta_offset = (v < -64 || v > 64) ? 0x7FFF : v * 2;
            if (v < -6 || v > 6) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of slice_beta_offset is %d,                 it should be in the range of -12~12!\n", sh->slice_beta_offset);
                return SLICE_ERR;
            }
            READ_SE(v, "slice_tc_offset_div2");
            sh->slice_tc_offset = (v < -64 || v > 64) ? 0x7FFF : v * 2;
            if (v < -6 || v > 6) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of slice_tc_offset is %d,                 it should be in the range of -12~12!\n", sh->slice_tc_offset);
                return SLICE_ERR;
            }
        }
    }
    // The flag is coded only if SAO or deblocking is active in this slice, so both must be decided
    // before this point. Otherwise the PPS value set at the start remains.
    if (pps->pps_loop_filter_across_slices_enabled_flag &&
        (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag || !sh->slice_deblocking_filter_disabled_flag)) {
        READ_FLAG(sh->slice_loop_filter_across_slices_enabled_flag, "slice_loop_filter_across_slices_enabled_flag");
    }
    if (first) {
        // The DPB is changed only once per picture, and only after the fields above have passed
        // their checks, so a header that fails earlier does not disturb stored pictures. The
        // reference lists already exist at this point and hold slots chosen before the new picture
        // takes its own.
        ret = two ? RefreshDPBForInterLayer(h, poc, rps, RPS_LIST_NUM) : RefreshDPB(h, poc, rps);
        if (ret != 0) {
            // The all-ones value is a general failure and is mapped to the slice error, while more
            // specific codes go to the caller unchanged.
            return ret == 0xFFFFFFFFu ? SLICE_ERR : ret;
        }
        if (h->frame.curPic == nullptr) {
            H265D_LOG(h, 0, "IH265D_Decode : failed to allocate DPB!\n");
            return SLICE_ERR;
        }
    }
    // Set as the very last step, so dependent segments cannot inherit from a header that was only
    // partly read.
    ss->independentHeaderValid = 1;
    return 0;
}

// Head of a segment header: flags, PPS activation and the segment address.
uint32_t ParseHead(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, bool clearPicture)
{
    // The flag is coded only for later segments and only if the PPS allows it, so it needs a
    // default for all other cases.
    sh->dependent_slice_segment_flag = 0;
    READ_FLAG(sh->first_slice_segment_in_pic_flag, "first_slice_segment_in_pic_flag");
    if (sh->first_slice_segment_in_pic_flag) {
        // CheckDependentSlice passes false so that classifying a segment does not drop the current
        // picture. Even so, such a call can refresh the PPS tables and switch the active parameter
        // sets.
        if (clearPicture) {
            h->frame.sliceDataFlag = 0;
            h->frame.picErrorFlag = 0;
            h->frame.curPic = nullptr;  // the previous picture is complete
        }
    } else if (h->frame.curPic != nullptr && h->frame.sliceDataFlag && h->nal.TemporalId != h->frame.picTemporalId) {
        if (clearPicture) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of nuh_temporal_id is %d,                 it is not equal to firstSliceSegment nuh_temporal_id!\n", h->nal.TemporalId);
        } else {
            H265D_LOG(h, 0, "IH265D_Decode : the value of nuh_temporal_id is %d, it is not equal to firstSliceSegment                 nuh_temporal_id!\n", h->nal.TemporalId);
        }
        return SLICE_ERR;
    }
    const int32_t nut = h->nal.nal_unit_type;
    if (nut >= 16 && nut <= 23) {
        READ_FLAG(sh->no_output_of_prior_pics_flag, "no_output_of_prior_pics_flag");
    }
    uint32_t ppsId;
    READ_UE(ppsId, "slice_pic_parameter_set_id");
    sh->slice_pic_parameter_set_id = (int32_t)(ppsId > 0x7FFFFFFFu ? 0x7FFFFFFFu : ppsId);
    // An id above 0x7FFFFFFF turns negative in the signed compare and would get past it. The
    // second, unsigned test stops it before it is used as an index.
    if ((int32_t)ppsId >= h->maxPpsNum || ppsId > 63) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of slice_pic_parameter_set_id is %u,             it should be in the range of 0~(iMaxPPSNum - 1)!\n", ppsId);
        return SLICE_ERR;
    }
    PpsRecord *pps = h->pps[ppsId];
    if (pps == nullptr || !pps->valid) {
        H265D_LOG(h, 0, "IH265D_Decode : The ID of PPS that current SliceHeader refered is %u, which is not exist!\n",
                  ppsId);
        return SLICE_ERR;
    }
    SpsRecord *sps = h->sps[pps->pps_seq_parameter_set_id];
    if (sps == nullptr || !sps->valid) {
        H265D_LOG(h, 0, "IH265D_Decode : The ID of SPS that current Slice refered is %u, which is not exist!\n",
                  pps->pps_seq_parameter_set_id);
        return SLICE_ERR;
    }
    VpsRecord *vps = h->vps[sps->sps_video_parameter_set_id];
    if (vps == nullptr || !vps->valid) {
        H265D_LOG(h, 0, "IH265D_Decode : The ID of VPS that current Slice refered is %u, which is not exist!\n",
                  sps->sps_video_parameter_set_id);
        return SLICE_ERR;
    }
    // A later segment must keep the geometry its picture started with.
    if (!sh->first_slice_segment_in_pic_flag && h->activeSps != nullptr && h->activeSps != sps &&
        h->frame.curPic != nullptr) {
        return SLICE_ERR;
    }
    // The size limits and the PPS tables are handled once per picture, and before the sets become
    // active, so an oversized SPS is refused while the old sets are still in place.
    if (sh->first_slice_segment_in_pic_flag) {
        uint32_t ret = CheckSpsForPicture(h, sps);
        if (ret == 0) {
            ret = RefreshPpsTables(h, sps, pps);
        }
        if (ret != 0) {
            return ret;
        }
    } else if (pps->tablesWidthInCtbs != sps->PicWidthInCtbsY || pps->tablesHeightInCtbs != sps->PicHeightInCtbsY) {
        return SLICE_ERR;
    }
    if (h->activePps != pps || h->activeSps != sps || h->activeVps != vps) {
        H265D_Quiesce(h);  // rows of the pool read the active sets
        h->activePps = pps;
        h->activeSps = sps;
        h->activeVps = vps;
    }
    h->highestTid = (int32_t)sps->sps_max_sub_layers_minus1;
    // The first segment starts at block 0 by definition and its address is not coded, so the head
    // ends here. SliceAddrRs is set as well because a first segment is always independent.
    if (sh->first_slice_segment_in_pic_flag) {
        sh->slice_segment_address = 0;
        h->slice.SliceAddrRs = 0;
        return 0;
    }
    if (pps->dependent_slice_segments_enabled_flag) {
        READ_FLAG(sh->dependent_slice_segment_flag, "dependent_slice_segment_flag");
    }
    uint32_t addr;
    // The width of the address depends on the SPS that was just activated. A 1920x1080 picture
    // with 64x64 blocks has 30 * 17 = 510 of them, so the address takes 9 bits; 510 and 511 fit in
    // those bits but lie outside the picture.
    READ_U(addr, CeilLog2(sps->PicSizeInCtbsY), "slice_segment_address");
    if (addr >= sps->PicSizeInCtbsY) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of slice_segment_address is %u, it should be less than                 PicSizeInCtbsY, whose value is %u !\n", addr, sps->PicSizeInCtbsY);
        return SLICE_ERR;
    }
    sh->slice_segment_address = (int32_t)addr;
    return 0;
}
}  // namespace

// Starts the new picture after the header of its first segment has been accepted. The previous
// picture is ended first, before SetFrameParam sets up the frame state for the new one.
uint32_t InitCurRecFrameOnFirstSegment(H265StreamCtx *h)
{
    H265D_EndPicture(h);
    uint32_t ret = SetFrameParam(h, &h->frame);
    if (ret != 0) {
        return ret;
    }
    DpbEntry *e = h->frame.curPic;
    if (e != nullptr && h->slice.sliceType < e->lowestSliceType) {
        e->lowestSliceType = h->slice.sliceType;
    }
    return 0;
}

// Returns 0 for an independent segment, 1 for a dependent one that has a valid header to inherit
// from, and an error code otherwise. Callers must not take the 1 for a failure. For an independent
// segment it also records the new slice address and invalidates the inherited header until the
// full parse succeeds.
uint32_t CheckDependentSlice(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh)
{
    uint32_t ret = ParseHead(h, r, sh, false);
    if (ret != 0) {
        return ret;
    }
    if (!sh->dependent_slice_segment_flag) {
        h->slice.SliceAddrRs = sh->slice_segment_address;
        h->slice.independentHeaderValid = 0;
        return 0;
    }
    return h->slice.independentHeaderValid ? 1u : SLICE_ERR;
}

// Parses a complete segment header and leaves r at the first byte of slice data. With
// restoreNalHeader set it works on the saved NAL header, which has to be put back before ParseHead
// because NAL type, layer and temporal id steer the parsing.
uint32_t DecodeMultSliceHeader(H265StreamCtx *h, H265BitReader *r, SliceHeader *sh, int restoreNalHeader)
{
    if (restoreNalHeader) {
        h->nal = h->prevNal;
    }
    // ParseIndependent sets raslSkipped only for pictures that are not IDR, so without this reset
    // an IDR picture could inherit the flag and have its reference checks switched off.
    h->rpsMissingCurr = 0;
    h->raslSkipped = 0;
    uint32_t ret = ParseHead(h, r, sh, true);
    if (ret != 0) {
        return ret;
    }
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    SliceState *ss = &h->slice;
    if (sh->first_slice_segment_in_pic_flag) {
        ss->independentHeaderValid = 0;
        if ((ret = ParseIndependent(h, r, sh)) != 0) {
            return ret;
        }
    } else if (!sh->dependent_slice_segment_flag) {
        // SliceAddrRs is the address of the independent segment that begins the slice. Dependent
        // segments leave it alone, so all segments of a slice share one value.
        ss->SliceAddrRs = sh->slice_segment_address;
        ss->independentHeaderValid = 0;
        if ((ret = ParseIndependent(h, r, sh)) != 0) {
            return ret;
        }
    } else if (!ss->independentHeaderValid) {
        H265D_LOG(h, 0, "IH265D_Decode : the independent slice segment header is invalid !\n");
        return SLICE_ERR;
    }
    // Entry points belong to each segment and are not inherited. ParseIndependent does not run for
    // dependent segments, so the count must be cleared here too.
    sh->num_entry_point_offsets = 0;
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        uint32_t n;
        READ_UE(n, "num_entry_point_offsets");
        // The first tile starts with the slice data and needs no entry point, so a 4 by 2 tile
        // grid allows at most 7.
        if (pps->tiles_enabled_flag && n > pps->num_tile_columns * pps->num_tile_rows - 1) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_entry_point_offsets is error,             it is bigger than pstCurPPS->num_tile_columns * pstCurPPS->num_tile_rows-1\n");
            return SLICE_ERR;
        }
        if (pps->entropy_coding_sync_enabled_flag && n > sps->PicHeightInCtbsY - 1) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_entry_point_offsets is error,             it is bigger than pstCurSPS->pic_height_in_ctbs-1\n");
            return SLICE_ERR;
        }
        sh->num_entry_point_offsets = (int32_t)n;
        if (n > 0) {
            uint32_t len;
            READ_UE(len, "offset_len_minus1");
            if (len > 31) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of offset_len is %u, it should be in the range of 1~32!\n",
                          len + 1);
                return SLICE_ERR;
            }
            sh->offset_len = (int32_t)len + 1;
            for (uint32_t i = 0; i < n; i++) {
                // Offsets can be up to 32 bits long. The header field keeps just the last one
                // read; each offset is passed on with its index through H265D_NoteEntryPoint.
                uint32_t v = H265DBsReadNBits(r, sh->offset_len);
                H265D_Trace(h, "entry_point_offset_minus1", v);
                sh->entry_point_offset_minus1 = (int32_t)v;
                H265D_NoteEntryPoint(h, (int32_t)i, v);
            }
        }
    }
    if (pps->slice_segment_header_extension_present_flag) {
        uint32_t len;
        READ_UE(len, "slice_segment_header_extension_length");
        if (len > 256) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of slice_segment_header_extension_length is %u,                 it should be in the range of 0~256!\n", len);
            return SLICE_ERR;
        }
        // The extension length is in bytes, so the limit of 256 skips at most 2048 bits. The
        // content is not interpreted.
        H265DBsSkipBits(r, (int64_t)len * 8);
    }
    // Summed wide: slice_qp_delta can be the invalid se(v) value of a damaged header.
    const int64_t sliceQp = 26 + (int64_t)pps->init_qp_minus26 + sh->slice_qp_delta;
    // With init_qp_minus26 of 4 and a delta of -3 the slice QP is 26 + 4 - 3 = 27. The lower limit
    // falls with bit depth and is -12 for 10-bit video. The sum is formed here, not in
    // ParseIndependent, so a dependent segment combines the inherited delta with the PPS it names
    // itself.
    if (sh->slice_qp_delta < -128 || sh->slice_qp_delta > 128 || sliceQp < -sps->QpBdOffsetY || sliceQp > 51) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of slice_qp is %d, it should be in the range of %d~51!\n",
                  (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, sliceQp)), -sps->QpBdOffsetY);
        return SLICE_ERR;
    }
    sh->SliceQpY = (int32_t)sliceQp;
    // byte_alignment(): one bit equal to 1, then zeros.
    uint32_t one;
    READ_FLAG(one, "alignment_bit_equal_to_one");
    V265UvuBitStreamSearchNextByte(r);
    // The division is exact because the reader has just been moved to a byte boundary.
    sh->sliceDataByteOffset = r->consumed / 8;
    // A negative remainder means that fields were read past the end of the data. Values taken from
    // there cannot be used, so the segment is dropped before a new picture is started with them.
    if (H265DBsBitsLeft(r) < 0) {
        return SLICE_ERR;
    }
    if (sh->first_slice_segment_in_pic_flag) {
        // From here on later segments may join the picture: ParseHead compares their temporal id
        // with the one stored here, and ParseIndependent takes the POC from curPic.
        h->frame.sliceDataFlag = 1;
        h->frame.picTemporalId = h->nal.TemporalId;
        if ((ret = InitCurRecFrameOnFirstSegment(h)) != 0) {
            return ret;
        }
        // The lists were built before the picture took its entry, which may be
        // one a damaged list still names (unmarked by this picture's RPS).
        if (!h->raslSkipped && (!NamesAnotherPicture(h, ss->RefPicList0) || !NamesAnotherPicture(h, ss->RefPicList1))) {
            H265D_LOG(h, 0, "IH265D_Decode : some of the refrence frames is not exist!\n");
            h->frame.picErrorFlag = 1;
            return SLICE_ERR;
        }
    } else {
        // A segment whose picture never got a DPB entry, for example because its first segment was
        // lost, has nowhere to write its samples.
        if (h->frame.curPic == nullptr) {
            H265D_LOG(h, 0, "IH265D_Decode : it's not first slice segment and failed to allocate DPB before!\n");
            return SLICE_ERR;
        }
        if (ss->sliceType < h->frame.curPic->lowestSliceType) {
            h->frame.curPic->lowestSliceType = ss->sliceType;
        }
    }
    return 0;
}
