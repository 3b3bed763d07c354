// One live session with a board: URL analysis, the "play" request on a TCP
// connection that then carries the RTP stream, the reply checks and the
// key-frame request.
#ifndef CORVANEX_CLIENT_SES_H
#define CORVANEX_CLIENT_SES_H

#include <QByteArray>
#include <QObject>
#include <condition_variable>
#include <mutex>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"
#include "SockUtils.h"

namespace Corvanex {

class RtpTrans;

class ClientSes : public QObject {
    Q_OBJECT
public:
    static constexpr int kUrlSize = 256;
    static constexpr int kSessionIdSize = 64;
    static constexpr int kHostSize = 256;
    static constexpr int kBufSize = 4096;
    // A board that keeps answering 401 gets the first request and two repeats.
    static constexpr int kMaxPlayRequests = 3;

    explicit ClientSes(QObject *parent = nullptr);
    ~ClientSes() override;

    void Reset();
    OSAL_S32 Start();
    void DestroyReceiver();
    OSAL_S32 RequestKeyFrame();

    // Stored by the live client before a start. SetUrl copies at most
    // maxChars characters; false when the copy fails.
    bool SetUrl(const char *url, size_t maxChars);
    const char *GetUrl() const { return m_url; }
    void SetMediaFlags(OSAL_U8 flags) { m_mediaFlags = flags; }
    OSAL_U8 GetMediaFlags() const { return m_mediaFlags; }
    void SetActive(OSAL_S32 active) { m_active = active; }
    OSAL_S32 IsActive() const { return m_active; }

    OSAL_S32 ParseUrl();
    const char *GetHost() const { return m_host; }
    OSAL_S32 GetPort() const { return m_port; }
    OSAL_S32 GetChannel() const { return m_channel; }
    OSAL_S32 GetTransport() const { return m_transport; }
    OSAL_S32 GetFramingMode() const { return m_framing; }
    OSAL_S32 GetCseq() const { return m_cseq; }
    const char *GetSessionId() const { return m_sessionId; }
    const STREAM_INFO_S &GetStreamInfo() const { return m_streamInfo; }

    // The session's receiver while a session runs (none otherwise).
    RtpTrans *GetReceiver() const;
    // Releases a delivered unit through the current receiver; false when the
    // unit is not the one in flight (a stale unit of an earlier receiver).
    bool ReleaseUnit(const uchar *unit);
    bool IsCurrentUnit(QObject *sender, const uchar *unit) const;

    // "Streaming Media Client/1.0.0(<build date>)"
    static QByteArray UserAgent();

signals:
    void MediaInfoNotify(STREAM_INFO_S *pStreamInfo);
    void SendSesEvent(LIVE_PLAYSTAT_TYPE_E type);

public slots:
    void OnTransEvent(LIVE_PLAYSTAT_TYPE_E type);
    void OnHttpSetup();

private:
    OSAL_S32 DoPlay();
    OSAL_S32 RequestPlay();
    OSAL_S32 SendPlay();
    OSAL_S32 ParsePlayReply();
    OSAL_S32 ParseSdp();
    void ConfigureReceiver();
    void CloseOwnSocket();
    void WatchSetup(CVX_SOCKET sock);
    bool Append(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    OSAL_S32 m_active = 0;
    OSAL_S32 m_transport = 0;
    RtpTrans *m_receiver = nullptr;
    OSAL_U8 m_mediaFlags = 0;
    CVX_SOCKET m_socket = -1;
    STREAM_INFO_S m_streamInfo {};
    char m_url[kUrlSize] = {0};
    char m_sessionId[kSessionIdSize] = {0};
    OSAL_S32 m_channel = 0;
    char m_host[kHostSize] = {0};
    OSAL_S32 m_port = 80;
    char m_reply[kBufSize] = {0};
    char m_request[kBufSize] = {0};
    OSAL_U16 m_requestLen = 0;
    OSAL_S32 m_framing = 0;
    OSAL_S32 m_cseq = 0;
    OSAL_S32 m_setupResult = 0;
    bool m_setupDone = false;     // set under m_mutex when this start's set-up has run
    std::mutex m_mutex;
    std::condition_variable m_cond;
    // The receiver whose task runs the set-up: set before its task starts and
    // deleted only after that task has ended, so the set-up may use it freely.
    RtpTrans *m_setupReceiver = nullptr;
    mutable std::mutex m_recvLock;    // guards the receiver pointer and the key-frame request
};

} // namespace Corvanex

#endif
