// The abstract decoder of the media pipeline: one wrapper per codec.
// Decode contract: 0 exactly when a new picture was written into the output
// sample's picture and handed to DeliverPicture with flag 0 before returning;
// -1 when there is nothing to show yet; MEDIA_ERR_* codes otherwise.
#ifndef CORVANEX_DECODER_BASE_H
#define CORVANEX_DECODER_BASE_H

#include <QObject>

#include "MediaTypes.h"

class QIODevice;

namespace Corvanex {

class MediaPlayer;

class DecoderBase : public QObject {
    Q_OBJECT
public:
    explicit DecoderBase(QObject *parent = nullptr) : QObject(parent) {}
    ~DecoderBase() override = default;

    virtual OSAL_S32 Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo) = 0;
    // Must be safe on a decoder whose creation failed; the object stays usable.
    virtual OSAL_S32 Destroy() = 0;
    virtual OSAL_S32 DecodeAu(CommSample *pstIn, CommSampleAdvance *pstOut) = 0;
    virtual OSAL_S32 Decode(CommSample *pstIn, CommSampleAdvance *pstOut) = 0;
    virtual OSAL_S32 Flush() = 0;
    virtual OSAL_S32 WriteYuv(QIODevice *pDevice) = 0;
    virtual OSAL_S32 SetSink(MediaPlayer *pSink);
    virtual OSAL_S32 DeliverPicture(VideoPicture *pstPicture, OSAL_S32 s32Flag);

protected:
    MediaPlayer *m_pSink = nullptr;
};

} // namespace Corvanex

#endif
