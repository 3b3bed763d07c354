/*
 * Works through a queue of scripted actions, one per timer tick at most, against whichever modal
 * widget is active. The factories at the end build closures that check whether the widget is the
 * one they want, then act on it. A refusal leaves the action at the front, so later actions wait
 * behind it and order is strict.
 */
#include "DialogResponder.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

namespace Corvanex {
namespace test {

DialogResponder::DialogResponder()
{
    connect(&m_timer, &QTimer::timeout, this, &DialogResponder::OnTick);
    m_timer.start(20);
}

void DialogResponder::Push(Action action)
{
    m_actions.push_back(std::move(action));
}

void DialogResponder::OnTick()
{
    if (m_actions.empty())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    // Read before the action runs, since the action may close the box.
    QString text;
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        text = box->text();
    if (m_actions.front()(modal)) {
        m_seen << modal->objectName() + QLatin1Char('|') + modal->windowTitle() + QLatin1Char('|') + text;
        m_actions.pop_front();
    }
}

namespace {
bool Matches(QWidget *w, const QString &name)
{
    // An empty name matches whatever widget is active.
    return name.isEmpty() || w->objectName() == name;
}
void Close(QWidget *w, bool accept)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        QAbstractButton *b = box->buttons().isEmpty() ? nullptr : box->buttons().first();
        if (b != nullptr) {
            b->click();
            return;
        }
    }
    // Through the button box when there is one, so the dialog's own slots run.
    if (auto *bb = w->findChild<QDialogButtonBox *>()) {
        // button() gives null when the box lacks that standard button: accepting a Save/Cancel box
        // finds no Ok and falls through to accept().
        QPushButton *b = bb->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        if (b != nullptr) {
            b->click();
            return;
        }
    }
    if (auto *d = qobject_cast<QDialog *>(w)) {
        accept ? d->accept() : d->reject();
        return;
    }
    w->close();
}
} // namespace

DialogResponder::Action DialogResponder::Accept(const QString &objectName)
{
    return [objectName](QWidget *w) {
        if (!Matches(w, objectName))
            return false;
        Close(w, true);
        return true;
    };
}

DialogResponder::Action DialogResponder::Reject(const QString &objectName)
{
    return [objectName](QWidget *w) {
        if (!Matches(w, objectName))
            return false;
        Close(w, false);
        return true;
    };
}

DialogResponder::Action DialogResponder::SetTextAndAccept(const QString &lineEditName, const QString &text)
{
    // Captured by value, because the action runs on a later tick, after the caller's strings may
    // be gone.
    return [lineEditName, text](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(lineEditName);
        if (edit == nullptr)
            return false;
        // Set before closing, so slots run by the click read the new text.
        edit->setText(text);
        Close(w, true);
        return true;
    };
}

DialogResponder::Action DialogResponder::Inspect(std::function<void(QWidget *)> look)
{
    return [look](QWidget *w) {
        look(w);
        // True drops the action though the dialog stays open, so Inspect followed by Accept
        // handles one dialog on two ticks and adds two entries to Seen().
        return true;
    };
}

} // namespace test
} // namespace Corvanex
