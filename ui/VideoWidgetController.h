// Hands decoded pictures from the player's thread to the video widget: each
// picture is copied into the one shared frame record, then newFrameReady
// tells the widget (queued onto the GUI thread). No queue: the latest wins.
#ifndef CORVANEX_VIDEO_WIDGET_CONTROLLER_H
#define CORVANEX_VIDEO_WIDGET_CONTROLLER_H

#include <QObject>
#include <cstdint>
#include <vector>

#include "FrameSink.h"
#include "MediaTypes.h"
#include "YuvFrame.h"

namespace Corvanex {

class VideoWidgetController : public QObject, public FrameSink {
    Q_OBJECT
public:
    VideoWidgetController() : QObject(nullptr) {}
    ~VideoWidgetController() override = default;

    // A picture with a plane whose pitch is below its row width is refused
    // whole: the frame keeps its previous planes and sizes, nothing is emitted.
    void SetFrame(VideoPicture *picture) override;
    // Packs rows rows of width bytes taken every pitch bytes into dst.
    // False (dst untouched) when pitch < width.
    static bool ClonePlaneData(std::vector<uint8_t> &dst, const uint8_t *src, uint32_t width, uint32_t rows,
                               uint32_t pitch);

    YuvFrame *GetFrame() override { return &m_frame; }

signals:
    void newFrameReady(YuvFrame *yuvFrame);

private:
    YuvFrame m_frame;
};

} // namespace Corvanex

#endif
