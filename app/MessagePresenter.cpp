#include "MessagePresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QVector>
#include <QWidget>
#include <algorithm>

namespace Corvanex {

namespace {
// How far each new box steps down and right from the last one still open.
constexpr int kCascadeStep = 24;

QPointer<QWidget> g_warningParent;
QVector<QPointer<QMessageBox>> g_open; // GUI thread only

void Prune()
{
    g_open.erase(std::remove_if(g_open.begin(), g_open.end(),
                                [](const QPointer<QMessageBox> &b) { return b.isNull() || !b->isVisible(); }),
                 g_open.end());
}
} // namespace

void MessagePresenter::Install()
{
    MessageService::SetPresenter(
        [](MsgKind kind, const QString &title, const QString &text) { Present(kind, title, text); });
}

void MessagePresenter::SetWarningParent(QWidget *parent)
{
    g_warningParent = parent;
}

QMessageBox *MessagePresenter::Present(MsgKind kind, const QString &title, const QString &text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QWidget *parent = nullptr;
    switch (kind) {
    case MsgKind::Critical:
        icon = QMessageBox::Critical;
        break;
    case MsgKind::Warning:
        icon = QMessageBox::Warning;
        parent = g_warningParent.data();
        break;
    case MsgKind::Information:
        icon = QMessageBox::Information;
        break;
    }
    // A fault that repeats with every picture or unit must not open a box
    // each time: the one still open says it already.
    Prune();
    for (const QPointer<QMessageBox> &open : g_open)
        if (open->icon() == icon && open->windowTitle() == title && open->text() == text)
            return open.data();
    // Non-modal, so that the caller's work (a recording, a live stream) goes on.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while boxes are open.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    // Boxes on top of each other would look like one: each new box steps
    // away from the last one still open, and one that would leave the screen
    // starts again at its top-left corner.
    if (!g_open.isEmpty()) {
        const QMessageBox *last = g_open.back().data();
        QPoint at = last->pos() + QPoint(kCascadeStep, kCascadeStep);
        const QScreen *screen = last->screen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            if (!area.contains(QRect(at, box->sizeHint())))
                at = area.topLeft();
        }
        box->move(at);
    }
    box->show();
    g_open.push_back(box);
    return box;
}

void MessagePresenter::CloseAll()
{
    const QVector<QPointer<QMessageBox>> open = g_open;
    g_open.clear();
    for (const QPointer<QMessageBox> &b : open)
        if (!b.isNull())
            b->close();
}

int MessagePresenter::OpenCount()
{
    Prune();
    return g_open.size();
}

} // namespace Corvanex
