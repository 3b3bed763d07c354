// The one way core code shows a message box. Callable from any thread; the
// box is shown on the GUI thread and the caller never waits for it.
#ifndef CORVANEX_MESSAGE_SERVICE_H
#define CORVANEX_MESSAGE_SERVICE_H

#include <QString>
#include <functional>

namespace Corvanex {

enum class MsgKind { Critical, Warning, Information };

class MessageService {
public:
    using Presenter = std::function<void(MsgKind kind, const QString &title, const QString &text)>;

    static void Show(MsgKind kind, const QString &title, const QString &text);
    static void Critical(const QString &title, const QString &text) { Show(MsgKind::Critical, title, text); }
    static void Warning(const QString &title, const QString &text) { Show(MsgKind::Warning, title, text); }
    static void Information(const QString &title, const QString &text) { Show(MsgKind::Information, title, text); }

    // The program installs the presenter that opens real boxes; it runs on
    // the GUI thread. Without one, messages go to the debug log.
    static void SetPresenter(Presenter presenter);

    // Tests: while a recorder is set, messages go to it at once, on the
    // caller's thread, and no box is shown. An empty function removes it.
    static void SetRecorder(Presenter recorder);
};

const char *MsgKindName(MsgKind kind);

} // namespace Corvanex

#endif
