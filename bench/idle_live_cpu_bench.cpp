// CPU use of an idle live view: a board that streams at 25 frames per second,
// nothing else going on. BM_IdleLiveView: the receiver's hand-over to a
// consumer on the main thread's event loop (small random units).
// BM_IdleLivePlayer: the whole live view, the channel facade down to the
// player's play thread and the frame hand-over, on a 640x360 H.264 stream.
// What counts is how the threads wait between units: the process's CPU time
// over a few wall seconds, as milliseconds per second (user + system), and its
// context switches per second (the wake-ups of all its threads), beside the
// units or pictures seen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <sys/resource.h>

#include "ClientSes.h"
#include "LiveBenchSession.h"
#include "LiveChnObj.h"
#include "LiveCtrl.h"
#include "LiveMng.h"
#include "LocalBoard.h"
#include "PlayerCtrl.h"
#include "RtpTrans.h"
#include "TestFrameSink.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

double CpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The GUI thread at rest: an event loop that sleeps until something comes.
void RunEventLoopMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Context switches of the whole process, voluntary and not.
double Switches()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
}

// CPU and wake-up rates over a plain event loop of `seconds`; `seen` counts
// what arrived meanwhile.
template <typename Count> void MeasureIdle(benchmark::State &state, int seconds, Count seen, const char *what)
{
    const long first = seen();
    const double cpu0 = CpuMs();
    const double sw0 = Switches();
    QElapsedTimer t;
    t.start();
    RunEventLoopMs(seconds * 1000);
    const double wallS = t.elapsed() / 1000.0;
    state.counters["cpu_ms_per_s"] = (CpuMs() - cpu0) / wallS;
    state.counters["wakeups_per_s"] = (Switches() - sw0) / wallS;
    state.counters[what] = (seen() - first) / wallS;
}


class Sink : public QObject {
public:
    ClientSes *ses = nullptr;
    int units = 0;
    void OnUnit(uchar *p, uint, ulong)
    {
        ++units;
        ses->ReleaseUnit(p);
    }
};

void BM_IdleLiveView(benchmark::State &state)
{
    const int seconds = static_cast<int>(state.range(0));
    std::mt19937 rng(7);
    std::vector<BoardUnit> units(50);
    for (auto &u : units) {
        u.bytes.resize(2000 + rng() % 2000);
        for (auto &c : u.bytes)
            c = static_cast<char>(rng());
    }
    for (auto _ : state) {
        LocalBoard board;
        board.Live().SetUnits(units, 96, 25);
        board.Live().loops = 0;
        board.Start();
        ClientSes ses;
        ses.SetUrl(board.LiveUrl(0).c_str(), 255);
        ses.SetMediaFlags(7);
        Sink sink;
        sink.ses = &ses;
        if (StartBenchSession(ses, &sink, &Sink::OnUnit) != 0) {
            state.SkipWithError("session start failed");
            break;
        }
        // Settle on the stream, then measure a plain event loop.
        RunEventLoopMs(500);
        MeasureIdle(state, seconds, [&] { return static_cast<long>(sink.units); }, "units_per_s");
        ses.DestroyReceiver();
    }
}

// A 640x360 H.264 stream at 25 frames/s (as the board's reply announces it),
// with access-unit delimiters for the board's cutting.
std::vector<BoardUnit> PlayerUnits(const QString &dir)
{
    const QString path = QDir(dir).filePath(QStringLiteral("idle_640x360.h264"));
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x360:r=25 -t 4 -c:v libx264 "
                            "-preset veryfast -g 25 -bf 0 -b:v 1M -pix_fmt yuvj420p -color_range pc "
                            "-x264-params aud=1:repeat-headers=1 "
                            "-bsf:v h264_mp4toannexb,filter_units=remove_types=6 -f h264 '" +
                            path.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return SplitAtAccessUnitDelimiters(ReadFileBytes(path.toStdString()), false);
}

void BM_IdleLivePlayer(benchmark::State &state)
{
    const int seconds = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const std::vector<BoardUnit> units = PlayerUnits(dir.path());
    if (units.size() < 25) {
        state.SkipWithError("no stream (ffmpeg with libx264 needed)");
        return;
    }
    PlayerCtrl::PrepareThreadPool();
    for (auto _ : state) {
        LocalBoard board;
        board.Live().SetUnits(units, 96, 25);
        board.Live().loops = 0;
        board.Start();
        test::TestFrameSink sink;
        std::atomic<long> pictures {0};
        sink.SetObserver([&pictures](YuvFrame *) { ++pictures; });
        LiveMng mng;
        mng.CreateChannel();
        mng.SetVideoWidget(&sink);
        if (mng.SetSource({QString::fromStdString(board.LiveUrl(0)), QString(), QString()}, 0) != 0 ||
            mng.StartLive(0) != 0) {
            state.SkipWithError("live start failed");
            break;
        }
        // Settle on the stream (the start task, the decoder's first pictures).
        QElapsedTimer settle;
        settle.start();
        while (pictures.load() < 25 && settle.elapsed() < 10000)
            RunEventLoopMs(100);
        if (pictures.load() < 25) {
            state.SkipWithError("no pictures");
            mng.StopLive();
            break;
        }
        MeasureIdle(state, seconds, [&] { return pictures.load(); }, "pictures_per_s");
        mng.StopLive();
        if (LiveCtrl *c = mng.GetChannel()->PeekLiveCtrl())
            c->WaitForStartTask();
    }
}

} // namespace

BENCHMARK(BM_IdleLiveView)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleLivePlayer)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
