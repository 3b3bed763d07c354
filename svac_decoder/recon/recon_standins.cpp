// Stand-ins for the reconstruction drivers not built yet; each goes as its
// own file lands.
#include "recon/recon_drivers.h"
#include "svac3d.h"

void sao_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int) {}
