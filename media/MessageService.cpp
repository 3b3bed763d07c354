#include "MessageService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

namespace Corvanex {

namespace {
QMutex g_mutex;
MessageService::Presenter g_presenter;
MessageService::Presenter g_recorder;
} // namespace

const char *MsgKindName(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Critical:
        return "critical";
    case MsgKind::Warning:
        return "warning";
    case MsgKind::Information:
        return "information";
    }
    return "?";
}

void MessageService::Show(MsgKind kind, const QString &title, const QString &text)
{
    Presenter recorder;
    {
        QMutexLocker lock(&g_mutex);
        recorder = g_recorder;
    }
    if (recorder) {
        recorder(kind, title, text);
        return;
    }
    // Every message is logged, also one whose box is already open.
    qWarning().noquote() << MsgKindName(kind) << title << text;
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Queued even on the GUI thread, so a caller inside a slot is never
    // re-entered by a nested event loop of the box.
    QMetaObject::invokeMethod(
        app,
        [kind, title, text] {
            Presenter presenter;
            {
                QMutexLocker lock(&g_mutex);
                presenter = g_presenter;
            }
            if (presenter)
                presenter(kind, title, text);
        },
        Qt::QueuedConnection);
}

void MessageService::SetPresenter(Presenter presenter)
{
    QMutexLocker lock(&g_mutex);
    g_presenter = std::move(presenter);
}

void MessageService::SetRecorder(Presenter recorder)
{
    QMutexLocker lock(&g_mutex);
    g_recorder = std::move(recorder);
}

} // namespace Corvanex
