/*
 * Turns mouse input over the picture into signals. Plain moves report the colour under the
 * pointer, a left drag in brightness mode becomes a rectangle in picture pixels, and a right press
 * opens a menu that is built once and then reused. The menu handlers keep one entry of a pair
 * checked and emit the choice; those for colour space, stream type and output layer first end a
 * running recording. SetZoom has to come before SetImageSize, which uses the stored factor, and
 * the readout needs SetVideoWidget.
 */
#include "ShowWidget.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <new>

#include "AppConstants.h"
#include "MessageService.h"
#include "VideoWidget.h"

namespace Corvanex {

ShowWidget::ShowWidget(QWidget *parent) : QWidget(parent)
{
    // Delivers moves with no button held, which the pixel readout depends on.
    setMouseTracking(true);
    // With this policy Qt emits customContextMenuRequested instead of calling contextMenuEvent, so
    // a right press does not ask for a menu twice.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

ShowWidget::~ShowWidget()
{
    // The submenus have no parent; the overlay keeps them and lets them go.
    delete m_voTypeMenu;
    // These pointers stay null until the first right press, and deleting null does nothing. m_menu
    // is a child of this widget and is deleted with it.
    delete m_streamTypeMenu;
    delete m_brightStatMenu;
    delete m_outLayerMenu;
}

void ShowWidget::SetZoom(double factor)
{
    // Only stored here; sizes change at the next SetImageSize.
    m_zoom = factor;
}

void ShowWidget::SetImageSize(unsigned width, unsigned height)
{
    // The cast drops the fraction: at zoom 0.5 a 1920x1080 picture gives 960x540, and a height of
    // 1081 also gives 540.
    const int w = static_cast<int>(m_zoom * static_cast<double>(width));
    const int h = static_cast<int>(m_zoom * static_cast<double>(height));
    setMinimumSize(w, h);
    setMaximumSize(w, h);
    if (m_videoWidget != nullptr) {
        m_videoWidget->setMinimumSize(w, h);
        m_videoWidget->setMaximumSize(w, h);
    }
    // Kept unscaled, because mouseReleaseEvent maps the drag back to picture pixels with it.
    m_imageWidth = width;
    m_imageHeight = height;
}

void ShowWidget::SetBrightStat(bool on)
{
    m_brightStat = on;
    update();
}

void ShowWidget::SetVideoWidget(QWidget *widget)
{
    m_videoWidget = widget;
}

void ShowWidget::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class handler runs.
        QPainter painter(this);
        painter.fillRect(rect(), Qt::transparent);
        if (m_dragging && m_brightStat) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(m_dragRect);
        }
    }
    QWidget::paintEvent(event);
}

void ShowWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (event->button() == Qt::LeftButton && m_brightStat) {
        m_dragging = true;
        // Undoes the setUpdatesEnabled(false) of the previous release; without it the new
        // rectangle would not be painted.
        setUpdatesEnabled(true);
        m_dragStartX = pos.x();
        m_dragStartY = pos.y();
    } else if (event->button() == Qt::RightButton) {
        if (m_menu == nullptr) {
            m_menu = new (std::nothrow) QMenu(this);
            if (m_menu == nullptr)
                MessageService::Critical(QStringLiteral("Error"), QStringLiteral("create Qmeau error!"));
            else
                CreateContextMenu();
        }
        // exec takes global coordinates, hence the cursor position rather than pos, and returns
        // once the menu has closed.
        if (m_menu != nullptr)
            m_menu->exec(QCursor::pos());
    }
    QWidget::mousePressEvent(event);
}

void ShowWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (m_dragging && m_brightStat) {
        setCursor(Qt::CrossCursor);
        // Ordering the corners lets the drag run in any direction: from (100,80) to (40,120) gives
        // left 40, top 80, right 100, bottom 120.
        m_dragRect.setCoords(std::min(m_dragStartX, pos.x()), std::min(m_dragStartY, pos.y()),
                             std::max(m_dragStartX, pos.x()), std::max(m_dragStartY, pos.y()));
        update();
        // No pixel readout while a rectangle is being drawn.
        return;
    }
    QWidget::mouseMoveEvent(event);
    if (!m_dragging && m_videoWidget != nullptr) {
        // pos fits the video widget because SetImageSize gives both widgets the same size. A
        // widget that is not a QOpenGLWidget casts to null, and the invalid colour that comes back
        // reads as 0,0,0. The reported x and y are widget pixels, not scaled back by the zoom.
        const QColor c = GrabPixelColor(qobject_cast<QOpenGLWidget *>(m_videoWidget), pos);
        emit SignalSetPosAndRGB(QStringLiteral("(x:%1,y:%2) (RGB:%3,%4,%5)")
                                    .arg(pos.x())
                                    .arg(pos.y())
                                    .arg(c.red())
                                    .arg(c.green())
                                    .arg(c.blue()));
    }
}

void ShowWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging && m_brightStat) {
        const float w = static_cast<float>(width());
        const float h = static_cast<float>(height());
        const float imgW = static_cast<float>(m_imageWidth);
        const float imgH = static_cast<float>(m_imageHeight);
        // Each edge becomes a fraction of the widget, then of the picture, so the zoom factor
        // itself is not needed. On a 960 wide overlay with a 1920 wide picture, left 100 becomes
        // 100 / 960 * 1920 = 200. An overlay with no width or height yields 0 instead of dividing
        // by zero.
        const float a = w > 0.0f ? static_cast<float>(m_dragRect.left()) / w : 0.0f;
        const float b = w > 0.0f ? static_cast<float>(m_dragRect.right()) / w : 0.0f;
        const float c = h > 0.0f ? static_cast<float>(m_dragRect.top()) / h : 0.0f;
        const float d = h > 0.0f ? static_cast<float>(m_dragRect.bottom()) / h : 0.0f;
        // Adding 0.5 before the cast rounds non-negative values to the nearest pixel.
        const int left = static_cast<int>(std::min(a, b) * imgW + 0.5f);
        const int right = static_cast<int>(std::max(a, b) * imgW + 0.5f);
        const int top = static_cast<int>(std::min(c, d) * imgH + 0.5f);
        const int bottom = static_cast<int>(std::max(c, d) * imgH + 0.5f);
        m_pictureRect.setCoords(left, top, right, bottom);
        // Cleared before the signal goes out, so a directly connected slot finds the drag
        // finished.
        m_dragging = false;
        // The rectangle stays on screen until the next press.
        setUpdatesEnabled(false);
        setCursor(Qt::ArrowCursor);
        emit SendLumaStatSignal(m_pictureRect);
    }
    // Runs for the release of any button. The next press starts from this reset rectangle until
    // the mouse moves.
    m_dragRect.setCoords(0, 0, 0, 0);
    QWidget::mouseReleaseEvent(event);
}

void ShowWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        // Only the video widget becomes a window of its own, so the double click that leaves full
        // screen reaches VideoWidget's handler, not this one. A null pointer is ignored.
        ToggleFullScreen(m_videoWidget);
    }
    // The base handler calls mousePressEvent, so the second click of a double click also goes
    // through the press handling above.
    QWidget::mouseDoubleClickEvent(event);
}

void ShowWidget::contextMenuEvent(QContextMenuEvent * /*event*/)
{
    // The menu opens from the right-button press only.
}

void ShowWidget::CreateContextMenu()
{
    // The four entries must exist before the calls below, since each of those ends by attaching
    // its submenu to its entry.
    m_voTypeEntry = m_menu->addAction(QStringLiteral("VO Type"));
    m_streamTypeEntry = m_menu->addAction(QStringLiteral("Stream Type"));
    m_brightStatEntry = m_menu->addAction(QStringLiteral("Brightness Statistics"));
    m_outLayerEntry = m_menu->addAction(QStringLiteral("OutLayer"));
    CreateVoTypeMenu();
    CreateStreamTypeMenu();
    CreateBrightStatMenu();
    CreateOutLayerMenu();
    // The submenus also go in untitled, after the named entries. Adding a
    // submenu by its own menu action would only move its named entry (that
    // entry is its menu action now), so each gets an untitled entry of its own.
    for (QMenu *sub : {m_voTypeMenu, m_streamTypeMenu, m_brightStatMenu, m_outLayerMenu})
        m_menu->addAction(QString())->setMenu(sub);
}

void ShowWidget::CreateVoTypeMenu()
{
    m_voTypeMenu = new QMenu();
    // The count must not exceed the four slots of m_colorSpaceActions. The position in
    // kColorSpaces is also the number that SignalVOTypeChange sends.
    for (int i = 0; i < AppConstants::kColorSpaceCount; ++i) {
        QAction *a = m_voTypeMenu->addAction(QString::fromLatin1(AppConstants::kColorSpaces[i].name));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, &ShowWidget::OnColorSpaceChanged);
        m_colorSpaceActions[i] = a;
    }
    // setChecked does not emit triggered, so marking the initial choice calls no slot and sends no
    // signal. The same holds for the other submenus.
    m_colorSpaceActions[0]->setChecked(true);
    m_voTypeEntry->setMenu(m_voTypeMenu);
}

void ShowWidget::CreateStreamTypeMenu()
{
    m_streamTypeMenu = new QMenu();
    m_dataFirst = m_streamTypeMenu->addAction(QStringLiteral("Data First"));
    m_rateFirst = m_streamTypeMenu->addAction(QStringLiteral("Rate First"));
    m_dataFirst->setCheckable(true);
    m_rateFirst->setCheckable(true);
    m_rateFirst->setChecked(true);
    connect(m_dataFirst, &QAction::triggered, this, &ShowWidget::OnStreamChangedDataFirst);
    connect(m_rateFirst, &QAction::triggered, this, &ShowWidget::OnStreamChangedRateFirst);
    m_streamTypeEntry->setMenu(m_streamTypeMenu);
}

void ShowWidget::CreateBrightStatMenu()
{
    m_brightStatMenu = new QMenu();
    m_brightOn = m_brightStatMenu->addAction(QStringLiteral("ON"));
    m_brightOff = m_brightStatMenu->addAction(QStringLiteral("OFF"));
    m_brightOn->setCheckable(true);
    m_brightOff->setCheckable(true);
    m_brightOff->setChecked(true);
    connect(m_brightOn, &QAction::triggered, this, &ShowWidget::OnChangedBrightnessOn);
    connect(m_brightOff, &QAction::triggered, this, &ShowWidget::OnChangedBrightnessOff);
    m_brightStatEntry->setMenu(m_brightStatMenu);
}

void ShowWidget::CreateOutLayerMenu()
{
    m_outLayerMenu = new QMenu();
    m_outLayerNormal = m_outLayerMenu->addAction(QStringLiteral("Normal"));
    m_outLayerOriginal = m_outLayerMenu->addAction(QStringLiteral("Original"));
    m_outLayerNormal->setCheckable(true);
    m_outLayerOriginal->setCheckable(true);
    m_outLayerNormal->setChecked(true);
    connect(m_outLayerNormal, &QAction::triggered, this, &ShowWidget::OnChangedOutLayerNormal);
    connect(m_outLayerOriginal, &QAction::triggered, this, &ShowWidget::OnChangedOutLayerOriginal);
    m_outLayerEntry->setMenu(m_outLayerMenu);
}

void ShowWidget::OnSetRecState()
{
    // Stays set until StopRecordingFirst clears it.
    m_recording = true;
}

void ShowWidget::StopRecordingFirst()
{
    if (m_recording) {
        // A directly connected slot still sees Recording() as true. Clearing the flag afterwards
        // makes further menu changes silent until OnSetRecState is called again.
        emit SignalStopRec();
        m_recording = false;
    }
}

void ShowWidget::OnColorSpaceChanged()
{
    StopRecordingFirst();
    int index = 0;
    // All colour space actions share this slot, so the sender tells which was clicked: the third
    // one gives index 2 and the others lose their marks. A call from elsewhere matches none and
    // leaves index 0.
    QObject *from = sender();
    for (int i = 0; i < AppConstants::kColorSpaceCount; ++i) {
        if (m_colorSpaceActions[i] == from)
            index = i;
        else if (m_colorSpaceActions[i] != nullptr)
            m_colorSpaceActions[i]->setChecked(false);
    }
    emit SignalVOTypeChange(index);
}

void ShowWidget::OnStreamChangedDataFirst()
{
    StopRecordingFirst();
    // Clicking an entry that is already checked has just unchecked it; setting the mark again
    // keeps one of the pair checked.
    m_dataFirst->setChecked(true);
    m_rateFirst->setChecked(false);
    emit SignalStreamType(0);
}

void ShowWidget::OnStreamChangedRateFirst()
{
    StopRecordingFirst();
    m_rateFirst->setChecked(true);
    m_dataFirst->setChecked(false);
    emit SignalStreamType(1);
}

void ShowWidget::OnChangedBrightnessOn()
{
    // Only the marks change here; m_brightStat, which enables the drag, follows when SetBrightStat
    // is called. A running recording is not stopped.
    m_brightOn->setChecked(true);
    m_brightOff->setChecked(false);
    emit SignalBrightStat(true);
}

void ShowWidget::OnChangedBrightnessOff()
{
    m_brightOff->setChecked(true);
    m_brightOn->setChecked(false);
    emit SignalBrightStat(false);
}

void ShowWidget::OnChangedOutLayerNormal()
{
    StopRecordingFirst();
    m_outLayerNormal->setChecked(true);
    m_outLayerOriginal->setChecked(false);
    emit SignalOutLayer(false);
}

void ShowWidget::OnChangedOutLayerOriginal()
{
    // The stop goes out before the new layer is announced, so directly connected slots run in that
    // order.
    StopRecordingFirst();
    m_outLayerOriginal->setChecked(true);
    m_outLayerNormal->setChecked(false);
    emit SignalOutLayer(true);
}

} // namespace Corvanex
