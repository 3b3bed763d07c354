// Picture parameter set with tile tables and dequantisation factors, and the
// SEI messages this decoder keeps.
#include "bounded.h"
#include "stream/ps_parse.h"
#include "stream/read_macros.h"

// Keeps a fixed set of picture parameter set records, fills them from the bitstream and derives
// the tables that slice decoding looks up, and also reads a few SEI payloads into one shared
// record. The Init functions must run first, since the parsers write into memory allocated there.
// DecodePPS needs a valid SPS, because range checks, tile layout and fallback scaling lists come
// from it. Tile sizes pass through two scratch arrays in the stream context, which SetPpsTables
// turns into scan tables. RefreshPpsTables repeats that step when the activated SPS has another
// picture size.
const int32_t AI_LEVEL_SCALE[6] = {40, 45, 51, 57, 64, 72};

// Allocates every PPS slot for the largest picture the decoder was created for, so later parsing
// only fills memory and never allocates. The slot count comes from maxPpsNum, the same limit
// DecodePPS checks an id against.
void InitPPS(H265StreamCtx *h)
{
    h->activePps = nullptr;
    const uint32_t a = h->alignment;
    // Rounds the record size up to a multiple of the alignment, which must be a power of two for
    // the mask to work. With an alignment of 64, a size of 130 becomes (130 + 63) & ~63 = 192.
    const uint32_t sz = (sizeof(PpsRecord) + a - 1) & ~(a - 1);
    // 16 samples is the smallest CTB size in HEVC, so this is the largest number of CTBs a picture
    // can have. A maximum of 1920 x 1088 gives 120 x 68 = 8160 entries for each table, and larger
    // CTBs use only the front part.
    const uint32_t wCtb = h->maxWidth / 16, hCtb = h->maxHeight / 16, nCtb = wCtb * hCtb;
    // Dequantisation factors: 6 matrices x 6 remainders for 4/8/16, 2 x 6 for 32.
    const uint32_t dq[4] = {6 * 6 * 16, 6 * 6 * 64, 6 * 6 * 256, 2 * 6 * 1024};
    for (int i = 0; i < h->maxPpsNum; i++) {
        PpsRecord *p = (PpsRecord *)H265D_MmMalloc(&h->mm, sz, a);
        h->pps[i] = p;
        uint32_t *colBd = (uint32_t *)H265D_MmMalloc(&h->mm, (wCtb + 1) * 4, a);
        uint32_t *rowBd = (uint32_t *)H265D_MmMalloc(&h->mm, (hCtb + 1) * 4, a);
        uint32_t *tables = (uint32_t *)H265D_MmMalloc(&h->mm, nCtb * 4 * 3, a);
        // One buffer holds the factors for all four transform sizes: 576 + 2304 + 9216 + 12288 =
        // 24384 values of two bytes, which is 48768 bytes.
        int16_t *dqBuf = (int16_t *)H265D_MmMalloc(&h->mm, (dq[0] + dq[1] + dq[2] + dq[3]) * 2, a);
        // The sub-buffers are attached only when every allocation so far has succeeded. The loop
        // carries on instead of stopping, so the requests for the remaining slots are still made.
        // DecodePPS refuses a slot whose colBd is null.
        if (!h->mm.ok || p == nullptr) {
            continue;
        }
        p->colBd = colBd;
        p->rowBd = rowBd;
        // The three CTB tables share one block and follow each other at steps of nCtb entries.
        // CtbAddrRsToTs is indexed by raster address, while the other two are indexed by tile-scan
        // address.
        p->CtbAddrRsToTs = tables;
        p->CtbAddrTsToRs = tables + nCtb;
        p->TileId = tables + 2 * nCtb;
        p->dequant[0] = dqBuf;
        p->dequant[1] = dqBuf + dq[0];
        p->dequant[2] = dqBuf + dq[0] + dq[1];
        p->dequant[3] = dqBuf + dq[0] + dq[1] + dq[2];
    }
    // Scratch space for tile sizes in CTBs, one pair for the whole stream and not one per PPS.
    // Parsing another PPS overwrites it, so SetPpsTables has to run before the values are
    // replaced.
    h->tileColWidth = (uint32_t *)H265D_MmMalloc(&h->mm, (wCtb + 1) * 4, a);
    h->tileRowHeight = (uint32_t *)H265D_MmMalloc(&h->mm, (hCtb + 1) * 4, a);
}

// Recomputes the tile layout when the picture size differs from the one the tables were built for.
// The SPS must fit the creation maximum, because the result is written into arrays allocated for
// that size.
uint32_t RefreshPpsTables(H265StreamCtx *h, const SpsRecord *sps, PpsRecord *pps)
{
    // The size stored by SetPpsTables acts as the key of the tables. Equal width and height in
    // CTBs means they still apply, even if the SPS itself was replaced. DecodePPS stores 0 x 0
    // when it builds no tables, which forces a rebuild here.
    if (pps->tablesWidthInCtbs == sps->PicWidthInCtbsY && pps->tablesHeightInCtbs == sps->PicHeightInCtbsY) {
        return 0;
    }
    const uint32_t nc = pps->num_tile_columns, nr = pps->num_tile_rows;
    // Uniform spacing can be worked out again from the tile counts alone. Explicit widths and
    // heights lived only in the scratch arrays and may be gone, so such a PPS is refused. More
    // tiles than CTBs in a direction would produce empty tiles and is refused too.
    if ((pps->tiles_enabled_flag && !pps->uniform_spacing_flag) || nc > sps->PicWidthInCtbsY ||
        nr > sps->PicHeightInCtbsY) {
        H265D_LOG(h, 0, "IH265D_Decode : the tiles of PPS %u do not fit the picture of SPS %u!\n",
                  pps->pps_pic_parameter_set_id, sps->sps_seq_parameter_set_id);
        return IH265D_ERR_SLICE;
    }
    const uint32_t wC = sps->PicWidthInCtbsY, hC = sps->PicHeightInCtbsY;
    for (uint32_t i = 0; i < nc; i++) {
        // Taking the difference of two rounded-down boundaries makes the widths add up to exactly
        // wC. With wC = 10 and nc = 3 the boundaries are 0, 3, 6 and 10, giving widths 3, 3 and 4.
        h->tileColWidth[i] = ((i + 1) * wC) / nc - (i * wC) / nc;
    }
    for (uint32_t j = 0; j < nr; j++) {
        h->tileRowHeight[j] = ((j + 1) * hC) / nr - (j * hC) / nr;
    }
    SetPpsTables(h, sps, pps);
    return 0;
}

// Builds tile boundaries, both address conversions and tile ids from the scratch tile sizes. Those
// must be filled for this PPS beforehand and must add up to the picture size in CTBs, otherwise
// addresses would fall outside the tables or collide.
void SetPpsTables(H265StreamCtx *h, const SpsRecord *sps, PpsRecord *pps)
{
    pps->tablesWidthInCtbs = sps->PicWidthInCtbsY;
    pps->tablesHeightInCtbs = sps->PicHeightInCtbsY;
    const uint32_t cols = pps->num_tile_columns, rows = pps->num_tile_rows;
    // Boundaries are running sums with one entry more than there are tiles, so tile i covers
    // colBd[i] up to but not including colBd[i + 1]. Widths 3, 3 and 4 give 0, 3, 6 and 10.
    pps->colBd[0] = 0;
    for (uint32_t i = 0; i < cols; i++) {
        pps->colBd[i + 1] = pps->colBd[i] + h->tileColWidth[i];
    }
    pps->rowBd[0] = 0;
    for (uint32_t j = 0; j < rows; j++) {
        pps->rowBd[j + 1] = pps->rowBd[j] + h->tileRowHeight[j];
    }
    const uint32_t wC = sps->PicWidthInCtbsY, hC = sps->PicHeightInCtbsY, n = wC * hC;
    for (uint32_t rs = 0; rs < n; rs++) {
        const uint32_t tbX = rs % wC, tbY = rs / wC;
        uint32_t tileX = 0, tileY = 0;
        // Boundaries rise from left to right, so the last one not beyond tbX marks the tile
        // column. The loop therefore keeps overwriting tileX instead of leaving at the first
        // match. Rows work the same way.
        for (uint32_t i = 0; i < cols; i++) {
            if (tbX >= pps->colBd[i]) {
                tileX = i;
            }
        }
        for (uint32_t j = 0; j < rows; j++) {
            if (tbY >= pps->rowBd[j]) {
                tileY = j;
            }
        }
        // The tile-scan address is the number of CTBs decoded earlier: tiles to the left in the
        // same tile row, then all full tile rows above, then the position inside the tile. In a 4
        // x 2 picture with two columns of width 2, raster address 4 (x 0, y 1) becomes 0 + 0 + 1 *
        // 2 + 0 = 2, and raster address 2 (x 2, y 0) becomes 2 * 2 = 4.
        uint32_t v = 0;
        for (uint32_t i = 0; i < tileX; i++) {
            v += h->tileRowHeight[tileY] * h->tileColWidth[i];
        }
        for (uint32_t j = 0; j < tileY; j++) {
            v += wC * h->tileRowHeight[j];
        }
        v += (tbY - pps->rowBd[tileY]) * h->tileColWidth[tileX] + tbX - pps->colBd[tileX];
        pps->CtbAddrRsToTs[rs] = v;
        // The mapping is one to one, so writing the inverse in the same pass fills every entry of
        // CtbAddrTsToRs.
        pps->CtbAddrTsToRs[v] = rs;
    }
    // Tiles are numbered row by row. This must come after the address loop, because TileId is
    // indexed by tile-scan address and the lookup goes through CtbAddrRsToTs.
    uint32_t tIdx = 0;
    for (uint32_t j = 0; j < rows; j++) {
        for (uint32_t i = 0; i < cols; i++, tIdx++) {
            for (uint32_t y = pps->rowBd[j]; y < pps->rowBd[j + 1]; y++) {
                for (uint32_t x = pps->colBd[i]; x < pps->colBd[i + 1]; x++) {
                    pps->TileId[pps->CtbAddrRsToTs[y * wC + x]] = tIdx;
                }
            }
        }
    }
}

// Multiplies each scaling list entry by the six level scales in advance, so a block needs only a
// table chosen by size, matrix and QP remainder. pps->scaling must be complete before the call.
// The largest product is 72 * 255 = 18360, which fits int16_t.
static void BuildDequant(PpsRecord *pps)
{
    // Lists are coded with at most 8 x 8 entries. Larger blocks repeat each entry over a square of
    // 2 x 2 samples for 16 x 16 and 4 x 4 samples for 32 x 32.
    static const int F[4] = {1, 1, 2, 4};
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        const int n = 4 << sizeId;
        const int nMatrix = sizeId == 3 ? 2 : 6;
        const uint8_t *inv = sizeId == 0 ? UC_DIAG_SCA_N4_X4_INV : UC_DIAG_SCA_N8_X8_INV;
        const int w = sizeId == 0 ? 4 : 8;
        for (int m = 0; m < nMatrix; m++) {
            const uint8_t *list = pps->scaling.list[sizeId * 6 + m];
            for (int q = 0; q < 6; q++) {
                // Tables are ordered by matrix first and remainder second. For 8 x 8 blocks,
                // matrix 2 with remainder 3 starts at (2 * 6 + 3) * 64 = 960.
                int16_t *dst = pps->dequant[sizeId] + (m * 6 + q) * n * n;
                for (int y = 0; y < n; y++) {
                    for (int x = 0; x < n; x++) {
                        // The list is stored in diagonal scan order, so the inverse scan turns a
                        // raster position into a list index. In a 32 x 32 block, x = 13 and y = 6
                        // read entry (6 / 4) * 8 + 13 / 4 = 11 of the inverse table.
                        const int pos = inv[(y / F[sizeId]) * w + x / F[sizeId]];
                        dst[y * n + x] = (int16_t)(AI_LEVEL_SCALE[q] * list[pos]);
                    }
                }
                // For 16 x 16 and 32 x 32 the DC factor is coded separately. It replaces only the
                // first coefficient, so it has to be written after the replication loop.
                if (sizeId >= 2) {
                    dst[0] = (int16_t)(AI_LEVEL_SCALE[q] * pps->scaling.dc[(sizeId - 2) * 6 + m]);
                }
            }
        }
    }
}

// Parses in strict bitstream order and stops with IH265D_ERR_PPS at the first value it cannot
// accept. Fields go directly into the slot for this id, so a failed parse also destroys the PPS
// held there before.
uint32_t DecodePPS(H265StreamCtx *h, H265BitReader *r)
{
    const uint32_t FAIL = IH265D_ERR_PPS;
    uint32_t id;
    READ_UE(id, "pps_pic_parameter_set_id");
    if (id > 63) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of pps_pic_parameter_set_id is %d, it should be less than 64 !\n",
                  (int)id);
        return FAIL;
    }
    if ((int32_t)id >= h->maxPpsNum) {
        H265D_LOG(h, 0, "IH265D_Decode : The value of pps_pic_parameter_set_id is %d, which is more than the value of             iMaxPPSNumMinus1, Please enlarge the parameter of iMaxPPSNum !\n", (int)id);
        return FAIL;
    }
    PpsRecord *pps = h->pps[id];
    if (pps == nullptr || pps->colBd == nullptr) {
        return FAIL;
    }
    // The slot is marked invalid before anything is overwritten, so an early return cannot leave a
    // half-filled record looking usable. The flag is set again only at the very end.
    pps->valid = 0;
    pps->pps_pic_parameter_set_id = id;
    READ_UE(pps->pps_seq_parameter_set_id, "pps_seq_parameter_set_id");
    // The cast makes ids from 2^31 upwards negative, which would pass the first comparison. The
    // unsigned test against 15 catches them before the value is used as an index.
    if ((int32_t)pps->pps_seq_parameter_set_id >= h->maxSpsNum || pps->pps_seq_parameter_set_id > 15) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of pps_seq_parameter_set_id is %u,             it should be less than iMaxSPSNum - 1!\n", pps->pps_seq_parameter_set_id);
        return FAIL;
    }
    const SpsRecord *sps = h->sps[pps->pps_seq_parameter_set_id];
    if (sps == nullptr || !sps->valid) {
        H265D_LOG(h, 0, "IH265D_Decode : The ID of SPS that current PPS refered is %u, which is not exist!\n",
                  pps->pps_seq_parameter_set_id);
        return FAIL;
    }
    READ_FLAG(pps->dependent_slice_segments_enabled_flag, "dependent_slice_segments_enabled_flag");
    READ_FLAG(pps->output_flag_present_flag, "output_flag_present_flag");
    READ_U(pps->num_extra_slice_header_bits, 3, "num_extra_slice_header_bits");
    READ_FLAG(pps->sign_data_hiding_enabled_flag, "sign_data_hiding_enabled_flag");
    READ_FLAG(pps->cabac_init_present_flag, "cabac_init_present_flag");
    READ_UE(pps->num_ref_idx_l0_default_active_minus1, "num_ref_idx_l0_default_active_minus1");
    if (pps->num_ref_idx_l0_default_active_minus1 > 14) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of num_ref_idx_l0_default_active_minus1 is %u,             it should be less than 15!\n", pps->num_ref_idx_l0_default_active_minus1);
        return FAIL;
    }
    READ_UE(pps->num_ref_idx_l1_default_active_minus1, "num_ref_idx_l1_default_active_minus1");
    if (pps->num_ref_idx_l1_default_active_minus1 > 14) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of num_ref_idx_l1_default_active_minus1 is %u,             it should be less than 15!\n", pps->num_ref_idx_l1_default_active_minus1);
        return FAIL;
    }
    READ_SE(pps->init_qp_minus26, "init_qp_minus26");
    // The lower limit moves down with the luma bit depth. A QpBdOffsetY of 0 allows -26 to 25, and
    // an offset of 12 allows -38 to 25.
    const int32_t minQp = -(26 + sps->QpBdOffsetY);
    if (pps->init_qp_minus26 < minQp || pps->init_qp_minus26 > 25) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of init_qp_minus26 is %d, it should be in the range of %d to 25!\n",
                  pps->init_qp_minus26, minQp);
        return FAIL;
    }
    READ_FLAG(pps->constrained_intra_pred_flag, "constrained_intra_pred_flag");
    READ_FLAG(pps->transform_skip_enabled_flag, "transform_skip_enabled_flag");
    READ_FLAG(pps->cu_qp_delta_enabled_flag, "cu_qp_delta_enabled_flag");
    // Slots are reused, so a field that is coded only under a condition gets its inferred value
    // first. Without this the depth of an earlier PPS would remain. The tile and deblocking
    // defaults below serve the same purpose.
    pps->diff_cu_qp_delta_depth = 0;
    if (pps->cu_qp_delta_enabled_flag) {
        READ_UE(pps->diff_cu_qp_delta_depth, "diff_cu_qp_delta_depth");
        if (pps->diff_cu_qp_delta_depth > sps->log2_diff_max_min_luma_coding_block_size) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of diff_cu_qp_delta_depth is %u,                 it should be in the range of 0 to %u!\n", pps->diff_cu_qp_delta_depth, sps->log2_diff_max_min_luma_coding_block_size);
            return FAIL;
        }
    }
    READ_SE(pps->pps_cb_qp_offset, "pps_cb_qp_offset");
    if (pps->pps_cb_qp_offset < -12 || pps->pps_cb_qp_offset > 12) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of pps_cb_qp_offset is %d, it should be in the range of -12 to 12!\n",
                  pps->pps_cb_qp_offset);
        return FAIL;
    }
    READ_SE(pps->pps_cr_qp_offset, "pps_cr_qp_offset");
    if (pps->pps_cr_qp_offset < -12 || pps->pps_cr_qp_offset > 12) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of pps_cr_qp_offset is %d, it should be in the range of -12 to 12!\n",
                  pps->pps_cr_qp_offset);
        return FAIL;
    }
    READ_FLAG(pps->pps_slice_chroma_qp_offsets_present_flag, "pps_slice_chroma_qp_offsets_present_flag");
    READ_FLAG(pps->weighted_pred_flag, "weighted_pred_flag");
    READ_FLAG(pps->weighted_bipred_flag, "weighted_bipred_flag");
    READ_FLAG(pps->transquant_bypass_enabled_flag, "transquant_bypass_enabled_flag");
    READ_FLAG(pps->tiles_enabled_flag, "tiles_enabled_flag");
    READ_FLAG(pps->entropy_coding_sync_enabled_flag, "entropy_coding_sync_enabled_flag");
    if (pps->tiles_enabled_flag && pps->entropy_coding_sync_enabled_flag) {
        H265D_LOG(h, 0, "IH265D_Decode : tile and wpp can not be both open!\n");
        return FAIL;
    }
    // Without tiles the picture is treated as a single tile covering all CTBs. SetPpsTables can
    // then run unchanged and yields tile-scan addresses equal to raster addresses.
    pps->num_tile_columns = 1;
    pps->num_tile_rows = 1;
    pps->uniform_spacing_flag = 1;
    pps->loop_filter_across_tiles_enabled_flag = 1;
    h->tileColWidth[0] = sps->PicWidthInCtbsY;
    h->tileRowHeight[0] = sps->PicHeightInCtbsY;
    const bool fits = sps->pic_width_in_luma_samples <= h->maxWidth && sps->pic_height_in_luma_samples <= h->maxHeight;
    if (pps->tiles_enabled_flag && !fits) {
        // The tile arrays are sized for the creation maximum; the picture cannot be decoded anyway.
        H265D_LOG(h, 0, "IH265D_Decode : PicWidthInSamplesY is %u, should be less than or equal to %u!\n",
                  sps->pic_width_in_luma_samples, h->maxWidth);
        return FAIL;
    }
    if (pps->tiles_enabled_flag) {
        uint32_t v;
        READ_UE(v, "num_tile_columns_minus1");
        // The coded value is tested before 1 is added, so 0xFFFFFFFF cannot wrap to zero columns.
        // The limit also ensures that uniform spacing gives each column at least one CTB and that
        // the scratch array is large enough.
        if (v >= sps->PicWidthInCtbsY) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_tile_columns is %d,             it should not be bigger than iPicWidthInCtbsY!\n", (int)(v + 1));
            return FAIL;
        }
        pps->num_tile_columns = v + 1;
        READ_UE(v, "num_tile_rows_minus1");
        if (v >= sps->PicHeightInCtbsY) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of num_tile_rows is %d,             it should not be bigger than iPicHeightInCtbsY!\n", (int)(v + 1));
            return FAIL;
        }
        pps->num_tile_rows = v + 1;
        if (pps->num_tile_columns == 1 && pps->num_tile_rows == 1) {
            H265D_LOG(h, 0, "IH265D_Decode : num_tile_columns and num_tile_rows should not be both equal to 1!\n");
            return FAIL;
        }
        READ_FLAG(pps->uniform_spacing_flag, "uniform_spacing_flag");
        const uint32_t nc = pps->num_tile_columns, nr = pps->num_tile_rows;
        const uint32_t wC = sps->PicWidthInCtbsY, hC = sps->PicHeightInCtbsY;
        if (pps->uniform_spacing_flag) {
            for (uint32_t i = 0; i < nc; i++) {
                h->tileColWidth[i] = ((i + 1) * wC) / nc - (i * wC) / nc;
            }
            for (uint32_t j = 0; j < nr; j++) {
                h->tileRowHeight[j] = ((j + 1) * hC) / nr - (j * hC) / nr;
            }
        } else {
            // Only the first nc - 1 widths are coded and the last takes what remains. The sum is
            // 64 bits wide so that huge coded values cannot wrap and pass the check. With wC = 10,
            // coded values 2 and 3 give widths 3 and 4 and leave 3; a sum of 10 would leave an
            // empty column and is refused.
            uint64_t sum = 0;
            for (uint32_t i = 0; i + 1 < nc; i++) {
                READ_UE(v, "column_width_minus1");
                h->tileColWidth[i] = v + 1;
                sum += (uint64_t)v + 1;
            }
            if (sum >= wC) {
                H265D_LOG(h, 0, "IH265D_Decode : column_width[%d] of tile is %d, it should be bigger than 0!\n",
                          (int)(nc - 1), (int)((int64_t)wC - (int64_t)sum));
                return FAIL;
            }
            h->tileColWidth[nc - 1] = wC - (uint32_t)sum;
            sum = 0;
            for (uint32_t j = 0; j + 1 < nr; j++) {
                READ_UE(v, "row_height_minus1");
                h->tileRowHeight[j] = v + 1;
                sum += (uint64_t)v + 1;
            }
            if (sum >= hC) {
                H265D_LOG(h, 0, "IH265D_Decode : row_height[%d] of tile is %d, it should be bigger than 64!\n",
                          (int)(nr - 1), (int)(((int64_t)hC - (int64_t)sum) * sps->CtbSizeY));
                return FAIL;
            }
            h->tileRowHeight[nr - 1] = hC - (uint32_t)sum;
        }
        // Tiles narrower than 256 or lower than 64 luma samples are only logged at level 1.
        // Decoding continues, since the tables work for any tile of at least one CTB.
        for (uint32_t i = 0; i < nc; i++) {
            const uint32_t wS = h->tileColWidth[i] * (uint32_t)sps->CtbSizeY;
            if (wS < 256) {
                H265D_LOG(h, 1, "IH265D_Decode : column_width[%d] of tile is %d, it should be bigger than 256!\n",
                          (int)i, (int)wS);
            }
        }
        for (uint32_t j = 0; j < nr; j++) {
            const uint32_t hS = h->tileRowHeight[j] * (uint32_t)sps->CtbSizeY;
            if (hS < 64) {
                H265D_LOG(h, 1, "IH265D_Decode : row_height[%d] of tile is %d, it should be bigger than 64!\n",
                          (int)j, (int)hS);
            }
        }
        READ_FLAG(pps->loop_filter_across_tiles_enabled_flag, "loop_filter_across_tiles_enabled_flag");
    }
    // The tables are sized for the creation maximum: a larger picture gets none
    // (its slices are refused for their size).
    pps->tablesWidthInCtbs = pps->tablesHeightInCtbs = 0;
    // This has to happen during the parse, while the scratch arrays still describe this PPS.
    // Explicit tile sizes cannot be recovered later.
    if (sps->pic_width_in_luma_samples <= h->maxWidth && sps->pic_height_in_luma_samples <= h->maxHeight) {
        SetPpsTables(h, sps, pps);
    }
    READ_FLAG(pps->pps_loop_filter_across_slices_enabled_flag, "pps_loop_filter_across_slices_enabled_flag");
    READ_FLAG(pps->deblocking_filter_control_present_flag, "deblocking_filter_control_present_flag");
    pps->deblocking_filter_override_enabled_flag = 0;
    pps->pps_deblocking_filter_disabled_flag = 0;
    pps->pps_beta_offset = 0;
    pps->pps_tc_offset = 0;
    if (pps->deblocking_filter_control_present_flag) {
        READ_FLAG(pps->deblocking_filter_override_enabled_flag, "deblocking_filter_override_enabled_flag");
        READ_FLAG(pps->pps_deblocking_filter_disabled_flag, "pps_deblocking_filter_disabled_flag");
        if (!pps->pps_deblocking_filter_disabled_flag) {
            int32_t v;
            READ_SE(v, "pps_beta_offset_div2");
            // The offset is stored already doubled. Values beyond 64 either way are replaced by
            // 0x7FFF before the multiplication could overflow, and the next check then refuses
            // them. A coded -6 becomes -12 and passes, while 7 becomes 14 and fails.
            pps->pps_beta_offset = (v < -64 || v > 64) ? 0x7FFF : v * 2;
            if (pps->pps_beta_offset < -12 || pps->pps_beta_offset > 12) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of pps_beta_offset is %d,it should be in the range of -12~12!\n",
                          pps->pps_beta_offset);
                return FAIL;
            }
            READ_SE(v, "pps_tc_offset_div2");
            pps->pps_tc_offset = (v < -64 || v > 64) ? 0x7FFF : v * 2;
            if (pps->pps_tc_offset < -12 || pps->pps_tc_offset > 12) {
                H265D_LOG(h, 0, "IH265D_Decode : the value of pps_tc_offset is %d,it should be in the range of -12~12!\n",
                          pps->pps_tc_offset);
                return FAIL;
            }
        }
    }
    READ_FLAG(pps->pps_scaling_list_data_present_flag, "pps_scaling_list_data_present_flag");
    // Lists sent in the PPS take priority; otherwise those of the SPS are copied. Either way
    // pps->scaling is filled before BuildDequant reads it. Lists in a PPS whose SPS has scaling
    // switched off are an error.
    if (pps->pps_scaling_list_data_present_flag) {
        if (!sps->scaling_list_enabled_flag) {
            H265D_LOG(h, 0, "IH265D_Decode : the value of pps_scaling_list_data_present_flag is %d, it should be equal to 0                 when scaling_list_enabled_flag is equal to 0!\n", 1);
            return FAIL;
        }
        if (DecodeScalingListData(h, r, &pps->scaling) != 0) {
            return FAIL;
        }
    } else if (memcpy_s(&pps->scaling, sizeof(pps->scaling), &sps->scaling, sizeof(sps->scaling)) != 0) {
        return FAIL;
    }
    BuildDequant(pps);
    READ_FLAG(pps->lists_modification_present_flag, "lists_modification_present_flag");
    uint32_t pml;
    READ_UE(pml, "log2_parallel_merge_level_minus2");
    // Testing pml > 4 first keeps pml + 2 from wrapping for huge values. The merge level may not
    // exceed the CTB size: with CtbLog2SizeY = 4 the largest accepted coded value is 2.
    if (pml > 4 || pml + 2 > (uint32_t)sps->CtbLog2SizeY) {
        H265D_LOG(h, 0, "IH265D_Decode : the value of log2_parallel_merge_level is %u,it should not be bigger than             CtbLog2SizeY!\n", pml > 0xFFFFFFFDu ? pml : pml + 2);
        return FAIL;
    }
    pps->log2_parallel_merge_level = pml + 2;
    READ_FLAG(pps->slice_segment_header_extension_present_flag, "slice_segment_header_extension_present_flag");
    READ_FLAG(pps->pps_extension_present_flag, "pps_extension_present_flag");
    pps->pps_range_extension_flag = pps->pps_multilayer_extension_flag = pps->pps_3d_extension_flag = 0;
    pps->pps_extension_5bits = 0;
    if (pps->pps_extension_present_flag) {
        READ_FLAG(pps->pps_range_extension_flag, "pps_range_extension_flag");
        READ_FLAG(pps->pps_multilayer_extension_flag, "pps_multilayer_extension_flag");
        READ_FLAG(pps->pps_3d_extension_flag, "pps_3d_extension_flag");
        READ_U(pps->pps_extension_5bits, 5, "pps_extension_5bits");
        if (pps->pps_range_extension_flag) {
            // The size is coded only when transform skip is enabled, so it is cleared first. A
            // value left from an earlier PPS would otherwise fail the zero check below.
            pps->log2_max_transform_skip_block_size_minus2 = 0;
            if (pps->transform_skip_enabled_flag) {
                READ_UE(pps->log2_max_transform_skip_block_size_minus2, "log2_max_transform_skip_block_size_minus2");
            }
            READ_FLAG(pps->cross_component_prediction_enabled_flag, "cross_component_prediction_enabled_flag");
            READ_FLAG(pps->chroma_qp_offset_list_enabled_flag, "chroma_qp_offset_list_enabled_flag");
            // A set flag is refused by the table further down in any case. This branch only moves
            // the reader to the SAO values, which follow the lists. A length value of 5 means six
            // pairs.
            if (pps->chroma_qp_offset_list_enabled_flag) {
                // The lists are not used by this decoder; read past them.
                uint32_t depth, len;
                READ_UE(depth, "diff_cu_chroma_qp_offset_depth");
                READ_UE(len, "chroma_qp_offset_list_len_minus1");
                if (len > 5) {
                    return FAIL;
                }
                for (uint32_t i = 0; i <= len; i++) {
                    int32_t o;
                    READ_SE(o, "cb_qp_offset_list");
                    READ_SE(o, "cr_qp_offset_list");
                }
            }
            READ_UE(pps->log2_sao_offset_scale_luma, "log2_sao_offset_scale_luma");
            READ_UE(pps->log2_sao_offset_scale_chroma, "log2_sao_offset_scale_chroma");
            // Only the values that leave Main / Main 10 decoding unchanged are accepted.
            const struct {
                uint32_t value;
                const char *name;
            } rext[] = {
                {pps->log2_max_transform_skip_block_size_minus2, "log2_max_transform_skip_block_size_minus2"},
                {pps->cross_component_prediction_enabled_flag, "cross_component_prediction_enabled_flag"},
                {pps->chroma_qp_offset_list_enabled_flag, "chroma_qp_offset_list_enabled_flag"},
                {pps->log2_sao_offset_scale_luma, "log2_sao_offset_scale_luma"},
                {pps->log2_sao_offset_scale_chroma, "log2_sao_offset_scale_chroma"},
            };
            for (const auto &t : rext) {
                if (t.value != 0) {
                    H265D_LOG(h, 0, "IH265D_Decode : The value of %s is %u, should be equal to 0!\n", t.name, t.value);
                    return FAIL;
                }
            }
        }
        if (pps->pps_multilayer_extension_flag) {
            READ_FLAG(pps->poc_reset_info_present_flag, "poc_reset_info_present_flag");
            READ_FLAG(pps->pps_infer_scaling_list_flag, "pps_infer_scaling_list_flag");
            if (pps->pps_infer_scaling_list_flag) {
                READ_U(pps->pps_scaling_list_ref_layer_id, 6, "pps_scaling_list_ref_layer_id");
            }
            READ_UE(pps->num_ref_loc_offsets, "num_ref_loc_offsets");
            if (pps->num_ref_loc_offsets > 63) {
                return FAIL;
            }
            // Each round writes to the same fields, so after the loop they hold the values that
            // were sent last. The loop mainly serves to reach the flag behind it.
            for (uint32_t i = 0; i < pps->num_ref_loc_offsets; i++) {
                uint32_t f;
                READ_U(pps->ref_loc_offset_layer_id, 6, "ref_loc_offset_layer_id");
                READ_FLAG(f, "scaled_ref_layer_offset_present_flag");
                if (f) {
                    for (int k = 0; k < 4; k++) {
                        READ_SE(pps->scaled_ref_layer_offset[k], "scaled_ref_layer_offset");
                    }
                }
                READ_FLAG(f, "ref_region_offset_present_flag");
                if (f) {
                    for (int k = 0; k < 4; k++) {
                        READ_SE(pps->ref_region_offset[k], "ref_region_offset");
                    }
                }
                READ_FLAG(f, "resample_phase_set_present_flag");
                if (f) {
                    for (int k = 0; k < 4; k++) {
                        READ_UE(pps->resample_phase[k], "resample_phase");
                    }
                }
            }
            READ_FLAG(pps->colour_mapping_enabled_flag, "colour_mapping_enabled_flag");
        }
    }
    pps->valid = 1;
    return 0;
}

// Allocates one SEI record for the stream plus a separate buffer of HEVC_MAX_USER_DATA bytes. The
// record size is rounded up to a multiple of 64.
void InitSEI(H265StreamCtx *h)
{
    h->sei = (SeiRecord *)H265D_MmMalloc(&h->mm, (sizeof(SeiRecord) + 63) & ~63u, h->alignment);
    uint8_t *buf = (uint8_t *)H265D_MmMalloc(&h->mm, HEVC_MAX_USER_DATA, h->alignment);
    if (h->sei != nullptr) {
        h->sei->userData = buf;
    }
}

// Walks through the messages of one SEI unit and stores the payload types it knows. A later
// message of the same type overwrites an earlier one. The result is always 0, so SEI content never
// makes decoding fail.
uint32_t DecodeSEI(H265StreamCtx *h, H265BitReader *r)
{
    SeiRecord *s = h->sei;
    if (s == nullptr) {
        return 0;
    }
    do {
        uint32_t type = 0, size = 0, b;
        // Type and size are coded as a run of 0xFF bytes, each adding 255, closed by a smaller
        // byte. The bytes FF 05 give 255 + 5 = 260. The test for remaining bits ends the run when
        // the data stops.
        do {
            b = H265DBsReadNBits(r, 8);
            type += b;
        } while (b == 0xFF && H265DBsBitsLeft(r) > 0);
        do {
            b = H265DBsReadNBits(r, 8);
            size += b;
        } while (b == 0xFF && H265DBsBitsLeft(r) > 0);
        // A negative count means the header itself ran past the end of the data, so type and size
        // are meaningless and nothing is stored.
        if (H265DBsBitsLeft(r) < 0) {
            break;
        }
        // Widened before multiplying, because a 32-bit size times 8 could overflow.
        const int64_t payloadBits = (int64_t)size * 8;
        const int32_t start = r->consumed;
        if (type == 240) {
            // Private user data: kept whole up to the store's size.
            uint32_t keep = size;
            if (size > HEVC_MAX_USER_DATA) {
                H265D_LOG(h, 1, "IH265D_Decode : Lens of user data is bigger than MAX user data lens!\n");
                keep = HEVC_MAX_USER_DATA;
            }
            for (uint32_t i = 0; i < keep; i++) {
                s->userData[i] = (uint8_t)H265DBsReadNBits(r, 8);
            }
            s->userDataLen = keep;
        } else if (type == 137) {
            for (int c = 0; c < 3; c++) {
                s->display_primaries_x[c] = H265DBsReadNBits(r, 16);
                s->display_primaries_y[c] = H265DBsReadNBits(r, 16);
            }
            s->white_point_x = H265DBsReadNBits(r, 16);
            s->white_point_y = H265DBsReadNBits(r, 16);
            s->max_display_mastering_luminance = H265DBsReadNBits(r, 32);
            s->min_display_mastering_luminance = H265DBsReadNBits(r, 32);
        } else if (type == 144) {
            s->max_content_light_level = H265DBsReadNBits(r, 16);
            s->max_pic_average_light_level = H265DBsReadNBits(r, 16);
        }
        // Every payload ends where its size says, whatever was read of it.
        const int64_t used = (int64_t)r->consumed - start;
        // Skips payloads of unknown type completely, and the tail of a known one that is longer
        // than the fields read. User data beyond the buffer size is passed over here as well, so
        // the next message starts at the right bit.
        if (used < payloadBits) {
            H265DBsSkipBits(r, payloadBits - used);
        }
        if (H265DBsBitsLeft(r) <= 0) {
            break;
        }
    } while (V265UvuReadMoreRbspData(r));
    return 0;
}
