// CTU driver: update_ctu, parse_ctu, check_ctu, decode_ctu, filter_ctu and the
// left/right border extension of finished rows (declared for the stream layer
// in api/svac3d_syntax_api.h).
#ifndef CORVANEX_SVAC3_CTU_DRIVER_H
#define CORVANEX_SVAC3_CTU_DRIVER_H

#include <cstdint>

#include "api/svac3d_syntax_api.h"

struct Rozo3RivHandle;
struct Svac3CtuRecord;

// Fills the position and size fields of a CTU record for column rx, row ry.
void svac3_ctu_set_position(Svac3CtuRecord *ctu, int rx, int ry);

// Flags the current picture as damaged (its own uiErrorFlag). Safe from the
// row jobs: a worker's copy reports through the pool, and the driver flags
// the entry once the rows are done.
void svac3_mark_picture_damaged(Rozo3RivHandle *ctx);

#endif
