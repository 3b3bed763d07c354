// The video area: a scroll area holding the OpenGL view and, in the same cell
// above it, the transparent overlay. A left drag pans at half the mouse speed;
// the wheel never scrolls vertically; the size comes from the zoom.
#ifndef CORVANEX_VIDEO_VIEW_H
#define CORVANEX_VIDEO_VIEW_H

#include <QWidget>

class QScrollArea;

namespace Ui {
class VideoView;
}

namespace Corvanex {

class ShowWidget;
class VideoWidget;

class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    // Stores the display size and, once the overlay exists, applies it.
    void SetVideoSize(int width, int height);
    void ApplyVideoSize(int width, int height);
    void SetZoom(double factor);
    void SetBrightStat(bool on);

    VideoWidget *GetVideoWidget() const { return m_videoWidget; }
    ShowWidget *GetShowWidget() const { return m_showWidget; }
    QScrollArea *GetScrollArea() const;
    bool Dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void EndDrag();

    Ui::VideoView *m_ui;
    VideoWidget *m_videoWidget = nullptr;
    ShowWidget *m_showWidget = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_dragging = false;
    int m_lastX = 0;
    int m_lastY = 0;
};

} // namespace Corvanex

#endif
