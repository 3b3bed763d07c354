/*
 * Reports a volume's free space as a block count times the block unit, asking statvfs first and
 * statfs if that fails.
 */
#include "osal_disk.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace osal {

int64_t GetFreeDiskBytes(const char *directory)
{
    if (directory == nullptr || directory[0] == '\0')
        return -1;
    struct statvfs vfs;
    if (statvfs(directory, &vfs) == 0)
        return static_cast<int64_t>(vfs.f_bfree) * static_cast<int64_t>(vfs.f_frsize);
    // statfs counts its blocks in f_bsize units.
    struct statfs fs;
    if (statfs(directory, &fs) == 0)
        return static_cast<int64_t>(fs.f_bfree) * static_cast<int64_t>(fs.f_bsize);
    return -1;
}

} // namespace osal
