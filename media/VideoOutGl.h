// Output of decoded pictures to the OpenGL video widget through its frame hand-over.
#ifndef CORVANEX_VIDEO_OUT_GL_H
#define CORVANEX_VIDEO_OUT_GL_H

#include <QObject>

#include "MediaTypes.h"

class QWidget;

namespace Corvanex {

class VideoWidgetController;
struct YuvFrame;

class VideoOutGl : public QObject {
    Q_OBJECT
public:
    explicit VideoOutGl(QObject *parent = nullptr) : QObject(parent) {}
    ~VideoOutGl() override = default;

    // Keeps the widget; only a VideoWidget gives a controller.
    OSAL_S32 BindWidget(QWidget *pWidget);
    OSAL_S32 ShowPicture(const VideoPicture *pstPicture);

    VideoWidgetController *GetController() const { return m_pController; }
    // The hand-over's frame (lock it to read), or null without a controller.
    YuvFrame *GetYuvFrame() const;

private:
    QWidget *m_pWidget = nullptr;
    VideoWidgetController *m_pController = nullptr;
};

} // namespace Corvanex

#endif
