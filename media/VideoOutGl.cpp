/*
 * Hands pictures to the frame sink of the bound widget; without a sink they are dropped and
 * ShowPicture still reports success.
 */
#include "VideoOutGl.h"

#include "FrameSink.h"

namespace Corvanex {

OSAL_S32 VideoOutGl::BindWidget(QObject *pWidget)
{
    m_pWidget = pWidget;
    FrameSinkProvider *pProvider = qobject_cast<FrameSinkProvider *>(pWidget);
    // Binding null or a widget that is no provider clears the earlier sink.
    m_pSink = pProvider != nullptr ? pProvider->GetFrameSink() : nullptr;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VideoOutGl::ShowPicture(const VideoPicture *pstPicture)
{
    if (m_pSink != nullptr && pstPicture != nullptr) {
        VideoPicture stCopy = *pstPicture;
        m_pSink->SetFrame(&stCopy);
    }
    return MEDIA_RET_SUCCESS;
}

YuvFrame *VideoOutGl::GetYuvFrame() const
{
    return m_pSink != nullptr ? m_pSink->GetFrame() : nullptr;
}

} // namespace Corvanex
