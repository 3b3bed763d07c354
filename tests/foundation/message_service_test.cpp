/*
 * Checks both ways a message can leave MessageService: into a recorder that captures it from any
 * thread, and to a presenter that runs later on the GUI thread. Posting never waits for the
 * presenter, so the second test has to pump the event loop itself before it sees any text.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "MessageRecorder.h"
#include "MessageService.h"

using namespace Corvanex;

namespace {

TEST(MessageService, RecorderSeesExactTextsFromAnyThread)
{
    test::MessageRecorder rec;
    MessageService::Critical(QStringLiteral("Error"), QStringLiteral("Load fFmpeg function failed!"));
    std::thread worker([] {
        MessageService::Show(MsgKind::Information, QString(), QStringLiteral(" low disk "));
        MessageService::Warning(QStringLiteral("warning"), QStringLiteral("x"));
    });
    worker.join();
    ASSERT_TRUE(rec.WaitFor(3, 1000));
    // Only the first entry is checked by position, because it was sent before the worker started.
    auto m = rec.Messages();
    EXPECT_EQ(m[0].kind, MsgKind::Critical);
    EXPECT_EQ(m[0].title, "Error");
    EXPECT_EQ(m[0].text, "Load fFmpeg function failed!");
    EXPECT_TRUE(rec.Contains(MsgKind::Information, QString(), QStringLiteral(" low disk ")));
    EXPECT_TRUE(rec.Contains(MsgKind::Warning, QStringLiteral("warning"), QStringLiteral("x")));
}

TEST(MessageService, PresenterRunsOnTheGuiThreadWithoutBlockingTheCaller)
{
    int argc = 1;
    char name[] = "t";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QThread *gui = QThread::currentThread();
    std::vector<QThread *> seenOn;
    std::vector<QString> texts;
    MessageService::SetPresenter([&](MsgKind, const QString &, const QString &text) {
        seenOn.push_back(QThread::currentThread());
        texts.push_back(text);
    });
    std::thread worker([] { MessageService::Critical(QStringLiteral("D3D11 decode error"), QStringLiteral("w")); });
    worker.join();  // returns although the GUI thread has not run its loop yet
    MessageService::Critical(QStringLiteral("Error"), QStringLiteral("g"));
    EXPECT_TRUE(texts.empty()) << "shown later, from the event loop, never inside the caller";
    // Stops once both texts have arrived, and after 50 rounds at the latest, so a lost message
    // fails the test instead of hanging it.
    for (int i = 0; i < 50 && texts.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(texts.size(), 2u);
    // The worker was joined before the second message was sent, so the order is fixed.
    EXPECT_EQ(texts[0], "w");
    EXPECT_EQ(texts[1], "g");
    for (auto *t : seenOn)
        EXPECT_EQ(t, gui);
    // The presenter captures locals by reference and must be gone before they are.
    MessageService::SetPresenter({});
}

} // namespace
