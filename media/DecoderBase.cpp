/*
 * Remembers the player that receives decoded pictures and forwards them to it; without one,
 * DeliverPicture drops the picture and reports success.
 */
#include "DecoderBase.h"

#include "MediaPlayer.h"

namespace Corvanex {

OSAL_S32 DecoderBase::SetSink(MediaPlayer *pSink)
{
    m_pSink = pSink;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 DecoderBase::DeliverPicture(VideoPicture *pstPicture, OSAL_S32 s32Flag)
{
    if (m_pSink == nullptr)
        return MEDIA_RET_SUCCESS;
    return m_pSink->OnPictureDecoded(pstPicture, s32Flag);
}

} // namespace Corvanex
