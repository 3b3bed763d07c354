#include "SockUtils.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "LiveTypes.h"
#include "osal_net.h"
#include "osal_socket.h"

namespace Corvanex {

namespace {

std::atomic<int> g_timeoutMs {kTcpTimeoutMs};

// A decimal number at text[pos], read only when pos lies inside the text;
// clamped to the 32-bit range. Empty or non-numeric text gives 0.
OSAL_S32 NumberAt(const char *text, size_t textLen, size_t pos)
{
    if (pos >= textLen)
        return 0;
    char *end = nullptr;
    long long v = std::strtoll(text + pos, &end, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<OSAL_S32>(v);
}

using Clock = std::chrono::steady_clock;

// One receive call. With a deadline it first waits for data no longer than
// what is left of it, so a peer that keeps sending a byte now and then cannot
// stretch the whole read beyond it.
long RecvBefore(CVX_SOCKET sock, void *buf, size_t len, const Clock::time_point *deadline)
{
    if (deadline != nullptr) {
        if (sock < 0)
            return -1;
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0 || osal::SocketWaitReadable(sock, static_cast<int>(left)) != 1)
            return -1;
    }
    return osal::SocketRecv(sock, buf, len);
}

OSAL_S32 RecvExact(CVX_SOCKET sock, void *buffer, OSAL_U32 length, const Clock::time_point *deadline)
{
    if (buffer == nullptr || length == 0)
        return SES_ERR_BAD_ARG;
    if (sock == 0)
        return SES_ERR_IO;
    char *p = static_cast<char *>(buffer);
    OSAL_U32 got = 0;
    while (got < length) {
        long n = RecvBefore(sock, p + got, length - got, deadline);
        if (n == 0)
            return 0;
        if (n < 0)
            return -1;
        got += static_cast<OSAL_U32>(n);
    }
    return static_cast<OSAL_S32>(length);
}

OSAL_S32 RecvLine(CVX_SOCKET sock, char *buffer, OSAL_U32 capacity, OSAL_U32 *length, const Clock::time_point *deadline)
{
    if (buffer == nullptr)
        return SES_ERR_BAD_ARG;
    if (sock == 0 || capacity == 0)
        return SES_ERR_IO;
    OSAL_U32 n = 0;
    while (n < capacity) {
        if (RecvBefore(sock, buffer + n, 1, deadline) <= 0)
            return SES_ERR_IO;
        ++n;
        if (n >= 2 && buffer[n - 1] == '\n' && buffer[n - 2] == '\r') {
            if (n >= capacity)
                return SES_ERR_IO; // no room for the zero byte
            buffer[n] = '\0';
            if (length)
                *length = n;
            return 0;
        }
    }
    return SES_ERR_IO;
}

} // namespace

void SetTcpTimeoutMsForTests(int ms)
{
    g_timeoutMs.store(ms > 0 ? ms : kTcpTimeoutMs);
}

int TcpTimeoutMs()
{
    return g_timeoutMs.load();
}

void StartSockets()
{
    osal::NetStartup();
}

void StopSockets()
{
    osal::NetCleanup();
}

void TcpAbort::Abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    if (m_sock > 0)
        osal::SocketShutdown(m_sock);
}

bool TcpAbort::Aborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

bool TcpAbort::Watch(CVX_SOCKET sock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_aborted)
        return false;
    m_sock = sock;
    return true;
}

void TcpAbort::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sock = -1;
}

OSAL_S32 ConnectTcp(const char *host, OSAL_S32 port, CVX_SOCKET *sock, TcpAbort *abort)
{
    if (sock == nullptr)
        return SES_ERR_BAD_ARG;
    StartSockets(); // idempotent: no socket is opened before the process is prepared
    int fd = osal::SocketOpenTcp();
    if (fd < 0)
        return -1;
    int ms = g_timeoutMs.load();
    if (osal::SocketSetTimeouts(fd, ms, ms) != 0) {
        osal::SocketClose(fd);
        return -1;
    }
    // Shut down before it connects, a socket would connect all the same.
    if (abort != nullptr && !abort->Watch(fd)) {
        osal::SocketClose(fd);
        return LIVE_ERR_CONNECT;
    }
    if (osal::SocketConnect(fd, host, static_cast<uint16_t>(port & 0xFFFF)) != 0) {
        if (abort != nullptr)
            abort->Release();
        osal::SocketClose(fd);
        return LIVE_ERR_CONNECT;
    }
    *sock = fd;
    return 0;
}

OSAL_S32 SendTcp(CVX_SOCKET sock, const void *data, OSAL_U32 length)
{
    if (sock == 0)
        return SES_ERR_SOCKET_ZERO;
    if (length == 0)
        return 0;
    if (data == nullptr)
        return -1;
    const char *p = static_cast<const char *>(data);
    OSAL_U32 left = length;
    while (left > 0) {
        long n = osal::SocketSend(sock, p, left);
        if (n <= 0)
            return -1; // a send that moves nothing with bytes left is a failure
        p += n;
        left -= static_cast<OSAL_U32>(n);
    }
    return 0;
}

OSAL_S32 CloseTcp(CVX_SOCKET sock)
{
    osal::SocketClose(sock);
    return 0;
}

OSAL_S32 RecvTcp(CVX_SOCKET sock, void *buffer, OSAL_U32 length)
{
    return RecvExact(sock, buffer, length, nullptr);
}

OSAL_S32 RecvTcpLine(CVX_SOCKET sock, char *buffer, OSAL_U32 capacity, OSAL_U32 *length)
{
    return RecvLine(sock, buffer, capacity, length, nullptr);
}

OSAL_S32 ReadHttpReply(CVX_SOCKET sock, char *buffer, OSAL_U32 capacity)
{
    if (buffer == nullptr)
        return SES_ERR_BAD_ARG;
    if (sock == 0 || capacity == 0)
        return SES_ERR_IO;
    buffer[0] = '\0';
    // The whole reply, not each of its bytes, must come within one receive
    // time-out: it is a few hundred bytes that a board sends at once.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(g_timeoutMs.load());
    OSAL_U32 used = 0;
    OSAL_U32 n = 0;
    // A failed read may have filled the rest of the buffer with an unended
    // line: the text keeps only the whole lines before it.
    auto fail = [&](OSAL_S32 rc) {
        buffer[used < capacity ? used : capacity - 1] = '\0';
        return rc;
    };
    // Header lines up to the first empty line.
    for (;;) {
        OSAL_S32 rc = RecvLine(sock, buffer + used, capacity - used, &n, &deadline);
        if (rc != 0)
            return fail(rc);
        used += n;
        if (n == 2)
            break;
    }
    buffer[capacity - 1] = '\0';
    const char *status = std::strstr(buffer, "HTTP/1.1");
    if (std::strstr(buffer, "200 OK") == nullptr && status != nullptr)
        return NumberAt(buffer, used, static_cast<size_t>(status - buffer) + 9);

    const char *cl = std::strstr(buffer, "Content-Length");
    if (cl == nullptr)
        cl = std::strstr(buffer, "Content-length");
    if (cl != nullptr) {
        OSAL_S32 body = NumberAt(buffer, used, static_cast<size_t>(cl - buffer) + 15);
        if (body < 0)
            return SES_ERR_NEG_CONTENT_LENGTH;
        if (body == 0)
            return SES_ERR_BAD_ARG;
        // The body and its zero byte must fit behind the header.
        if (static_cast<unsigned long long>(used) + static_cast<OSAL_U32>(body) + 1 > capacity)
            return SES_ERR_IO;
        OSAL_S32 rc = RecvExact(sock, buffer + used, static_cast<OSAL_U32>(body), &deadline);
        if (rc == body) {
            buffer[used + body] = '\0';
            return body;
        }
        if (rc != 0)
            return fail(rc);
        // The peer closed early: end the text at the body's full length and
        // read on, which then fails on the closed connection.
        used += static_cast<OSAL_U32>(body);
        buffer[used] = '\0';
    }
    for (;;) {
        if (used >= capacity)
            return fail(SES_ERR_IO);
        OSAL_S32 rc = RecvLine(sock, buffer + used, capacity - used, &n, &deadline);
        if (rc != 0)
            return fail(rc);
        used += n;
        if (n == 2)
            return 0;
    }
}

} // namespace Corvanex
