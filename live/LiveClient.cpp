/*
 * Runs one session at a time, with the session's active flag as the guard. CreateSession comes
 * first; Connect then blocks until the set-up has succeeded or failed, and Stop or Destroy ends
 * the session.
 */
#include "LiveClient.h"

#include <cstring>

#include "ClientSes.h"

namespace Corvanex {

LiveClient::LiveClient(QObject *parent) : QObject(parent)
{
    RegisterLiveMetaTypes();
}

LiveClient::~LiveClient()
{
    Destroy();
}

OSAL_S32 LiveClient::CreateSession()
{
    if (m_session == nullptr) {
        m_session = new ClientSes(this);
        connect(m_session, &ClientSes::SendSesEvent, this, &LiveClient::OnSesEvent);
    }
    return 0;
}

OSAL_S32 LiveClient::Connect(const char *url, OSAL_U32 urlLength, OSAL_U8 mediaFlags)
{
    if (m_session == nullptr)
        return SES_ERR_NO_SESSION;
    if (m_session->IsActive())
        return SES_ERR_ACTIVE;
    m_session->Reset();
    // urlLength counts the terminator too, so 256 allows at most 255 characters.
    if (url == nullptr || urlLength == 0 || !m_session->SetUrl(url, urlLength - 1))
        return SES_ERR_REFUSED;
    m_session->SetMediaFlags(mediaFlags);

    const char *copied = m_session->GetUrl();
    const bool http = std::strstr(copied, "http://") != nullptr;
    if (!http && std::strstr(copied, "rtspo://") == nullptr && std::strstr(copied, "rtsp://") == nullptr)
        return SES_ERR_SCHEME;
    emit SendClientEvent(LIVE_PLAYSTAT_CONNECTING);
    if (!http)
        return SES_ERR_SCHEME;

    OSAL_S32 rc = m_session->Start();
    if (rc != 0) {
        // Start() sets the active flag before it parses, so even a bad URL leaves it set. Stop()
        // clears it, or the next Connect would be refused as active. Reset comes last, when no
        // task uses the buffers any more.
        m_session->DestroyReceiver();
        Stop();
        m_session->Reset();
        emit SendClientEvent(LIVE_PLAYSTAT_CONNECT_FAILED);
        return rc;
    }
    emit SendClientEvent(LIVE_PLAYSTAT_PLAYING);
    return 0;
}

OSAL_S32 LiveClient::Stop()
{
    if (m_session == nullptr)
        return SES_ERR_NO_SESSION;
    if (!m_session->IsActive())
        return 0;
    m_session->SetActive(0);
    m_session->DestroyReceiver();
    return 0;
}

// An idle session makes Stop return 0 and is deleted too; without a session the result is
// SES_ERR_NO_SESSION.
OSAL_S32 LiveClient::Destroy()
{
    OSAL_S32 rc = Stop();
    if (rc == 0 && m_session != nullptr) {
        disconnect(m_session, &ClientSes::SendSesEvent, this, &LiveClient::OnSesEvent);
        delete m_session;
        m_session = nullptr;
    }
    return rc;
}

OSAL_S32 LiveClient::RequestKeyFrame()
{
    if (m_session == nullptr)
        return SES_ERR_NO_SESSION;
    return m_session->RequestKeyFrame();
}

void LiveClient::OnSesEvent(LIVE_PLAYSTAT_TYPE_E type)
{
    emit SendClientEvent(type);
}

} // namespace Corvanex
