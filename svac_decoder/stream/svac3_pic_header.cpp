// Picture parameter set, picture header and patch header.
#include "stream/svac3_context.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_header_parsers.h"

namespace {

// Parses the PPS, picture header and patch header into the one record of each kind held by the
// Svac3StreamCtx. Each parser first checks the valid flags of the headers it depends on, and the
// PPS and picture header set their own flag only after the last field was accepted. A picture
// header also closes a picture left open, extends the 8-bit doi to a display index, selects both
// reference lists and then runs the DPB's reference steps. A patch header turns its index into a
// position in LCUs.
constexpr const char *kPicFn = "decode_pic_header_proc";

uint32_t u(Svac3BitReader *r, int n) { return SVAC3DBsReadNBits(r, n); }

uint32_t pic_assert(Svac3StreamCtx *h, int line, const char *cond, uint32_t code)
{
    SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, kPicFn, line, cond);
    return code;
}

} // namespace

uint32_t decode_pps_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t, Svac3LogFxn)
{
    if (!h->sqh.valid) {
        SVAC3_LOG(h, 0, "The sqh that current pps refered is not exist!\n");
        return SVAC3D_ERR_PPS;
    }
    Svac3Pps &p = h->pps;
    // Cleared first, so a PPS that fails halfway is not used by later picture or patch headers. A
    // missing sequence header returns earlier and leaves the stored PPS as it was.
    p.valid = 0;
    p.fixed_pic_qp_flag = static_cast<int32_t>(u(r, 1));
    p.cu_delta_qp_flag = 0;
    p.log2_cu_qp_group_size = 0;
    if (p.fixed_pic_qp_flag == 0 && h->sqh.cu_delta_qp_enable_flag == 1)
        p.cu_delta_qp_flag = static_cast<uint8_t>(u(r, 1));
    if (p.cu_delta_qp_flag) {
        // Two bits plus 3 give 3 to 6, but only 4 is accepted, meaning groups of 16x16 luma
        // samples.
        p.log2_cu_qp_group_size = static_cast<uint8_t>(u(r, 2) + 3);
        if (p.log2_cu_qp_group_size != 4) {
            SVAC3_LOG(h, 0, "%s\n", "log2_cu_qp_group should be 4");
            return SVAC3D_ERR_PPS;
        }
    }
    p.loop_filter_disable_flag = static_cast<uint8_t>(u(r, 1));
    p.loop_filter_type = 0;
    p.loop_filter_parameter_flag = 0;
    if (!p.loop_filter_disable_flag) {
        p.loop_filter_type = static_cast<uint8_t>(u(r, 1));
        if (p.loop_filter_type != 0) {
            SVAC3_LOG(h, 0, "%s\n", "loop_fitler_type should be 0");
            return SVAC3D_ERR_PPS;
        }
        p.loop_filter_parameter_flag = static_cast<uint8_t>(u(r, 1));
    }
    const uint32_t marker = u(r, 1);
    if (marker != 1) {
        SVAC3_LOG(h, 0, "%d %s error: ret = %d \n", __LINE__, "decode_pps_header", static_cast<int32_t>(marker));
        return SVAC3D_ERR_PPS;
    }
    Svac3BsByteAlign(r);
    p.valid = 1;
    return SVAC3D_OK;
}

uint32_t decode_pic_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t, Svac3LogFxn)
{
    // Must come before the parsing below, which overwrites the header fields of the picture still
    // open.
    if (h->frame.cur) {
        const uint32_t e = decodec_post_pic(h);  // a picture whose last patch never came
        if (e != SVAC3D_OK)
            return e;
    }
    const Svac3SeqHeader &s = h->sqh;
    if (!s.valid) {
        SVAC3_LOG(h, 0, "The sqh that current pic_header refered is not exist!\n");
        return SVAC3D_ERR_PIC;
    }
    if (!h->pps.valid) {
        SVAC3_LOG(h, 0, "The pps that current pic_header refered is not exist!\n");
        return SVAC3D_ERR_PIC;
    }
    Svac3PicHeader &ph = h->ph;
    // Stays 0 on every error return below, which makes decode_patch_header refuse the patches that
    // follow.
    ph.valid = 0;
    ph.library_picture_index = -1;

    ph.doi = static_cast<int32_t>(u(r, 8));
    if (s.library_stream_flag) {
        ph.library_picture_index = static_cast<int32_t>(ROZO3RivUeV(r));
        u(r, 8);
    }
    const uint32_t type = u(r, 2);
    if (type != 1 && type != 2) {
        SVAC3_LOG(h, 0, "%s\n", "unsupport B pic");
        return SVAC3D_ERR_PIC;
    }
    ph.picture_type = static_cast<uint8_t>(type);
    const bool p_pic = type == 2;
    if (p_pic)
        u(r, 1);
    u(r, 32);
    if (!p_pic && u(r, 1))
        u(r, 24);
    if (s.low_delay) {
        // The delay is coded even in low-delay streams, so it is read to keep the bit position and
        // then dropped.
        ROZO3RivUeV(r);
        ph.picture_output_delay = 0;
    } else {
        ph.picture_output_delay = static_cast<int32_t>(ROZO3RivUeV(r));
    }

    // Display index: a smaller doi starts a new cycle of 256.
    if (!s.library_stream_flag) {
        // prev_doi and cycle_count carry over from picture to picture. With prev_doi 254 and doi 2
        // the cycle count goes from 0 to 1; with an output delay of 3 and a reorder delay of 2 the
        // display index is 3 + 2 + 256 - 2 = 259. An equal doi starts no new cycle, and library
        // streams leave both fields alone.
        if (ph.prev_doi >= 0 && ph.doi < ph.prev_doi) {
            svac3_dpb_minus_cycle(h);
            ++ph.cycle_count;
        }
        ph.prev_doi = ph.doi;
    }
    ph.display_index = ph.picture_output_delay + ph.doi + 256 * ph.cycle_count - s.output_reorder_delay;
    ph.doi_mod256 = ph.doi % 256;

    // Reference lists.
    const uint32_t sps_l0 = u(r, 1);
    // Cleared so that nothing of the previous picture's lists remains. List 0 stays empty if the
    // sequence header holds no list-0 sets.
    ph.rpl_l0 = Svac3RefPicList{};
    ph.rpl_l1 = Svac3RefPicList{};
    if (sps_l0) {
        ph.rpl_l0_idx = s.rpls_l0_num > 1 ? static_cast<int32_t>(ROZO3RivUeV(r)) : 0;
        if (s.rpls_l0_num > 0) {
            // The index comes from an unsigned code cast to int32_t, so a huge value turns
            // negative; the lower bound catches it before it indexes the array.
            if (ph.rpl_l0_idx < 0 || ph.rpl_l0_idx >= s.rpls_l0_num)
                return pic_assert(h, __LINE__, "pic_header->rpl_l0_idx < sqh->rpls_l0_num", SVAC3D_ERR_PIC);
            ph.rpl_l0 = s.rpls_l0[ph.rpl_l0_idx];
        }
    } else {
        ph.rpl_l0_idx = -1;
        if (dec_eco_rlp(h, r, &ph.rpl_l0, &s) != SVAC3D_OK)
            return pic_assert(h, __LINE__, "ret == SVAC3D_OK", SVAC3D_ERR_REF);
    }
    // Without rpl1_index_exist_flag no bits are read for this choice: list 1 follows list 0,
    // either with the same set index or as a list coded in the header.
    const uint32_t sps_l1 = s.rpl1_index_exist_flag ? u(r, 1) : sps_l0;
    if (sps_l1) {
        if (s.rpl1_index_exist_flag)
            ph.rpl_l1_idx = s.rpls_l1_num > 1 ? static_cast<int32_t>(ROZO3RivUeV(r)) : 0;
        else
            ph.rpl_l1_idx = ph.rpl_l0_idx;
        if (ph.rpl_l1_idx < 0 || ph.rpl_l1_idx >= s.rpls_l1_num)
            return pic_assert(h, __LINE__, "pic_header->rpl_l1_idx < sqh->rpls_l1_num", SVAC3D_ERR_PIC);
        ph.rpl_l1 = s.rpls_l1[ph.rpl_l1_idx];
    } else {
        ph.rpl_l1_idx = -1;
        if (dec_eco_rlp(h, r, &ph.rpl_l1, &s) != SVAC3D_OK)
            return pic_assert(h, __LINE__, "ret == SVAC3D_OK", SVAC3D_ERR_REF);
    }
    // Set only now, because copying a set from the sequence header replaces the whole record,
    // display_index included.
    ph.rpl_l0.display_index = ph.display_index;
    ph.rpl_l1.display_index = ph.display_index;

    ph.num_ref_idx_active[0] = ph.num_ref_idx_active[1] = 0;
    if (p_pic) {
        if (u(r, 1)) {
            ph.num_ref_idx_active[0] = static_cast<int32_t>(ROZO3RivUeV(r) + 1u);
        } else {
            // The default count is capped by the list length: a default of 4 with 2 pictures in
            // list 0 gives 2.
            const int32_t d = s.num_ref_default_active_minus1[0] + 1;
            ph.num_ref_idx_active[0] = d < ph.rpl_l0.ref_pic_num ? d : ph.rpl_l0.ref_pic_num;
        }
        if (ph.num_ref_idx_active[0] < 0 || ph.num_ref_idx_active[0] > 16) {
            SVAC3_LOG(h, 0, "num_ref_idx_active %d should not be larger than 16\n", ph.num_ref_idx_active[0]);
            return SVAC3D_ERR_PIC;
        }
    }
    ph.picture_qp = static_cast<int32_t>(u(r, 7));
    if (p_pic)
        u(r, 1);
    ph.alpha_c_offset = ph.beta_offset = 0;
    if (h->pps.loop_filter_disable_flag == 0 && h->pps.loop_filter_parameter_flag == 1) {
        ph.alpha_c_offset = SVAC3DSeV(r);
        ph.beta_offset = SVAC3DSeV(r);
    }
    ph.cb_qp_offset = ph.cr_qp_offset = 0;
    // A 0 bit means that the two chroma offsets follow; a 1 bit leaves them at 0.
    if (u(r, 1) == 0) {
        ph.cb_qp_offset = static_cast<int8_t>(SVAC3DSeV(r));
        ph.cr_qp_offset = static_cast<int8_t>(SVAC3DSeV(r));
    }

    ph.cu_qp_group_area = 0;
    if (h->pps.fixed_pic_qp_flag == 0 && s.cu_delta_qp_enable_flag == 1 && h->pps.cu_delta_qp_flag == 1) {
        // A log2 size of 4 gives a side of 16 and an area of 256 luma samples. The area stays 0
        // when CU QP changes are off.
        const int side = 1 << h->pps.log2_cu_qp_group_size;
        if (side > s.lcu_size) {
            SVAC3_LOG(h, 0, "\n[Conformance check failure] cu_qp_group_size shall be not larger than ctu_size");
            return SVAC3D_ERR_FAIL;
        }
        ph.cu_qp_group_area = side * side;
    }
    if (!h->sbac)
        return SVAC3D_ERR_PIC;
    h->sbac->fast_count = p_pic ? 3 : 0;
    h->sbac->max_count = p_pic ? 16 : 8;
    // Unlike the checks above, this one only logs and parsing goes on.
    if (s.mcabac_enable_flag != 1)
        SVAC3_LOG(h, 0, "[%s %d] assert: %s\n", kPicFn, __LINE__, "sqh->mcabac_enable_flag == 1");

    // The DPB steps below run on a complete header, since svac3_dpb_make_rpl_doi works from the
    // lists in ph. Library streams take the library path instead of normal reference marking.
    ph.valid = 1;
    svac3_dpb_make_rpl_doi(&ph);
    if (s.library_stream_flag)
        svac3_dpb_move_ref_lib_out(h);
    else
        svac3_dpb_mark_refp(h);
    if (p_pic && !s.library_stream_flag)
        svac3_dpb_check_repeat_doi(h, &ph);
    return SVAC3D_OK;
}

uint32_t decode_patch_header(Svac3StreamCtx *h, Svac3BitReader *r)
{
    // Picks the first missing item in order of dependency. The patch_columns test also guards the
    // division and modulo further down.
    const char *missing = !h->sqh.valid   ? "The sqh that current patch refered is not exist!\n"
                          : !h->pps.valid ? "The pps that current patch refered is not exist!\n"
                          : !h->ph.valid  ? "The pic_header that current patch refered is not exist!\n"
                          : h->sqh.patch_columns == 0 ? "The patch columns should not be 0!\n"
                                                      : nullptr;
    if (missing) {
        SVAC3_LOG(h, 0, "%s", missing);
        return SVAC3D_ERR_REF;
    }
    Svac3PatchHeader &p = h->patch;
    const Svac3SeqHeader &s = h->sqh;
    p.patch_index = static_cast<int32_t>(u(r, 8));
    if (h->pps.fixed_pic_qp_flag) {
        // With a fixed picture QP the patch codes neither flag nor QP, so no bits are read here.
        p.patch_qp_flag = 1;
        p.patch_qp = static_cast<uint8_t>(h->ph.picture_qp);
    } else {
        p.patch_qp_flag = static_cast<uint8_t>(u(r, 1));
        p.patch_qp = static_cast<uint8_t>(u(r, 7));
    }
    p.sao_enable[0] = p.sao_enable[1] = p.sao_enable[2] = 0;
    if (s.sao_enable_flag)
        for (auto &f : p.sao_enable)
            f = static_cast<uint8_t>(u(r, 1));
    Svac3BsByteAlign(r);
    // Patches are numbered row by row. With 2 columns, patches of 10x5 LCUs and a picture 20 LCUs
    // wide, index 3 gives x = 10, y = 5 and address 5 * 20 + 10 = 110.
    p.first_lcu_x = (p.patch_index % s.patch_columns) * s.patch_width_in_lcu;
    p.first_lcu_y = (p.patch_index / s.patch_columns) * s.patch_height_in_lcu;
    p.first_lcu_addr = p.first_lcu_y * s.pic_width_in_lcu + p.first_lcu_x;
    return SVAC3D_OK;
}
