#include "MessagePresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <algorithm>

namespace Corvanex {

namespace {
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
