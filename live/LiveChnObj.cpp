/*
 * Creates the channel's control, network object and player when each is first asked for, and
 * passes their events on as its own signals. The pointers are atomic, so a peek needs no lock,
 * while m_createMutex keeps two threads that ask at once from creating the same part twice.
 */
#include "LiveChnObj.h"

#include <QThread>
#include <new>

#include "LiveCtrl.h"
#include "LiveNetObj.h"
#include "MediaPlayer.h"

namespace Corvanex {

LiveChnObj::LiveChnObj(QObject *parent) : QObject(parent)
{
    RegisterLiveMetaTypes();
}

// The control goes before the player it feeds. Each exchange stores null before the delete, so a
// peek made meanwhile finds nothing instead of a dying object.
LiveChnObj::~LiveChnObj()
{
    if (LiveCtrl *ctrl = m_liveCtrl.load())
        ctrl->WaitForStartTask(); // the task uses the network object deleted next
    delete m_netObj.exchange(nullptr);
    delete m_liveCtrl.exchange(nullptr);
    delete m_player.exchange(nullptr);
}

// Qt allows a parent only within one thread, so an object made elsewhere is moved and stays
// without one. The destructor deletes both kinds itself.
void LiveChnObj::Adopt(QObject *obj)
{
    if (QThread::currentThread() == thread())
        obj->setParent(this);
    else
        obj->moveToThread(thread());
}

LiveCtrl *LiveChnObj::GetLiveCtrl()
{
    std::lock_guard<std::mutex> lock(m_createMutex);
    if (m_liveCtrl.load() == nullptr) {
        LiveCtrl *ctrl = new (std::nothrow) LiveCtrl(this);
        if (ctrl != nullptr && QThread::currentThread() != thread())
            ctrl->moveToThread(thread());
        m_liveCtrl.store(ctrl);
    }
    return m_liveCtrl.load();
}

MediaPlayer *LiveChnObj::GetPlayer(OSAL_U32 mode)
{
    {
        std::unique_lock<std::mutex> lock(m_createMutex);
        if (m_player.load() == nullptr) {
            MediaPlayer *p = new (std::nothrow) MediaPlayer();
            if (p == nullptr) {
                // GetLiveCtrl takes the same mutex, which is not recursive, so it must be free
                // here and at the call below the block.
                lock.unlock();
                GetLiveCtrl();
                return nullptr;
            }
            // A player that fails to initialise is not stored, so the next call tries again; the
            // mode counts only at creation.
            if (p->Init(mode) != 0) {
                delete p;
                return nullptr;
            }
            connect(p, &MediaPlayer::PlayerWaterMarkRecieved, this, &LiveChnObj::OnLiveChnWaterMarkReceived);
            Adopt(p);
            m_player.store(p);
        }
    }
    GetLiveCtrl();
    return m_player.load();
}

LiveNetObj *LiveChnObj::GetNetObj()
{
    std::lock_guard<std::mutex> lock(m_createMutex);
    if (m_netObj.load() == nullptr) {
        LiveNetObj *net = new (std::nothrow) LiveNetObj();
        if (net == nullptr)
            return nullptr;
        connect(net, &LiveNetObj::SendNetObjEvent, this, &LiveChnObj::OnRecNetObjEvent);
        Adopt(net);
        m_netObj.store(net);
    }
    return m_netObj.load();
}

OSAL_S32 LiveChnObj::RaiseEvent(OSAL_S32 id, OSAL_S32 tag)
{
    Q_UNUSED(tag);
    if (id > 20)
        return LIVE_ERR_BAD_ARG;
    // Held during the emit, so a directly connected slot must not raise another event.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    emit SendChnObjEvent(static_cast<EVENT_TYPE_E>(id));
    return 0;
}

OSAL_S32 LiveChnObj::GetLiveState(OSAL_S32 *out) const
{
    LiveCtrl *ctrl = m_liveCtrl.load();
    if (ctrl == nullptr)
        return LIVE_ERR_EMPTY;
    if (out)
        *out = ctrl->GetLiveState();
    return 0;
}

OSAL_S32 LiveChnObj::GetRecordState(OSAL_S32 *out) const
{
    LiveCtrl *ctrl = m_liveCtrl.load();
    if (ctrl == nullptr)
        return LIVE_ERR_EMPTY;
    if (out)
        *out = ctrl->GetRecordState();
    return 0;
}

void LiveChnObj::OnNotifyMediaInfo(STREAM_INFO_S *pStreamInfo)
{
    if (LiveCtrl *ctrl = m_liveCtrl.load())
        ctrl->OnMediaInfo(pStreamInfo);
}

void LiveChnObj::OnRecNetObjEvent(EVENT_TYPE_E e)
{
    emit SendChnObjEvent(e);
}

void LiveChnObj::OnRecvLiveCtrl()
{
    emit SignalStartlive();
}

void LiveChnObj::OnLiveChnWaterMarkReceived(QString waterMark)
{
    emit LiveChnWaterMarkReceived(waterMark);
}

} // namespace Corvanex
