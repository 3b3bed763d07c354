// Shows the message service's boxes: non-modal, deleted on close, one OK
// button. Warnings get the stream widget as parent, every other box none.
#ifndef CORVANEX_MESSAGE_PRESENTER_H
#define CORVANEX_MESSAGE_PRESENTER_H

#include "MessageService.h"

class QMessageBox;
class QWidget;

namespace Corvanex {

class MessagePresenter {
public:
    // Installs the presenter (GUI thread, once the application exists).
    static void Install();
    // The parent of warning boxes; it may be destroyed before the presenter.
    static void SetWarningParent(QWidget *parent);
    // Builds and shows one box; returns it (tests).
    static QMessageBox *Present(MsgKind kind, const QString &title, const QString &text);
};

} // namespace Corvanex

#endif
