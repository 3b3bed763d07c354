// CPU use of an idle live view: a board that streams small units at 25 frames
// per second, the receiver's hand-over to a consumer on the main thread's
// event loop, nothing else going on. What counts is how the receive task and
// the consumer wait between units: the process's CPU time over a few wall
// seconds, as milliseconds per second (user + system), beside the units seen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <future>
#include <random>
#include <sys/resource.h>

#include "ClientSes.h"
#include "LiveBenchSession.h"
#include "LocalBoard.h"
#include "RtpTrans.h"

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
        const int firstUnit = sink.units;
        const double cpu0 = CpuMs();
        QElapsedTimer t;
        t.start();
        RunEventLoopMs(seconds * 1000);
        const double wallS = t.elapsed() / 1000.0;
        state.counters["cpu_ms_per_s"] = (CpuMs() - cpu0) / wallS;
        state.counters["units_per_s"] = (sink.units - firstUnit) / wallS;
        ses.DestroyReceiver();
    }
}

} // namespace

BENCHMARK(BM_IdleLiveView)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
