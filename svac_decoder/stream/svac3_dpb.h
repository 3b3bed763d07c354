// Decoded picture buffer: picture set-up, decode-order arithmetic, reference
// marking and lists, library picture, output.
#ifndef CORVANEX_SVAC3_DPB_H
#define CORVANEX_SVAC3_DPB_H

#include <cstdint>

#include "stream/svac3_dpb_entry.h"
#include "svac3d.h"

struct Svac3StreamCtx;
struct Svac3PicHeader;

uint32_t svac3_dpb_init(Svac3StreamCtx *h);
int svac3_dpb_get_empty_frm(Svac3StreamCtx *h);
uint32_t svac3_init_cur_frm(Svac3StreamCtx *h);
// Per-picture map resets before the first CTU of a picture.
void init_rec_frame_status_on_first_patch(Svac3StreamCtx *ctx);
void svac3_dpb_make_rpl_doi(Svac3PicHeader *ph);
void svac3_dpb_mark_refp(Svac3StreamCtx *h);
void svac3_dpb_minus_cycle(Svac3StreamCtx *h);
void svac3_dpb_refp_list_init(Svac3StreamCtx *h);
uint32_t svac3_check_ref(Svac3StreamCtx *h);
uint32_t svac3_dpb_check_repeat_doi(Svac3StreamCtx *h, const Svac3PicHeader *ph);
void svac3_dpb_move_ref_lib_out(Svac3StreamCtx *h);
void svac3_dpb_move_ref_lib_in(Svac3StreamCtx *h, Svac3DpbEntry *e);
// rule 0: display order (output delay passed); rule 1: drain / decode order.
int svac3_dpb_display_pic(Svac3StreamCtx *h, int rule, Rozo3RivOutArgs *out);

#endif
