// Memory of the program over repeated logins and channel switches, in a real
// window (run under Xvfb), against a board at --host port 80 that runs in a
// process of its own (corvanex_demo_board; bench/shell_memory.sh starts one),
// so that the board's own records do not count. Each line gives, after a
// cycle, the resident set, the heap in use and held by malloc (all arenas),
// descriptors and threads, so that what a cycle keeps can be told apart from
// what the allocator keeps.
//
//   shell_memory [--mode login|channel] [--cycles N] [--every K] [--host 127.0.0.1]
//                [--trim] [--pixmap-cache-kb N] [--no-teardown]
// --trim returns the allocator's free memory to the system before each reading
// (malloc_trim), which shows how much of the resident set is only cached.
// --pixmap-cache-kb sets the limit of Qt's pixmap cache (10240 KB by default),
// where the style keeps the pictures of the widgets it has drawn.
// --no-teardown ends the process right after the last reading, so that a heap
// profiler (heaptrack) lists what is still held then as "leaked": comparing
// runs of different lengths shows what each cycle keeps.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>

#include "DialogResponder.h"
#include "LiveMng.h"
#include "MessageService.h"
#include "PlayerCtrl.h"
#include "PumpUntil.h"
#include "SockUtils.h"
#include "StreamWidget.h"

using namespace Corvanex;
using Corvanex::test::DialogResponder;

namespace {

bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    return Corvanex::test::PumpUntil(pred, timeoutMs);
}

long StatusField(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.compare(0, k.size(), k) == 0)
            return std::atol(line.c_str() + k.size());
    return -1;
}

int Descriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

void Report(int cycle, bool trim)
{
    if (trim)
        malloc_trim(0);
    const struct mallinfo2 mi = mallinfo2();
    std::printf("%5d rss_kb %7ld heap_used_kb %7zu heap_held_kb %7zu mmapped_kb %6zu fds %3d threads %3ld\n", cycle,
                StatusField("VmRSS"), (mi.uordblks + mi.hblkhd) / 1024, (mi.arena + mi.hblkhd) / 1024, mi.hblkhd / 1024,
                Descriptors(), StatusField("Threads"));
    std::fflush(stdout);
}

bool HasPicture(StreamWidget &sw)
{
    OSAL_S32 h = 0, w = 0;
    return sw.IsLivePlaying() && sw.PendingBoardExchanges() == 0 && sw.GetLiveMng() != nullptr &&
           sw.GetLiveMng()->GetResolution(&h, &w) == 0 && w > 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string mode = "login";
    std::string host = "127.0.0.1";
    int cycles = 100;
    int every = 10;
    bool trim = false;
    bool teardown = true;
    int pixmapCacheKb = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--mode" && more)
            mode = argv[++i];
        else if (a == "--cycles" && more)
            cycles = std::atoi(argv[++i]);
        else if (a == "--every" && more)
            every = std::atoi(argv[++i]);
        else if (a == "--host" && more)
            host = argv[++i];
        else if (a == "--trim")
            trim = true;
        else if (a == "--pixmap-cache-kb" && more)
            pixmapCacheKb = std::atoi(argv[++i]);
        else if (a == "--no-teardown")
            teardown = false;
        else {
            std::fprintf(stderr, "usage: shell_memory [--mode login|channel] [--cycles N] "
                                 "[--every K] [--host IP] [--trim] [--pixmap-cache-kb N] [--no-teardown]\n");
            return 2;
        }
    }
    if ((mode != "login" && mode != "channel") || cycles < 1 || every < 1)
        return 2;

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (pixmapCacheKb >= 0)
        QPixmapCache::setCacheLimit(pixmapCacheKb);
    StartSockets();
    PlayerCtrl::PrepareThreadPool();
    // Boxes would pile up unseen: they go to the log instead.
    MessageService::SetRecorder([](MsgKind, const QString &title, const QString &text) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(title), qPrintable(text));
    });
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    {
        std::ofstream ini("config_stream.ini");
        ini << "[General]\nDecodeHardwareType=0\nIP=" << host << "\n";
    }

    DialogResponder responder;
    responder.Push(DialogResponder::SetTextAndAccept("edIPAddress", QString::fromStdString(host)));
    StreamWidget sw;
    sw.LogIn();
    sw.resize(1200, 750);
    sw.show();
    if (!PumpUntil([&] { return HasPicture(sw); })) {
        std::fprintf(stderr, "shell_memory: no picture after the login\n");
        return 1;
    }
    Report(0, trim);
    auto *combo = sw.findChild<QComboBox *>("cbVideoRoute");
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (mode == "login") {
            responder.Push(DialogResponder::Accept("LoginDialog"));
            QMetaObject::invokeMethod(&sw, "OnBtnLogoutClicked");
        } else {
            combo->setCurrentIndex(cycle % 2);
        }
        // Stopped first, so that the picture waited for is the new session's.
        if (!PumpUntil([&] { return !sw.IsLivePlaying(); }) || !PumpUntil([&] { return HasPicture(sw); })) {
            std::fprintf(stderr, "shell_memory: cycle %d brought no picture\n", cycle);
            return 1;
        }
        if (cycle % every == 0)
            Report(cycle, trim);
    }
    if (!teardown)
        std::_Exit(0);
    return 0;
}
