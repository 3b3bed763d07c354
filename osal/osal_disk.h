#ifndef CORVANEX_OSAL_DISK_H
#define CORVANEX_OSAL_DISK_H

#include <stdint.h>

namespace osal {

// Total free bytes (not the quota-limited available figure) of the volume
// that holds the directory itself; -1 when the volume cannot be queried.
int64_t GetFreeDiskBytes(const char *directory);

} // namespace osal

#endif
