// The live session against the local board: the exact requests, the reply
// checks, the 401 repeat, the stream description and the units that follow.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <atomic>

#include "LiveTestSupport.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Each test builds its own LocalBoard and ClientSes, so the fixture shares only the application
// object and the process-wide TCP time-out. TearDown also runs after a failed ASSERT, so a
// time-out shortened in one test does not reach the next; 0 brings back the default.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    void TearDown() override { SetTcpTimeoutMsForTests(0); }

    static std::string ExpectedPlay(uint16_t port, int channel, const std::string &media, int cseq)
    {
        return "GET http://127.0.0.1:" + std::to_string(port) + "/livestream/" + std::to_string(channel)
               + "?action=play" + media + " HTTP/1.1\r\nCseq: " + std::to_string(cseq)
               + "\r\nUser-Agent: " + ClientSes::UserAgent().toStdString()
               + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
                 "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    }
    // Resets first, so one session can be prepared again and again, as the descriptor test does.
    // The ASSERT in here leaves only this helper, not the test that called it.
    static void Prepare(ClientSes &ses, const std::string &url, OSAL_U8 flags = 0x07)
    {
        ses.Reset();
        ASSERT_TRUE(ses.SetUrl(url.c_str(), 255));
        ses.SetMediaFlags(flags);
    }
};

TEST_F(SessionTest, StartGivesTheDescriptionAndUnitsArriveByteIdenticalInOrder)
{
    std::vector<BoardUnit> units = LoadUnits("live_h264.h264", false);
    // A short or nearly empty sample would let the order and time stamp checks below pass on next
    // to nothing.
    ASSERT_GE(units.size(), 50u);
    LocalBoard board;
    board.Live().SetUnits(units, 96, 0);
    ASSERT_TRUE(board.Start());

    ClientSes ses;
    // Both spies are attached before the start, because a signal emitted during the set-up would
    // otherwise be missed.
    QSignalSpy infos(&ses, &ClientSes::MediaInfoNotify);
    QSignalSpy events(&ses, &ClientSes::SendSesEvent);
    Prepare(ses, board.LiveUrl(0));
    UnitSink sink(&ses);
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    EXPECT_EQ(infos.count(), 1);
    // No reply template is set in this test, so the figures and the session id expected below are
    // those of the board's default reply.
    const STREAM_INFO_S &si = ses.GetStreamInfo();
    EXPECT_EQ(si.eCodec, CODEC_H264);
    EXPECT_EQ(si.s32Width, 640);
    EXPECT_EQ(si.s32Height, 360);
    EXPECT_EQ(si.s32FrameRate, 25);
    EXPECT_EQ(si.s32BitRate, 2048);
    EXPECT_EQ(ses.GetFramingMode(), 4);
    EXPECT_STREQ(ses.GetSessionId(), "1234");

    // Waiting for at least the full number and then asserting equality catches a surplus unit as
    // well as a lost one. The equality also keeps the index in the loop within both lists.
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() >= units.size(); }, 20000)) << sink.units.size();
    ASSERT_EQ(sink.units.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        // Compared inside ASSERT_TRUE, so a mismatch names the unit instead of printing its binary
        // content.
        ASSERT_TRUE(sink.units[i] == units[i].bytes) << "unit " << i;
        if (i > 0) {
            // Strictly greater: two units with the same stamp fail too.
            EXPECT_GT(sink.stamps[i], sink.stamps[i - 1]);
        }
    }

    ASSERT_EQ(ses.RequestKeyFrame(), 0);
    // A return of 0 says only that the request was sent. The list is copied after the board has
    // seen both requests, so reqs[1] exists.
    ASSERT_TRUE(board.WaitForRequests(2));
    const std::vector<std::string> reqs = board.Requests();
    EXPECT_EQ(reqs[0], ExpectedPlay(board.Port(), 0, "&media=video_data", 1));
    // The key frame request carries the session id from the reply and the next Cseq, 2 after the
    // play's 1. Its header order differs from the play request, with Session before Cseq and no
    // Transport line.
    EXPECT_EQ(reqs[1], "GET http://127.0.0.1:" + std::to_string(board.Port())
                           + "/livestream/0?action=requestkeyframe HTTP/1.1\r\nUser-Agent: "
                           + ClientSes::UserAgent().toStdString() + "\r\nSession: 1234\r\nCseq: 2\r\n\r\n");
    // Still one connection: the key frame request went out on the one that carries the stream.
    EXPECT_EQ(board.ConnectionCount(), 1);
    EXPECT_EQ(events.count(), 0);
    PumpFor(200);
    ses.DestroyReceiver(); // the receiver waits in a read of the silent board
    ASSERT_TRUE(PumpUntil([&] { return events.count() >= 1; }));
    EXPECT_EQ(events.at(0).at(0).value<LIVE_PLAYSTAT_TYPE_E>(), LIVE_PLAYSTAT_STOPPED);
}

TEST_F(SessionTest, H265UnitsArriveByteIdentical)
{
    std::vector<BoardUnit> units = LoadUnits("live_h265.h265", true);
    LocalBoard board;
    board.Live().SetUnits(units, 98, 0);
    // The default reply describes H264, so this test needs its own. Its payload type 98 matches
    // the one given to SetUnits.
    board.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 99\r\n"
                                 "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                 "m=video 98 H265/90000/320/240/25/1024\r\n\r\n";
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    Prepare(ses, board.LiveUrl(0));
    UnitSink sink(&ses);
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    EXPECT_EQ(ses.GetStreamInfo().eCodec, CODEC_H265);
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() >= units.size(); }, 10000));
    size_t keys = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(sink.units[i] == units[i].bytes) << "unit " << i;
        // Counted on the sent units, which the line above has just shown to equal the received
        // ones.
        keys += units[i].key;
    }
    EXPECT_GE(keys, 2u) << "closed GOPs: an IDR every 25 pictures";
    ses.DestroyReceiver();
}

TEST_F(SessionTest, NoSecondUnitWhileTheConsumerHoldsTheFlag)
{
    LocalBoard board;
    std::vector<BoardUnit> units;
    // Lengths 1000 to 1004 and fill letters a to e make the five units distinct, so a lost,
    // repeated or swapped one shows.
    for (int i = 0; i < 5; ++i)
        units.push_back({std::string(1000 + i, static_cast<char>('a' + i)), false});
    board.Live().SetUnits(units, 96, 0);
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    Prepare(ses, board.LiveUrl(3));
    UnitSink sink(&ses);
    sink.hold = true;
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() == 1; }));
    // Gives a wrongly sent second unit time to arrive; the wait above ends as soon as the first is
    // there.
    PumpFor(200);
    EXPECT_EQ(sink.units.size(), 1u) << "one unit in flight";
    EXPECT_TRUE(ses.IsCurrentUnit(nullptr, sink.held[0]));
    // A release with a pointer that is not in flight releases nothing.
    EXPECT_FALSE(ses.ReleaseUnit(sink.held[0] + 1));
    PumpFor(50);
    EXPECT_EQ(sink.units.size(), 1u);
    // hold is cleared before the held unit is released, so units two to five pass through instead
    // of the next one being kept again.
    sink.hold = false;
    sink.ReleaseHeld();
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() == 5; }));
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(sink.units[i], units[i].bytes);
    // A stop while the receiver waits for the consumer ends it without a report.
    QSignalSpy events(&ses, &ClientSes::SendSesEvent);
    // A second board hands the reused session the five units afresh and leaves the first board's
    // request list untouched for the last check.
    LocalBoard board2;
    board2.Live().SetUnits(units, 96, 0);
    ASSERT_TRUE(board2.Start());
    ses.DestroyReceiver();
    ses.Reset();
    ses.SetUrl(board2.LiveUrl(0).c_str(), 255);
    sink.units.clear();
    sink.hold = true;
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.units.size() == 1; }));
    // Drops whatever the earlier stop and the restart reported, so the count below covers this
    // DestroyReceiver alone. The pump after it gives a queued report time to show up.
    events.clear();
    ses.DestroyReceiver();
    PumpFor(100);
    EXPECT_EQ(events.count(), 0);
    EXPECT_FALSE(ses.ReleaseUnit(sink.held[0])) << "the stopped receiver's unit is no longer in flight";
    EXPECT_NE(board.PlayRequests().at(0).find("/livestream/3?action=play"), std::string::npos);
}

// One board reply and what the start makes of it. `unauthorized` is how many 401 replies come
// before the normal one, with -1 for no end, so a row with n of them that then succeeds expects n
// + 1 plays, each on its own connection.
struct ReplyVariant {
    const char *name;
    std::string reply;       // empty: the board's default 200 reply
    std::string query;
    int unauthorized;
    OSAL_S32 rc;
    int playRequests;        // the board saw this many
    int connections;
    OSAL_S32 codec;          // checked on success
};

TEST_F(SessionTest, ReplyVariantsTable)
{
    // `head` leaves the header open and `kv` closes it with the blank line, so the text added
    // after them is the description block, which needs a blank line of its own. The row without a
    // transport adds the missing blank line itself.
    const std::string head = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 77\r\n";
    const std::string kv = "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n";
    // The URL asks for video_audio_data, yet the expected request says video_data: the media words
    // come from the flags set in Prepare, not from the URL.
    const std::string q = "?trans=tcp&action=play&media=video_audio_data";
    // An HTTP/1.1 error status comes back as the number itself, here 400. The HTTP/1.0 404 is read
    // on to a second blank line and only then refused, hence its extra "x" block. A codec name
    // that is not known falls back on the payload type: 96 counts as H264, 97 is refused. With
    // endless 401 replies the session gives up after the third play.
    const ReplyVariant cases[] = {
        {"default", "", q, 0, 0, 1, 1, CODEC_H264},
        {"Cseq mismatch", "HTTP/1.1 200 OK\r\nCseq: 2\r\nSession: 77\r\n" + kv + "m=video 96 H264/9/1/1/1/1\r\n\r\n", q, 0,
         SES_ERR_BAD_CSEQ, 1, 1, 0},
        {"CSeq spelled with a capital S",
         "HTTP/1.1 200 OK\r\nCSeq: 1\r\nSession: 77\r\n" + kv + "m=video 96 H264/9/1/1/1/1\r\n\r\n", q, 0,
         SES_ERR_NO_CSEQ, 1, 1, 0},
        {"no Session", "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\n" + kv + "m=video 96 H264/9/1/1/1/1\r\n\r\n", q, 0,
         SES_ERR_NO_SESSION_HDR, 1, 1, 0},
        {"no m=video", head + kv + "a=foo\r\n\r\n", q, 0, SES_ERR_NO_MVIDEO, 1, 1, 0},
        {"unreadable m=video", head + kv + "m=video x\r\n\r\n", q, 0, SES_ERR_BAD_MVIDEO, 1, 1, 0},
        {"unknown name, payload type 96", head + kv + "m=video 96 MPEG4/90000/352/288/25/512\r\n\r\n", q, 0, 0, 1,
         1, CODEC_H264},
        {"unknown name, payload type 97", head + kv + "m=video 97 MPEG4/90000/352/288/25/512\r\n\r\n", q, 0,
         SES_ERR_PAYLOAD_TYPE, 1, 1, 0},
        {"lower-case h265", head + kv + "m=video 98 h265/90000/352/288/25/512\r\n\r\n", q, 0, 0, 1, 1, CODEC_H265},
        {"no transport", head + "\r\nm=video 96 H264/9/1/1/1/1\r\n\r\n", q, 0, SES_ERR_TRANSPORT, 1, 1, 0},
        {"status 404 over HTTP/1.0", "HTTP/1.0 404 Not Found\r\n\r\nx\r\n\r\n", q, 0, SES_ERR_REFUSED, 1, 1, 0},
        {"raw status 400", "HTTP/1.1 400 Bad Request\r\n\r\n", q, 0, 400, 1, 1, 0},
        {"unreadable status line", "garbage\r\n\r\nx\r\n\r\n", q, 0, SES_ERR_STATUS_LINE, 1, 1, 0},
        {"trans=udp", "", "?trans=udp&action=play&media=video_audio_data", 0, SES_ERR_NO_RECV_TASK, 0, 0, 0},
        {"trans=sctp", "", "?trans=sctp&action=play", 0, SES_ERR_BAD_ARG, 0, 0, 0},
        {"401 once, then 200", "", q, 1, 0, 2, 2, CODEC_H264},
        {"401 twice, then 200", "", q, 2, 0, 3, 3, CODEC_H264},
        {"401 forever", "", q, -1, SES_ERR_401, 3, 3, 0},
    };
    for (const ReplyVariant &c : cases) {
        SCOPED_TRACE(c.name);
        LocalBoard board;
        if (!c.reply.empty())
            board.Live().replyTemplate = c.reply;
        board.Live().unauthorizedReplies = c.unauthorized;
        ASSERT_TRUE(board.Start());
        ClientSes ses;
        Prepare(ses, board.LiveUrl(0, c.query));
        // EXPECT rather than ASSERT, so a wrong code in one row still lets its connection checks
        // and the remaining rows run.
        EXPECT_EQ(StartLikeLiveTask(ses, nullptr), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(ses.GetStreamInfo().eCodec, c.codec);
        }
        // The result is not checked here, because the count below reports the actual number of
        // plays. That count is taken after DestroyReceiver, when the session has been stopped.
        board.WaitForRequests(static_cast<size_t>(c.playRequests), 1000);
        ses.DestroyReceiver();
        const std::vector<std::string> plays = board.PlayRequests();
        EXPECT_EQ(static_cast<int>(plays.size()), c.playRequests);
        for (const std::string &p : plays) // every repeat carries Cseq 1, on a new connection
            EXPECT_EQ(p, ExpectedPlay(board.Port(), 0, "&media=video_data", 1));
        EXPECT_EQ(board.ConnectionCount(), c.connections);
        // `ses` is still alive at this point, so its destructor cannot be what closed the
        // connection.
        EXPECT_TRUE(board.WaitForOpenConnections(0)) << "the session left a connection open";
    }
}

TEST_F(SessionTest, UrlAnalysis)
{
    // Host and port are compared whenever `host` is not empty, even for a URL that fails later in
    // the parse; channel and transport only on success. Without a port the result is 80, and
    // without trans the transport is 1, the value for tcp. Port 70000 is cut to 16 bits: 70000 -
    // 65536 = 4464. A trans value counts only with a "&" after it, so "?trans=tcp" at the very end
    // fails.
    struct UrlCase {
        const char *url;
        OSAL_S32 rc;
        const char *host;
        OSAL_S32 port, channel, transport;
    } cases[] = {
        {"http://10.0.0.5/3", 0, "10.0.0.5", 80, 3, 1},
        {"http://10.0.0.5:8554/12?trans=udp&x=1", 0, "10.0.0.5", 8554, 12, 0},
        {"http://10.0.0.5:80/0?trans=tcp&action=play", 0, "10.0.0.5", 80, 0, 1},
        {"http://10.0.0.5:70000/1", 0, "10.0.0.5", 70000 & 0xFFFF, 1, 1},
        {"http://10.0.0.5:80/1?trans=tcp", SES_ERR_BAD_ARG, "10.0.0.5", 80, 1, 1},
        {"http://10.0.0.5:80/1?trans=sctp&a", SES_ERR_BAD_ARG, "10.0.0.5", 80, 1, 1},
        {"http://10.0.0.5:80/", SES_ERR_BAD_ARG, "10.0.0.5", 80, 0, 0},
        {"http://10.0.0.5:/1", SES_ERR_BAD_ARG, "", 0, 0, 0},
        {"http://10.0.0.5", SES_ERR_BAD_ARG, "", 0, 0, 0},
        {"http:///1", SES_ERR_BAD_ARG, "", 0, 0, 0},
        {"HTTP://10.0.0.5/1", SES_ERR_BAD_ARG, "", 0, 0, 0},
        {"rtsp://10.0.0.5/1", SES_ERR_BAD_ARG, "", 0, 0, 0},
        {"", SES_ERR_BAD_ARG, "", 0, 0, 0},
    };
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.url);
        ClientSes ses;
        // The result is left unchecked, since each row judges the code of ParseUrl, the empty URL
        // included.
        ses.SetUrl(c.url, 255);
        EXPECT_EQ(ses.ParseUrl(), c.rc);
        if (*c.host) {
            EXPECT_STREQ(ses.GetHost(), c.host);
            EXPECT_EQ(ses.GetPort(), c.port);
        }
        if (c.rc == 0) {
            EXPECT_EQ(ses.GetChannel(), c.channel);
            EXPECT_EQ(ses.GetTransport(), c.transport);
        }
    }
}

TEST_F(SessionTest, MediaFlagsShapeThePlayQuery)
{
    // Bit 0x01 adds "video" and bit 0x04 adds "_data". 0x02 adds no word but still brings out an
    // empty "&media=", while 0 drops the parameter. 0xED has bits 0x01 and 0x04 set and 0x02
    // clear, and gives the same text as 0x07, so the higher bits change nothing.
    struct FlagCase {
        OSAL_U8 flags;
        const char *media;
    } cases[] = {{0x07, "&media=video_data"}, {0x01, "&media=video"}, {0x04, "&media=_data"},
                 {0x02, "&media="},           {0x00, ""},             {0xED, "&media=video_data"}};
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(int(c.flags));
        LocalBoard board;
        ASSERT_TRUE(board.Start());
        ClientSes ses;
        Prepare(ses, board.LiveUrl(1), c.flags);
        ASSERT_EQ(StartLikeLiveTask(ses, nullptr), 0);
        ses.DestroyReceiver();
        ASSERT_EQ(board.PlayRequests().size(), 1u);
        EXPECT_EQ(board.PlayRequests()[0], ExpectedPlay(board.Port(), 1, c.media, 1));
    }
}

TEST_F(SessionTest, ClosedPortAndSilentBoard)
{
    // Listening on port 0 lets the system pick a free port. Closing the listener again leaves a
    // port number where a connect is refused.
    uint16_t port = 0;
    int l = osal::SocketListen("127.0.0.1", 0, &port);
    osal::SocketClose(l);
    {
        ClientSes ses;
        Prepare(ses, "http://127.0.0.1:" + std::to_string(port) + "/0?trans=tcp&action=play");
        EXPECT_EQ(StartLikeLiveTask(ses, nullptr), LIVE_ERR_CONNECT);
        ses.DestroyReceiver();
    }
    // Without this the silent board would hold the start for the default time-out. It is set
    // before the session connects, because ConnectTcp puts the time-outs on the socket it opens.
    SetTcpTimeoutMsForTests(300);
    LocalBoard board;
    // The connection is accepted but not answered, so the start fails with the I/O code and not
    // with the connect code seen above.
    board.SetConnectionHandler([](BoardConn &c) { c.WaitForPeerClose(10000); });
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    Prepare(ses, board.LiveUrl(0));
    EXPECT_EQ(StartLikeLiveTask(ses, nullptr), SES_ERR_IO);
    ses.DestroyReceiver();
    EXPECT_TRUE(board.WaitForOpenConnections(0));
}

TEST_F(SessionTest, NoDescriptorLeftAfterTwentyFailedSetUps)
{
    // Two ways to fail: this board answers a request that carries Cseq 1 with Cseq 9, and the
    // other one replies 401 until the session gives up.
    LocalBoard board;
    board.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: 9\r\nSession: 1\r\n\r\nm=video 96 H264/1/1/1/1/1\r\n\r\n";
    ASSERT_TRUE(board.Start());
    LocalBoard refusing;
    refusing.Live().unauthorizedReplies = -1;
    ASSERT_TRUE(refusing.Start());
    ClientSes ses;
    // One round first, so lazily opened descriptors (thread pools, event fds) exist.
    Prepare(ses, board.LiveUrl(0));
    StartLikeLiveTask(ses, nullptr);
    ses.DestroyReceiver();
    // The board runs in this process, so its ends of the connections are counted as well. Both
    // counts are therefore taken only after they are closed.
    ASSERT_TRUE(board.WaitForOpenConnections(0));
    const int before = CountOpenFds();
    for (int i = 0; i < 20; ++i) {
        // Ten rounds with one connection and ten with three make 40 connections, so even a rare
        // leak moves the count.
        LocalBoard &b = (i % 2) ? refusing : board;
        Prepare(ses, b.LiveUrl(0));
        EXPECT_NE(StartLikeLiveTask(ses, nullptr), 0);
        ses.DestroyReceiver();
    }
    ASSERT_TRUE(board.WaitForOpenConnections(0));
    ASSERT_TRUE(refusing.WaitForOpenConnections(0));
    EXPECT_EQ(CountOpenFds(), before);
}

TEST_F(SessionTest, StartsWhileTheGlobalPoolHasOneThreadTaken)
{
    // The receive task has a thread of its own: a busy global pool cannot keep
    // the set-up from running while the start waits for it.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int saved = pool->maxThreadCount();
    // With a limit of one thread, the task started below occupies the whole pool until `release`
    // is set.
    pool->setMaxThreadCount(1);
    std::atomic<bool> release {false};
    pool->start([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    LocalBoard board;
    board.Live().SetUnits({{"one", true}, {"two", false}}, 96, 0);
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    Prepare(ses, board.LiveUrl(0));
    UnitSink sink(&ses);
    EXPECT_EQ(StartLikeLiveTask(ses, &sink), 0);
    EXPECT_TRUE(PumpUntil([&] { return sink.units.size() == 2; }));
    ses.DestroyReceiver();
    // Must come before waitForDone, which would otherwise wait for a task that does not end. The
    // old limit is put back because the pool belongs to the whole process.
    release = true;
    pool->waitForDone();
    pool->setMaxThreadCount(saved);
}

TEST_F(SessionTest, KeyFrameRequestAfterTheStreamEndedFails)
{
    LocalBoard board;
    board.Live().SetUnits({{"unit-one", true}}, 96, 0);
    // The board hangs up after its only unit. An end that the session did not ask for is reported
    // as STREAM_LOST, not as STOPPED.
    board.Live().closeAfterWire = true;
    ASSERT_TRUE(board.Start());
    ClientSes ses;
    QSignalSpy events(&ses, &ClientSes::SendSesEvent);
    Prepare(ses, board.LiveUrl(0));
    UnitSink sink(&ses);
    ASSERT_EQ(StartLikeLiveTask(ses, &sink), 0);
    ASSERT_TRUE(PumpUntil([&] { return events.count() >= 1; }));
    EXPECT_EQ(events.at(0).at(0).value<LIVE_PLAYSTAT_TYPE_E>(), LIVE_PLAYSTAT_STREAM_LOST);
    EXPECT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(ses.RequestKeyFrame(), SES_ERR_IO) << "never send on a closed descriptor";
    EXPECT_EQ(board.KeyFrameRequests().size(), 0u);
    ses.DestroyReceiver();
    // The answer stays the same once the receiver is gone.
    EXPECT_EQ(ses.RequestKeyFrame(), SES_ERR_IO);
}

} // namespace
