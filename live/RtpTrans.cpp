#include "RtpTrans.h"

#include <QtConcurrent>
#include <chrono>
#include <cstdlib>

#include "osal_event.h"
#include "osal_socket.h"

namespace Corvanex {

namespace {

// Payload-type classes: 0 video (handed on), 1 audio, 2, 3 anything else.
int PayloadClass(int pt)
{
    switch (pt) {
    case 31: case 34: case 96: case 98: case 103: case 110:
        return 0;
    case 0: case 8: case 97: case 101: case 104: case 105:
        return 1;
    case 100:
        return 2;
    default:
        return 3;
    }
}

OSAL_U32 Be32(const uchar *p)
{
    return (OSAL_U32(p[0]) << 24) | (OSAL_U32(p[1]) << 16) | (OSAL_U32(p[2]) << 8) | OSAL_U32(p[3]);
}

} // namespace

RtpTrans::RtpTrans(QObject *parent) : QObject(parent)
{
    RegisterLiveMetaTypes();
    m_pool.setMaxThreadCount(1);
}

RtpTrans::~RtpTrans()
{
    Stop();
    CloseConnection(); // a socket that no task took over
}

OSAL_S32 RtpTrans::StartRecv()
{
    if (m_transport.load() != 1)
        return SES_ERR_NO_RECV_TASK;
    m_started = true;
    m_future = QtConcurrent::run(&m_pool, [this] { return RecvTask(); });
    return 0;
}

void RtpTrans::Stop()
{
    m_stopRequested.store(true);
    m_state.store(0);
    WakeTask();
    {
        std::lock_guard<std::mutex> lock(m_sockMutex);
        if (m_connOpen)
            osal::SocketShutdown(m_socket); // a blocked read returns now, not after the time-out
        // A board that trickles its set-up reply would otherwise hold this wait
        // for as long as it keeps sending.
        if (m_setupSocket > 0)
            osal::SocketShutdown(m_setupSocket);
    }
    if (m_started)
        m_future.waitForFinished();
}

void RtpTrans::SetSocket(CVX_SOCKET sock)
{
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_socket = sock;
    m_connOpen = sock > 0;
}

void RtpTrans::WatchSetupSocket(CVX_SOCKET sock)
{
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_setupSocket = sock;
    if (sock > 0 && m_stopRequested.load())
        osal::SocketShutdown(sock); // the stop came before the connection
}

void RtpTrans::CloseConnection()
{
    std::lock_guard<std::mutex> lock(m_sockMutex);
    if (m_connOpen)
        CloseTcp(m_socket);
    m_connOpen = false;
    m_socket = -1;
}

bool RtpTrans::HasConnection() const
{
    std::lock_guard<std::mutex> lock(m_sockMutex);
    return m_connOpen;
}

OSAL_S32 RtpTrans::SendOnConnection(const void *data, OSAL_U32 length)
{
    std::lock_guard<std::mutex> lock(m_sockMutex);
    if (!m_connOpen)
        return SES_ERR_IO;
    return SendTcp(m_socket, data, length) == 0 ? 0 : SES_ERR_IO;
}

void RtpTrans::WakeTask()
{
    { std::lock_guard<std::mutex> lock(m_waitMutex); }
    m_waitCond.notify_all();
}

void RtpTrans::OnVideoRecvFinish()
{
    m_inFlight.store(nullptr);
    m_consumed.store(true);
    WakeTask();
}

bool RtpTrans::ReleaseUnit(const uchar *unit)
{
    const uchar *expected = unit;
    if (unit == nullptr || !m_inFlight.compare_exchange_strong(expected, nullptr))
        return false;
    m_consumed.store(true);
    WakeTask();
    return true;
}

bool RtpTrans::IsUnitInFlight(const uchar *unit) const
{
    return unit != nullptr && m_inFlight.load() == unit;
}

void RtpTrans::ReportEnd()
{
    emit RtpEventProc(m_state.load() != 0 ? LIVE_PLAYSTAT_STREAM_LOST : LIVE_PLAYSTAT_STOPPED);
}

int RtpTrans::ReadPacket(CVX_SOCKET sock, OSAL_U32 *rtpLen)
{
    uchar *b = m_buf;
    if (RecvTcp(sock, b, 1) != 1)
        return -1;
    if (b[0] == 0x24) {
        if (RecvTcp(sock, b + 1, 19) != 19)
            return -1;
        OSAL_U32 len = Be32(b + 4);
        if (len < kMinRtpLen || len > kMaxRtpLen)
            return -1;
        if (len > kMinRtpLen && RecvTcp(sock, b + 20, len - kMinRtpLen) != static_cast<OSAL_S32>(len - kMinRtpLen))
            return -1;
        *rtpLen = len;
        return 1;
    }
    // A text block (the board's answer to a key-frame request): CR LF lines up
    // to an empty line, dropped.
    char *area = reinterpret_cast<char *>(b + 1);
    OSAL_U32 used = 0;
    while (Receiving()) {
        OSAL_U32 n = 0;
        if (used >= kTextAreaSize || RecvTcpLine(sock, area + used, kTextAreaSize - used, &n) != 0)
            return -1;
        used += n;
        if (n == 2)
            break;
    }
    return 0;
}

int RtpTrans::RecvTask()
{
    m_buf = static_cast<uchar *>(std::malloc(kUnitBufSize));
    emit HttpSetupSignal(); // the session's set-up runs here, on this thread

    int result = -1;
    m_consumed.store(false);
    CVX_SOCKET sock = -1;
    {
        std::lock_guard<std::mutex> lock(m_sockMutex);
        sock = m_connOpen ? m_socket : -1;
    }
    const OSAL_S32 framing = m_framing.load();
    if (m_buf == nullptr || (framing != 4 && framing != 1)) {
        emit RtpEventProc(LIVE_PLAYSTAT_STREAM_LOST);
    } else {
        // Up to 3.1 s for the start task to let reading begin; reading begins
        // as soon as it does.
        {
            std::unique_lock<std::mutex> lock(m_waitMutex);
            m_waitCond.wait_for(lock, std::chrono::milliseconds(kFirstStateWaitMs),
                                [this] { return m_state.load() != 0 || m_stopRequested.load(); });
        }
        if (m_state.load() != 0) {
            result = 0;
            while (Receiving()) {
                if (framing != 4) {
                    ReportEnd(); // the plain framing is not read
                    result = -1;
                    break;
                }
                OSAL_U32 len = 0;
                int got = ReadPacket(sock, &len);
                if (got < 0) {
                    ReportEnd();
                    result = -1;
                    break;
                }
                if (got > 0 && Receiving()) {
                    int pt = m_buf[9] & 0x7F;
                    if (PayloadClass(pt) == 0) {
                        OSAL_U32 skip = (pt == 96 || pt == 98 || pt == 110) ? 20 : 0;
                        OSAL_U32 unitLen = skip ? len - kMinRtpLen : len + 8;
                        uchar *unit = m_buf + skip;
                        m_inFlight.store(unit);
                        emit RtpVideoRecv(unit, unitLen, static_cast<ulong>(Be32(m_buf + 12)));
                        // One unit in flight: the next read waits for its release
                        // (or a stop).
                        std::unique_lock<std::mutex> lock(m_waitMutex);
                        m_waitCond.wait(lock, [this] { return m_consumed.load() || m_state.load() == 0; });
                        m_inFlight.store(nullptr);
                    }
                }
                m_consumed.store(false);
            }
        }
    }
    // The single exit: the connection and the unit buffer are released once.
    CloseConnection();
    std::free(m_buf);
    m_buf = nullptr;
    return result;
}

} // namespace Corvanex
