// Stand-ins for the reconstruction drivers not built yet; each goes as its
// own file lands.
#include "recon/recon_drivers.h"
#include "svac3d.h"

void get_boundary_strength_skip(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int, uint8_t *,
                                uint8_t *)
{
}
void deblock_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int, const uint8_t *,
                    const uint8_t *)
{
}
void sao_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int) {}
