// Stand-ins for the CTU driver until it lands; that work replaces this file.
#include "api/svac3d_handle.h"
#include "api/svac3d_syntax_api.h"

void update_ctu(Rozo3RivHandle *, Svac3CtuRecord *) {}
uint32_t parse_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t check_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t decode_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t filter_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
void extern_frame_left_right(Rozo3RivHandle *, int, int) {}
