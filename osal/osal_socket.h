// Blocking IPv4 TCP sockets. The only code that knows the POSIX socket calls.
// A socket is a plain descriptor; every descriptor handed out is 3 or above, so
// callers may keep treating 0 as "no socket".
#ifndef CORVANEX_OSAL_SOCKET_H
#define CORVANEX_OSAL_SOCKET_H

#include <stddef.h>
#include <stdint.h>

namespace osal {

// An IPv4 stream socket (descriptor >= 3, close-on-exec), or -1.
int SocketOpenTcp();
// Receive and send time-outs in milliseconds; 0 on success, -1 on failure.
int SocketSetTimeouts(int fd, int recvMs, int sendMs);
// Reads the time-outs back (tests); 0 on success.
int SocketGetTimeouts(int fd, int *recvMs, int *sendMs);
// Connects to a dotted IPv4 address. Text that is not a dotted address is the
// all-ones address, to which no connection is possible. 0 or -1.
int SocketConnect(int fd, const char *dottedHost, uint16_t port);
// One send / receive call: bytes moved, 0, or -1 (time-outs included).
// Sends never raise SIGPIPE.
long SocketSend(int fd, const void *data, size_t len);
long SocketRecv(int fd, void *buf, size_t len);
// Waits up to timeoutMs (negative: for ever) until a receive would not block:
// 1 ready (data or end of stream), 0 time-out, -1 error.
int SocketWaitReadable(int fd, int timeoutMs);
// Ends both directions without releasing the descriptor, so a thread blocked
// in a receive on it returns at once.
void SocketShutdown(int fd);
// Ends only the sending side: the peer sees the end of the data, replies still arrive.
void SocketShutdownWrite(int fd);
int SocketClose(int fd);

// A listening socket bound to a dotted IPv4 address; port 0 picks a free one.
// Returns the descriptor (the bound port in *boundPort) or -1, errno then
// telling why (EADDRINUSE, EACCES, EINVAL for text that is no dotted address).
int SocketListen(const char *dottedHost, uint16_t port, uint16_t *boundPort, int backlog = 16);
// Waits up to timeoutMs (negative: for ever) for a connection. The new
// descriptor, -1 on error, or -2 on time-out.
int SocketAccept(int listenFd, int timeoutMs);

// Looks a host name up for IPv4. 1 found (its first address written as dotted
// text into out), 0 not found, -1 when out is too small.
int LookupHostIPv4(const char *name, char *out, size_t outSize);

} // namespace osal

#endif
