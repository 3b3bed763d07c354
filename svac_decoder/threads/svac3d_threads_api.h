// What creation, destroy and the thread-mode NAL queue call of the worker pool
// and the row-parallel drivers (threads/).
#ifndef CORVANEX_SVAC3D_THREADS_API_H
#define CORVANEX_SVAC3D_THREADS_API_H

#include <cstdint>

struct Rozo3RivHandle;

int ThreadpoolInit(Rozo3RivHandle *h, int thread_count);  // 0 or -1
int ThreadpoolCreate(Rozo3RivHandle *h);                  // 0 or -1
void ThreadpoolDestroy(Rozo3RivHandle *h);                // safe on a partly built pool
uint32_t ParallelProcessLcus(Rozo3RivHandle *h, int lcu_count);
uint32_t ParallelProcessPatches(Rozo3RivHandle *h);

#endif
