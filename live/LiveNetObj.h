// The network side of one live channel: owns the live client, derives the
// media flags from the URL, adapts connect results and turns session states
// into channel events.
#ifndef CORVANEX_LIVE_NET_OBJ_H
#define CORVANEX_LIVE_NET_OBJ_H

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"

namespace Corvanex {

class LiveClient;

class LiveNetObj : public QObject {
    Q_OBJECT
public:
    static constexpr OSAL_U8 kFlagsAfterFailure = 0xED;

    explicit LiveNetObj(QObject *parent = nullptr);
    ~LiveNetObj() override;

    OSAL_S32 Connect(const char *url, OSAL_U32 urlLength, const char *user, const char *password,
                     QObject *channelObject);
    OSAL_S32 Disconnect();
    OSAL_S32 RequestKeyFrame();
    LiveClient *GetClient() const { return m_client; }
    OSAL_U8 GetMediaFlags() const { return m_mediaFlags; }
    // Adds bit 0, 1 or 2 for "video", "audio" or "data" found after the URL's
    // first character; bits already set stay set.
    static OSAL_U8 MediaFlagsFromUrl(const char *url, OSAL_U8 flags);

signals:
    void SendNetObjEvent(EVENT_TYPE_E eNetState);

public slots:
    void OnRecvEventFunc(LIVE_PLAYSTAT_TYPE_E eState);

private:
    bool m_streamUp = false; // a set-up succeeded and nothing ended it since (GUI thread)
    std::atomic<QObject *> m_channelObject {nullptr}; // written by the start task, read on the GUI thread
    OSAL_U8 m_mediaFlags = 0;
    OSAL_U8 m_sessionCreated = 0;
    OSAL_U8 m_disconnectBusy = 0;
    std::mutex m_busyMutex;
    std::condition_variable m_disconnectDone;
    static constexpr int kDisconnectWaitMs = 50000; // how long a disconnect waits for one running
    LiveClient *m_client = nullptr;
    QObject *m_infoWiredSession = nullptr; // the session/channel pair whose description relay exists
    QObject *m_infoWiredChannel = nullptr;
};

} // namespace Corvanex

#endif
