// Answers modal dialogs by script. Arm it before the code that opens them
// (a dialog run inside a constructor included): it polls for the active modal
// widget from the event loop that exec() runs and hands it to the next action.
#ifndef CORVANEX_TEST_DIALOG_RESPONDER_H
#define CORVANEX_TEST_DIALOG_RESPONDER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QWidget;

namespace Corvanex {
namespace test {

class DialogResponder : public QObject {
    Q_OBJECT
public:
    // An action gets the active modal widget; it returns true once it has
    // dealt with it (false: try again at the next poll).
    using Action = std::function<bool(QWidget *modal)>;

    DialogResponder();
    void Push(Action action);
    int Pending() const { return static_cast<int>(m_actions.size()); }
    // What each handled modal widget showed: "<objectName>|<windowTitle>|<text>"
    // (text is a message box's text, else empty).
    QStringList Seen() const { return m_seen; }

    // Ready-made actions.
    static Action Accept(const QString &objectName = QString());
    static Action Reject(const QString &objectName = QString());
    // Sets a QLineEdit child's text, then accepts the dialog.
    static Action SetTextAndAccept(const QString &lineEditName, const QString &text);
    // Inspects the dialog (e.g. to record field states) without closing it.
    static Action Inspect(std::function<void(QWidget *)> look);

private slots:
    void OnTick();

private:
    QTimer m_timer;
    std::deque<Action> m_actions;
    QStringList m_seen;
};

} // namespace test
} // namespace Corvanex

#endif
