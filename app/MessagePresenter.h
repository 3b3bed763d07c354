// Shows the message service's boxes: non-modal, deleted on close, one OK
// button. Warnings get the stream widget as parent, every other box none.
// Each new box is placed a step down and right of the last one still open.
// A box equal in kind, title and text to one still open is not opened again,
// and no box keeps the program running once the main window is closed.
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
    // Builds and shows one box, or returns the equal one still open (tests).
    static QMessageBox *Present(MsgKind kind, const QString &title, const QString &text);
    // Closes every box still open (after the main window has gone).
    static void CloseAll();
    // Boxes open now.
    static int OpenCount();
};

} // namespace Corvanex

#endif
