// Throughput and latency of the live reception: the local board sends units
// back to back; the receiver hands each to a consumer on the main thread
// through the queued signal and the consumed flag (one unit in flight). The
// baseline reads the same packets with a plain receive loop.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "ClientSes.h"
#include "LiveBenchSession.h"
#include "LocalBoard.h"
#include "RtpTrans.h"
#include "SockUtils.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Read from the steady clock, so a wall-clock change cannot bend an interval. Report subtracts the
// board's send times from these values, so both sides have to count from the same clock.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The fixed seed makes the content and sizes repeat exactly, so both benchmarks move identical
// units for the same size argument.
std::vector<BoardUnit> MakeUnits(int count, size_t bytes)
{
    std::mt19937 rng(7);
    std::vector<BoardUnit> units(static_cast<size_t>(count));
    for (auto &u : units) {
        // Sizes spread around the requested one: 4096 gives 2048 to 6143 bytes. A zero argument
        // would divide by zero here.
        u.bytes.resize(bytes / 2 + rng() % bytes);
        for (auto &c : u.bytes)
            c = static_cast<char>(rng());
    }
    return units;
}

// Pairs the i-th arrival with the i-th send, which holds only while units arrive in order and
// without gaps. Counters are assigned, not summed, so after several iterations the last one's
// values remain.
void Report(benchmark::State &state, const std::vector<int64_t> &sent, const std::vector<int64_t> &got, double seconds)
{
    std::vector<double> lat;
    for (size_t i = 0; i < got.size() && i < sent.size(); ++i)
        lat.push_back(static_cast<double>(got[i] - sent[i]) / 1000.0);
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        state.counters["p50_us"] = lat[lat.size() / 2];
        // For 2000 sorted latencies the median is index 1000 and this one is index 1980.
        state.counters["p99_us"] = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    state.counters["units_per_s"] = static_cast<double>(got.size()) / seconds;
}

class Sink : public QObject {
public:
    ClientSes *ses = nullptr;
    std::vector<int64_t> times;
    void OnUnit(uchar *p, uint, ulong)
    {
        // The time is taken before the unit is released, so the cost of the release stays out of
        // this unit's latency.
        times.push_back(NowNs());
        ses->ReleaseUnit(p);
    }
};

void BM_LiveReceiver(benchmark::State &state)
{
    const int count = 2000;
    const auto units = MakeUnits(count, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        LocalBoard board;
        board.Live().SetUnits(units, 96, 0);
        board.Start();
        ClientSes ses;
        ses.SetUrl(board.LiveUrl(0).c_str(), 255);
        ses.SetMediaFlags(7);
        Sink sink;
        sink.ses = &ses;
        // Reserved up front so that no reallocation falls into the measured hand-over.
        sink.times.reserve(count);
        auto t0 = std::chrono::steady_clock::now();
        if (StartBenchSession(ses, &sink, &Sink::OnUnit) != 0) {
            state.SkipWithError("session start failed");
            break;
        }
        // Units arrive as queued calls on this thread, so OnUnit runs, and releases its unit, only
        // while events are being processed.
        while (sink.times.size() < static_cast<size_t>(count))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Reception ends while the sink still exists; being declared after ses, the sink is
        // destroyed first.
        ses.DestroyReceiver();
        Report(state, board.SentTimesNs(), sink.times, secs);
    }
}

void BM_PlainRecvLoop(benchmark::State &state)
{
    const int count = 2000;
    const auto units = MakeUnits(count, static_cast<size_t>(state.range(0)));
    std::vector<char> buf(RtpTrans::kUnitBufSize);
    for (auto _ : state) {
        LocalBoard board;
        board.Live().SetUnits(units, 96, 0);
        board.Start();
        CVX_SOCKET s = 0;
        ConnectTcp("127.0.0.1", board.Port(), &s);
        const std::string req = "GET http://127.0.0.1/livestream/0?action=play HTTP/1.1\r\nCseq: 1\r\n\r\n";
        SendTcp(s, req.data(), static_cast<OSAL_U32>(req.size()));
        char reply[4096];
        // The reply has to be taken off the socket first, so that the next byte read is the start
        // of a packet.
        ReadHttpReply(s, reply, sizeof reply);
        std::vector<int64_t> times;
        times.reserve(count);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (RecvTcp(s, buf.data(), 20) != 20)
                break;
            const auto *b = reinterpret_cast<const unsigned char *>(buf.data());
            // The length is big-endian in bytes 4 to 7 and already covers the last 12 of the 20
            // header bytes. Bytes 0, 0, 3, 244 give 1012, which leaves 1000 to read.
            OSAL_U32 len = (OSAL_U32(b[4]) << 24) | (OSAL_U32(b[5]) << 16) | (OSAL_U32(b[6]) << 8) | b[7];
            // The test for more than 12 also keeps the unsigned subtraction from wrapping.
            if (len > 12 && RecvTcp(s, buf.data() + 20, len - 12) != static_cast<OSAL_S32>(len - 12))
                break;
            times.push_back(NowNs());
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        CloseTcp(s);
        Report(state, board.SentTimesNs(), times, secs);
    }
}

} // namespace

// Real time is used because the work is spread over several threads, and this thread's CPU time
// would leave out the others.
BENCHMARK(BM_LiveReceiver)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecvLoop)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
