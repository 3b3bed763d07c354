// The decode module of one media player: owns at most one decoder, made for
// the codec of the stream about to play, and the settings the wrappers need
// at creation.
#ifndef CORVANEX_VDEC_MODULE_H
#define CORVANEX_VDEC_MODULE_H

#include <QObject>

#include "MediaTypes.h"

namespace Corvanex {

class DecoderBase;
class MediaPlayer;

class VDECModule : public QObject {
    Q_OBJECT
public:
    explicit VDECModule(QObject *parent = nullptr);
    ~VDECModule() override;

    OSAL_S32 SetSink(MediaPlayer *pSink);
    OSAL_S32 SetOutLayer(OSAL_S32 s32Layer);
    OSAL_S32 GetOutLayer(OSAL_S32 *ps32Layer) const;
    OSAL_S32 SetHwDecodeType(OSAL_S32 s32Index);
    OSAL_S32 GetHwDecodeType() const { return m_s32HwDecodeType; }
    OSAL_S32 GetDecoder(DecoderBase **ppDecoder) const;
    // 0 for every codec it makes a wrapper for, whatever the wrapper's own
    // creation returned; a failed wrapper stays and refuses each decode call.
    virtual OSAL_S32 Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo, OSAL_S32 s32PlayMode);
    virtual OSAL_S32 Destroy();

private:
    DecoderBase *m_pDecoder = nullptr;
    MediaPlayer *m_pSink = nullptr;
    OSAL_S32 m_s32OutLayer = 0;
    OSAL_S32 m_s32HwDecodeType = 0;
};

} // namespace Corvanex

#endif
