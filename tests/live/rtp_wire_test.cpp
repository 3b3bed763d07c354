// RTP reception: what the board puts on the wire after the reply, and what
// the receiver hands on and reports.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LiveTestSupport.h"
#include "SockUtils.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Checks RTP reception end to end by letting a scripted local board send chosen bytes after its
// play reply and comparing the units and events that come out of the session. Each session test
// loads the board's script, starts the board, points a ClientSes at its URL, and starts reception
// with a UnitSink attached. It then pumps events until the expected units or report have arrived,
// and ends with DestroyReceiver. The last test drives a bare RtpTrans that never gets a receive
// task.
struct WireCase {
    const char *name;
    std::vector<std::string> wire;
    std::vector<std::string> expectUnits;
    int expectEvent; // -1: none while the board holds the connection open
    bool plainFraming = false;
};

// The timestamp follows the sequence number, 9000 ticks per step (100 ms at 90 kHz): seq 2 gives
// 18000, in line with the packets the table builds by hand.
std::string Video(const std::string &unit, uint16_t seq = 1)
{
    return MakeRtpPacket(96, unit, seq, 9000u * seq);
}

TEST(RtpWire, VariantsTable)
{
    EnsureApp();
    using namespace std::string_literals;
    // The s suffix keeps the leading zero bytes; as plain C strings both units would end up empty.
    const std::string a = "\x00\x00\x00\x01\x67unit-A"s, b = "\x00\x00\x00\x01\x65unit-B-longer"s;
    const std::string textBlock = "HTTP/1.1 200 OK\r\nCseq: 2\r\nSession: 1234\r\n\r\n";
    // Used below as both wire data and expected unit, so the receiver must hand on the whole
    // packet, not just its "h261" payload.
    const std::string pt31 = MakeRtpPacket(31, "h261", 3, 27000);
    // Length 12 is a bare RTP header, the smallest accepted; 11 ends reception. The cut packet
    // keeps 25 bytes, while the header and the 18-byte unit alone need 30, so the read ends inside
    // it.
    const WireCase cases[] = {
        {"two units", {Video(a), Video(b, 2)}, {a, b}, -1},
        {"text block between packets", {Video(a), textBlock, Video(b, 2)}, {a, b}, -1},
        {"payload type 8 dropped", {Video(a), MakeRtpPacket(8, "audio", 2, 18000), Video(b, 3)}, {a, b}, -1},
        {"payload type 100 dropped", {Video(a), MakeRtpPacket(100, "data", 2, 18000), Video(b, 3)}, {a, b}, -1},
        {"payload type 31 keeps its prefix", {pt31}, {pt31}, -1},
        {"length 12: an empty unit", {MakeRtpPacket(96, "", 1, 1), Video(b, 2)}, {"", b}, -1},
        {"length 11", {Video(a), MakeRtpPacketWithLength(11, 96, "", 2, 2)}, {a}, LIVE_PLAYSTAT_STREAM_LOST},
        {"length 7,558,385", {Video(a), MakeRtpPacketWithLength(7558385, 96, "", 2, 2)}, {a},
         LIVE_PLAYSTAT_STREAM_LOST},
        {"closed in the middle of a packet", {Video(a), Video(b, 2).substr(0, 25)}, {a}, LIVE_PLAYSTAT_STREAM_LOST},
        {"text block that never ends", {Video(a), "X" + std::string(5000, 'y')}, {a}, LIVE_PLAYSTAT_STREAM_LOST},
        {"plain framing is not read", {Video(a)}, {}, LIVE_PLAYSTAT_STREAM_LOST, true},
    };
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.name);
        LocalBoard board;
        board.Live().wire = c.wire;
        // Rows with -1 keep the connection open, so that the only report they can get is the one
        // for the stop below.
        board.Live().closeAfterWire = c.expectEvent >= 0;
        if (c.plainFraming)
            board.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 5\r\n"
                                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                                         "m=video 96 H264/90000/64/64/25/100\r\n\r\n";
        ASSERT_TRUE(board.Start());
        ClientSes ses;
        // Attached before the start, so a report sent early in reception is counted too.
        QSignalSpy events(&ses, &ClientSes::SendSesEvent);
        ses.Reset();
        ses.SetUrl(board.LiveUrl(0).c_str(), 255);
        ses.SetMediaFlags(7);
        UnitSink sink(&ses);
        ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
        if (c.plainFraming) {
            EXPECT_EQ(ses.GetFramingMode(), 1);
        }
        if (c.expectEvent >= 0)
            ASSERT_TRUE(PumpUntil([&] { return events.count() >= 1; }));
        else
            ASSERT_TRUE(PumpUntil([&] { return sink.units.size() >= c.expectUnits.size(); }));
        // This also gives surplus units time to arrive, which the exact comparison then catches.
        PumpFor(300); // the receiver is back in its read (or has ended)
        EXPECT_EQ(sink.units, c.expectUnits);
        if (c.expectEvent >= 0) {
            ASSERT_EQ(events.count(), 1);
            EXPECT_EQ(events.at(0).at(0).value<LIVE_PLAYSTAT_TYPE_E>(), c.expectEvent);
        }
        ses.DestroyReceiver();
        // Lets a second report, if the stop caused one after a loss, reach the spy before the
        // final count.
        PumpFor(20);
        if (c.expectEvent < 0) { // the stop came while the receiver waited in a read
            ASSERT_TRUE(PumpUntil([&] { return events.count() >= 1; }));
            EXPECT_EQ(events.at(0).at(0).value<LIVE_PLAYSTAT_TYPE_E>(), LIVE_PLAYSTAT_STOPPED);
        }
        EXPECT_EQ(events.count(), 1) << "one report per end of reception";
    }
}

TEST(RtpWire, LargestUnitArrivesWhole)
{
    EnsureApp();
    // kMaxRtpLen includes the 12-byte RTP header, so this is the largest payload that fits.
    std::string big(RtpTrans::kMaxRtpLen - 12, '\0');
    // Bytes vary with their position (0 at i = 0, 0xBB at i = 1), so a lost or shifted stretch
    // breaks the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    LocalBoard board;
    // The small second unit arrives only if the reader stands exactly at the next packet after the
    // big one.
    board.Live().wire = {Video(big), Video("tail", 2)};
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    ses.SetUrl(board.LiveUrl(0).c_str(), 255);
    UnitSink sink(&ses);
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() >= 2; }, 10000));
    // Compared inside EXPECT_TRUE so that a failure doesn't print the whole unit.
    EXPECT_TRUE(sink.units[0] == big);
    EXPECT_EQ(sink.units[1], "tail");
    ses.DestroyReceiver();
}

TEST(RtpWire, StopDuringABlockedReadReportsStoppedAtOnce)
{
    EnsureApp();
    LocalBoard board; // answers, sends one unit, then stays silent
    board.Live().wire = {Video("only")};
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    QSignalSpy events(&ses, &ClientSes::SendSesEvent);
    ses.SetUrl(board.LiveUrl(0).c_str(), 255);
    UnitSink sink(&ses);
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() == 1; }));
    PumpFor(300); // the receiver is back in its read of the silent board
    auto t0 = std::chrono::steady_clock::now();
    ses.DestroyReceiver();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Far below the receive time-out it would otherwise wait for, and above
    // what a loaded machine takes to end the task.
    EXPECT_LT(ms, TcpTimeoutMs() / 2) << "the stop waited for the receive time-out";
    // Pumped after the timing, so ms covers DestroyReceiver alone.
    ASSERT_TRUE(PumpUntil([&] { return events.count() >= 1; }));
    EXPECT_EQ(events.at(0).at(0).value<LIVE_PLAYSTAT_TYPE_E>(), LIVE_PLAYSTAT_STOPPED);
}

TEST(RtpWire, ReceiverRefusesUdpAndStopsWithoutTask)
{
    EnsureApp();
    RtpTrans r;
    // Transport 0 makes StartRecv refuse, so the calls below run with neither task nor connection
    // and must still return.
    r.SetTransport(0);
    EXPECT_EQ(r.StartRecv(), SES_ERR_NO_RECV_TASK);
    r.Stop();
    r.OnVideoRecvFinish();
    EXPECT_FALSE(r.ReleaseUnit(nullptr));
    EXPECT_EQ(r.SendOnConnection("x", 1), SES_ERR_IO);
}

} // namespace
