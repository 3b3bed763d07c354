// Stand-ins for the reconstruction drivers until the reconstruction lands;
// that work replaces this file.
#include "recon/recon_drivers.h"
#include "svac3d.h"

void intra_pred(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int) {}
void inter_pred(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int) {}
uint32_t intra_pred_check_mode(const Svac3CuRecord *) { return SVAC3D_OK; }
void get_boundary_strength_skip(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int, uint8_t *,
                                uint8_t *)
{
}
void deblock_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int, const uint8_t *,
                    const uint8_t *)
{
}
void sao_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int) {}
void init_rec_frame_status_on_first_patch(Rozo3RivHandle *) {}
