// Coded-block flags, delta QP, residual and PCM samples of one CU, luma-only
// block or chroma-only unit.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "entropy/coding_tree.h"
#include "entropy/srcc.h"
#include "entropy/syntax.h"
#include "stream/svac3_context.h"

#define INFO_ASSERT(h, fn, cond) SVAC3_LOG((h), 0, "[%s %d] assert: %s\n", (fn), __LINE__, (cond))

namespace {

// The levels of a w x h block go to the CTU's coefficient buffer at the
// block's offset. A block that runs past the buffer's end (only a damaged
// coding tree gets there) is parsed into a block of its own and only the
// levels that fall inside the buffer are kept: nothing may be written over the
// CU and TU records that follow the buffer. Such a CTU fails its checks.
void residual(Svac3CtuRecord *ctu, SbacEngine *sbac, Svac3TuRecord *tu, int component, int log2w, int log2h,
              bool intra, int16_t *coef)
{
    if (log2w < 0 || log2w > 5 || log2h < 0 || log2h > 5) {
        tu->coef_extent[component] = 0;
        tu->region_width[component] = 0;
        return;
    }
    const ptrdiff_t count = (ptrdiff_t(1) << log2w) << log2h;
    const ptrdiff_t room = SVAC3_COEF_BUF_NUM - (coef - ctu->coef);
    SrccRegion r;
    if (count <= room) {
        r = srcc_parse_rect(sbac, log2w, log2h, component == 0, intra, coef);
    } else {
        int16_t spare[SVAC3_MAX_CTB_SIZE * SVAC3_MAX_CTB_SIZE] = {};
        r = srcc_parse_rect(sbac, log2w, log2h, component == 0, intra, spare);
        for (ptrdiff_t i = 0; i < room && i < count; i++) {
            if (spare[i] != 0) {
                coef[i] = spare[i];
            }
        }
    }
    tu->coef_extent[component] = r.coef_extent;
    tu->region_width[component] = r.region_width;
}

void chroma_pcm(Svac3StreamCtx *h, Svac3CtuRecord *ctu, const dec_tree_node &n)
{
    const int w = n.width >> 1, hgt = n.height >> 1;
    const int off = n.coef_offset >> 2;
    parse_pcm(h, h->sbac, w, hgt, ctu->coef + SVAC3_COEF_CB_OFFSET + off, w);
    parse_pcm(h, h->sbac, w, hgt, ctu->coef + SVAC3_COEF_CR_OFFSET + off, w);
    dec_sbac_init(h->sbac);
}

}  // namespace

void parse_pcm(Svac3StreamCtx *h, SbacEngine *sbac, int width, int height, int16_t *samples, int stride)
{
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if (sbac->bstream >= sbac->bs_end) {
                SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "parse_pcm", __LINE__, "sbac->bstream < sbac->bs_end");
                return;
            }
            samples[y * stride + x] = *sbac->bstream++;
        }
    }
}

uint32_t parse_coeff_info(Svac3StreamCtx *h, Svac3CtuRecord *ctu, Svac3CuRecord *cu, const dec_tree_node &n)
{
    SbacEngine *sbac = h->sbac;
    const int ts = n.tree_status;
    Svac3TuRecord *tu;
    const bool intra = cu->pred_mode == 0;
    if (ts == TREE_C && intra && cu->intra_chroma_mode == SVAC3D_INTRA_PCM) {
        // Chroma-only PCM follows the chroma mode bins directly and writes no
        // record: the luma blocks before it may all be PCM.
        if (n.coef_offset < 1024) {
            chroma_pcm(h, ctu, n);
        }
        return 0;
    }
    // A chroma unit whose luma blocks left no TU record (PCM or skip blocks)
    // takes a record of its own for its residual.
    const bool chroma_record = ts == TREE_C && cu->iTUIdx == 0;
    if (ts == TREE_C && !chroma_record) {
        if (ctu->tu_count == 0) {
            return SVAC3D_ERR_CU;
        }
        tu = &ctu->tu[ctu->tu_count - 1];
    } else {
        if (ctu->tu_count >= SVAC3_MAX_TU_NUM_IN_LCU || (chroma_record && n.coef_offset >= 1024)) {
            return SVAC3D_ERR_CU;
        }
        tu = &ctu->tu[ctu->tu_count];
        memset(tu, 0, sizeof(*tu));
        tu->x0 = n.x0;
        tu->y0 = n.y0;
        tu->log2_size = n.log2_width;
        tu->log2_height = n.log2_height;
        if (chroma_record) {
            cu->iTUIdx++;
            ctu->tu_count++;
        }
    }
    if (n.coef_offset >= 1024) {
        return 0;
    }
    const int sub = n.sub_index & 3;
    const bool pcm_luma = intra && cu->intra_luma_mode[sub] == SVAC3D_INTRA_PCM;
    const bool pcm_chroma = intra && cu->intra_chroma_mode == SVAC3D_INTRA_PCM;
    uint8_t cbf_y = 0, cbf_cb = 0, cbf_cr = 0;

    if (ts == TREE_C) {
        cbf_cb = (uint8_t)decode_cbf(sbac, 1);
        cbf_cr = (uint8_t)decode_cbf(sbac, 2);
        tu->cbf_cb = cbf_cb;
        tu->cbf_cr = cbf_cr;
        // The chroma of the whole node: (W / 2) x (H / 2).
        const int lw = n.log2_width - 1, lh = n.log2_height - 1;
        const int off = n.coef_offset >> 2;
        if (cbf_cb) {
            residual(ctu, sbac, tu, 1, lw, lh, intra, ctu->coef + SVAC3_COEF_CB_OFFSET + off);
        }
        if (cbf_cr) {
            residual(ctu, sbac, tu, 2, lw, lh, intra, ctu->coef + SVAC3_COEF_CR_OFFSET + off);
        }
        return 0;
    }

    if (!intra) {
        bool zero = false;
        if (ts == TREE_LC && !cu->pu[sub].direct_skip) {
            zero = decode_ctp_zero_flag(sbac) != 0;
        }
        if (!zero) {
            if (ts != TREE_L) {
                cbf_cb = (uint8_t)decode_cbf(sbac, 1);
                cbf_cr = (uint8_t)decode_cbf(sbac, 2);
            }
            cbf_y = (cbf_cb || cbf_cr || ts == TREE_L) ? (uint8_t)decode_cbf(sbac, 0) : 1;
        }
    } else {
        if (!pcm_luma) {
            cbf_y = (uint8_t)decode_cbf(sbac, 0);
        }
        if (ts == TREE_LC && (!pcm_luma || !pcm_chroma)) {
            cbf_cb = (uint8_t)decode_cbf(sbac, 1);
            cbf_cr = (uint8_t)decode_cbf(sbac, 2);
        }
    }
    tu->cbf_y = cbf_y;
    tu->cbf_cb = cbf_cb;
    tu->cbf_cr = cbf_cr;
    if (pcm_luma) {
        cu->pcm_cbf_cb = cbf_cb;
        cu->pcm_cbf_cr = cbf_cr;
    }

    if (!h->patch.patch_qp_flag && h->pps.cu_delta_qp_flag && (cbf_y || cbf_cb || cbf_cr)) {
        const int32_t dqp = decode_cu_delta_qp(sbac);
        if (abs(dqp) > 32) {
            INFO_ASSERT(h, "parse_coeff_info", "abs(delta_qp) <= 32");
        }
        const int qp = (dqp + sbac->pred_qp + 64) % 64;
        cu->iQPLuma = (uint8_t)qp;
        cu->iQpCb = svac3_chroma_qp(qp, h->ph.cb_qp_offset);
        cu->iQpCr = svac3_chroma_qp(qp, h->ph.cr_qp_offset);
        sbac->pred_qp = qp;
        sbac->dqp_count++;
    }

    int16_t *luma = ctu->coef + n.coef_offset;
    if (!pcm_luma) {
        if (cbf_y) {
            residual(ctu, sbac, tu, 0, n.log2_width, n.log2_height, intra, luma);
        }
    } else {
        if (decode_patch_end_flag(sbac) != 1) {
            INFO_ASSERT(h, "parse_coeff_info", "1 == decode_patch_end_flag(sbac)");
        }
        parse_pcm(h, sbac, n.width, n.height, luma, n.width);
        if (ts == TREE_L) {
            dec_sbac_init(sbac);
            return 0;
        }
        if (!pcm_chroma) {
            dec_sbac_init(sbac);
        }
    }
    if (ts != TREE_L) {
        const int off = n.coef_offset >> 2;
        if (pcm_chroma) {
            chroma_pcm(h, ctu, n);
        } else {
            const int lw = n.log2_width - 1, lh = n.log2_height - 1;
            if (cbf_cb) {
                residual(ctu, sbac, tu, 1, lw, lh, intra, ctu->coef + SVAC3_COEF_CB_OFFSET + off);
            }
            if (cbf_cr) {
                residual(ctu, sbac, tu, 2, lw, lh, intra, ctu->coef + SVAC3_COEF_CR_OFFSET + off);
            }
        }
    }
    if (!pcm_luma) {
        cu->iTUIdx++;
        ctu->tu_count++;
    }
    return 0;
}
