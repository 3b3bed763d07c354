// Stand-ins for the entropy decoder and the CTU driver until they land; that
// work replaces this file. The engine block is still allocated, so creation
// takes the memory it will take.
#include "api/svac3d_handle.h"
#include "api/svac3d_syntax_api.h"

uint32_t svac3_cabac_init(Rozo3RivHandle *h)
{
    h->sbac = static_cast<SbacEngine *>(
        SVAC3D_MmMalloc(&h->mm, static_cast<int32_t>(sizeof(SbacEngine)), h->alignment));
    return h->sbac ? SVAC3D_OK : SVAC3D_ERR_MALLOC;
}
void svac3_sbac_ctx_init(SbacEngine *) {}
void dec_sbac_init(SbacEngine *) {}
uint32_t decode_patch_end_flag(SbacEngine *) { return 1; }
void update_ctu(Rozo3RivHandle *, Svac3CtuRecord *) {}
uint32_t parse_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t check_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t decode_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
uint32_t filter_ctu(Rozo3RivHandle *, Svac3CtuRecord *) { return SVAC3D_OK; }
void extern_frame_left_right(Rozo3RivHandle *, int, int) {}
