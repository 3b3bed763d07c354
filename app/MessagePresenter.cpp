#include "MessagePresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace Corvanex {

namespace {
QPointer<QWidget> g_warningParent;
}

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
    // Non-modal, so that the caller's work (a recording, a live stream) goes on.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

} // namespace Corvanex
