// Sequence header: every tool and geometry this decoder does not implement is
// refused here, so later stages never meet them.
#include "stream/svac3_context.h"
#include "stream/svac3_header_parsers.h"

namespace {

constexpr const char *kFn = "decode_seq_header";

// Pairs the stream handle with the bit reader so that each header field is a short call. Both
// refusal helpers log and return SVAC3D_ERR_SEQ, which lets a check log and leave in a single
// return statement.
struct Ctx {
    Svac3StreamCtx *h;
    Svac3BitReader *r;
    uint32_t u(int n) { return SVAC3DBsReadNBits(r, n); }
    uint32_t ue() { return ROZO3RivUeV(r); }
    // Logs a refusal printed through "%s\n".
    uint32_t refuse(const char *text)
    {
        // The text goes in as an argument, not as the format, so a percent sign in it would be
        // printed as it stands.
        SVAC3_LOG(h, 0, "%s\n", text);
        return SVAC3D_ERR_SEQ;
    }
    // Nothing is tested here: the caller has already found the condition false, and the line and
    // text only go into the log.
    uint32_t assert_fail(int line, const char *cond)
    {
        SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, kFn, line, cond);
        return SVAC3D_ERR_SEQ;
    }
};

// Flags that must be 0, in stream order, each with its refusal.
uint32_t zero_flags(Ctx &c, const char *const *names, int n)
{
    // Stops at the first set bit and leaves the later flags unread, so names[i] must describe the
    // i-th bit and n must equal the length of the caller's table.
    for (int i = 0; i < n; ++i)
        if (c.u(1) != 0)
            return c.refuse(names[i]);
    return SVAC3D_OK;
}

} // namespace

// Reads one reference picture list into set, which is cleared first so that nothing from an
// earlier header survives. The library flags in sqh must already be parsed, because they decide
// which bits are present in the list.
uint32_t dec_eco_rlp(Svac3StreamCtx *h, Svac3BitReader *r, Svac3RefPicList *set,
                     const Svac3SeqHeader *sqh)
{
    *set = Svac3RefPicList{};
    const bool lib_refs = sqh->library_picture_enable_flag == 1 && sqh->library_stream_flag == 0;
    set->lib_index_present = lib_refs ? static_cast<int32_t>(SVAC3DBsRead1Bits(r)) : 0;
    const uint32_t num = ROZO3RivUeV(r);
    if (num > 16) {
        SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "dec_eco_rlp", 60, "rpl->ref_pic_num < MAX_NUM_REF_PICS");
        return SVAC3D_ERR_PIC;
    }
    set->ref_pic_num = static_cast<int32_t>(num);
    uint32_t running = 0;  // unsigned: a hostile stream wraps instead of overflowing
    for (uint32_t i = 0; i < num; ++i) {
        set->library_flag[i] = (sqh->library_picture_enable_flag == 1 && set->lib_index_present == 1)
                                   ? static_cast<int32_t>(SVAC3DBsRead1Bits(r))
                                   : 0;
        // A library entry keeps its value as read and leaves running alone, so the next ordinary
        // entry is still a delta from the last ordinary one.
        if (set->library_flag[i]) {
            set->ref_pics[i] = static_cast<int32_t>(ROZO3RivUeV(r));
            continue;
        }
        uint32_t d = ROZO3RivUeV(r);
        // The sign bit is present only after a nonzero magnitude; reading one after a zero would
        // shift every later field. Example: magnitude 3 with sign 0 stores 3, then magnitude 5
        // with sign 1 brings running to 3 - 5, stored as -2.
        if (d > 0 && SVAC3DBsRead1Bits(r))
            d = 0u - d;
        running += d;
        set->ref_pics[i] = static_cast<int32_t>(running);
    }
    return SVAC3D_OK;
}

// Parses strictly in stream order and writes straight into h->sqh, so a refusal leaves the fields
// read so far changed. The sizes derived from them are computed only after the last bit has been
// accepted. The last two parameters are unused.
uint32_t decode_seq_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t, Svac3LogFxn)
{
    Svac3SeqHeader &s = h->sqh;
    Ctx c{h, r};
    // Cleared before the first read and set again only at the very end, so a header refused midway
    // is never marked valid, even if an earlier one was.
    s.valid = 0;

    s.profile_id = static_cast<int32_t>(c.u(8));
    if (s.profile_id != 0x30)
        return c.refuse("profile_id should be 0x30");
    s.level_id = static_cast<int32_t>(c.u(8));
    // Reads whose result is dropped, here and below, still have to consume their bits, or every
    // later field would be taken from the wrong position.
    c.u(1);
    s.library_picture_enable_flag = static_cast<int32_t>(c.u(1));
    s.library_stream_flag = static_cast<int32_t>(c.u(1));
    if (s.library_picture_enable_flag) {
        c.u(1);
        s.library_mode_bits = static_cast<int32_t>(c.u(2));
    } else {
        // The mode bits are absent from the stream in this case; the reset keeps a previous
        // header's value from lingering.
        s.library_mode_bits = 0;
    }
    c.u(1);
    s.horizontal_size = static_cast<int32_t>(c.u(14));
    if (s.horizontal_size % 2)
        return c.refuse("horizontal_size should be 2-align");
    s.vertical_size = static_cast<int32_t>(c.u(14));
    if (s.vertical_size % 2)
        return c.refuse("vertical_size should be 2-align");
    if (static_cast<uint32_t>(s.horizontal_size) > h->max_width ||
        static_cast<uint32_t>(s.vertical_size) > h->max_height) {
        SVAC3_LOG(h, 0, "width or height out of the maximum value\n");
        return SVAC3D_ERR_SEQ;
    }
    s.pic_width_in_luma = static_cast<int32_t>(c.u(14));
    if (s.pic_width_in_luma % 32)
        return c.refuse("pic_width_in_luma should be 32-align");
    s.pic_height_in_luma = static_cast<int32_t>(c.u(14));
    if (s.pic_height_in_luma % 16)
        return c.refuse("pic_height_in_luma should be 16-align");
    // The output picture must lie inside the coded one, or the output record
    // would describe samples nobody decoded.
    if (s.horizontal_size > s.pic_width_in_luma || s.vertical_size > s.pic_height_in_luma)
        return c.refuse("horizontal_size and vertical_size should not exceed the coded size");
    s.chroma_format = static_cast<int32_t>(c.u(2));
    if (s.chroma_format != 1)
        return c.refuse("chroma_format should be 1");
    s.sample_precision = static_cast<int32_t>(c.u(3));
    if (s.sample_precision != 1) {
        SVAC3_LOG(h, 0, "sample_precision = %d error!\n", s.sample_precision);
        return SVAC3D_ERR_SEQ;
    }
    s.encoding_precision = 1;
    c.u(4);
    c.u(4);
    c.u(18);
    c.u(12);
    // Set here rather than read. It also decides further down that no reorder delay is read from
    // the stream.
    s.low_delay = 1;  // profile 0x30
    c.u(1);
    c.u(18);
    s.field18_plus1 = static_cast<int32_t>(c.u(4)) + 1;
    s.rpl1_index_exist_flag = static_cast<int32_t>(c.u(1));
    s.rpl1_same_as_rpl0_flag = static_cast<int32_t>(c.u(1));

    // Kept unsigned until it has passed the limit, so a huge count cannot turn negative and slip
    // under it before it indexes the lists.
    const uint32_t n0 = c.ue();
    if (n0 >= SVAC3_MAX_NUM_RPLS)
        return c.assert_fail(__LINE__, "seq_head->rpls_l0_num < MAX_NUM_RPLS");
    s.rpls_l0_num = static_cast<int32_t>(n0);
    for (uint32_t i = 0; i < n0; ++i)
        if (dec_eco_rlp(h, r, &s.rpls_l0[i], &s) != SVAC3D_OK)
            return c.assert_fail(__LINE__, "ret == SVAC3D_OK");
    // With this flag set the stream holds no second group of lists, not even a count, so the first
    // group is copied.
    if (s.rpl1_same_as_rpl0_flag) {
        s.rpls_l1_num = s.rpls_l0_num;
        for (uint32_t i = 0; i < n0; ++i)
            s.rpls_l1[i] = s.rpls_l0[i];
    } else {
        const uint32_t n1 = c.ue();
        if (n1 >= SVAC3_MAX_NUM_RPLS)
            return c.assert_fail(__LINE__, "seq_head->rpls_l1_num < MAX_NUM_RPLS");
        s.rpls_l1_num = static_cast<int32_t>(n1);
        for (uint32_t i = 0; i < n1; ++i)
            if (dec_eco_rlp(h, r, &s.rpls_l1[i], &s) != SVAC3D_OK)
                return c.assert_fail(__LINE__, "ret == SVAC3D_OK");
    }
    // The two declarators are evaluated left to right, so a0 takes the first value in the stream
    // and a1 the second.
    const uint32_t a0 = c.ue(), a1 = c.ue();
    if (a0 > 14 || a1 > 14) {
        SVAC3_LOG(h, 0, "num_ref_default_active_minus1 is %d and %d, should be less 15\n",
                  static_cast<int32_t>(a0), static_cast<int32_t>(a1));
        return SVAC3D_ERR_SEQ;
    }
    s.num_ref_default_active_minus1[0] = static_cast<int32_t>(a0);
    s.num_ref_default_active_minus1[1] = static_cast<int32_t>(a1);

    // Stored with an offset of 2: only a raw value of 3 gives the required 5, which makes an LCU
    // 32 samples wide. The fields after it carry offsets of their own.
    s.log2_max_cu_width_height = static_cast<int32_t>(c.u(3)) + 2;
    if (s.log2_max_cu_width_height != 5)
        return c.refuse("log2_max_cu_width_height should be 5");
    s.log2_min_cu_size = static_cast<int32_t>(c.u(2)) + 2;
    if (s.log2_min_cu_size != 2)
        return c.refuse("log2_min_cu_size should be 2");
    s.log2_max_part_ratio = static_cast<int32_t>(c.u(2)) + 2;
    if (s.log2_max_part_ratio != 3)
        return c.refuse("log2_max_part_ratio should be 3");
    s.max_split_times = static_cast<int32_t>(c.u(3)) + 6;
    if (s.max_split_times != 6)
        return c.refuse("max_split_times should be 6");
    const uint32_t qt = c.u(3);
    s.min_qt_size = static_cast<int32_t>(qt) + 2;
    if (qt > 5) {
        SVAC3_LOG(h, 0, "min_qt_size is %d, should be in 3 ~ 7\n", s.min_qt_size);
        return SVAC3D_ERR_SEQ;
    }
    const uint32_t bt = c.u(3);
    s.max_bt_size = static_cast<int32_t>(bt) + 2;
    if (bt > 5) {
        SVAC3_LOG(h, 0, "max_bt_size is %d, should be in 2 ~ 7\n", s.max_bt_size);
        return SVAC3D_ERR_SEQ;
    }
    // Together with the range check above, this accepts raw values 3 to 5, that is sizes 5, 6 and
    // 7.
    if (s.max_bt_size < 5)
        return c.refuse("log2_max_bt_size should be greater than 4");
    s.log2_max_eqt_size = static_cast<int32_t>(c.u(2)) + 3;
    if (s.log2_max_eqt_size != 3)
        return c.refuse("log2_max_eqt_size should be 3");
    if (c.u(1))
        return c.refuse("unsupport weight_quant");
    if (c.u(1))
        return c.refuse("unsupport st");
    s.sao_enable_flag = static_cast<int32_t>(c.u(1));
    static const char *const k35[] = {"unsupport alf", "unsupport affine", "unsupport smvd"};
    // Any nonzero result counts as a refusal, so this form relies on SVAC3D_OK being 0.
    if (uint32_t e = zero_flags(c, k35, 3))
        return e;
    c.u(1);
    if (c.u(1))
        return c.refuse("unsupport amvr");
    if (c.u(4))
        return c.refuse("unsupport hmvp_cand");
    if (c.u(1))
        return c.refuse("unsupport umve");
    static const char *const k40[] = {"unsupport ipf", "unsupport tscpm", "unsupport dt", "unsupport pbt",
                                      "unsupport pmc", "unsupport iip", "unsupport sawp"};
    if (uint32_t e = zero_flags(c, k40, 7))
        return e;
    s.mipf_enable_flag = static_cast<int32_t>(c.u(1));
    if (s.mipf_enable_flag != 1)
        return c.refuse("mipf_enable_flag should be 1");
    if (c.u(1))
        return c.refuse("unsupport awp");
    s.tmvp_enable_flag = static_cast<int32_t>(c.u(1));
    if (s.tmvp_enable_flag != 1)
        return c.refuse("tmvp_enable_flag should be 1");
    static const char *const k44[] = {"unsupport sbtmvp", "unsupport etmvp", "unsupport dmvr",
                                      "unsupport bio", "unsupport bgc", "unsupport inter_pf",
                                      "unsupport inter_pc", "unsupport obmc", "unsupport sbt",
                                      "unsupport ist"};
    if (uint32_t e = zero_flags(c, k44, 10))
        return e;
    // Either value is accepted here, unlike the flags around it, so later code has to handle both.
    s.cu_delta_qp_enable_flag = static_cast<int32_t>(c.u(1));
    s.srcc_enable_flag = static_cast<int32_t>(c.u(1));
    if (s.srcc_enable_flag != 1)
        return c.refuse("srcc_enable_flag should be 1");
    s.mcabac_enable_flag = static_cast<int32_t>(c.u(1));
    if (s.mcabac_enable_flag != 1)
        return c.refuse("mcabac_enable_flag should be 1");
    static const char *const k48[] = {"unsupport dbr", "unsupport esao", "unsupport ccsao"};
    if (uint32_t e = zero_flags(c, k48, 3))
        return e;
    // low_delay was set to 1 above, so the delay is 0 and the five bits are not read.
    s.output_reorder_delay = s.low_delay ? 0 : static_cast<int32_t>(c.u(5));
    s.cross_patch_loop_filter_flag = static_cast<int32_t>(c.u(1));
    if (c.u(1))
        return c.refuse("unsupport ref_colocated");
    s.stable_patch_flag = static_cast<int32_t>(c.u(1));
    if (s.stable_patch_flag != 1)
        return c.refuse("stable_patch_flag should be 1");
    s.uniform_patch_flag = static_cast<int32_t>(c.u(1));
    if (s.uniform_patch_flag != 1)
        return c.refuse("uniform_patch_flag should be 1");
    // The remainder limits the result to 1 to 256, so it is never zero when used as a divisor
    // below. A 1920-sample width needs a raw value of 59, since (1920 + 31) / 32 is 60.
    s.patch_width_in_lcu = static_cast<int32_t>(c.ue() % 256) + 1;
    // With the next check, this forces the output and coded widths to span the same number of
    // LCUs. A 1888-sample output (59 LCUs) in a 1920-sample coded picture (60) is refused.
    if (s.patch_width_in_lcu != (s.horizontal_size + 31) / 32)
        return c.refuse("patch_width should equal to pic_width");
    // One patch column only: the row drivers rely on it.
    if (s.patch_width_in_lcu != (s.pic_width_in_luma + 31) / 32)
        return c.refuse("patch width should be the picture width in LCUs");
    s.patch_height_in_lcu = static_cast<int32_t>(c.ue() % 256) + 1;
    c.u(2);
    const uint32_t marker = c.u(1);
    if (marker != 1) {
        SVAC3_LOG(h, 0, "%d %s error: ret = %d \n", __LINE__, kFn, static_cast<int32_t>(marker));
        return SVAC3D_ERR_SEQ;
    }
    Svac3BsByteAlign(r);

    s.bit_depth_internal = 8;
    s.sample_bit_depth = 8;
    h->seq_bit_depth = 8;
    s.log2_lcu_size = s.log2_max_cu_width_height;
    s.lcu_size = 1 << s.log2_lcu_size;
    // The geometry below comes from the coded size, not the output size.
    const int W = s.pic_width_in_luma, H = s.pic_height_in_luma;
    s.pic_width_in_lcu = (W + 31) / 32;
    // Rounds up because the height need only be a multiple of 16: 720 rows give (720 + 31) / 32 =
    // 23 LCU rows, the last one half filled.
    s.pic_height_in_lcu = (H + 31) / 32;
    s.pic_size_in_lcu = s.pic_width_in_lcu * s.pic_height_in_lcu;
    s.pic_width_in_4x4 = (W + 3) / 4;
    s.pic_height_in_4x4 = (H + 3) / 4;
    s.pic_size_in_4x4 = s.pic_width_in_4x4 * s.pic_height_in_4x4;
    // Always 1 here, because the patch width was checked to equal the picture width in LCUs. The
    // rows round up: 34 LCU rows with patches of 10 give (34 + 9) / 10 = 4, the last patch being
    // shorter.
    s.patch_columns = (s.pic_width_in_lcu + s.patch_width_in_lcu - 1) / s.patch_width_in_lcu;
    s.patch_rows = (s.pic_height_in_lcu + s.patch_height_in_lcu - 1) / s.patch_height_in_lcu;
    s.patch_num = s.patch_columns * s.patch_rows;
    // Catches a coded height of 0, which passes the alignment and size checks above but yields no
    // patch rows. A zero width has already failed the patch width check.
    if (s.patch_num == 0) {
        SVAC3_LOG(h, 0, "seq_init error!\n");
        return SVAC3D_ERR_FAIL;
    }
    s.valid = 1;
    return SVAC3D_OK;
}
