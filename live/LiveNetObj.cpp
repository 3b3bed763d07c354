/*
 * Connects a channel to its network client and turns the client's states into events for the
 * shell. Connect creates the client and session on first use, wires the stream description
 * straight to the channel object and opens the URL with media flags read from its text. Disconnect
 * stops the client, one caller at a time within a time limit. The flags outlast a successful
 * Connect and are reset by a failed one or by Disconnect.
 */
#include "LiveNetObj.h"

#include <QThread>
#include <chrono>
#include <cstring>

#include "ClientSes.h"
#include "LiveChnObj.h"
#include "LiveClient.h"
#include "osal_event.h"

namespace Corvanex {

LiveNetObj::LiveNetObj(QObject *parent) : QObject(parent)
{
    RegisterLiveMetaTypes();
}

LiveNetObj::~LiveNetObj()
{
    delete m_client; // its destructor stops and deletes the session first
    m_client = nullptr;
}

OSAL_S32 LiveNetObj::Connect(const char *url, OSAL_U32 urlLength, const char *user, const char *password,
                             QObject *channelObject)
{
    bool createFailed = false;
    if (m_client == nullptr) {
        m_client = new LiveClient();
        connect(m_client, &LiveClient::SendClientEvent, this, &LiveNetObj::OnRecvEventFunc);
    }
    if (!m_sessionCreated) {
        createFailed = m_client->CreateSession() != 0;
        // Stays 0 after a failure, so the next Connect tries to create the session again.
        m_sessionCreated = createFailed ? 0 : 1;
    }
    // The client and its session live where this object lives (the GUI
    // thread), so the receiver's queued reports reach them through a running
    // event loop even though the start task created them.
    if (m_client->thread() != thread() && m_client->thread() == QThread::currentThread())
        m_client->moveToThread(thread());

    ClientSes *ses = m_client->GetSession();
    LiveChnObj *chn = qobject_cast<LiveChnObj *>(channelObject);
    // The wired pair is remembered so that reconnecting with the same session and channel adds no
    // second connection, which would deliver each description twice.
    if (ses != nullptr && chn != nullptr && (m_infoWiredSession != ses || m_infoWiredChannel != chn)) {
        // A direct connection runs the handler inside the emit, so the STREAM_INFO_S pointer need
        // not outlive it.
        connect(ses, &ClientSes::MediaInfoNotify, chn, &LiveChnObj::OnNotifyMediaInfo, Qt::DirectConnection);
        m_infoWiredSession = ses;
        m_infoWiredChannel = chn;
    }
    if (password == nullptr || url == nullptr || createFailed)
        return -1;
    // Set before the client connects, because OnRecvEventFunc drops events while this is null.
    m_channelObject.store(channelObject);

    m_mediaFlags = MediaFlagsFromUrl(url, m_mediaFlags);

    OSAL_S32 rc = m_client->Connect(url, urlLength, m_mediaFlags);
    if (rc == 0)
        return 0;
    // With an empty user and password, 400 is returned as 401; with a user name given it stays
    // 400.
    if (rc == 400 && (user == nullptr || user[0] == '\0') && password[0] == '\0')
        rc = 401;
    else if (rc == SES_ERR_401)
        rc = LIVE_ERR_UNAUTHORIZED;
    m_mediaFlags = kFlagsAfterFailure;
    return rc;
}

OSAL_U8 LiveNetObj::MediaFlagsFromUrl(const char *url, OSAL_U8 flags)
{
    static const char *const kWords[3] = {"video", "audio", "data"};
    if (url == nullptr || url[0] == '\0')
        return flags;
    // Bit 0 stands for video, bit 1 for audio, bit 2 for data. A URL containing "video" and
    // "audio" turns flags 0 into 3. Bits are only added, so earlier ones remain.
    for (int bit = 0; bit < 3; ++bit)
        if (std::strstr(url + 1, kWords[bit]) != nullptr)
            flags = static_cast<OSAL_U8>(flags | (1u << bit));
    return flags;
}

OSAL_S32 LiveNetObj::Disconnect()
{
    {
        std::unique_lock<std::mutex> lock(m_busyMutex);
        // The wait is bounded: when the time is up, this call goes on even if the other has not
        // finished.
        m_disconnectDone.wait_for(lock, std::chrono::milliseconds(kDisconnectWaitMs),
                                  [this] { return !m_disconnectBusy; });
        m_disconnectBusy = 1;
    }
    m_mediaFlags = kFlagsAfterFailure;
    // Stop runs without the mutex, so a second caller reaches the timed wait instead of blocking
    // on the lock.
    OSAL_S32 rc = m_client != nullptr ? m_client->Stop() : 0;
    {
        std::lock_guard<std::mutex> lock(m_busyMutex);
        m_disconnectBusy = 0;
    }
    m_disconnectDone.notify_all();
    return rc;
}

OSAL_S32 LiveNetObj::RequestKeyFrame()
{
    return m_client != nullptr ? m_client->RequestKeyFrame() : SES_ERR_NO_SESSION;
}

void LiveNetObj::OnRecvEventFunc(LIVE_PLAYSTAT_TYPE_E eState)
{
    if (m_channelObject.load() == nullptr)
        return;
    const bool wasUp = m_streamUp;
    // Updated on each event that passes the check above, so the loss case needs the earlier value.
    // PLAYING then STREAM_LOST emits EVENT_CONNECT_FAILED; a second STREAM_LOST emits nothing.
    m_streamUp = static_cast<OSAL_S32>(eState) == LIVE_PLAYSTAT_PLAYING;
    switch (static_cast<OSAL_S32>(eState)) {
    case LIVE_PLAYSTAT_CONNECTING:
        emit SendNetObjEvent(EVENT_CONNECTING);
        break;
    case LIVE_PLAYSTAT_CONNECT_FAILED:
        emit SendNetObjEvent(EVENT_CONNECT_FAILED);
        break;
    case LIVE_PLAYSTAT_PLAYING:
        emit SendNetObjEvent(EVENT_CONNECTED);
        break;
    case LIVE_PLAYSTAT_STREAM_LOST:
        // A stream that was set up and then ended without a stop (the
        // connection lost, a framing that is not read) is a failed
        // connection for the shell; a failed set-up was reported already.
        if (wasUp)
            emit SendNetObjEvent(EVENT_CONNECT_FAILED);
        break;
    case LIVE_PLAYSTAT_STOPPED:
        emit SendNetObjEvent(EVENT_STOPPED);
        break;
    default:
        // States above LIVE_PLAYSTAT_STOPPED become EVENT_OTHER; other unlisted values are
        // dropped.
        if (static_cast<OSAL_S32>(eState) > LIVE_PLAYSTAT_STOPPED)
            emit SendNetObjEvent(EVENT_OTHER);
        break;
    }
}

} // namespace Corvanex
