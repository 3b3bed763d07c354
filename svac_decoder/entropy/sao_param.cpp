// SAO syntax of one CTU.
#include <cstring>

#include "entropy/coding_tree.h"
#include "entropy/syntax.h"
#include "stream/svac3_context.h"

// Fills this CTU's SAO record in decoding order: merge choice first, then mode, offsets and band
// or edge data for each enabled component.
void parse_sao_param(Svac3StreamCtx *h, Svac3CtuRecord *ctu)
{
    SbacEngine *sbac = h->sbac;
    const int stride = h->frame.width_in_lcu;
    Svac3SaoParam *sao = &h->frame.sao[ctu->rx + ctu->ry * stride];
    // Cleared up front so that every early exit below, and each component skipped in the loop,
    // leaves mode 0, which means off.
    memset(sao, 0, sizeof(*sao));
    const uint8_t *enable = h->patch.sao_enable;
    if (!enable[0] && !enable[1] && !enable[2]) {
        return;
    }
    // The rx and ry tests also keep the merge copies, at sao - 1 and sao - stride, inside the
    // frame's array.
    bool left_ok = ctu->rx > 0 && ctu->left_avail;
    bool up_ok = ctu->ry > 0 && ctu->up_avail;
    if (left_ok || up_ok) {
        int merge = decode_sao_merge_mode(sbac, left_ok, up_ok);
        if (merge == 2) {
            *sao = *(sao - 1);
            return;
        }
        if (merge == 1) {
            *sao = *(sao - stride);
            return;
        }
    }
    for (int c = 0; c < 3; c++) {
        if (!enable[c]) {
            continue;
        }
        int mode = decode_sao_mode(sbac);
        sao->mode[c] = (uint8_t)mode;
        if (mode == 0) {
            continue;
        }
        // Entry 0 stays zero; the four decoded offsets land in entries 1 to 4.
        sao->offset[c][0] = 0;
        decode_sao_offsets(sbac, mode, &sao->offset[c][1]);
        if (mode == 1) {
            int second = 0;
            sao->band_pos[c] = (uint8_t)decode_sao_bo_position(sbac, &second);
            // The second value is the gap between the second and third band.
            sao->band_delta[c] = (uint8_t)second;
        } else {
            sao->eo_class[c] = (uint8_t)decode_sao_eo_class(sbac);
        }
    }
}
