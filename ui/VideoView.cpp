#include "VideoView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ShowWidget.h"
#include "VideoWidget.h"
#include "ui_VideoView.h"

namespace Corvanex {

VideoView::VideoView(QWidget *parent) : QWidget(parent), m_ui(new Ui::VideoView)
{
    m_ui->setupUi(this);
    setMouseTracking(true);
    m_videoWidget = m_ui->videoWidget;
    m_showWidget = m_ui->showWidget;
    // The overlay shares the video widget's cell and lies above it.
    m_ui->gridLayout_2->addWidget(m_showWidget, 0, 0, 1, 1);
    m_showWidget->SetVideoWidget(m_videoWidget);
    // The view's own black shows wherever the picture does not reach, so the
    // scroll area paints no background of its own.
    m_ui->scrollArea->viewport()->setAutoFillBackground(false);
    m_ui->scrollAreaWidgetContents->setAutoFillBackground(false);
    m_ui->scrollArea->verticalScrollBar()->installEventFilter(this);
    m_ui->scrollArea->viewport()->installEventFilter(this);
    m_ui->scrollArea->installEventFilter(this);
}

VideoView::~VideoView()
{
    if (m_dragging)
        QApplication::restoreOverrideCursor();
    delete m_ui;
}

QScrollArea *VideoView::GetScrollArea() const
{
    return m_ui->scrollArea;
}

void VideoView::SetVideoSize(int width, int height)
{
    m_width = width;
    m_height = height;
    if (m_showWidget != nullptr)
        ApplyVideoSize(width, height);
}

void VideoView::ApplyVideoSize(int width, int height)
{
    m_ui->scrollAreaWidgetContents->setFixedSize(width, height);
    m_videoWidget->SetLayoutSize(width, height); // kept for later while full screen
    m_showWidget->setFixedSize(width, height);
    // Only the two inner widgets stay fixed; the contents may grow again, so
    // the scroll area shows bars when the picture is larger than it.
    m_ui->scrollAreaWidgetContents->setMinimumSize(0, 0);
    m_ui->scrollAreaWidgetContents->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void VideoView::SetZoom(double factor)
{
    m_showWidget->SetZoom(factor);
}

void VideoView::SetBrightStat(bool on)
{
    m_showWidget->SetBrightStat(on);
}

void VideoView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QBrush(Qt::black, Qt::SolidPattern));
}

void VideoView::EndDrag()
{
    m_dragging = false;
    QApplication::restoreOverrideCursor();
}

bool VideoView::eventFilter(QObject *watched, QEvent *event)
{
    QScrollArea *area = m_ui->scrollArea;
    if (watched == area->verticalScrollBar()) {
        if (event->type() == QEvent::Wheel)
            return true;
    } else if (watched == area->viewport()) {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease)
            return false;
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || m_showWidget->BrightStat())
            return false;
        const QPoint at = me->screenPos().toPoint();
        if (t == QEvent::MouseButtonPress) {
            // A press without its release (focus lost elsewhere) must not
            // stack a second override cursor.
            if (m_dragging)
                QApplication::restoreOverrideCursor();
            m_dragging = true;
            m_lastX = at.x();
            m_lastY = at.y();
            QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        } else {
            if (!m_dragging)
                return false;
            EndDrag();
        }
    }
    if (watched == area && m_dragging) {
        if (event->type() == QEvent::FocusOut) {
            EndDrag();
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent *>(event)->screenPos().toPoint();
            const int dx = at.x() - m_lastX;
            const int dy = at.y() - m_lastY;
            m_lastX = at.x();
            m_lastY = at.y();
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() - dx / 2);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - dy / 2);
        }
    }
    return false;
}

} // namespace Corvanex
