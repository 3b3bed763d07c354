// The transparent overlay above the video: pixel readout under the mouse,
// the brightness-statistics rectangle reported in picture pixels, the video
// area's context menu and the double-click into full screen.
#ifndef CORVANEX_SHOW_WIDGET_H
#define CORVANEX_SHOW_WIDGET_H

#include <QRect>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;

namespace Corvanex {

// Menu choices are only announced through signals; brightness mode and zoom change through the
// setters, so whoever receives a signal has to apply it.
class ShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShowWidget(QWidget *parent = nullptr);
    ~ShowWidget() override;

    // Resizes nothing until the next SetImageSize.
    void SetZoom(double factor);
    // Fixes the overlay and the video widget to zoom x picture size.
    void SetImageSize(unsigned width, unsigned height);
    void SetBrightStat(bool on);
    // The widget is not owned and must outlive its use here; null turns off the readout and full
    // screen.
    void SetVideoWidget(QWidget *widget);

    bool BrightStat() const { return m_brightStat; }
    double Zoom() const { return m_zoom; }
    bool Recording() const { return m_recording; }
    // Null until the first right press has built the menu.
    QMenu *ContextMenu() const { return m_menu; }

signals:
    void SignalSetPosAndRGB(QString strStat);
    void SignalSetLabLuma(QString strStat);
    // Index into AppConstants::kColorSpaces.
    void SignalVOTypeChange(int type);
    // 0 for data first, 1 for rate first.
    void SignalStreamType(int type);
    void SignalBrightStat(bool isOpen);
    void SignalOutLayer(bool isOriga);
    // Refers to m_pictureRect itself, so a directly connected slot that alters it alters the
    // member.
    void SendLumaStatSignal(QRect &rectStat);
    void SignalStopRec();

public slots:
    // To be called when a recording starts, so that later menu changes know to stop it.
    void OnSetRecState();

private slots:
    void OnColorSpaceChanged();
    void OnStreamChangedDataFirst();
    void OnStreamChangedRateFirst();
    void OnChangedBrightnessOn();
    void OnChangedBrightnessOff();
    void OnChangedOutLayerNormal();
    void OnChangedOutLayerOriginal();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CreateContextMenu();
    void CreateVoTypeMenu();
    void CreateStreamTypeMenu();
    void CreateBrightStatMenu();
    void CreateOutLayerMenu();
    // A change that the running recording must not span stops it first.
    void StopRecordingFirst();

    bool m_brightStat = false;
    int m_dragStartX = 0;
    int m_dragStartY = 0;
    bool m_dragging = false;
    // In overlay coordinates with ordered corners, unlike m_pictureRect, which is in picture
    // pixels.
    QRect m_dragRect;
    QRect m_pictureRect;
    unsigned m_imageWidth = 0;
    unsigned m_imageHeight = 0;
    QMenu *m_menu = nullptr;
    // The entries belong to m_menu; the submenus further down have no parent and are deleted by
    // the destructor.
    QAction *m_voTypeEntry = nullptr;
    QAction *m_streamTypeEntry = nullptr;
    QAction *m_brightStatEntry = nullptr;
    QAction *m_outLayerEntry = nullptr;
    QMenu *m_voTypeMenu = nullptr;
    QMenu *m_streamTypeMenu = nullptr;
    QMenu *m_brightStatMenu = nullptr;
    QMenu *m_outLayerMenu = nullptr;
    // Must have at least kColorSpaceCount slots.
    QAction *m_colorSpaceActions[4] = {nullptr, nullptr, nullptr, nullptr};
    QAction *m_dataFirst = nullptr;
    QAction *m_rateFirst = nullptr;
    QAction *m_brightOn = nullptr;
    QAction *m_brightOff = nullptr;
    QAction *m_outLayerNormal = nullptr;
    QAction *m_outLayerOriginal = nullptr;
    bool m_recording = false;
    QWidget *m_videoWidget = nullptr;
    // Half size until SetZoom is called.
    double m_zoom = 0.5;
};

} // namespace Corvanex

#endif
