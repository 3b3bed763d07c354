/*
 * Ties controller, decoder, video output and recorder together behind one state machine. Init
 * creates and wires them and moves the player from CREATED to IDLE; StartPlay goes to PLAYING and
 * StopPlay back to IDLE, keeping the modules for the next start. Stream settings live in
 * m_stMediaInfo, which SetParam fills and which controller and recorder receive by address. Calls
 * such as InputData are forwarded to the controller, or fail when it doesn't exist.
 */
#include "MediaPlayer.h"

#include <exception>

#include "MessageService.h"
#include "PlayerCtrl.h"
#include "RecCtrl.h"
#include "VDECModule.h"
#include "VideoModule.h"

namespace Corvanex {

namespace {

const QString kTitleError = QStringLiteral("Error");

// Values 3 to 6 pass by number, the other two by name; SetParam refuses the rest.
bool CodecAccepted(OSAL_S32 codec)
{
    return (codec >= 3 && codec <= 6) || codec == CODEC_H265 || codec == CODEC_SVAC3;
}

} // namespace

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent)
{
    RestoreDefaults();
    m_u32OutputMode = 4;
    m_u32StreamType = 2;
}

MediaPlayer::~MediaPlayer()
{
    // StopPlay acts only while playing, so the controller is also stopped below for the other
    // states, before it is deleted.
    StopPlay();
    if (m_pPlayerCtrl != nullptr)
        m_pPlayerCtrl->StopAndRelease();
    ReleaseAll();
    m_eState = PLAYER_STATE_IDLE;
}

OSAL_VOID MediaPlayer::RestoreDefaults()
{
    m_stMediaInfo.eCodec = CODEC_H264;
    m_stMediaInfo.s32StreamType = 1;
    m_stMediaInfo.u16Height = 288;
    m_stMediaInfo.u16Width = 352;
    m_stMediaInfo.u16BitRate = 20000;
    m_stMediaInfo.u16FrameRate = 25;
}

OSAL_VOID MediaPlayer::StateNotify(PLAYER_STATE_ID_E /*eState*/) {}

OSAL_S32 MediaPlayer::OnPictureDecoded(VideoPicture * /*pstPicture*/, OSAL_S32 /*s32Flag*/)
{
    return MEDIA_RET_SUCCESS;
}

OSAL_VOID MediaPlayer::SetState(PLAYER_STATE_ID_E eState)
{
    // The exchange sets the state and reads the old one in one atomic step, so StateNotify runs
    // only on a real change.
    if (m_eState.exchange(eState) != eState)
        StateNotify(eState);
}

OSAL_VOID MediaPlayer::ReleaseAll()
{
    // The controller goes first because it was given pointers to the three modules deleted after
    // it. Clearing each pointer makes a repeated call skip it and lets the null checks elsewhere
    // report the missing module.
    delete m_pPlayerCtrl;
    m_pPlayerCtrl = nullptr;
    if (m_pVDEC != nullptr) {
        m_pVDEC->Destroy();
        delete m_pVDEC;
        m_pVDEC = nullptr;
    }
    if (m_pVideoModule != nullptr) {
        m_pVideoModule->Release();
        delete m_pVideoModule;
        m_pVideoModule = nullptr;
    }
    if (m_pRecorder != nullptr) {
        m_pRecorder->Reset();
        delete m_pRecorder;
        m_pRecorder = nullptr;
    }
}

OSAL_S32 MediaPlayer::Init(OSAL_U32 u32OutputMode)
{
    // Runs once: the state leaves CREATED at the end, so a second call is refused and can't
    // overwrite the modules.
    if (m_eState != PLAYER_STATE_CREATED)
        return MEDIA_ERR_NOT_PERMIT;
    // Settings given through SetParam before Init are lost here.
    RestoreDefaults();
    m_pVDEC = new VDECModule();
    m_pVDEC->SetSink(this);
    m_pVideoModule = new VideoModule();
    m_pRecorder = new RecCtrl();
    m_pRecorder->SetMediaInfo(&m_stMediaInfo, this);
    m_pPlayerCtrl = new PlayerCtrl();
    connect(m_pPlayerCtrl, &PlayerCtrl::PlayerCtrlWaterMarkRecieved, this,
            &MediaPlayer::OnPlayerCtrlWaterMarkRecieved);
    m_pPlayerCtrl->SetDecodeModule(m_pVDEC);
    m_pPlayerCtrl->SetVideoModule(m_pVideoModule);
    m_pPlayerCtrl->SetRecorder(m_pRecorder);
    m_u32OutputMode = u32OutputMode;
    SetState(PLAYER_STATE_IDLE);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::SetParam(OSAL_S32 s32Kind, const OSAL_VOID *pParam)
{
    // Other kinds are accepted without effect, even with a null pParam.
    if (s32Kind != 0)
        return MEDIA_RET_SUCCESS;
    if (pParam == nullptr)
        return MEDIA_ERR_NULL_PTR;
    try {
        const PLAYER_MEDIA_INFO_S *p = static_cast<const PLAYER_MEDIA_INFO_S *>(pParam);
        // Both ends of each range are allowed: 9216x4608 at 121 passes, 9217 wide is refused.
        // Nothing is stored until the codec check has passed too, so a refused call leaves the old
        // settings whole.
        if (p->u16BitRate == 0 || p->u16Height < 4 || p->u16Height > 4608 || p->u16Width < 4 ||
            p->u16Width > 9216 || p->u16FrameRate < 1 || p->u16FrameRate > 121)
            return MEDIA_ERR_ILLEGAL_PARAM;
        if (!CodecAccepted(p->eCodec))
            return MEDIA_ERR_UNSUPPORTED_CODEC;
        m_stMediaInfo.eCodec = p->eCodec;
        m_stMediaInfo.u16Height = p->u16Height;
        m_stMediaInfo.u16Width = p->u16Width;
        m_stMediaInfo.u16BitRate = p->u16BitRate;
        m_stMediaInfo.u16FrameRate = p->u16FrameRate;
        // The stream type comes from SetStreamType, not from the caller's struct. A later
        // SetStreamType reaches m_stMediaInfo only with the next SetParam; until the first one it
        // is the default 1.
        m_stMediaInfo.s32StreamType = static_cast<OSAL_S32>(m_u32StreamType);
    } catch (const std::exception &) {
        return MEDIA_ERR_ILLEGAL_PARAM;
    }
    return MEDIA_RET_SUCCESS;
}

// The type behind pOut depends on the kind: PLAYER_MEDIA_INFO_S for 0 and 4, a VideoPicture
// pointer for 5. An unknown kind succeeds and writes nothing.
OSAL_S32 MediaPlayer::GetParam(OSAL_S32 s32Kind, OSAL_VOID *pOut)
{
    if (pOut == nullptr || m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    switch (s32Kind) {
    case 0: {
        try {
            PLAYER_MEDIA_INFO_S *p = static_cast<PLAYER_MEDIA_INFO_S *>(pOut);
            p->eCodec = m_stMediaInfo.eCodec;
            // Kind 0 reports the running playback; outside PLAYING its numbers are zeroed, while
            // kind 4 returns the configured ones in any state.
            if (m_eState == PLAYER_STATE_PLAYING) {
                m_pPlayerCtrl->GetPlayInfo(p);
            } else {
                p->u16Height = 0;
                p->u16Width = 0;
                p->u16BitRate = 0;
                p->u16FrameRate = 0;
            }
        } catch (const std::exception &) {
            return MEDIA_ERR_ILLEGAL_PARAM;
        }
        return MEDIA_RET_SUCCESS;
    }
    case 4: {
        PLAYER_MEDIA_INFO_S *p = static_cast<PLAYER_MEDIA_INFO_S *>(pOut);
        p->eCodec = m_stMediaInfo.eCodec;
        p->u16Height = m_stMediaInfo.u16Height;
        p->u16Width = m_stMediaInfo.u16Width;
        p->u16BitRate = m_stMediaInfo.u16BitRate;
        p->u16FrameRate = m_stMediaInfo.u16FrameRate;
        return MEDIA_RET_SUCCESS;
    }
    case 5: {
        VideoPicture *pic = m_pPlayerCtrl->GetCurrentPicture();
        // Without a picture *pOut keeps its value and the call still succeeds, so the caller
        // should set it to null beforehand.
        if (pic != nullptr)
            *static_cast<VideoPicture **>(pOut) = pic;
        return MEDIA_RET_SUCCESS;
    }
    default:
        return MEDIA_RET_SUCCESS;
    }
}

OSAL_S32 MediaPlayer::GetState(OSAL_S32 s32Kind, OSAL_S32 *ps32State) const
{
    if (s32Kind != 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    if (ps32State == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32State = static_cast<OSAL_S32>(m_eState.load());
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::StartPlay(OSAL_S32 s32PlayMode, OSAL_S32 s32Source)
{
    if (m_eState != PLAYER_STATE_IDLE)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pPlayerCtrl->SetMediaInfo(&m_stMediaInfo);
    if (m_pVideoModule == nullptr) {
        m_pVideoModule = new VideoModule();
        m_pPlayerCtrl->SetVideoModule(m_pVideoModule);
    }
    // The output mode is read here, so a SetOutputMode during playback counts from the next start.
    OSAL_S32 s32Ret = m_pVideoModule->PrepareOutput(static_cast<OSAL_S32>(m_u32OutputMode));
    if (s32Ret != MEDIA_RET_SUCCESS) {
        ReleaseAll();
        return s32Ret;
    }
    m_pVideoModule->BindWidget(m_pVideoWidget);
    // Source 0 plays live data, any other value a file. The state becomes PLAYING only when the
    // start succeeds; after a failure here it stays IDLE and StartPlay can be called again.
    if (s32Source == 0)
        s32Ret = m_pPlayerCtrl->StartLive(s32PlayMode);
    else
        s32Ret = m_pPlayerCtrl->StartFile(s32PlayMode);
    if (s32Ret == MEDIA_RET_SUCCESS)
        SetState(PLAYER_STATE_PLAYING);
    return s32Ret;
}

OSAL_S32 MediaPlayer::StopPlay()
{
    if (m_eState != PLAYER_STATE_PLAYING)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    // Recording ends before the controller is stopped. REC_STATE_IDLE is the starting value so
    // that a GetState that writes nothing isn't taken for a recording; values below it count as
    // one in progress.
    if (m_pRecorder != nullptr) {
        OSAL_S32 s32RecState = REC_STATE_IDLE;
        m_pRecorder->GetState(&s32RecState);
        if (s32RecState < REC_STATE_IDLE)
            m_pRecorder->StopRecord();
    }
    m_pPlayerCtrl->StopAndRelease();
    SetState(PLAYER_STATE_IDLE);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::InputData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp)
{
    if (m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pPlayerCtrl->InputData(pu8Data, u32Len, u64TimeStamp);
}

OSAL_S32 MediaPlayer::OpenFile(const QString &path, OSAL_S32 s32FrameRate)
{
    if (m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pPlayerCtrl->OpenFile(path, s32FrameRate);
}

OSAL_S32 MediaPlayer::SendPlayCommand(OSAL_S32 s32Cmd)
{
    if (m_pPlayerCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pPlayerCtrl->SendPlayCommand(s32Cmd);
}

OSAL_S32 MediaPlayer::IsPlaying() const
{
    // Asks the controller instead of reading m_eState; without a controller the answer is 0.
    return m_pPlayerCtrl != nullptr ? m_pPlayerCtrl->IsPlaying() : 0;
}

OSAL_S32 MediaPlayer::StartRecord(const QString &path, OSAL_S32 s32Kind, OSAL_S32 s32Flag)
{
    if (m_eState != PLAYER_STATE_PLAYING)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pRecorder == nullptr)
        return MEDIA_ERR_NULL_PTR;
    // Passed again for each recording, because SetParam may have changed the settings since Init.
    const OSAL_S32 s32Ret = m_pRecorder->SetMediaInfo(&m_stMediaInfo, this);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    return m_pRecorder->StartRecord(path, s32Kind, s32Flag);
}

OSAL_S32 MediaPlayer::StopRecord()
{
    if (m_eState != PLAYER_STATE_PLAYING)
        return MEDIA_ERR_NOT_PERMIT;
    if (m_pRecorder == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pRecorder->StopRecord();
}

OSAL_VOID MediaPlayer::StartWaterMark(OSAL_S32 s32Frames, OSAL_U8 u8Component, const OSAL_U32 *pu32Seeds,
                                      OSAL_S32 s32SeedCount)
{
    if (m_pPlayerCtrl != nullptr)
        m_pPlayerCtrl->StartWaterMark(s32Frames, u8Component, pu32Seeds, s32SeedCount);
}

OSAL_VOID MediaPlayer::StopWaterMark()
{
    if (m_pPlayerCtrl != nullptr)
        m_pPlayerCtrl->StopWaterMark();
}

OSAL_S32 MediaPlayer::SetVideoWidget(QObject *pWidget)
{
    // Only stored; StartPlay binds it to the output, so a change during playback waits for the
    // next start.
    m_pVideoWidget = pWidget;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::SetOutputMode(OSAL_S32 s32Mode)
{
    m_u32OutputMode = static_cast<OSAL_U32>(s32Mode);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::GetOutputMode(OSAL_S32 *ps32Mode) const
{
    if (ps32Mode == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32Mode = static_cast<OSAL_S32>(m_u32OutputMode);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::SetStreamType(OSAL_S32 s32Type)
{
    m_u32StreamType = static_cast<OSAL_U32>(s32Type);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::GetStreamType(OSAL_S32 *ps32Type) const
{
    if (ps32Type == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32Type = static_cast<OSAL_S32>(m_u32StreamType);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 MediaPlayer::SetOutLayer(OSAL_S32 s32Layer)
{
    if (m_pVDEC == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pVDEC->SetOutLayer(s32Layer);
}

OSAL_S32 MediaPlayer::GetOutLayer(OSAL_S32 *ps32Layer) const
{
    if (m_pVDEC == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pVDEC->GetOutLayer(ps32Layer);
}

OSAL_VOID MediaPlayer::SetHwDecodeType(OSAL_S32 s32Index)
{
    // With no return value to carry the error, a missing decoder is shown as a message.
    if (m_pVDEC == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("video decoder not exist!\n"));
        return;
    }
    m_pVDEC->SetHwDecodeType(s32Index);
}

OSAL_VOID MediaPlayer::SetDisplayEnabled(OSAL_S32 s32Enabled)
{
    if (m_pPlayerCtrl == nullptr) {
        MessageService::Critical(kTitleError, QStringLiteral("playback controller not exist!\n"));
        return;
    }
    m_pPlayerCtrl->SetDisplayEnabled(s32Enabled);
}

YuvFrame *MediaPlayer::GetDisplayFrame() const
{
    return m_pPlayerCtrl != nullptr ? m_pPlayerCtrl->GetYuvFrame() : nullptr;
}

void MediaPlayer::OnPlayerCtrlWaterMarkRecieved(QString waterMark)
{
    // Passes the controller's signal on, so listeners connect to the player and needn't know a
    // controller that is created and deleted during its life.
    emit PlayerWaterMarkRecieved(waterMark);
}

} // namespace Corvanex
