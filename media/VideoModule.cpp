/*
 * Passes decoded pictures to the one output it owns and keeps the last picture size for readers on
 * another thread. PrepareOutput must run before BindWidget or ShowPicture, which otherwise return
 * MEDIA_ERR_NO_VO.
 */
#include "VideoModule.h"

#include "VideoOutGl.h"

namespace Corvanex {

VideoModule::~VideoModule()
{
    Release();
}

OSAL_S32 VideoModule::PrepareOutput(OSAL_S32 /*s32OutputMode*/)
{
    // Repeated calls keep the existing output and the widget bound to it.
    if (m_pOutput == nullptr)
        m_pOutput = new VideoOutGl();
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VideoModule::BindWidget(QObject *pWidget)
{
    if (m_pOutput == nullptr)
        return MEDIA_ERR_NO_VO;
    return m_pOutput->BindWidget(pWidget);
}

OSAL_S32 VideoModule::ShowPicture(const VideoPicture *pstPicture)
{
    if (m_pOutput == nullptr || pstPicture == nullptr || pstPicture->pu8Y == nullptr ||
        pstPicture->pu8U == nullptr || pstPicture->pu8V == nullptr)
        return MEDIA_ERR_NO_VO;
    // Only a picture with all three planes updates the size, and Release leaves the last values
    // readable.
    m_s32Width.store(pstPicture->u16Width);
    m_s32Height.store(pstPicture->u16Height);
    // The copy covers the record, not the planes, whose memory must stay valid during the call.
    const VideoPicture stCopy = *pstPicture;
    return m_pOutput->ShowPicture(&stCopy);
}

OSAL_S32 VideoModule::GetPictureSize(OSAL_S32 *ps32Width, OSAL_S32 *ps32Height) const
{
    if (ps32Width != nullptr)
        *ps32Width = m_s32Width.load();
    if (ps32Height != nullptr)
        *ps32Height = m_s32Height.load();
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VideoModule::ClearOutput()
{
    return m_pOutput == nullptr ? MEDIA_ERR_NO_VO : MEDIA_RET_SUCCESS;
}

OSAL_S32 VideoModule::Release()
{
    if (m_pOutput == nullptr)
        return MEDIA_ERR_NO_VO;
    delete m_pOutput;
    m_pOutput = nullptr;
    return MEDIA_RET_SUCCESS;
}

YuvFrame *VideoModule::GetYuvFrame() const
{
    return m_pOutput != nullptr ? m_pOutput->GetYuvFrame() : nullptr;
}

} // namespace Corvanex
