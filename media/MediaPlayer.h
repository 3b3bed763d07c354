// The one object through which the program drives the media pipeline of a
// channel: owns the player controller, the decode module, the video module
// and the recorder, keeps the media description and guards start, stop and
// recording with a small state machine (8 created, 0 idle, 1 playing).
#ifndef CORVANEX_MEDIA_PLAYER_H
#define CORVANEX_MEDIA_PLAYER_H

#include <QObject>
#include <QString>
#include <atomic>

#include "MediaTypes.h"


namespace Corvanex {

class PlayerCtrl;
class RecCtrl;
class VDECModule;
class VideoModule;
struct YuvFrame;

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Called whenever the state changes.
    virtual OSAL_VOID StateNotify(PLAYER_STATE_ID_E eState);
    // The decoders' picture notification.
    virtual OSAL_S32 OnPictureDecoded(VideoPicture *pstPicture, OSAL_S32 s32Flag);

    OSAL_S32 Init(OSAL_U32 u32OutputMode);
    OSAL_S32 SetParam(OSAL_S32 s32Kind, const OSAL_VOID *pParam);
    OSAL_S32 GetParam(OSAL_S32 s32Kind, OSAL_VOID *pOut);
    OSAL_S32 GetState(OSAL_S32 s32Kind, OSAL_S32 *ps32State) const;
    OSAL_S32 StartPlay(OSAL_S32 s32PlayMode, OSAL_S32 s32Source);
    OSAL_S32 StopPlay();
    OSAL_S32 InputData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp);
    OSAL_S32 OpenFile(const QString &path, OSAL_S32 s32FrameRate);
    OSAL_S32 SendPlayCommand(OSAL_S32 s32Cmd);
    OSAL_S32 IsPlaying() const;
    OSAL_S32 StartRecord(const QString &path, OSAL_S32 s32Kind, OSAL_S32 s32Flag);
    OSAL_S32 StopRecord();
    // seeds: four 32-bit seed words (16 bytes).
    OSAL_VOID StartWaterMark(OSAL_S32 s32Frames, OSAL_U8 u8Component, const OSAL_U32 *pu32Seeds,
                             OSAL_S32 s32SeedCount);
    OSAL_VOID StopWaterMark();
    OSAL_S32 SetVideoWidget(QObject *pWidget);
    OSAL_S32 SetOutputMode(OSAL_S32 s32Mode);
    OSAL_S32 GetOutputMode(OSAL_S32 *ps32Mode) const;
    OSAL_S32 SetStreamType(OSAL_S32 s32Type);
    OSAL_S32 GetStreamType(OSAL_S32 *ps32Type) const;
    OSAL_S32 SetOutLayer(OSAL_S32 s32Layer);
    OSAL_S32 GetOutLayer(OSAL_S32 *ps32Layer) const;
    OSAL_VOID SetHwDecodeType(OSAL_S32 s32Index);
    OSAL_VOID SetDisplayEnabled(OSAL_S32 s32Enabled);

    // The display's copy of the last picture shown (packed planes); readers on
    // the GUI thread lock it. Null while no video widget is bound.
    YuvFrame *GetDisplayFrame() const;

    PlayerCtrl *GetPlayerCtrl() const { return m_pPlayerCtrl; }
    VDECModule *GetDecodeModule() const { return m_pVDEC; }
    VideoModule *GetVideoModule() const { return m_pVideoModule; }
    RecCtrl *GetRecorder() const { return m_pRecorder; }

signals:
    void PlayerWaterMarkRecieved(QString waterMark);

public slots:
    void OnPlayerCtrlWaterMarkRecieved(QString waterMark);

private:
    OSAL_VOID RestoreDefaults();
    OSAL_VOID ReleaseAll();
    OSAL_VOID SetState(PLAYER_STATE_ID_E eState);

    PlayerCtrl *m_pPlayerCtrl = nullptr;
    VDECModule *m_pVDEC = nullptr;
    VideoModule *m_pVideoModule = nullptr;
    RecCtrl *m_pRecorder = nullptr;
    // Read by the shell while a file start on a pool thread sets it.
    std::atomic<PLAYER_STATE_ID_E> m_eState{PLAYER_STATE_CREATED};
    OSAL_U32 m_u32OutputMode = 4;
    OSAL_U32 m_u32StreamType = 2;
    QObject *m_pVideoWidget = nullptr;
    PLAYER_MEDIA_INFO_S m_stMediaInfo{};
};

} // namespace Corvanex

#endif
