// CTU driver: update_ctu, parse_ctu, check_ctu, decode_ctu, filter_ctu, the
// left/right border extension of finished rows, and the single-thread loop
// over the CTUs of one patch.
#ifndef CORVANEX_SVAC3_CTU_DRIVER_H
#define CORVANEX_SVAC3_CTU_DRIVER_H

#include <cstdint>

struct Svac3BitReader;
struct Svac3CtuRecord;
struct Svac3ReconCtx;

// Fills the position and size fields of a CTU record for column rx, row ry.
void svac3_ctu_set_position(Svac3CtuRecord *ctu, int rx, int ry);

// In this order per CTU: update, parse, then decode and, when decode
// returned 0, filter.
void update_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu);
uint32_t parse_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu);
uint32_t check_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu);
uint32_t decode_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu);
uint32_t filter_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu);
void extern_frame_left_right(Svac3ReconCtx *ctx, int rows, int first_row);

// One patch unit on one thread, its header read from r: the picture opened
// when it is the first, the CTUs of the patch decoded into ctu one after the
// other, and the picture closed after the last patch.
uint32_t decode_patch(Svac3ReconCtx *h, Svac3BitReader *r, Svac3CtuRecord *ctu);

#endif
