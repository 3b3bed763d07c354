// One live channel: creates its channel control, network object and player on
// demand and relays their events and the watermark text upward.
#ifndef CORVANEX_LIVE_CHN_OBJ_H
#define CORVANEX_LIVE_CHN_OBJ_H

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"

namespace Corvanex {

class LiveCtrl;
class LiveNetObj;
class MediaPlayer;

class LiveChnObj : public QObject {
    Q_OBJECT
public:
    explicit LiveChnObj(QObject *parent = nullptr);
    ~LiveChnObj() override;

    LiveCtrl *GetLiveCtrl();
    MediaPlayer *GetPlayer(OSAL_U32 mode);
    LiveNetObj *GetNetObj();
    // The parts as they are, without creating them.
    LiveCtrl *PeekLiveCtrl() const { return m_liveCtrl.load(); }
    MediaPlayer *PeekPlayer() const { return m_player.load(); }
    LiveNetObj *PeekNetObj() const { return m_netObj.load(); }

    OSAL_S32 RaiseEvent(OSAL_S32 id, OSAL_S32 tag);
    OSAL_S32 GetLiveState(OSAL_S32 *out) const;
    OSAL_S32 GetRecordState(OSAL_S32 *out) const;

signals:
    void SendChnObjEvent(EVENT_TYPE_E eNetState);
    void SignalStartlive();
    void LiveChnWaterMarkReceived(QString waterMark);

public slots:
    void OnNotifyMediaInfo(STREAM_INFO_S *pStreamInfo);
    void OnRecNetObjEvent(EVENT_TYPE_E e);
    void OnRecvLiveCtrl();
    void OnLiveChnWaterMarkReceived(QString waterMark);

private:
    // Objects made on another thread (the start task) are handed to this
    // object's thread, where their queued slots run.
    void Adopt(QObject *obj);

    std::atomic<LiveCtrl *> m_liveCtrl {nullptr};
    std::atomic<LiveNetObj *> m_netObj {nullptr};
    std::atomic<MediaPlayer *> m_player {nullptr};
    std::mutex m_eventMutex;
    std::mutex m_createMutex;
};

} // namespace Corvanex

#endif
