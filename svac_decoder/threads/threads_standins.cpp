// Stand-ins for the worker pool and the row-parallel drivers until they land;
// that work replaces this file. Without a pool the queue decodes nothing.
#include "api/svac3d_threads_api.h"

int ThreadpoolInit(Rozo3RivHandle *, int) { return 0; }
int ThreadpoolCreate(Rozo3RivHandle *) { return 0; }
void ThreadpoolDestroy(Rozo3RivHandle *) {}
uint32_t ParallelProcessLcus(Rozo3RivHandle *, int) { return 0; }
uint32_t ParallelProcessPatches(Rozo3RivHandle *) { return 0; }
