// Decoded picture buffer: POC, reference picture sets, marking, refresh at
// IRAP pictures, the inter-layer set and picture output.
#include "bounded.h"
#include "stream/ps_parse.h"
#include "stream/read_macros.h"

namespace {
// Number of DPB slots in use: maxRefNum 4 gives 6, and 16 gives 17 rather than 18. maxRefNum must
// keep the value InitDPB saw, or the slot loops reach entries without buffers.
int EntryCount(const H265StreamCtx *h)
{
    const int n = h->maxRefNum + 2;
    return n > HEVC_DPB_SLOTS ? HEVC_DPB_SLOTS : n;
}
}  // namespace

// Allocates for the stream's maximum size, so maxWidth, maxHeight, maxRefNum and alignment must be
// set first. Motion storage is one block cut into equal parts, while each entry gets its own block
// for its planes. A failed plane allocation ends the loop, and the entries left with a null
// planeBuf[0] are skipped by TakeNewEntry.
uint32_t InitDPB(H265StreamCtx *h)
{
    const uint32_t W = h->maxWidth, H = h->maxHeight, a = h->alignment, b = H265D_SampleBytes(h);
    const int n = EntryCount(h);
    // The rounding mask works only when the alignment is a power of two. 1920x1080 has 8100 blocks
    // of 16x16, so 226800 bytes, or 226816 at 64-byte alignment.
    const uint32_t motionPer = ((W * H / 256) * 28 + a - 1) & ~(a - 1);
    uint8_t *motion = (uint8_t *)H265D_MmMalloc(&h->mm, motionPer * (uint32_t)n, a);
    (void)memset_s(h->dpb, sizeof(h->dpb), 0, sizeof(h->dpb));
    // Computed in 64 bits so that the test below can catch a total too large for the allocator's
    // 32-bit size. 1920x1080 at one byte per sample needs 2176 * 1240 = 2698240 bytes of luma and
    // 674560 for each chroma plane.
    const uint64_t luma = (uint64_t)(W + 256) * (H + 160) * b;
    const uint64_t chroma = ((luma / 4) + a - 1) & ~(uint64_t)(a - 1);
    const uint64_t lumaAl = (luma + a - 1) & ~(uint64_t)(a - 1);
    const uint64_t total = lumaAl + 2 * chroma;
    if (total > 0xFFFFFFFFull - a) {
        h->mm.ok = 0;
        return IH265D_ERR_MALLOC;
    }
    for (int i = 0; i < n; i++) {
        DpbEntry *e = &h->dpb[i];
        uint8_t *buf = (uint8_t *)H265D_MmMallocUnfilled(&h->mm, (uint32_t)total, a);
        if (buf == nullptr) {
            break;
        }
        e->planeBytes = (uint32_t)total;
        e->planeBuf[0] = buf;
        e->planeBuf[1] = buf + lumaAl;
        e->planeBuf[2] = buf + lumaAl + chroma;
        e->motionStore = motion ? motion + motionPer * (uint32_t)i : nullptr;
        e->cuStat = (uint32_t *)H265D_MmMalloc(&h->mm, 72, a);
        e->userData = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_MAX_USER_DATA, a);
        e->lowestSliceType = 2;
    }
    return h->mm.ok ? 0 : IH265D_ERR_MALLOC;
}

// Moves the POC anchor prevTid0Poc on to the previous picture if that qualifies. It must run
// before RefreshDPB or RefreshDPBForInterLayer, which overwrite the last* fields it reads.
void SetPrevTid0Pic(H265StreamCtx *h)
{
    const int32_t nut = h->nal.nal_unit_type;
    const bool idr = nut == 19 || nut == 20;
    if (!idr && h->lastPicValid) {
        const int32_t t = h->lastNalUnitType;
        // Only a picture of temporal layer 0 can be the anchor. Types 0 and 6 to 14, among them
        // RADL and RASL pictures, are passed over and the older anchor stays.
        if (h->lastPicTid == 0 && t != 0 && !(t >= 6 && t <= 14)) {
            h->prevTid0Poc = h->lastPicPoc;
        }
    } else {
        h->prevTid0Poc = 0;
        h->lastNalUnitType = nut;
    }
}

// Rebuilds the full POC from the low bits in the slice header by choosing the high part that lands
// nearest the anchor. It has to see eosFlag before RefreshDpbIDR clears it.
int32_t ComputePicOrderCnt(H265StreamCtx *h)
{
    SetPrevTid0Pic(h);
    const SpsRecord *sps = h->activeSps;
    const int32_t maxLsb = 1 << sps->Log2MaxPicOrderCntLsb;
    const int32_t lsb = h->slice.sh.slice_pic_order_cnt_lsb;
    // The mask gives a non-negative low part even for a negative anchor: with maxLsb 16, -3 splits
    // into 13 and -16.
    const int32_t prevLsb = h->prevTid0Poc & (maxLsb - 1);
    const int32_t prevMsb = h->prevTid0Poc - prevLsb;
    int32_t msb;
    // The low bits have wrapped. With maxLsb 16 and anchor 30, prevLsb is 14 and prevMsb 16; an
    // lsb of 2 is 12 lower, at least half the range, so msb becomes 32 and the POC 34.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        msb = prevMsb - maxLsb;
    } else {
        msb = prevMsb;
    }
    const int32_t nut = h->nal.nal_unit_type;
    if (nut >= 16 && nut <= 23) {
        // IDR and BLA pictures, and any IRAP picture after an end of sequence, drop the high part.
        // A CRA picture in mid-stream keeps counting from the anchor.
        if (h->eosFlag || nut <= 20) {
            h->NoRaslOutputFlag = 1;
            return lsb;
        }
        h->NoRaslOutputFlag = 0;
        return lsb + msb;
    }
    if (h->eosFlag) {
        h->NoRaslOutputFlag = 1;
    }
    return lsb + msb;
}

// Returns the lowest slot holding a matching reference picture of the same sequence and layer, or
// -1. With exact zero only the low POC bits count, as for a long-term reference sent without its
// high part: with 4 low bits, a request for 2 matches POC 34.
int32_t FindRefPicByPoc(int32_t poc, int exact, H265StreamCtx *h, int32_t layerId)
{
    const int n = EntryCount(h);
    const int32_t mask = (1 << h->activeSps->Log2MaxPicOrderCntLsb) - 1;
    for (int i = 0; i < n; i++) {
        const DpbEntry *e = &h->dpb[i];
        if (e->cvsCounter != h->cvsCounter || !(e->flags & DPB_FLAG_REF) || e->layerId != layerId ||
            e == h->frame.curPic) {
            continue;
        }
        if (exact ? e->poc == poc : (e->poc & mask) == (poc & mask)) {
            return i;
        }
    }
    return -1;
}

namespace {
// Stand-in for a missing reference the current picture uses: the completed
// picture of this coded video sequence nearest in POC (never the picture itself).
int32_t FindStandIn(H265StreamCtx *h, int32_t poc, int32_t layerId)
{
    const int n = EntryCount(h);
    int32_t best = -1;
    int64_t bestDist = 0;
    for (int i = 0; i < n; i++) {
        const DpbEntry *e = &h->dpb[i];
        if (e->cvsCounter != h->cvsCounter || e->state != 1 || e->flags == 0 || e->layerId != layerId ||
            e == h->frame.curPic) {
            continue;
        }
        // Taken in 64 bits because two int32 POCs can lie further apart than int32 holds. On a tie
        // the lower slot stays, since only a smaller distance replaces it.
        const int64_t d = e->poc > poc ? (int64_t)e->poc - poc : (int64_t)poc - e->poc;
        if (best < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

// The picture may not have its DPB entry yet, so the error is also left in h->picErrorFlag, which
// TakeNewEntry hands to the next entry it fills.
void MarkMissing(H265StreamCtx *h)
{
    h->frame.picErrorFlag = 1;
    h->picErrorFlag = 1;
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->errorFlag = 1;
    }
}

void AddEntry(RpsList *l, int32_t poc, int32_t slot, int32_t lt, int32_t layer)
{
    if (l->count >= 15) {
        return;
    }
    l->poc[l->count] = poc;
    l->slot[l->count] = (uint8_t)slot;
    l->isLongTerm[l->count] = lt;
    l->layerId[l->count] = layer;
    l->count++;
}
}  // namespace

// Turns the slice's reference picture set into lists of DPB slots: Curr lists for pictures the
// current one uses, Foll lists for those kept for later. Reference marks do not change here, but
// only when RefreshDPB or RefreshDPBForInterLayer receives the lists.
void SortRpsList(H265StreamCtx *h, int32_t poc, const ShortTermRps *st, const LtRefInfo *lt, RpsList *lists)
{
    (void)memset_s(lists, sizeof(RpsList) * RPS_LIST_NUM, 0, sizeof(RpsList) * RPS_LIST_NUM);
    const int32_t layer = h->nal.nuh_layer_id;
    // A missing "Foll" entry is left out; a missing "Curr" entry gets a stand-in.
    auto place = [&](int32_t refPoc, int32_t slot, bool used, int32_t curr, int32_t foll, int32_t isLt,
                     int32_t searchPoc) {
        if (slot < 0) {
            // A picture that is not decoded has nothing to stand in for.
            if (!used || h->raslSkipped) {
                return;
            }
            MarkMissing(h);
            slot = FindStandIn(h, searchPoc, layer);
            if (slot < 0) {
                h->rpsMissingCurr = 1;
                return;
            }
            AddEntry(&lists[curr], refPoc, slot, isLt, layer);
            return;
        }
        // A long-term request may carry only low POC bits, so the list takes the full POC of the
        // picture found.
        AddEntry(&lists[used ? curr : foll], isLt ? h->dpb[slot].poc : refPoc, slot, isLt, layer);
    };
    if (st != nullptr) {
        for (int i = 0; i < st->NumNegativePics && i < 17; i++) {
            const int32_t p = poc + st->DeltaPocS0[i];
            place(p, FindRefPicByPoc(p, 1, h, layer), st->UsedByCurrPicS0[i] != 0, ST_CURR_BEF, ST_FOLL, 0, p);
        }
        for (int i = 0; i < st->NumPositivePics && i < 17; i++) {
            const int32_t p = poc + st->DeltaPocS1[i];
            place(p, FindRefPicByPoc(p, 1, h, layer), st->UsedByCurrPicS1[i] != 0, ST_CURR_AFT, ST_FOLL, 0, p);
        }
    }
    if (lt != nullptr) {
        const int n = lt->num_long_term_sps + lt->num_long_term_pics;
        for (int i = 0; i < n && i < 17; i++) {
            const int exact = lt->delta_poc_msb_present_flag[i];
            place(lt->poc[i], FindRefPicByPoc(lt->poc[i], exact, h, layer), lt->used[i] != 0, LT_CURR, LT_FOLL, 1,
                  lt->poc[i]);
        }
    }
}

void RefreshDpbIDR(H265StreamCtx *h, int32_t nalUnitType, int32_t entryCount)
{
    // A CRA picture without an end of sequence before it continues the current sequence, so marks
    // and counter stay as they are.
    if (!h->eosFlag && !(nalUnitType >= 16 && nalUnitType <= 20)) {
        h->NoRaslOutputFlag = 0;
        return;
    }
    // A higher counter cuts off the older pictures: FindRefPicByPoc no longer matches them, and
    // ChooseOutput lets those still waiting out without the reorder delay.
    h->cvsCounter++;
    h->eosFlag = 0;
    h->pocStateFlag = 0;
    h->NoRaslOutputFlag = 1;
    // Dropping clears the output mark too, so pictures still waiting never come out. Otherwise
    // they lose only the reference mark. Type 21 gets this far only after an end of sequence.
    const bool drop = h->slice.sh.no_output_of_prior_pics_flag || nalUnitType == 21;
    for (int i = 0; i < entryCount; i++) {
        if (drop) {
            h->dpb[i].flags = 0;
        } else {
            h->dpb[i].flags &= ~DPB_FLAG_REF;
        }
    }
}

namespace {
// Claims the first entry with no marks and fills it for the new picture. frame.curPic is null
// until the last steps, so a failed call leaves no current picture.
uint32_t TakeNewEntry(H265StreamCtx *h, int32_t poc, const RpsList *lists, int32_t flags, int32_t layer,
                      const char *step)
{
    const int n = EntryCount(h);
    DpbEntry *e = nullptr;
    for (int i = 0; i < n; i++) {
        if (h->dpb[i].flags == 0 && h->dpb[i].planeBuf[0] != nullptr) {
            e = &h->dpb[i];
            break;
        }
    }
    h->frame.curPic = nullptr;
    if (e == nullptr) {
        // Every entry still holds a picture needed for reference or output.
        return IH265D_ERR_SLICE;
    }
    H265D_Settle(h, e, 1);
    if (!e->planesZeroed) {
        // The zero fill the other blocks get at creation, made when the entry is
        // first used, so that entries a stream never needs are never touched.
        (void)memset_s(e->planeBuf[0], e->planeBytes, 0, e->planeBytes);
        e->planesZeroed = 1;
    }
    const SpsRecord *sps = h->activeSps;
    const VpsRecord *vps = h->activeVps;
    const uint32_t b = sps->BitDepthY > 8 ? 2u : 1u;
    const uint32_t w = sps->pic_width_in_luma_samples;
    const uint32_t ctb = (uint32_t)sps->CtbSizeY;
    // The width plus 256 is rounded up to whole CTBs: 416 with CTBs of 64 gives 672, then 704, and
    // 352 for chroma. SetFrameParam uses the same formula for lumaStride.
    const uint32_t ys = (w + 256 + ctb - 1) / ctb * ctb, cs = ys >> 1;
    // DisplayPic discards an entry still at 0 instead of delivering it, and KeepListedReferences
    // frees it.
    e->state = 0;
    e->userValue = h->userValueTag;
    // Window offsets count chroma samples, hence the factor 2 for luma: a coded height of 1088
    // with a bottom offset of 4 gives 1080.
    e->outWidth = (int32_t)(w - 2 * (sps->conf_win_left_offset + sps->conf_win_right_offset));
    e->outHeight = (int32_t)(sps->pic_height_in_luma_samples - 2 * (sps->conf_win_top_offset + sps->conf_win_bottom_offset));
    e->picWidth = (int32_t)w;
    e->picHeight = (int32_t)sps->pic_height_in_luma_samples;
    e->cvsCounter = h->cvsCounter;
    e->temporalId = h->nal.TemporalId;
    e->layerId = layer;
    e->poc = poc;
    e->flags = flags;
    e->nalUnitType = h->nal.nal_unit_type;
    if (memcpy_s(e->rps, sizeof(e->rps), lists, sizeof(RpsList) * RPS_LIST_NUM) != 0) {
        H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", step, 22u);
        return HEVC_ERR_FAILED;
    }
    e->yStride = (int32_t)ys;
    e->uvStride = (int32_t)cs;
    e->bitDepthY = sps->BitDepthY;
    e->bitDepthC = sps->BitDepthC;
    // Skips the margin above and to the left of the picture. Strides count samples, so b turns the
    // offset into bytes, and the luma depth decides b for all three planes.
    e->origin[0] = e->planeBuf[0] + ((size_t)HEVC_LUMA_MARGIN_Y * ys + HEVC_LUMA_MARGIN_X) * b;
    e->origin[1] = e->planeBuf[1] + ((size_t)HEVC_CHROMA_MARGIN_Y * cs + HEVC_CHROMA_MARGIN_X) * b;
    e->origin[2] = e->planeBuf[2] + ((size_t)HEVC_CHROMA_MARGIN_Y * cs + HEVC_CHROMA_MARGIN_X) * b;
    e->cropOrigin[0] = e->origin[0] + ((size_t)2 * sps->conf_win_top_offset * ys + 2 * sps->conf_win_left_offset) * b;
    for (int c = 1; c < 3; c++) {
        e->cropOrigin[c] = e->origin[c] + ((size_t)sps->conf_win_top_offset * cs + sps->conf_win_left_offset) * b;
    }
    e->streamBytes = (int32_t)h->picBytes;
    // Takes over errors raised before the entry existed, such as a missing reference found by
    // SortRpsList. The stream's own values are cleared only after both have been copied.
    e->errorFlag = h->picErrorFlag;
    h->picBytes = 0;
    h->picErrorFlag = 0;
    h->picErrorRecorded = 0;
    if (e->cuStat != nullptr) {
        (void)memset_s(e->cuStat, 72, 0, 72);
    }
    e->lowestSliceType = 2;
    SeiRecord *sei = h->sei;
    e->userDataLen = 0;
    if (sei != nullptr && e->userData != nullptr) {
        if (sei->userDataLen > 0 &&
            memcpy_s(e->userData, HEVC_MAX_USER_DATA, sei->userData, sei->userDataLen) != 0) {
            H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", step, 22u);
            return HEVC_ERR_FAILED;
        }
        e->userDataLen = (int32_t)sei->userDataLen;
        // Clearing the length ties the user data to this one picture. The mastering and light
        // level values are not cleared here, so following pictures take them again.
        sei->userDataLen = 0;
        // DisplayPic reads these back by index: 0 to 2 primaries x, 3 to 5 primaries y, 6 and 7
        // white point, 8 and 9 maximum and minimum luminance.
        const uint32_t m[10] = {sei->display_primaries_x[0], sei->display_primaries_x[1], sei->display_primaries_x[2],
                                sei->display_primaries_y[0], sei->display_primaries_y[1], sei->display_primaries_y[2],
                                sei->white_point_x, sei->white_point_y, sei->max_display_mastering_luminance,
                                sei->min_display_mastering_luminance};
        for (int i = 0; i < 10; i++) {
            e->mastering[i] = m[i];
        }
        e->contentLight[0] = sei->max_content_light_level;
        e->contentLight[1] = sei->max_pic_average_light_level;
    }
    e->aspect_ratio_idc = sps->vui.aspect_ratio_idc;
    e->sar_width = sps->vui.sar_width;
    e->sar_height = sps->vui.sar_height;
    // Without a VPS the tick is 1001/60000 of a second, about 59.94 ticks per second.
    e->vps_num_units_in_tick = vps ? vps->vps_num_units_in_tick : 1001;
    e->vps_time_scale = vps ? vps->vps_time_scale : 60000;
    h->frame.curPic = e;
    h->lastPicValid = 1;
    h->lastPicPoc = poc;
    h->lastPicTid = h->nal.TemporalId;
    return 0;
}

// Runs before TakeNewEntry so that the entries it releases can be taken at once. A picture in no
// list loses its reference mark but keeps its slot while it waits for output. An unfinished one is
// released even when listed.
void KeepListedReferences(H265StreamCtx *h, const RpsList *lists, bool onlyLayer, int32_t layer)
{
    const int n = EntryCount(h);
    bool listed[HEVC_DPB_SLOTS] = {false};
    for (int l = 0; l < RPS_LIST_NUM; l++) {
        for (int i = 0; i < lists[l].count && i < 15; i++) {
            if (lists[l].slot[i] < HEVC_DPB_SLOTS) {
                listed[lists[l].slot[i]] = true;
            }
        }
    }
    for (int i = 0; i < n; i++) {
        DpbEntry *e = &h->dpb[i];
        if (onlyLayer && e->layerId != layer) {
            continue;
        }
        if (!listed[i]) {
            e->flags &= ~DPB_FLAG_REF;
        }
        if (e->state != 1) {
            e->flags = 0;
        }
    }
}
}  // namespace

// The order matters: RefreshDpbIDR sets the cvsCounter that the new entry records and the
// NoRaslOutputFlag tested below, then unlisted references are released, and only then is an entry
// taken.
uint32_t RefreshDPB(H265StreamCtx *h, int32_t poc, RpsList *lists)
{
    const int32_t nut = h->nal.nal_unit_type;
    h->lastNalUnitType = nut;
    if ((nut >= 16 && nut <= 23) || h->eosFlag) {
        RefreshDpbIDR(h, nut, EntryCount(h));
    }
    int32_t flags = h->slice.sh.pic_output_flag ? (DPB_FLAG_OUTPUT | DPB_FLAG_REF) : DPB_FLAG_REF;
    if ((nut == 8 || nut == 9) && h->NoRaslOutputFlag) {
        // RASL pictures here may depend on pictures from before the sequence start. With no marks,
        // the entry is never output and is free for the next picture.
        flags = 0;
    }
    KeepListedReferences(h, lists, false, 0);
    uint32_t ret = TakeNewEntry(h, poc, lists, flags, 0, "RefreshNewFrameInDPB");
    if (ret == IH265D_ERR_SLICE) {
        H265D_LOG(h, 0, "IH265D_Decode : failed to allocate DPB!\n");
    }
    return ret;
}

uint32_t RefreshDPBForInterLayer(H265StreamCtx *h, int32_t poc, RpsList *lists, int32_t n)
{
    (void)n;
    const int32_t nut = h->nal.nal_unit_type;
    const int32_t layer = h->nal.nuh_layer_id;
    h->lastNalUnitType = nut;
    // Only layer 0 opens a new sequence. Repeating this for the other layer would raise cvsCounter
    // again and unmark the layer 0 picture it may refer to.
    if (layer == 0 && ((nut >= 16 && nut <= 23) || h->eosFlag)) {
        RefreshDpbIDR(h, nut, EntryCount(h));
    }
    int32_t flags = DPB_FLAG_REF;
    if (h->slice.sh.pic_output_flag && (uint32_t)layer == h->outputLayer) {
        flags |= DPB_FLAG_OUTPUT;
    }
    if ((nut == 8 || nut == 9) && h->NoRaslOutputFlag) {
        flags = 0;
    }
    KeepListedReferences(h, lists, true, layer);
    // Inter-layer references of this picture are pictures of the same access
    // unit and keep their marking.
    uint32_t ret = TakeNewEntry(h, poc, lists, flags, layer, "RefreshNewFrameInDPBForInterLayer");
    if (ret == IH265D_ERR_SLICE) {
        H265D_LOG(h, 0, "IH265D_Decode : failed to allocate DPB!\n");
    }
    return ret;
}

// Finds, for each active reference layer, the picture with the current POC and files it in one of
// two sets. Layer numbers are masked to 0 or 1.
uint32_t SetInterLayerRPS(const VpsRecord *vps, H265StreamCtx *h, const SliceHeader *sh, int32_t layerId,
                          int32_t poc, InterLayerRps *il)
{
    if (il->NumActiveRefLayerPics > 17) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of numActiveRefLayerPic is %d, it should not be larger than 17!\n",
                  il->NumActiveRefLayerPics);
        return IH265D_ERR_SLICE;
    }
    il->count[0] = il->count[1] = 0;
    const int n = EntryCount(h);
    const uint32_t lay = (uint32_t)layerId & 1;
    for (int32_t i = 0; i < il->NumActiveRefLayerPics; i++) {
        const uint32_t idc = (uint32_t)sh->inter_layer_pred_layer_idc[i] & 1;
        const uint32_t refLayer = vps->IdDirectRefLayer[lay][idc];
        int32_t slot = -1;
        for (int k = 0; k < n; k++) {
            const DpbEntry *e = &h->dpb[k];
            if (e->cvsCounter == h->cvsCounter && (e->flags & DPB_FLAG_REF) && e->poc == poc &&
                e->layerId == (int32_t)refLayer && e != h->frame.curPic) {
                slot = k;
                break;
            }
        }
        // A missing picture is flagged and slot 0 recorded, so later references keep their
        // positions in the set.
        if (slot < 0) {
            MarkMissing(h);
            slot = 0;
        }
        const int64_t v0 = vps->ViewId[0], vc = vps->ViewId[lay], vr = vps->ViewId[refLayer & 1];
        // Set 1 is for a current view strictly between the base and reference views: ids 0, 1 and
        // 2 for base, current and reference choose it. A reference with the base view's id goes to
        // set 0.
        const bool between = (vc > v0 && vc < vr) || (vc < v0 && vc > vr);
        const int s = between ? 1 : 0;
        const int k = il->count[s];
        if (k < 17) {
            il->layerId[s][k] = (int32_t)refLayer;
            il->poc[s][k] = poc;
            il->slot[s][k] = slot;
            il->isLongTerm[s][k] = 1;
            il->count[s]++;
        }
    }
    return 0;
}

int DpbHasFreeEntry(const H265StreamCtx *h)
{
    const int n = EntryCount(h);
    for (int i = 0; i < n; i++) {
        if (h->dpb[i].flags == 0) {
            return 1;
        }
    }
    return 0;
}

// Gives out pointers into the entry's planes, without a copy. DisplayPic has cleared the output
// mark by now, so once the picture is no longer a reference either, TakeNewEntry may reuse them;
// the caller must have finished with the samples by then.
uint32_t PostProcessOutputYUV(H265StreamCtx *h, DpbEntry *e, V265UvuOutArgs *out)
{
    (void)h;
    out->iYStride = e->yStride;
    out->iUVStride = e->uvStride;
    out->pY = e->cropOrigin[0];
    out->pU = e->cropOrigin[1];
    out->pV = e->cropOrigin[2];
    return 0;
}

namespace {

// The next picture to output, or null.
DpbEntry *ChooseOutput(H265StreamCtx *h, int outputNow)
{
    const SpsRecord *sps = h->activeSps;
    const VpsRecord *vps = h->activeVps;
    // A VPS refused after its pictures were decoded must not keep them from
    // coming out: without a valid one both layers are examined.
    const bool vpsOk = vps != nullptr && vps->valid;
    if (!vpsOk && !outputNow) {
        return nullptr;
    }
    const int n = EntryCount(h);
    const uint32_t layers = !vpsOk ? 2 : (vps->vps_max_layers_minus1 > 1 ? 2 : vps->vps_max_layers_minus1 + 1);
    const uint32_t tid = sps->sps_max_sub_layers_minus1 > 6 ? 6 : sps->sps_max_sub_layers_minus1;
    DpbEntry *chosen = nullptr;
    DpbEntry *fallback = nullptr;
    for (uint32_t layer = 0; layer < layers && chosen == nullptr; layer++) {
        int waiting = 0;
        DpbEntry *cand = nullptr;
        for (int i = 0; i < n; i++) {
            DpbEntry *e = &h->dpb[i];
            if (!(e->flags & DPB_FLAG_OUTPUT) || e->layerId != (int32_t)layer) {
                continue;
            }
            waiting++;
            // Sequence comes before POC, because POCs start again in a new sequence and a later
            // picture can have the smaller one.
            if (cand == nullptr || e->cvsCounter < cand->cvsCounter ||
                (e->cvsCounter == cand->cvsCounter && e->poc < cand->poc)) {
                cand = e;
            }
        }
        if (waiting == 0) {
            continue;
        }
        if (fallback == nullptr) {
            fallback = cand;
        }
        // With a reorder limit of 2, POCs 8 and 4 keep waiting; once 6 joins them, three are
        // waiting and 4 comes out. A flush or a picture of an earlier sequence ignores the limit.
        if (outputNow || cand->cvsCounter < h->cvsCounter || waiting > (int)sps->sps_max_num_reorder_pics[tid]) {
            chosen = cand;
        }
    }
    // A full DPB bumps the earliest waiting picture rather than losing one.
    if (chosen == nullptr && fallback != nullptr && !DpbHasFreeEntry(h)) {
        chosen = fallback;
    }
    return chosen;
}

}  // namespace

// Delivers at most one picture per call, so draining the buffer takes repeated calls until
// HEVC_NO_PICTURE comes back.
uint32_t DisplayPic(H265StreamCtx *h, int outputNow, V265UvuOutArgs *out)
{
    if (h->activeSps == nullptr) {
        return HEVC_NO_PICTURE;
    }
    // A picture left unfinished by an error is never output, and must not
    // hide the decoded pictures waiting behind it (a flush would otherwise
    // report nothing left while they wait).
    DpbEntry *chosen = nullptr;
    for (;;) {
        chosen = ChooseOutput(h, outputNow);
        if (chosen == nullptr) {
            return HEVC_NO_PICTURE;
        }
        // Clearing the mark before the state test makes the loop end, as each pass leaves one
        // picture fewer to choose.
        chosen->flags &= ~DPB_FLAG_OUTPUT;
        if (chosen->state == 1) {
            break;
        }
    }
    H265D_Settle(h, chosen, 0);
    out->uiUserID = h->userId;
    out->ullUserValue = chosen->userValue;
    out->iLayerId = chosen->layerId;
    out->iPoc = chosen->poc;
    out->iWidth = chosen->outWidth;
    out->iHeight = chosen->outHeight;
    out->iBitDepthY = chosen->bitDepthY;
    out->iBitDepthC = chosen->bitDepthC;
    for (int c = 0; c < 3; c++) {
        out->uiDisplayPrimariesX[c] = chosen->mastering[c];
        out->uiDisplayPrimariesY[c] = chosen->mastering[3 + c];
    }
    out->uiWhitePointX = chosen->mastering[6];
    out->uiWhitePointY = chosen->mastering[7];
    out->uiMaxDisplayMasteringLuminance = chosen->mastering[8];
    out->uiMinDisplayMasteringLuminance = chosen->mastering[9];
    out->uiMaxContentLightLevel = chosen->contentLight[0];
    out->uiMaxPicAverageLightLevel = chosen->contentLight[1];
    uint32_t ret = PostProcessOutputYUV(h, chosen, out);
    out->uiPicBytes = (uint32_t)chosen->streamBytes;
    out->uiErrorFlag = (uint32_t)chosen->errorFlag;
    for (int i = 0; i < 18; i++) {
        out->auiCuStat[i] = chosen->cuStat ? chosen->cuStat[i] : 0;
    }
    // Reverses the HEVC slice type numbering: 2 (I) becomes 0, 1 (P) stays 1 and 0 (B) becomes 2.
    out->iPicType = 2 - chosen->lowestSliceType;
    chosen->lowestSliceType = 2;
    out->pUserData = chosen->userData;
    out->uiUserDataLen = (uint32_t)chosen->userDataLen;
    out->iAspectRatioIdc = chosen->aspect_ratio_idc;
    out->iSarWidth = chosen->sar_width;
    out->iSarHeight = chosen->sar_height;
    out->uiVpsNumUnitsInTick = chosen->vps_num_units_in_tick;
    out->uiVpsTimeScale = chosen->vps_time_scale;
    out->eDecodeStatus = 0;
    return ret;
}
