// RTP reception on the live session's TCP connection: one '$'-framed packet per
// access unit, one unit in flight, handed on by pointer into the unit buffer.
#ifndef CORVANEX_RTP_TRANS_H
#define CORVANEX_RTP_TRANS_H

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"
#include "SockUtils.h"

namespace Corvanex {

class RtpTrans : public QObject {
    Q_OBJECT
public:
    static constexpr OSAL_U32 kUnitBufSize = 7558392;
    static constexpr OSAL_U32 kMinRtpLen = 12;
    static constexpr OSAL_U32 kMaxRtpLen = 7558384;
    static constexpr OSAL_U32 kTextAreaSize = 4096;
    static constexpr int kFirstStateWaitMs = 3100; // for the start task to let reading begin

    explicit RtpTrans(QObject *parent = nullptr);
    ~RtpTrans() override;

    // Starts the receive task on a thread of its own (TCP only): 0, or
    // SES_ERR_NO_RECV_TASK for any other transport.
    OSAL_S32 StartRecv();
    // Sets the state to 0, wakes a blocked read and waits for the task to end.
    void Stop();

    // Configuration by the session. The socket becomes the receiver's: its task
    // closes it when it ends.
    void SetSocket(CVX_SOCKET sock);
    // The connection the session's set-up is reading (-1: none). It stays the
    // session's; a stop only wakes a read on it, as on the live connection.
    void WatchSetupSocket(CVX_SOCKET sock);
    void SetState(OSAL_S32 state)
    {
        m_state.store(state);
        WakeTask();
    }
    OSAL_S32 GetState() const { return m_state.load(); }
    void SetTransport(OSAL_S32 transport) { m_transport.store(transport); }
    void SetFramingMode(OSAL_S32 mode) { m_framing.store(mode); }

    // Consumer side: releases the unit that starts at `unit` when it is the one
    // in flight; false for a stale or unknown pointer (then nothing is set).
    bool ReleaseUnit(const uchar *unit);
    bool IsUnitInFlight(const uchar *unit) const;

    // Sends on the live connection while it is open (the key-frame request);
    // SES_ERR_IO once reception has ended and the connection is gone.
    OSAL_S32 SendOnConnection(const void *data, OSAL_U32 length);
    bool HasConnection() const;

signals:
    void RtpVideoRecv(uchar *pu8Buff, uint u32Len, ulong ts);
    void RtpEventProc(LIVE_PLAYSTAT_TYPE_E type);
    void HttpSetupSignal();

public slots:
    void OnVideoRecvFinish();

private:
    int RecvTask();
    // 1 a packet is in the buffer, 0 a text block was skipped, -1 a loss.
    int ReadPacket(CVX_SOCKET sock, OSAL_U32 *rtpLen);
    bool Receiving() const
    {
        OSAL_S32 s = m_state.load();
        return s == 1 || s == 2;
    }
    void ReportEnd();
    // Wakes the task's waits after a change of the state, the consumed flag
    // or the stop request (the lock orders the change before the wait's check).
    void WakeTask();
    void CloseConnection();

    std::atomic<OSAL_S32> m_framing {0};
    std::atomic<OSAL_S32> m_transport {0};
    std::atomic<bool> m_consumed {false};
    std::atomic<OSAL_S32> m_state {0};
    std::atomic<bool> m_stopRequested {false}; // ends the wait for the first state at once
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond; // the first state, the consumed flag, a stop
    mutable std::mutex m_sockMutex;   // guards the socket against a send racing the close
    CVX_SOCKET m_socket = -1;
    bool m_connOpen = false;
    CVX_SOCKET m_setupSocket = -1; // guarded by m_sockMutex
    QFuture<int> m_future;
    std::atomic<bool> m_started {false};
    uchar *m_buf = nullptr;
    std::atomic<const uchar *> m_inFlight {nullptr};
    QThreadPool m_pool;           // one thread: the task never queues behind the waiting start task
};

} // namespace Corvanex

#endif
