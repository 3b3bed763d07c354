// What a misbehaving board sends: a reply trickled one byte at a time must not
// hold a stop, and random bytes where a reply, a line, a CGI answer or a play
// reply belongs give one of the documented results without reading or writing
// outside the caller's buffers (run under ASan/UBSan for the memory part).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "ClientSes.h"
#include "LiveMng.h"
#include "LiveTestSupport.h"
#include "MsgMng.h"
#include "SockUtils.h"
#include "TestTime.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Random bytes biased towards the characters the readers look for.
std::string RandomReply(std::mt19937 &rng, size_t maxLen)
{
    static const char *const kPieces[] = {"\r\n", "\r", "\n", "HTTP/1.1 ", "200 OK", "401", "Content-Length: ",
                                          "Content-length:", "-5", "99999999999", "0", "\r\n\r\n", "m=video",
                                          "Session: ", "Cseq: 1", "RTP/AVP/TCP", "kvinterleaved", "/", " "};
    std::uniform_int_distribution<size_t> len(0, maxLen);
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
    std::uniform_int_distribution<size_t> piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::string s;
    const size_t n = len(rng);
    while (s.size() < n) {
        if (kind(rng) == 0)
            s += static_cast<char>(byte(rng));
        else
            s += kPieces[piece(rng)];
    }
    return s;
}

// Answers the play request with a status line and then one byte every 300 ms,
// each well inside the receive time-out, for up to 20 s.
void TrickleReply(LocalBoard &board, std::atomic<bool> &release)
{
    board.SetConnectionHandler([&release](BoardConn &c) {
        c.ReadRequest();
        const std::string start = "HTTP/1.1 200 OK\r\nX-Slow: ";
        const auto t0 = Clock::now();
        for (size_t i = 0; !c.Stopping() && !release.load() && MsSince(t0) < 20000; ++i) {
            const char ch = i < start.size() ? start[i] : 'x';
            if (!c.Write(std::string(1, ch)))
                break;
            // The pace is what this board plays: a reply that never stalls long
            // enough for the receive time-out to end the set-up.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
}

TEST(BoardRobustness, ATrickledSetupReplyDoesNotHoldTheStop)
{
    EnsureApp();
    SetTcpTimeoutMsForTests(8000);
    std::atomic<bool> release {false};
    LocalBoard board;
    TrickleReply(board, release);
    ASSERT_TRUE(board.Start());

    ClientSes ses;
    ses.Reset();
    ASSERT_TRUE(ses.SetUrl(board.LiveUrl(0).c_str(), 255));
    ses.SetMediaFlags(0x07);
    auto started = std::async(std::launch::async, [&ses] { return ses.Start(); });
    ASSERT_TRUE(board.WaitForRequests(1));
    // The reply is trickling: its first bytes are out and the set-up reads it.
    ASSERT_TRUE(board.WaitForBytesWritten(3));

    const auto t0 = Clock::now();
    ses.DestroyReceiver(); // what the live client's stop does on the GUI thread
    const long long stopMs = MsSince(t0);
    release.store(true);
    ASSERT_EQ(started.wait_for(std::chrono::seconds(25)), std::future_status::ready);
    EXPECT_NE(started.get(), 0);
    EXPECT_LT(stopMs, 1500) << "the stop waited for the trickling board";
    SetTcpTimeoutMsForTests(0);
}

// A stop that comes while the set-up hands its connection to the receiver:
// the connection is still closed by the receive task, not left open.
TEST(BoardRobustness, AStopAtTheEndOfTheSetupLeavesNoConnectionOpen)
{
    EnsureApp();
    LocalBoard board; // the default live script: a good reply, then silence
    ASSERT_TRUE(board.Start());
    const int fdsBefore = CountOpenFds();
    ClientSes ses;
    ses.Reset();
    ASSERT_TRUE(ses.SetUrl(board.LiveUrl(0).c_str(), 255));
    ses.SetMediaFlags(0x07);
    std::promise<void> described;
    std::atomic<bool> takenDuringSetup {false};
    QObject::connect(
        &ses, &ClientSes::MediaInfoNotify, &ses,
        [&described, &takenDuringSetup, &ses](STREAM_INFO_S *) {
            described.set_value();
            // The set-up goes on only once the stop below has taken the
            // receiver out of the session.
            const auto t0 = Clock::now();
            while (ses.GetReceiver() != nullptr && MsSince(t0) < ScaledMs(5000))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            takenDuringSetup = ses.GetReceiver() == nullptr;
        },
        Qt::DirectConnection);
    auto started = std::async(std::launch::async, [&ses] { return ses.Start(); });
    ASSERT_EQ(described.get_future().wait_for(std::chrono::milliseconds(ScaledMs(5000))), std::future_status::ready);
    ses.DestroyReceiver();
    EXPECT_TRUE(takenDuringSetup.load()) << "the stop did not come during the set-up";
    ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    started.get();
    ASSERT_TRUE(board.WaitForOpenConnections(0)) << "the live connection was left open";
    EXPECT_EQ(CountOpenFds(), fdsBefore);
}

// The window closing while the start task reads a trickled reply: the channel
// waits for the start task, which must end within one receive time-out.
TEST(BoardRobustness, ClosingDuringATrickledSetupEndsWithinTheTimeOut)
{
    EnsureApp();
    SetTcpTimeoutMsForTests(2000);
    std::atomic<bool> release {false};
    LocalBoard board;
    TrickleReply(board, release);
    ASSERT_TRUE(board.Start());
    auto mng = std::make_unique<LiveMng>();
    ASSERT_EQ(mng->CreateChannel(), 0);
    ASSERT_EQ(mng->SetSource({QString::fromStdString(board.LiveUrl(0)), "", ""}, 0), 0);
    ASSERT_EQ(mng->StartLive(0), 0);
    ASSERT_TRUE(board.WaitForRequests(1));
    ASSERT_TRUE(board.WaitForBytesWritten(2)); // the start task is reading the trickled reply
    const auto t0 = Clock::now();
    mng.reset();
    const long long closeMs = MsSince(t0);
    release.store(true);
    EXPECT_LT(closeMs, 4000) << "closing waited for the trickling board";
    SetTcpTimeoutMsForTests(0);
}

TEST(BoardRobustness, RandomRepliesStayInsideTheBuffers)
{
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<int> capPick(1, 300);
    std::uniform_int_distribution<int> frag(0, 3);
    constexpr int kCases = 120;
    std::vector<std::string> scripts;
    for (int i = 0; i < kCases; ++i)
        scripts.push_back(RandomReply(rng, 400));
    std::atomic<int> next {0};
    LocalBoard board;
    board.SetConnectionHandler([&](BoardConn &c) {
        const int i = next.fetch_add(1);
        if (i < kCases)
            c.Write(scripts[static_cast<size_t>(i)]);
        c.Close(); // the reader then meets the end of the data
    });
    ASSERT_TRUE(board.Start());
    SetTcpTimeoutMsForTests(2000);
    for (int i = 0; i < kCases; ++i) {
        const OSAL_U32 cap = static_cast<OSAL_U32>(capPick(rng));
        // The buffer is exactly cap bytes on the heap, so ASan sees any byte past it.
        std::vector<char> buf(cap, '\x55');
        CVX_SOCKET s = 0;
        ASSERT_EQ(ConnectTcp("127.0.0.1", board.Port(), &s), 0);
        if (i % 2 == 0) {
            const OSAL_S32 rc = ReadHttpReply(s, buf.data(), cap);
            // Whatever the result, the buffer holds a text that ends inside it.
            EXPECT_NE(std::memchr(buf.data(), 0, cap), nullptr) << "case " << i << " rc " << rc << ": text not ended";
        } else {
            OSAL_U32 len = 0;
            const OSAL_S32 rc = RecvTcpLine(s, buf.data(), cap, &len);
            if (rc == 0) {
                ASSERT_LT(len, cap) << "case " << i;
                EXPECT_EQ(buf[len], '\0');
                EXPECT_GE(len, 2u);
                EXPECT_EQ(buf[len - 1], '\n');
                EXPECT_EQ(buf[len - 2], '\r');
            } else {
                EXPECT_EQ(rc, SES_ERR_IO) << "case " << i;
            }
        }
        CloseTcp(s);
    }
    SetTcpTimeoutMsForTests(0);
}

TEST(BoardRobustness, RandomCgiTextsAreReadInsideTheirLength)
{
    std::mt19937 rng(7);
    const char *const keys[] = {"videvnum", "wdrmode_0", "gopmode", "distance=\"", "enable=\"", "x"};
    for (int i = 0; i < 3000; ++i) {
        std::string s = RandomReply(rng, 80);
        if (i % 3 == 0)
            s += keys[static_cast<size_t>(i) % 6];
        if (i % 5 == 0)
            s += std::string("=\"") + std::to_string(static_cast<long long>(rng()) * 977);
        // Exactly the text's bytes on the heap, no terminator: a read past
        // the length is caught.
        std::unique_ptr<char[]> text(new char[s.size() ? s.size() : 1]);
        std::memcpy(text.get(), s.data(), s.size());
        for (const char *key : keys) {
            for (auto form : {CgiReply::Form::KeyQuoted, CgiReply::Form::KeyPlusOne, CgiReply::Form::QuotedKey}) {
                int v = 12345;
                const bool found = CgiReply::ReadInt(text.get(), s.size(), key, form, &v);
                if (!found) {
                    EXPECT_EQ(v, 12345);
                } else {
                    EXPECT_NE(s.find(key), std::string::npos);
                }
            }
        }
    }
}

TEST(BoardRobustness, RandomPlayRepliesEndTheSetupWithACode)
{
    EnsureApp();
    SetTcpTimeoutMsForTests(2000);
    std::mt19937 rng(99);
    const std::string good = "HTTP/1.1 200 OK\r\nCseq: 1\r\nSession: 1234\r\n"
                             "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                             "m=video 96 H264/90000/640/360/25/2048\r\n\r\n";
    for (int i = 0; i < 40; ++i) {
        std::string reply = good;
        std::uniform_int_distribution<int> edits(1, 8), byte(0, 255);
        const int n = edits(rng);
        for (int e = 0; e < n; ++e) {
            if (reply.empty())
                break;
            const size_t p = rng() % reply.size();
            switch (rng() % 3) {
            case 0: reply[p] = static_cast<char>(byte(rng)); break;
            case 1: reply.insert(p, RandomReply(rng, 60)); break;
            default: reply.erase(p, std::min<size_t>(reply.size() - p, rng() % 40)); break;
            }
        }
        LocalBoard board;
        board.SetConnectionHandler([reply](BoardConn &c) {
            c.ReadRequest();
            c.Write(reply);
            c.Close();
        });
        ASSERT_TRUE(board.Start());
        ClientSes ses;
        ses.Reset();
        ASSERT_TRUE(ses.SetUrl(board.LiveUrl(0).c_str(), 255));
        ses.SetMediaFlags(0x07);
        auto started = std::async(std::launch::async, [&ses] { return ses.Start(); });
        ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "case " << i;
        const OSAL_S32 rc = started.get();
        if (rc == 0) {
            const STREAM_INFO_S &si = ses.GetStreamInfo();
            EXPECT_NE(si.eCodec, CODEC_OTHER);
            EXPECT_LT(std::strlen(ses.GetSessionId()), 64u);
        }
        ses.DestroyReceiver();
    }
    SetTcpTimeoutMsForTests(0);
}

} // namespace
