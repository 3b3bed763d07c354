// Decoded picture buffer: set-up, decode-order arithmetic, reference marking
// and lists, the distinct-reference check, library picture, output; and the
// two picture steps that open and close the current picture.
#include "stream/svac3_dpb.h"

#include <algorithm>

#include "bounded.h"
#include "stream/svac3_context.h"
#include "stream/svac3_header_parsers.h"

namespace {

// Moves pictures through the records in h->dpb. decodec_new_pic claims a record that is neither a
// reference nor waiting for output, and decodec_post_pic marks it as both. svac3_dpb_mark_refp
// clears the first mark and svac3_dpb_display_pic the second, after which the record can be
// claimed again. References are found by comparing dtr, the DOI modulo 256, with values from
// svac3_dpb_make_rpl_doi, so that must run before marking, list building and svac3_check_ref. The
// library picture is tracked through h->lib and exempt from marking.
void set_planes(Svac3StreamCtx *h, Svac3DpbEntry &e, uint8_t *base)
{
    const int64_t W = h->max_width, H = h->max_height, B = h->bit_depth != 8 ? 2 : 1;
    // Sized from the maximum picture plus 128 columns and 160 rows; each chroma plane takes a
    // quarter of luma. For 1920x1088 at 8 bits, luma is 2048 * 1248 = 2555904 bytes, so Cb starts
    // there and Cr at 3194880.
    const int64_t luma = (W + 128) * (H + 160) * B;
    e.plane_base[0] = base;
    e.plane_base[1] = base + luma;
    e.plane_base[2] = base + luma + luma / 4;
}

bool is_library_entry(const Svac3StreamCtx *h, int i) { return h->lib.dpb_index == i; }

// The entry a missing reference falls back to: the most recently posted
// decoded reference other than the current picture, else the grey picture.
int substitute_ref(Svac3StreamCtx *h)
{
    // post_order 0 means never posted, as the counter is raised before use. The grey record lies
    // past the scanned range, so it is returned only when nothing else qualifies.
    int best = -1;
    for (int i = 0; i < h->max_dpb; ++i) {
        const Svac3DpbEntry &e = h->dpb[i];
        if (&e == h->frame.cur || !e.is_ref || !e.decoded || e.post_order == 0)
            continue;
        if (best < 0 || e.post_order > h->dpb[best].post_order)
            best = i;
    }
    return best >= 0 ? best : h->grey_index;
}

} // namespace

// Prepares max_ref_num + 2 records and one grey picture. A failed allocation does not stop the
// loop, but the error is remembered and returned; blocks already obtained are not released here.
uint32_t svac3_dpb_init(Svac3StreamCtx *h)
{
    const int max_dpb = h->max_ref_num + 2;
    if (max_dpb > SVAC3_MAX_PB_SIZE)
        return SVAC3D_ERR_ARG;
    h->max_dpb = max_dpb;
    for (auto &e : h->dpb)
        e = Svac3DpbEntry{};
    const int64_t W = h->max_width, H = h->max_height, B = h->bit_depth != 8 ? 2 : 1;
    const int64_t pix = ((W + 128) * (H + 160) * 3 / 2 * B + 63) / 64 * 64;
    if (pix > 0x7FFFFFFF - 64) {
        h->mm.ok = 0;
        return SVAC3D_ERR_MALLOC;
    }
    uint32_t res = SVAC3D_OK;
    for (int i = 0; i < max_dpb; ++i) {
        Svac3DpbEntry &e = h->dpb[i];
        e.picture_type = 1;
        e.own_index = i;
        auto *base = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(pix), h->alignment));
        e.cu_stat = static_cast<uint32_t *>(SVAC3D_MmMalloc(&h->mm, 4 * SVAC3D_CU_STAT_NUM, h->alignment));
        e.user_data = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, SVAC3_SEI_USER_DATA_MAX, h->alignment));
        // One motion record per 16x16 block, rounded up: 1920x1088 needs 120 * 68 = 8160.
        const int64_t blocks = ((W + 15) / 16) * ((H + 15) / 16);
        e.col_motion = static_cast<Svac3ColMotion *>(
            SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(blocks * sizeof(Svac3ColMotion)), h->alignment));
        if (!base || !e.cu_stat || !e.user_data || !e.col_motion) {
            res = SVAC3D_ERR_MALLOC;
            continue;
        }
        set_planes(h, e, base);
    }
    // One more record past the DPB: a mid-grey picture that stands in for a
    // missing reference when no decoded picture is left to take its place.
    h->grey_index = max_dpb;
    Svac3DpbEntry &g = h->dpb[max_dpb];
    // This record sits outside the 0 to max_dpb - 1 range the other loops scan, so they never
    // claim, mark or output it.
    g.own_index = max_dpb;
    g.picture_type = 1;
    g.decoded = 1;
    auto *grey = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(pix), h->alignment));
    if (!grey)
        return SVAC3D_ERR_MALLOC;
    memset_s(grey, static_cast<size_t>(pix), 128, static_cast<size_t>(pix));
    set_planes(h, g, grey);
    return res;
}

int svac3_dpb_get_empty_frm(Svac3StreamCtx *h)
{
    if (h->max_dpb < 1 || h->max_dpb > SVAC3_DPB_RECORDS)
        return -1;
    for (int i = 0; i < h->max_dpb; ++i) {
        Svac3DpbEntry &e = h->dpb[i];
        // The record is found, not reserved: both flags stay 0 until decodec_post_pic, so a second
        // call before that can return the same index.
        if (!e.is_ref && !e.wait_output) {
            e.own_index = i;
            return i;
        }
    }
    return -1;
}

void init_rec_frame_status_on_first_patch(Svac3StreamCtx *ctx)
{
    Svac3FrameState &f = ctx->frame;
    const int32_t n4 = f.size_in_4x4;
    std::fill(f.mode_map, f.mode_map + n4, uint8_t(255));
    std::fill(f.cu_order_map, f.cu_order_map + n4, 0xFFFFFFFFu);
    std::fill(f.luma_coded_map, f.luma_coded_map + n4, uint8_t(0));
    const int32_t n8 = (f.width_in_4x4 >> 1) * ((f.height_in_4x4 + 1) >> 1);
    std::fill(f.chroma_coded_map, f.chroma_coded_map + n8, uint8_t(0));
    std::fill(f.mv_row_count, f.mv_row_count + f.height_in_lcu, 0);
    // Blocks of CTUs that are not reconstructed keep no motion of an earlier picture.
    if (f.cur && f.cur->col_motion) {
        Svac3ColMotion none{};
        none.ref_idx = -1;
        std::fill(f.cur->col_motion, f.cur->col_motion + ((f.width + 15) / 16) * ((f.height + 15) / 16), none);
    }
}

uint32_t svac3_init_cur_frm(Svac3StreamCtx *h)
{
    const Svac3SeqHeader &s = h->sqh;
    Svac3FrameState &f = h->frame;
    const int W = s.pic_width_in_luma, H = s.pic_height_in_luma, L = SVAC3_LCU_SIZE;
    f.width = W;
    f.height = H;
    f.width_c = W / 2;
    f.height_c = H / 2;
    f.width_lcu_aligned = (W + L - 1) / L * L;
    f.width_lcu_aligned_c = f.width_lcu_aligned / 2;
    // This is W + 128 rounded up to a multiple of L, in samples rather than bytes; if L is 128, a
    // width of 1920 gives 2048.
    f.luma_stride = (W + L + 127) / L * L;
    f.chroma_stride = f.luma_stride / 2;
    f.width_in_4x4 = (W + 3) / 4;
    f.height_in_4x4 = (H + 3) / 4;
    f.size_in_4x4 = f.width_in_4x4 * f.height_in_4x4;
    f.width_in_lcu = (W + L - 1) / L;
    f.height_in_lcu = (H + L - 1) / L;
    // The planes are sized for the maximum picture, so both checks must pass before the maps and
    // the entry are set up.
    if (static_cast<uint32_t>(W) > h->max_width) {
        SVAC3_LOG(h, 0, "picture width %d is larger than the maximum %u\n", W, h->max_width);
        return SVAC3D_ERR_WIDTH;
    }
    if (static_cast<uint32_t>(H) > h->max_height) {
        SVAC3_LOG(h, 0, "picture height %d is larger than the maximum %u\n", H, h->max_height);
        return SVAC3D_ERR_HEIGHT;
    }
    // Later patches of a picture must keep what earlier ones wrote to the maps. The reset reads
    // the geometry set above.
    if (h->patch.patch_index == 0)
        init_rec_frame_status_on_first_patch(h);
    Svac3DpbEntry &e = *f.cur;
    e.decoded = 0;
    e.user_value = h->user_value[0];
    e.picture_type = h->ph.picture_type;
    e.display_index = h->ph.display_index;
    e.width = s.horizontal_size;
    e.height = s.vertical_size;
    const int B = s.bit_depth_internal > 8 ? 2 : 1;
    // Strides and padding count samples, so B turns them into bytes. The origin lies inside the
    // plane, leaving room above and to the left for the extended border.
    e.origin[0] = e.plane_base[0] + (SVAC3_LUMA_VPAD * f.luma_stride + SVAC3_LUMA_HPAD) * B;
    for (int c = 1; c < 3; ++c)
        e.origin[c] = e.plane_base[c] + (SVAC3_CHROMA_VPAD * f.chroma_stride + SVAC3_CHROMA_HPAD) * B;
    for (int c = 0; c < 3; ++c)
        e.out_origin[c] = e.origin[c];
    e.error_flag[0] = static_cast<int32_t>(h->error_flag);
    e.error_flag[1] = static_cast<int32_t>(h->error_flag_set);
    if (memset_s(e.cu_stat, 4 * SVAC3D_CU_STAT_NUM, 0, 4 * SVAC3D_CU_STAT_NUM) != EOK) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "svac3_init_cur_frm", __LINE__);
        return SVAC3D_ERR_FAIL;
    }
    // Cleared only once the entry holds both flags; an early return leaves them for the next
    // picture.
    h->error_flag = h->error_flag_set = 0;
    return SVAC3D_OK;
}

// Turns distances into dtr values. With doi 260 and a distance of 6, d is 4 and the result -2,
// which is what a picture posted with dtr 254 has after svac3_dpb_minus_cycle.
void svac3_dpb_make_rpl_doi(Svac3PicHeader *ph)
{
    const int d = ph->doi % 256;
    for (int i = 0; i < ph->rpl_l0.ref_pic_num && i < SVAC3_MAX_NUM_REF_PICS; ++i)
        ph->rpl_doi_l0[i] = d - ph->rpl_l0.ref_pics[i];
    for (int i = 0; i < ph->rpl_l1.ref_pic_num && i < SVAC3_MAX_NUM_REF_PICS; ++i)
        ph->rpl_doi_l1[i] = d - ph->rpl_l1.ref_pics[i];
}

// A reference survives if either list names it, counting all ref_pic_num entries and not just the
// active ones. A dropped one keeps wait_output, so it can still be shown.
void svac3_dpb_mark_refp(Svac3StreamCtx *h)
{
    const Svac3PicHeader &ph = h->ph;
    for (int i = 0; i < h->max_dpb; ++i) {
        Svac3DpbEntry &e = h->dpb[i];
        if (!e.is_ref || is_library_entry(h, i))
            continue;
        bool named = false;
        for (int k = 0; k < ph.rpl_l0.ref_pic_num && !named; ++k)
            named = !ph.rpl_l0.library_flag[k] && ph.rpl_doi_l0[k] == e.dtr;
        for (int k = 0; k < ph.rpl_l1.ref_pic_num && !named; ++k)
            named = !ph.rpl_l1.library_flag[k] && ph.rpl_doi_l1[k] == e.dtr;
        if (!named) {
            e.is_ref = 0;
            e.decoded = 0;
        }
    }
}

// Keeps stored pictures comparable when the DOI count wraps: 250 becomes -6, which doi 3 with a
// distance of 9 also yields. Idle records are skipped, since decodec_post_pic gives them a fresh
// dtr.
void svac3_dpb_minus_cycle(Svac3StreamCtx *h)
{
    for (int i = 0; i < h->max_dpb; ++i) {
        Svac3DpbEntry &e = h->dpb[i];
        if (e.is_ref || e.wait_output)
            e.dtr -= 256;
    }
}

// Fills the current picture's lists from its header when picture_type is 2 and leaves them zeroed
// otherwise. Needs rpl_doi_l0 computed and the size and origins of cur set, because the grey
// picture copies them at the end.
void svac3_dpb_refp_list_init(Svac3StreamCtx *h)
{
    Svac3DpbEntry *cur = h->frame.cur;
    if (!cur)
        return;
    if (memset_s(&cur->refs, sizeof(cur->refs), 0, sizeof(cur->refs)) != EOK) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "svac3_dpb_refp_list_init", __LINE__);
        return;
    }
    const Svac3PicHeader &ph = h->ph;
    if (ph.picture_type != 2)
        return;
    const Svac3SeqHeader &s = h->sqh;
    Svac3RefLists &L = cur->refs;
    bool missing = false;
    const int active = ph.num_ref_idx_active[0];
    for (int i = 0; i < active && L.num[0] < SVAC3_MAX_PB_SIZE; ++i) {
        if (s.library_picture_enable_flag == 1 && s.library_stream_flag == 0 && ph.rpl_l0.library_flag[i] == 1) {
            // A library picture that is not the stored one ends the list here; if nothing was
            // added yet, the fallback below supplies one entry.
            if (ph.rpl_l0.ref_pics[i] != h->lib.library_index || h->lib.dpb_index < 0) {
                SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "svac3_dpb_refp_list_init", __LINE__,
                          "ref_lib_index == svac3_ctx->pb_libpic_library_index");
                break;
            }
            L.dpb_index[0][L.num[0]] = h->lib.dpb_index;
            L.display_index[0][L.num[0]] = ph.display_index - 1;
            ++L.num[0];
            continue;
        }
        bool found = false;
        for (int k = 0; k < h->max_dpb && L.num[0] < SVAC3_MAX_PB_SIZE; ++k) {
            const Svac3DpbEntry &e = h->dpb[k];
            if (&e == cur || is_library_entry(h, k) || !e.is_ref || e.dtr != ph.rpl_doi_l0[i])
                continue;
            L.dpb_index[0][L.num[0]] = k;
            L.display_index[0][L.num[0]] = e.out_display_index;
            ++L.num[0];
            found = true;
        }
        // Filling the gap, rather than skipping it, keeps later reference indices in step with the
        // header.
        if (!found && L.num[0] < SVAC3_MAX_PB_SIZE) {
            // Never the picture being decoded: another picture stands in.
            const int sub = substitute_ref(h);
            L.dpb_index[0][L.num[0]] = sub;
            L.display_index[0][L.num[0]] = sub == h->grey_index ? ph.display_index - 1 : h->dpb[sub].out_display_index;
            ++L.num[0];
            missing = true;
        }
    }
    // The padding below copies slot 0, so one entry must exist even when no active reference was
    // usable.
    if (L.num[0] == 0) {
        const int sub = substitute_ref(h);
        L.dpb_index[0][0] = sub;
        L.display_index[0][0] = sub == h->grey_index ? ph.display_index - 1 : h->dpb[sub].out_display_index;
        L.num[0] = 1;
        missing = true;
    }
    // Slots past the list hold the first reference, so no index reaches the
    // current entry.
    for (int i = L.num[0]; i < SVAC3_MAX_PB_SIZE; ++i) {
        L.dpb_index[0][i] = missing ? substitute_ref(h) : L.dpb_index[0][0];
        L.display_index[0][i] = L.display_index[0][0];
    }
    for (int i = 0; i < SVAC3_MAX_PB_SIZE; ++i)
        L.dpb_index[1][i] = L.dpb_index[0][0];
    if (missing) {
        // The grey planes share the layout of the current picture, so the same byte offsets apply;
        // they are set again whenever a reference is missing because the picture size may have
        // changed.
        Svac3DpbEntry &g = h->dpb[h->grey_index];
        g.width = cur->width;
        g.height = cur->height;
        for (int c = 0; c < 3; ++c)
            g.origin[c] = g.out_origin[c] = g.plane_base[c] + (cur->origin[c] - cur->plane_base[c]);
        cur->error_flag[0] = 1;
    }
}

// Counts distinct DOI values over the active entries of both lists: {10, 8} and {8, 6} give 3,
// which passes when max_ref_num is at least 3.
uint32_t svac3_check_ref(Svac3StreamCtx *h)
{
    const Svac3PicHeader &ph = h->ph;
    const Svac3SeqHeader &s = h->sqh;
    int32_t seen[2 * SVAC3_MAX_NUM_REF_PICS];
    int count = 0;
    bool lib_counted = false;
    const bool lib_allowed = s.library_picture_enable_flag == 1 && s.library_stream_flag == 0;
    for (int l = 0; l < 2; ++l) {
        const Svac3RefPicList &rpl = l ? ph.rpl_l1 : ph.rpl_l0;
        const int32_t *doi = l ? ph.rpl_doi_l1 : ph.rpl_doi_l0;
        const int n = ph.num_ref_idx_active[l] < SVAC3_MAX_NUM_REF_PICS ? ph.num_ref_idx_active[l] : SVAC3_MAX_NUM_REF_PICS;
        for (int i = 0; i < n; ++i) {
            if (lib_allowed && rpl.library_flag[i]) {
                if (!lib_counted)
                    ++count;
                lib_counted = true;
                continue;
            }
            bool dup = false;
            for (int k = 0; k < count && !dup; ++k)
                dup = seen[k] == doi[i];
            if (!dup)
                seen[count++] = doi[i];
        }
    }
    if (count > h->max_ref_num) {
        SVAC3_LOG(h, 0, "ref_num %d more than %d\n", count, h->max_ref_num);
        return SVAC3D_ERR_REFNUM;
    }
    return SVAC3D_OK;
}

uint32_t svac3_dpb_check_repeat_doi(Svac3StreamCtx *h, const Svac3PicHeader *ph)
{
    for (int i = 0; i < h->max_dpb; ++i) {
        const Svac3DpbEntry &e = h->dpb[i];
        if (e.decoded && !is_library_entry(h, i) && e.dtr == ph->doi)
            SVAC3_LOG(h, 0, " %d %s check error i:%d frm->dtr:%d\n", __LINE__, "svac3_dpb_check_repeat_doi", i, ph->doi);
    }
    return SVAC3D_OK;
}

// dpb_index, library_index and empty change together. wait_output is left alone, so a picture
// still due for output is not lost.
void svac3_dpb_move_ref_lib_out(Svac3StreamCtx *h)
{
    if (h->lib.dpb_index < 0)
        return;
    h->dpb[h->lib.dpb_index].is_ref = 0;
    h->lib.dpb_index = -1;
    h->lib.library_index = -1;
    h->lib.empty = 1;
}

// The previous library picture must be moved out first, or it would keep is_ref with nothing in
// h->lib pointing to it.
void svac3_dpb_move_ref_lib_in(Svac3StreamCtx *h, Svac3DpbEntry *e)
{
    h->lib.dpb_index = e->own_index;
    h->lib.library_index = h->ph.library_picture_index;
    h->lib.empty = 0;
    e->is_ref = 1;
    if (h->lib.cur_is_library || h->nal.nal_unit_type == 12 || h->nal.nal_unit_type == 18)
        e->wait_output = 0;  // decoded from library units: a reference, never shown
}

// Rule 0 holds a picture back until its delay has passed: dtr 4 with delay 2 is held at doi 5 and
// released at doi 6. Any other rule ignores the delay. Either way the lowest display index goes
// first.
int svac3_dpb_display_pic(Svac3StreamCtx *h, int rule, Rozo3RivOutArgs *out)
{
    if (h->max_dpb < 1 || h->max_dpb > SVAC3_DPB_RECORDS)
        return -1;
    int pick = -1;
    for (int i = 0; i < h->max_dpb; ++i) {
        const Svac3DpbEntry &e = h->dpb[i];
        if (!e.wait_output)
            continue;
        if (rule == 0 && e.dtr + e.output_delay > h->ph.doi)
            continue;
        if (pick < 0 || e.out_display_index <= h->dpb[pick].out_display_index)
            pick = i;  // ties go to the higher entry
    }
    if (pick < 0)
        return -1;
    Svac3DpbEntry &e = h->dpb[pick];
    // The planes are handed out by pointer, not copied. Once the record is no longer a reference
    // either, a new picture can be decoded over them.
    e.wait_output = 0;
    out->uiDecOrderIdx = static_cast<uint32_t>(e.doi);
    out->uiReserved0 = 0;
    out->uiChannelId = h->uiChannelId;
    out->ullUserValue = e.user_value;
    out->iYStride = h->frame.luma_stride;
    out->iUVStride = h->frame.chroma_stride;
    out->iWidth = e.width;
    out->iHeight = e.height;
    out->iBitDepthY = out->iBitDepthC = h->sqh.bit_depth_internal;
    out->pY = e.out_origin[0];
    out->pU = e.out_origin[1];
    out->pV = e.out_origin[2];
    out->uiReserved = static_cast<uint32_t>(e.reserved);
    out->uiErrorFlag = static_cast<uint32_t>(e.error_flag[0]);
    for (int i = 0; i < SVAC3D_CU_STAT_NUM; ++i)
        out->auiCuStat[i] = e.cu_stat ? e.cu_stat[i] : 0;
    const int t = e.picture_type - 1;
    out->iPicType = t >= 0 && t <= 2 ? t : 3;
    out->pUserData = e.user_data;
    out->uiUserDataLen = e.user_data_len;
    out->eDecodeStatus = 0;
    return 0;
}

uint32_t decodec_new_pic(Svac3StreamCtx *h)
{
    const int idx = svac3_dpb_get_empty_frm(h);
    if (idx < 0) {
        SVAC3_LOG(h, 0, "decodec_new_pic : no free DPB entry\n");
        return SVAC3D_ERR_FAIL;
    }
    Svac3DpbEntry &e = h->dpb[idx];
    e.is_ref = 0;
    e.wait_output = 0;
    e.doi = e.dtr = 0;
    e.display_index = e.out_display_index = 0;
    e.own_index = idx;
    h->lib.cur_is_library = 0;
    // Set before the call because svac3_init_cur_frm writes through frame.cur; a failure takes
    // both back, so pic_open and cur agree.
    h->frame.cur = &e;
    h->pic_open = 1;
    const uint32_t r = svac3_init_cur_frm(h);
    if (r != SVAC3D_OK) {
        h->frame.cur = nullptr;
        h->pic_open = 0;
    }
    return r;
}

uint32_t decodec_post_pic(Svac3StreamCtx *h)
{
    h->pic_finished = 1;
    Svac3DpbEntry *e = h->frame.cur;
    if (!e)
        return SVAC3D_OK;
    const Svac3PicHeader &ph = h->ph;
    e->is_ref = 1;
    e->wait_output = 1;
    e->output_delay = ph.picture_output_delay;
    e->doi = ph.doi;
    // doi keeps the full count, dtr its remainder: 300 is stored as 44.
    e->dtr = ph.doi % 256;
    e->out_display_index = ph.display_index;
    e->post_order = ++h->post_counter;
    // The picture is closed before its user data is copied, so a copy failure is reported but the
    // picture stays posted.
    h->frame.cur = nullptr;
    h->pic_open = 0;
    uint32_t res = SVAC3D_OK;
    const uint32_t n = h->sei.user_data_len;
    if (n && memcpy_s(e->user_data, SVAC3_SEI_USER_DATA_MAX, h->sei.user_data, n) != EOK) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "decodec_post_pic", __LINE__);
        res = SVAC3D_ERR_FAIL;
    }
    e->user_data_len = res == SVAC3D_OK ? n : 0;
    // Consumed even after a failed copy, so the data cannot attach to the next picture.
    h->sei.user_data_len = 0;
    if (h->sqh.library_stream_flag) {
        // Out before in: the other order would release the picture just stored.
        svac3_dpb_move_ref_lib_out(h);
        svac3_dpb_move_ref_lib_in(h, e);
    }
    return res;
}
