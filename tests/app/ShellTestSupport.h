// Shared helpers of the shell tests: the application, an event pump, a
// temporary working directory per test, the local board on a 127.0.0.x
// address at port 80 (the board's fixed port) and the test streams.
#ifndef CORVANEX_TEST_SHELL_SUPPORT_H
#define CORVANEX_TEST_SHELL_SUPPORT_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "DialogResponder.h"
#include "LocalBoard.h"
#include "MessageRecorder.h"
#include "PlayerCtrl.h"
#include "PumpUntil.h"
#include "TestTime.h"

namespace Corvanex {
namespace test {

inline QApplication *ShellApp()
{
    if (auto *a = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return a;
    static int argc = 1;
    static char name[] = "app_shell_tests";
    static char *argv[] = {name, nullptr};
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    auto *app = new QApplication(argc, argv);
    PlayerCtrl::PrepareThreadPool();
    return app;
}

// Waits until a window's board exchanges are done and their answers applied
// (each answer is posted before its exchange counts as done).
template <typename W>
bool SettleBoard(W &w, int timeoutMs = 15000)
{
    const bool done = PumpUntil([&] { return w.PendingBoardExchanges() == 0; }, timeoutMs);
    QCoreApplication::processEvents();
    return done;
}

// Opens a stream widget's window of 1200 x 750, accepts its login with the
// board's address and waits until live plays.
template <typename W>
std::unique_ptr<W> LoginWindow(const char *host)
{
    DialogResponder r;
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", host));
    auto w = std::make_unique<W>();
    w->LogIn();
    w->resize(1200, 750);
    w->show();
    EXPECT_TRUE(PumpUntil([&] { return w->IsLivePlaying(); }));
    return w;
}

inline std::string StreamPath(const char *name)
{
    return std::string(CVX_APP_STREAMS_DIR) + "/" + name;
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A test's own working directory (the settings file lives there) and message recorder.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellApp();
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(m_oldCwd);
    }
    // Linux has no Direct3D decoders: the live tests decode in software
    // (the default index 2 would report its fallback in a box at every start).
    void UseSoftwareDecoder(const QByteArray &more = QByteArray())
    {
        WriteText(Settings(), "[General]\nDecodeHardwareType=0\n" + more);
    }
    QString Settings() const { return m_dir.filePath(QStringLiteral("config_stream.ini")); }
    QString Dir() const { return m_dir.path(); }

    // The board at host:80; the test is skipped when the port cannot be bound
    // (port 80 needs root or the bind capability).
    std::unique_ptr<LocalBoard> StartBoard(const std::string &host,
                                           const std::function<void(LocalBoard &)> &script = nullptr)
    {
        auto board = std::make_unique<LocalBoard>(host, 80);
        if (script)
            script(*board);
        if (!board->Start())
            return nullptr;
        return board;
    }

    MessageRecorder m_rec;
    QTemporaryDir m_dir;
    QString m_oldCwd;
};

#define CVX_BOARD_OR_SKIP(var, host, script)                                                             \
    auto var = StartBoard(host, script);                                                                 \
    if (!var)                                                                                            \
        GTEST_SKIP() << "cannot bind " << host << ":80 (needs root or the bind capability)"

// A status answer the test can change while the board runs.
struct StatusScript {
    std::mutex mutex;
    std::string body = "resolution=\"320\"\"240\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"";
    bool refuse = false;
    bool silent = false; // takes the request and never answers
    std::atomic<int> held {0}; // queries taken while silent
    void Set(const std::string &b, bool r = false)
    {
        std::lock_guard<std::mutex> lock(mutex);
        body = b;
        refuse = r;
    }
    void SetSilent(bool s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        silent = s;
    }
};

struct BoardStream {
    const char *file = "live_320x240.h264";
    int width = 320;
    int height = 240;
    bool hevc = false;
};

// The usual board answers: capabilities, status (from the script when one is
// given) and a live stream on every channel.
inline void StandardBoard(LocalBoard &b, int channels = 3, BoardStream stream = BoardStream(),
                          StatusScript *status = nullptr)
{
    b.AddCgiRoute({"getmediacapabilities",
                   "HTTP/1.1 200 OK\r\n\r\nvencchnnum=\"" + std::to_string(channels) +
                       "\" vichnnum=\"1\" videvnum=\"3\" ispdevnum=\"1\" wdrmodenum=\"3\" wdrmode_0=\"0\" "
                       "wdrmode_1=\"4\" wdrmode_2=\"8\"\r\n"});
    if (status != nullptr) {
        b.AddRequestHandler([status](BoardConn &c, const std::string &req) {
            if (req.find("getinformation") == std::string::npos)
                return false;
            std::string body;
            bool refuse;
            bool silent;
            {
                std::lock_guard<std::mutex> lock(status->mutex);
                body = status->body;
                refuse = status->refuse;
                silent = status->silent;
            }
            if (silent) {
                status->held.fetch_add(1);
                c.WaitForPeerClose();
                return true;
            }
            if (!refuse)
                c.Write("HTTP/1.1 200 OK\r\n\r\n" + body);
            return true;
        });
    } else {
        b.AddCgiRoute({"getinformation", "HTTP/1.1 200 OK\r\n\r\nresolution=\"" + std::to_string(stream.width) +
                                             "\"\"" + std::to_string(stream.height) +
                                             "\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"\r\n"});
    }
    b.Live().SetUnits(SplitAtAccessUnitDelimiters(ReadFileBytes(StreamPath(stream.file)), stream.hevc),
                      stream.hevc ? 98 : 96, 25);
    b.Live().loops = 0;
    b.Live().replyTemplate = std::string("HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                         "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                         "m=video ") +
                             (stream.hevc ? "98 H265" : "96 H264") + "/90000/" + std::to_string(stream.width) + "/" +
                             std::to_string(stream.height) + "/25/2048\r\n\r\n";
}

} // namespace test
} // namespace Corvanex

#endif
