// Stateless blocking TCP helpers of the live session, the RTP receiver and the
// INI upload. Every socket handed out is the caller's to close with CloseTcp.
// Results: 0 success, SES_ERR_* / LIVE_ERR_CONNECT codes, or -1.
#ifndef CORVANEX_SOCK_UTILS_H
#define CORVANEX_SOCK_UTILS_H

#include <mutex>

#include "osal_types.h"

namespace Corvanex {

// A socket handle; 0 stands for "no socket" in the argument checks.
typedef int CVX_SOCKET;

constexpr int kTcpTimeoutMs = 10000;

void StartSockets();
void StopSockets();

// Lets another thread give up a blocking exchange at once. The socket that
// ConnectTcp opens with it is watched: Abort shuts it down, so that its
// connect, send or receive returns now instead of at the time-out, and after
// Abort no further connection is made with it. Release the socket before
// closing it, so that a late Abort cannot reach a descriptor used again.
class TcpAbort {
public:
    void Abort();
    bool Aborted() const;
    // False (and nothing watched) once aborted.
    bool Watch(CVX_SOCKET sock);
    void Release();

private:
    mutable std::mutex m_mutex;
    CVX_SOCKET m_sock = -1;
    bool m_aborted = false;
};

// Opens a socket with receive and send time-outs, connects it to a dotted IPv4
// host; *sock is written only on success. -1 or LIVE_ERR_CONNECT on failure.
// With an abort the socket is watched by it from before the connect on.
OSAL_S32 ConnectTcp(const char *host, OSAL_S32 port, CVX_SOCKET *sock, TcpAbort *abort = nullptr);
// Sends every byte; 0 (also for length 0), -1 on a failed or stalled send,
// SES_ERR_SOCKET_ZERO for socket 0.
OSAL_S32 SendTcp(CVX_SOCKET sock, const void *data, OSAL_U32 length);
OSAL_S32 CloseTcp(CVX_SOCKET sock);
// Receives exactly length bytes: length, 0 when the peer closed first, -1 on error.
OSAL_S32 RecvTcp(CVX_SOCKET sock, void *buffer, OSAL_U32 length);
// Reads one CR LF line and ends it with a zero byte; *length counts CR LF.
OSAL_S32 RecvTcpLine(CVX_SOCKET sock, char *buffer, OSAL_U32 capacity, OSAL_U32 *length);
// Reads an HTTP-style reply as text and judges its status: 0, a raw HTTP
// status, a body length, or a failure code. The text is always zero-ended.
OSAL_S32 ReadHttpReply(CVX_SOCKET sock, char *buffer, OSAL_U32 capacity);

// Test seam: the time-out ConnectTcp sets (default kTcpTimeoutMs); a value of
// 0 or less restores the default.
void SetTcpTimeoutMsForTests(int ms);
int TcpTimeoutMs();

} // namespace Corvanex

#endif
