/*
 * Passes the shell's calls down to one channel and the channel's signals back up. A call checks
 * that the channel exists, asks it for its controller or player, and returns LIVE_ERR_NO_CHANNEL
 * or LIVE_ERR_NO_OBJECT when either is missing, so CreateChannel has to come first. The channel's
 * own signals are wired when it is created, the controller's in PlayFile and StartRecord. The
 * slots at the end emit them again under this object's name.
 */
#include "LiveMng.h"

#include <new>

#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "MediaPlayer.h"

namespace Corvanex {

LiveMng::LiveMng(QObject *parent) : QObject(parent)
{
    // Done here because CreateChannel connects a signal that carries EVENT_TYPE_E, one of the
    // registered types.
    RegisterLiveMetaTypes();
}

LiveMng::~LiveMng()
{
    // The channel is created without a Qt parent, so nothing else in this class would delete it.
    delete m_channel;
    m_channel = nullptr;
}

OSAL_S32 LiveMng::CreateChannel()
{
    // A repeated call keeps the existing channel and returns 0. The connections are made on
    // creation alone, so an event is not delivered twice.
    if (m_channel == nullptr) {
        m_channel = new (std::nothrow) LiveChnObj();
        if (m_channel == nullptr)
            return LIVE_ERR_NO_OBJECT;
        connect(m_channel, &LiveChnObj::SendChnObjEvent, this, &LiveMng::OnRecNetObjEvent);
        connect(m_channel, &LiveChnObj::SignalStartlive, this, &LiveMng::OnRecvLiveChn);
        connect(m_channel, &LiveChnObj::LiveChnWaterMarkReceived, this, &LiveMng::OnLiveMngWaterMarkReceived);
    }
    return 0;
}

OSAL_S32 LiveMng::SetSource(const QStringList &source, OSAL_U32 mode)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    // Called for its effect on the channel, which gets mode before the controller is asked for;
    // the returned player is not used.
    m_channel->GetPlayer(mode);
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    return ctrl != nullptr ? ctrl->SetSource(source) : LIVE_ERR_NO_OBJECT;
}

OSAL_S32 LiveMng::StartLive(OSAL_S32 mode)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    // Play receives the address of this function's own parameter, which is valid only until Play
    // returns.
    return ctrl != nullptr ? ctrl->Play(&mode) : LIVE_ERR_NO_OBJECT;
}

OSAL_S32 LiveMng::StopLive()
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    if (ctrl == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // Cut before the stop, so whatever the controller emits while stopping no longer reaches the
    // shell. PlayFile connects the three again. RecordStopped stays connected, so the end of a
    // recording is still reported.
    disconnect(ctrl, &LiveCtrl::UpdateRecResolution, this, &LiveMng::OnUpdateRecResolution);
    disconnect(ctrl, &LiveCtrl::UpdateFrameIndex, this, &LiveMng::OnUpdateFrameIndex);
    disconnect(ctrl, &LiveCtrl::ReportResult, this, &LiveMng::OnReportResult);
    return ctrl->StopLive();
}

OSAL_S32 LiveMng::PlayFile(const QString &path, OSAL_S32 frameRate)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    if (ctrl == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // The signals are wired before OpenFile starts the file task, so its first reports are not
    // missed. UniqueConnection keeps a second PlayFile without a StopLive in between from
    // delivering every report twice.
    connect(ctrl, &LiveCtrl::UpdateRecResolution, this, &LiveMng::OnUpdateRecResolution, Qt::UniqueConnection);
    connect(ctrl, &LiveCtrl::UpdateFrameIndex, this, &LiveMng::OnUpdateFrameIndex, Qt::UniqueConnection);
    connect(ctrl, &LiveCtrl::ReportResult, this, &LiveMng::OnReportResult, Qt::UniqueConnection);
    ctrl->OpenFile(path, frameRate);
    // 0 means that the file was handed over, not that it plays; later results come through
    // ReportResult.
    return 0;
}

OSAL_S32 LiveMng::StartRecord(const QString &path, OSAL_S32 kind, OSAL_S32 flag)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    if (ctrl == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // Signal to signal, with no slot between. The unique flag matters because each recording
    // passes here and nothing in this class disconnects it.
    connect(ctrl, &LiveCtrl::RecordStopped, this, &LiveMng::SignalRecordStopped, Qt::UniqueConnection);
    return ctrl->StartRecord(path, kind, flag);
}

OSAL_S32 LiveMng::StopRecord()
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    return ctrl != nullptr ? ctrl->StopRecord() : LIVE_ERR_NO_OBJECT;
}

OSAL_S32 LiveMng::RequestKeyFrame()
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    LiveCtrl *ctrl = m_channel->GetLiveCtrl();
    return ctrl != nullptr ? ctrl->RequestKeyFrame() : LIVE_ERR_NO_OBJECT;
}

// The player calls of the facade share one shape: a missing channel or player
// is reported as such, any refusal of the player as LIVE_ERR_PLAYER.
template <typename Call>
OSAL_S32 LiveMng::ForwardToPlayer(OSAL_U32 index, Call &&call)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->GetPlayer(index);
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // The player's own code is lost here: a return of -1 or 7 both become LIVE_ERR_PLAYER.
    return call(*p) == 0 ? 0 : LIVE_ERR_PLAYER;
}

OSAL_S32 LiveMng::SetVideoWidget(QObject *widget)
{
    // Capturing by reference is sound because ForwardToPlayer runs the lambda before it returns,
    // while widget still exists.
    return ForwardToPlayer(0, [&](MediaPlayer &p) { return p.SetVideoWidget(widget); });
}

OSAL_S32 LiveMng::SetOutputMode(OSAL_S32 mode)
{
    // mode serves twice: as the index that picks the player and as the value set on it.
    return ForwardToPlayer(static_cast<OSAL_U32>(mode), [&](MediaPlayer &p) { return p.SetOutputMode(mode); });
}

OSAL_S32 LiveMng::GetOutLayer(OSAL_S32 *out)
{
    return ForwardToPlayer(0, [&](MediaPlayer &p) { return p.GetOutLayer(out); });
}

OSAL_S32 LiveMng::SetOutLayer(OSAL_S32 layer)
{
    return ForwardToPlayer(0, [&](MediaPlayer &p) { return p.SetOutLayer(layer); });
}

OSAL_S32 LiveMng::GetStreamType(OSAL_S32 *out)
{
    return ForwardToPlayer(0, [&](MediaPlayer &p) { return p.GetStreamType(out); });
}

OSAL_S32 LiveMng::SetStreamType(OSAL_S32 type)
{
    return ForwardToPlayer(0, [&](MediaPlayer &p) { return p.SetStreamType(type); });
}

// Height comes first here, while UpdateRecResolution carries width first. Either pointer may be
// null if the caller needs just one value.
OSAL_S32 LiveMng::GetResolution(OSAL_S32 *height, OSAL_S32 *width)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->GetPlayer(0);
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    PLAYER_MEDIA_INFO_S info {};
    // Selector 0 fills a PLAYER_MEDIA_INFO_S. On failure the function returns before it writes to
    // the caller's variables.
    if (p->GetParam(0, &info) != 0)
        return LIVE_ERR_RECORD;
    if (height)
        *height = info.u16Height;
    if (width)
        *width = info.u16Width;
    return 0;
}

OSAL_S32 LiveMng::GetCodec(OSAL_S32 *out)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->GetPlayer(0);
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    PLAYER_MEDIA_INFO_S info {};
    // The same query as in GetResolution, reading another field of the result.
    if (p->GetParam(0, &info) != 0)
        return LIVE_ERR_RECORD;
    if (out)
        *out = info.eCodec;
    return 0;
}

OSAL_S32 LiveMng::GetCurrentPicture(VideoPicture **out)
{
    // A null out shares the code of a missing channel, whereas GetCodec accepts null and skips the
    // write.
    if (m_channel == nullptr || out == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->GetPlayer(0);
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // Selector 5 expects a VideoPicture**, so out itself is passed and not its address.
    return p->GetParam(5, out) == 0 ? 0 : LIVE_ERR_RECORD;
}

OSAL_S32 LiveMng::GetLiveState(OSAL_S32 kind, OSAL_S32 *out)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    // The player is not used below, but without one the state counts as unavailable.
    if (m_channel->GetPlayer(0) == nullptr)
        return LIVE_ERR_NO_OBJECT;
    if (kind != 0)
        return LIVE_ERR_BAD_ARG;
    LiveCtrl *ctrl = m_channel->PeekLiveCtrl();
    // Without a controller the state reads 0, which is neither kLiveRunning (1) nor kLiveStopped
    // (3), so callers must not take it for stopped.
    if (out)
        *out = ctrl != nullptr ? ctrl->GetLiveState() : 0;
    return 0;
}

OSAL_S32 LiveMng::GetRecordState(OSAL_S32 kind, OSAL_S32 *out)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    if (m_channel->GetPlayer(0) == nullptr)
        return LIVE_ERR_NO_OBJECT;
    // The counterpart of GetLiveState's check: live state answers to kind 0, record state to kind
    // 1.
    if (kind != 1)
        return LIVE_ERR_BAD_ARG;
    return m_channel->GetRecordState(out);
}

OSAL_S32 LiveMng::SetHwDecodeType(OSAL_S32 type)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->PeekPlayer();
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    p->SetHwDecodeType(type);
    // The setter's outcome is not passed on; 0 tells that a player was there to receive the type.
    return 0;
}

OSAL_S32 LiveMng::SetDisplayEnabled(OSAL_S32 enabled)
{
    if (m_channel == nullptr)
        return LIVE_ERR_NO_CHANNEL;
    MediaPlayer *p = m_channel->PeekPlayer();
    if (p == nullptr)
        return LIVE_ERR_NO_OBJECT;
    p->SetDisplayEnabled(enabled);
    return 0;
}

void LiveMng::OnRecNetObjEvent(EVENT_TYPE_E e)
{
    emit SignalDialogEvent(e);
}

void LiveMng::OnRecvLiveChn()
{
    emit SignalStartLive();
}

void LiveMng::OnLiveMngWaterMarkReceived(QString waterMark)
{
    emit LiveMngWaterMarkReceived(waterMark);
}

void LiveMng::OnUpdateRecResolution(int width, int height)
{
    emit UpdateRecResolution(width, height);
}

void LiveMng::OnUpdateFrameIndex(int frames)
{
    emit UpdateFrameIndex(frames);
}

void LiveMng::OnReportResult(int ret, QString strErr)
{
    emit ReportResult(ret, strErr);
    // After the first LIVE_ERR_PLAYER the connection is dropped, so a run of such errors reaches
    // the shell once, until PlayFile connects again. The emit comes first, and directly connected
    // slots run inside it, hence the null checks after it.
    if (ret == LIVE_ERR_PLAYER && m_channel != nullptr && m_channel->PeekLiveCtrl() != nullptr)
        disconnect(m_channel->PeekLiveCtrl(), &LiveCtrl::ReportResult, this, &LiveMng::OnReportResult);
}

} // namespace Corvanex
