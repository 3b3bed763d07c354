/*
 * Wraps the POSIX calls for blocking IPv4 TCP: opening, time-outs, connecting, transfer,
 * listening, accepting and name lookup. No state is kept between calls; the descriptor is the
 * whole socket, and its owner releases it with SocketClose. New descriptors pass through
 * KeepAboveStdio before they are handed out. Transfers and polls are repeated when a signal
 * interrupts them, so EINTR does not reach the caller as a failure.
 */
#include "osal_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace osal {

namespace {

// Moves a descriptor to 3 or above: the callers read 0 as "no socket".
int KeepAboveStdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    // The duplicate gets the lowest free number from 3 up and keeps close-on-exec, which a plain
    // dup would drop. If it fails, -1 is returned and the original is closed all the same, so
    // nothing leaks.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 us. Zero gives a
// zero timeval, which the socket options take as no time-out.
timeval ToTimeval(int ms)
{
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

} // namespace

int SocketOpenTcp()
{
    return KeepAboveStdio(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
}

int SocketSetTimeouts(int fd, int recvMs, int sendMs)
{
    timeval r = ToTimeval(recvMs), s = ToTimeval(sendMs);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0)
        return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0)
        return -1;
    return 0;
}

int SocketGetTimeouts(int fd, int *recvMs, int *sendMs)
{
    timeval r {}, s {};
    socklen_t lr = sizeof r, ls = sizeof s;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, &lr) != 0 || getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, &ls) != 0)
        return -1;
    // Either output pointer may be null to skip that value. Fractions of a millisecond are cut
    // off.
    if (recvMs)
        *recvMs = static_cast<int>(r.tv_sec * 1000 + r.tv_usec / 1000);
    if (sendMs)
        *sendMs = static_cast<int>(s.tv_sec * 1000 + s.tv_usec / 1000);
    return 0;
}

int SocketConnect(int fd, const char *dottedHost, uint16_t port)
{
    if (dottedHost == nullptr)
        return -1;
    in_addr_t addr = inet_addr(dottedHost);
    if (addr == INADDR_NONE)
        return -1; // the all-ones address: never reachable by TCP
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

long SocketSend(int fd, const void *data, size_t len)
{
    ssize_t n;
    do {
        n = send(fd, data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long SocketRecv(int fd, void *buf, size_t len)
{
    ssize_t n;
    do {
        n = recv(fd, buf, len, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

int SocketWaitReadable(int fd, int timeoutMs)
{
    pollfd p {fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    // Error and hang-up events count as ready too; the receive that follows then reports them.
    return rc == 0 ? 0 : 1;
}

void SocketShutdown(int fd)
{
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void SocketShutdownWrite(int fd)
{
    if (fd >= 0)
        shutdown(fd, SHUT_WR);
}

int SocketClose(int fd)
{
    return fd >= 0 ? close(fd) : 0;
}

int SocketListen(const char *dottedHost, uint16_t port, uint16_t *boundPort, int backlog)
{
    int fd = KeepAboveStdio(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets a restarted listener bind its port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, dottedHost, &sa.sin_addr) != 1) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
        const int why = errno; // the caller tells a port in use from one it may not bind
        close(fd);
        errno = why;
        return -1;
    }
    // With port 0 the system chose the number at bind time, so it has to be read back from the
    // socket.
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    if (boundPort)
        *boundPort = ntohs(sa.sin_port);
    return fd;
}

int SocketAccept(int listenFd, int timeoutMs)
{
    pollfd p {listenFd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // Time-out has its own code, so a polling caller can tell it from a broken listener.
    if (rc == 0)
        return -2;
    if (rc < 0 || !(p.revents & POLLIN))
        return -1;
    return KeepAboveStdio(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

int LookupHostIPv4(const char *name, char *out, size_t outSize)
{
    if (name == nullptr || *name == '\0')
        return 0;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr)
        return 0;
    // The address is turned into text before freeaddrinfo, because sa points into the result list.
    char text[INET_ADDRSTRLEN] = {0};
    const sockaddr_in *sa = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
    const char *ok = inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    if (ok == nullptr)
        return 0;
    size_t n = strlen(text);
    // The terminator counts: a text of 9 characters needs an outSize of at least 10.
    if (out == nullptr || n + 1 > outSize)
        return -1;
    memcpy(out, text, n + 1);
    return 1;
}

} // namespace osal
