// Output of decoded pictures to the display through its frame sink.
#ifndef CORVANEX_VIDEO_OUT_GL_H
#define CORVANEX_VIDEO_OUT_GL_H

#include <QObject>

#include "MediaTypes.h"

namespace Corvanex {

class FrameSink;
struct YuvFrame;

class VideoOutGl : public QObject {
    Q_OBJECT
public:
    explicit VideoOutGl(QObject *parent = nullptr) : QObject(parent) {}
    ~VideoOutGl() override = default;

    // Keeps the widget; only a FrameSinkProvider gives a sink.
    OSAL_S32 BindWidget(QObject *pWidget);
    OSAL_S32 ShowPicture(const VideoPicture *pstPicture);

    FrameSink *GetSink() const { return m_pSink; }
    // The sink's frame (lock it to read), or null without a sink.
    YuvFrame *GetYuvFrame() const;

private:
    QObject *m_pWidget = nullptr;
    FrameSink *m_pSink = nullptr;
};

} // namespace Corvanex

#endif
