#include "VideoOutGl.h"

#include "VideoWidget.h"
#include "VideoWidgetController.h"

namespace Corvanex {

OSAL_S32 VideoOutGl::BindWidget(QWidget *pWidget)
{
    m_pWidget = pWidget;
    VideoWidget *pVideo = qobject_cast<VideoWidget *>(pWidget);
    m_pController = pVideo != nullptr ? pVideo->GetController() : nullptr;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VideoOutGl::ShowPicture(const VideoPicture *pstPicture)
{
    if (m_pController != nullptr && pstPicture != nullptr) {
        VideoPicture stCopy = *pstPicture;
        m_pController->SetFrame(&stCopy);
    }
    return MEDIA_RET_SUCCESS;
}

YuvFrame *VideoOutGl::GetYuvFrame() const
{
    return m_pController != nullptr ? m_pController->GetFrame() : nullptr;
}

} // namespace Corvanex
