// Stateless blocking TCP helpers of the live session, the RTP receiver and the
// INI upload. Every socket handed out is the caller's to close with CloseTcp.
// Results: 0 success, SES_ERR_* / LIVE_ERR_CONNECT codes, or -1.
#ifndef CORVANEX_SOCK_UTILS_H
#define CORVANEX_SOCK_UTILS_H

#include "osal_types.h"

namespace Corvanex {

// A socket handle; 0 stands for "no socket" in the argument checks.
typedef int CVX_SOCKET;

constexpr int kTcpTimeoutMs = 10000;

void StartSockets();
void StopSockets();

// Opens a socket with receive and send time-outs, connects it to a dotted IPv4
// host; *sock is written only on success. -1 or LIVE_ERR_CONNECT on failure.
OSAL_S32 ConnectTcp(const char *host, OSAL_S32 port, CVX_SOCKET *sock);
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
