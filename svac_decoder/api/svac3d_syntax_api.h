// What the stream layer calls of the entropy decoder and the CTU driver
// (entropy/, stream/ctu_driver.*).
#ifndef CORVANEX_SVAC3D_SYNTAX_API_H
#define CORVANEX_SVAC3D_SYNTAX_API_H

#include <cstdint>

struct Rozo3RivHandle;
struct Svac3CtuRecord;
struct SbacEngine;

// Entropy engine: allocated once at creation through the memory manager
// (result not looked at: the manager's sticky flag catches a failure).
uint32_t svac3_cabac_init(Rozo3RivHandle *h);
void svac3_sbac_ctx_init(SbacEngine *sbac);  // all contexts to their initial word
void dec_sbac_init(SbacEngine *sbac);        // arithmetic start at bstream
uint32_t decode_patch_end_flag(SbacEngine *sbac);

// CTU driver, in this order per CTU: update, parse, then decode and, when
// decode returned 0, filter.
void update_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu);
uint32_t parse_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu);
uint32_t check_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu);
uint32_t decode_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu);
uint32_t filter_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu);
void extern_frame_left_right(Rozo3RivHandle *ctx, int rows, int first_row);

#endif
