// The video module of one media player: owns the output and remembers the
// size of the last picture shown.
#ifndef CORVANEX_VIDEO_MODULE_H
#define CORVANEX_VIDEO_MODULE_H

#include <QObject>
#include <atomic>

#include "MediaTypes.h"

namespace Corvanex {

class VideoOutGl;
struct YuvFrame;

class VideoModule : public QObject {
    Q_OBJECT
public:
    explicit VideoModule(QObject *parent = nullptr) : QObject(parent) {}
    ~VideoModule() override;

    OSAL_S32 PrepareOutput(OSAL_S32 s32OutputMode);
    OSAL_S32 BindWidget(QObject *pWidget);
    OSAL_S32 ShowPicture(const VideoPicture *pstPicture);
    OSAL_S32 GetPictureSize(OSAL_S32 *ps32Width, OSAL_S32 *ps32Height) const;
    OSAL_S32 ClearOutput();
    OSAL_S32 Release();

    VideoOutGl *GetOutput() const { return m_pOutput; }
    YuvFrame *GetYuvFrame() const;

private:
    VideoOutGl *m_pOutput = nullptr;
    // Written by the player's thread, read by the GUI thread.
    std::atomic<OSAL_S32> m_s32Width{0};
    std::atomic<OSAL_S32> m_s32Height{0};
};

} // namespace Corvanex

#endif
