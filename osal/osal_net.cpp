/*
 * Sets the process up once for socket use; the cleanup does nothing.
 */
#include "osal_net.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace osal {

int NetStartup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        signal(SIGPIPE, SIG_IGN);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) == -1) {
                int n = open("/dev/null", O_RDWR);
                // open returns the lowest free descriptor, normally fd itself, which then stays
                // open.
                if (n >= 0 && n != fd)
                    close(n);
            }
        }
    });
    return 0;
}

void NetCleanup() {}

} // namespace osal
