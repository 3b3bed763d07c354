// Owns the live session: checks the URL's scheme, runs a connect (reset,
// start, clean-up after a failure) and reports the session's progress.
#ifndef CORVANEX_LIVE_CLIENT_H
#define CORVANEX_LIVE_CLIENT_H

#include <QObject>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"

namespace Corvanex {

class ClientSes;

class LiveClient : public QObject {
    Q_OBJECT
public:
    explicit LiveClient(QObject *parent = nullptr);
    ~LiveClient() override;

    OSAL_S32 CreateSession();
    OSAL_S32 Connect(const char *url, OSAL_U32 urlLength, OSAL_U8 mediaFlags);
    OSAL_S32 Stop();
    OSAL_S32 Destroy();
    OSAL_S32 RequestKeyFrame();
    ClientSes *GetSession() const { return m_session; }

signals:
    void SendClientEvent(LIVE_PLAYSTAT_TYPE_E type);

public slots:
    void OnSesEvent(LIVE_PLAYSTAT_TYPE_E type);

private:
    ClientSes *m_session = nullptr;
};

} // namespace Corvanex

#endif
