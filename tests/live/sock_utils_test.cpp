// Socket helpers against a real peer on 127.0.0.1 that can cut its writes
// into pieces down to one byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LiveTestSupport.h"
#include "SockUtils.h"
#include "TestTime.h"
#include "osal_socket.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// A board that writes `script` on every connection and then either closes or
// stays open until the client goes.
struct ScriptPeer {
    LocalBoard board;
    // The handler copies the script, because it runs on a connection that comes after the
    // constructor's argument may have gone. A fragment of 0 sends the script whole, 1 sends it
    // byte by byte. Handler and fragment are set before the board starts.
    ScriptPeer(const std::string &script, bool closeAfter, size_t fragment = 0)
    {
        board.SetWriteFragment(fragment);
        board.SetConnectionHandler([script, closeAfter](BoardConn &c) {
            c.Write(script);
            if (!closeAfter)
                c.WaitForPeerClose(10000);
        });
        EXPECT_TRUE(board.Start());
    }
    // The caller owns the socket and closes it with CloseTcp. After a failed connect it gets 0,
    // which the helpers treat as no socket.
    CVX_SOCKET Connect()
    {
        CVX_SOCKET s = 0;
        EXPECT_EQ(ConnectTcp("127.0.0.1", board.Port(), &s), 0);
        return s;
    }
};

// `length` counts the CR LF but not the zero byte after it, and is compared only when rc is 0.
struct LineCase {
    const char *name;
    std::string bytes;
    bool closeAfter;
    OSAL_U32 capacity;
    OSAL_S32 rc;
    OSAL_U32 length;
};

// The parameter is the size of the pieces the board writes. Each row runs once with the bytes in
// one write and once in single bytes, so a result cannot depend on how the data is split between
// receives.
class RecvTcpLineTable : public ::testing::TestWithParam<size_t> {};

TEST_P(RecvTcpLineTable, CrLfEndsALineOnlyWhenTheZeroByteFits)
{
    // Ten bytes need a capacity of 11, because the zero byte has to fit behind the line. An LF
    // ends a line only right after a CR, so "\nabc\r\n" is one line of 6 bytes. In the row without
    // an ending the peer stays open, so the full buffer causes the failure and not a closed
    // connection.
    const LineCase cases[] = {
        {"ten bytes, capacity 10", "abcdefgh\r\n", false, 10, SES_ERR_IO, 0},
        {"ten bytes, capacity 11", "abcdefgh\r\n", false, 11, 0, 10},
        {"only LF, then close", "\n", true, 16, SES_ERR_IO, 0},
        {"starts with LF", "\nabc\r\n", false, 16, 0, 6},
        {"LF without CR", "ab\ncd\r\n", false, 16, 0, 7},
        {"empty line", "\r\n", false, 16, 0, 2},
        {"no ending within capacity", "abcdefghijkl", false, 8, SES_ERR_IO, 0},
        {"CR then close", "abc\r", true, 16, SES_ERR_IO, 0},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer(c.bytes, c.closeAfter, GetParam());
        CVX_SOCKET s = peer.Connect();
        // Eight marker bytes lie behind the capacity. They are checked after failed calls too,
        // where an overrun is most likely.
        std::vector<char> buf(c.capacity + 8, '#');
        // A length that no row expects, so a call that succeeds without writing it is noticed.
        OSAL_U32 len = 12345;
        EXPECT_EQ(RecvTcpLine(s, buf.data(), c.capacity, &len), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(len, c.length);
            EXPECT_EQ(std::string(buf.data(), len), c.bytes.substr(0, len));
            EXPECT_EQ(buf[len], '\0');
        }
        for (size_t i = c.capacity; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << "written past the capacity";
        CloseTcp(s);
    }
}

INSTANTIATE_TEST_SUITE_P(WholeAndOneBytePieces, RecvTcpLineTable, ::testing::Values(size_t(0), size_t(1)));

TEST(RecvTcpLine, ArgumentChecks)
{
    char buf[8];
    OSAL_U32 len = 0;
    // Only the null buffer counts as a bad argument. Socket 0 and capacity 0 give the same code as
    // a failed receive, so a caller cannot tell them apart.
    EXPECT_EQ(RecvTcpLine(5, nullptr, 8, &len), SES_ERR_BAD_ARG);
    EXPECT_EQ(RecvTcpLine(0, buf, 8, &len), SES_ERR_IO);
    EXPECT_EQ(RecvTcpLine(5, buf, 0, &len), SES_ERR_IO);
}

// `rc` is the body length when the reply names one, 0 when it was read without a length, and the
// status itself for the 401.
struct ReplyCase {
    const char *name;
    std::string bytes;
    bool closeAfter;
    OSAL_U32 capacity;
    OSAL_S32 rc;
    std::string text; // expected buffer text when not empty
};

class ReadHttpReplyTable : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadHttpReplyTable, JudgesStatusAndLength)
{
    // There is no Content-Length here, so reading goes on past the header to the blank line that
    // ends the m=video block, and the result is 0 with both parts in the buffer.
    const std::string mvideo = "HTTP/1.1 200 OK\r\n\r\nm=video 96 H264/90000/640/360/25/2048\r\n\r\n";
    const std::string big = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b');
    // The HTTP/1.0 404 also reads on and returns 0, which leaves the judgement of the status to
    // the caller; the session turns it into SES_ERR_REFUSED. A stated length of 0 is an error,
    // unlike a missing one. The length name is also accepted with a small l in "length".
    const ReplyCase cases[] = {
        {"401", "HTTP/1.1 401 Unauthorized\r\n\r\n", false, 4096, 401, ""},
        {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 4096, SES_ERR_BAD_ARG, ""},
        {"200 with m=video block", mvideo, false, 4096, 0, mvideo},
        {"HTTP/1.0 404 reads on", "HTTP/1.0 404 Not Found\r\nX: y\r\n\r\nnext\r\n\r\n", false, 4096, 0,
         "HTTP/1.0 404 Not Found\r\nX: y\r\n\r\nnext\r\n\r\n"},
        {"body larger than the buffer", big, false, 4096, SES_ERR_IO, ""},
        {"body just too large for the zero byte",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", false, 41, SES_ERR_IO, ""},
        {"body that fits", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 4096, 5,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"lower-case length name", "HTTP/1.1 200 OK\r\nContent-length: 3\r\n\r\nxyz", false, 4096, 3, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", false, 4096, SES_ERR_NEG_CONTENT_LENGTH,
         ""},
        {"length name at the very end", "HTTP/1.1 200 OK\r\nContent-Length\r\n\r\n", false, 4096, SES_ERR_BAD_ARG, ""},
        {"peer closes in the header", "HTTP/1.1 200 OK\r\nSess", true, 4096, SES_ERR_IO, ""},
        {"peer closes in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 4096, SES_ERR_IO, ""},
        {"header longer than the buffer", "HTTP/1.1 200 OK\r\n" + std::string(200, 'h') + "\r\n\r\n", false, 64,
         SES_ERR_IO, ""},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer(c.bytes, c.closeAfter, GetParam());
        CVX_SOCKET s = peer.Connect();
        std::vector<char> buf(c.capacity + 64, '#');
        EXPECT_EQ(ReadHttpReply(s, buf.data(), c.capacity), c.rc);
        if (!c.text.empty()) {
            // Builds the string up to the first zero byte, so it also checks that the terminator
            // stands right behind the reply; otherwise the '#' filling would follow.
            EXPECT_EQ(std::string(buf.data()), c.text);
        }
        for (size_t i = c.capacity; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << "written past the capacity at " << i;
        CloseTcp(s);
    }
}

INSTANTIATE_TEST_SUITE_P(WholeAndOneBytePieces, ReadHttpReplyTable, ::testing::Values(size_t(0), size_t(1)));

TEST(ReadHttpReply, ArgumentChecks)
{
    char buf[8];
    // As with RecvTcpLine, a null buffer and socket 0 give different codes.
    EXPECT_EQ(ReadHttpReply(5, nullptr, 8), SES_ERR_BAD_ARG);
    EXPECT_EQ(ReadHttpReply(0, buf, 8), SES_ERR_IO);
}

TEST(SendTcp, ZeroLengthAndSocketZero)
{
    ScriptPeer peer("", false);
    CVX_SOCKET s = peer.Connect();
    EXPECT_EQ(SendTcp(s, "x", 0), 0);
    EXPECT_EQ(SendTcp(0, "abc", 3), SES_ERR_SOCKET_ZERO);
    // Before the board accepts, the number of open connections is 0 as well, so the wait after the
    // close would pass too early without this one.
    ASSERT_TRUE(peer.board.WaitForConnections(1));
    CloseTcp(s);
    ASSERT_TRUE(peer.board.WaitForOpenConnections(0));
    EXPECT_EQ(peer.board.ConnectionBytes().at(0), "") << "length 0 and socket 0 send nothing";
}

TEST(SendTcp, EveryByteArrivesAndAClosedPeerFailsWithoutSignal)
{
    LocalBoard board;
    // Reads exactly the 3 MiB (3145728 bytes) that the test sends and then returns, which closes
    // the board's end.
    board.SetConnectionHandler([](BoardConn &c) { c.ReadBytes(3u << 20, 10000); });
    ASSERT_TRUE(board.Start());
    CVX_SOCKET s = 0;
    ASSERT_EQ(ConnectTcp("127.0.0.1", board.Port(), &s), 0);
    std::string data(3u << 20, '\0');
    // i * 131 alone repeats every 256 bytes. Adding i >> 11 shifts the pattern every 2048 bytes:
    // byte 0 is 0 and byte 2048 is 1, so swapped blocks show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 11));
    EXPECT_EQ(SendTcp(s, data.data(), static_cast<OSAL_U32>(data.size())), 0);
    // The kernel may take all of it before the board has accepted: no open
    // connection yet would pass the next wait at once.
    ASSERT_TRUE(board.WaitForConnections(1));
    ASSERT_TRUE(board.WaitForOpenConnections(0, 10000));
    EXPECT_TRUE(board.ConnectionBytes().at(0) == data);
    // The peer has gone (its end of file is here): sending on must fail, and
    // not raise SIGPIPE, once its reset is back - however late a loaded
    // machine delivers it.
    pollfd pfd {s, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, ScaledMs(10000)), 1) << "no end of file from the closed peer";
    char byte = 0;
    // 0 is the orderly end of file, which proves that the peer has closed before the sends below
    // begin.
    ASSERT_EQ(recv(s, &byte, 1, 0), 0);
    OSAL_S32 rc = 0;
    // The first send after the close can still succeed, because the kernel accepts the data and
    // the reset comes back only in answer to it. Hence the repeat until one fails.
    PollUntil(
        [&] {
            rc = SendTcp(s, data.data(), 65536);
            return rc != 0;
        },
        10000, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    EXPECT_EQ(rc, -1);
    CloseTcp(s);
}

TEST(RecvTcp, ExactLengthClosedPeerAndArguments)
{
    // Written in single bytes, so the first call must gather seven receives. The second asks for 5
    // with only "789" left and returns 0, not 3: the result does not tell how much of a cut-off
    // block arrived.
    ScriptPeer peer("0123456789", true, 1);
    CVX_SOCKET s = peer.Connect();
    char buf[16] = {0};
    EXPECT_EQ(RecvTcp(s, buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "0123456");
    EXPECT_EQ(RecvTcp(s, buf, 5), 0) << "peer closed before all bytes came";
    EXPECT_EQ(std::string(buf, 3), "789") << "the bytes that arrived stay";
    EXPECT_EQ(RecvTcp(s, nullptr, 5), SES_ERR_BAD_ARG);
    EXPECT_EQ(RecvTcp(s, buf, 0), SES_ERR_BAD_ARG);
    EXPECT_EQ(RecvTcp(0, buf, 5), SES_ERR_IO);
    CloseTcp(s);
}

TEST(ConnectTcp, TimeOutsAndDescriptorAboveStdio)
{
    ScriptPeer peer("", false);
    CVX_SOCKET s = peer.Connect();
    EXPECT_GE(s, 3);
    int r = 0, w = 0;
    // Read back from the socket itself, which shows that ConnectTcp applied both time-outs.
    ASSERT_EQ(osal::SocketGetTimeouts(s, &r, &w), 0);
    EXPECT_EQ(r, 10000);
    EXPECT_EQ(w, 10000);
    CloseTcp(s);
}

TEST(ConnectTcp, NeverHandsOutStandardDescriptors)
{
    ScriptPeer peer("", false);
    // A new descriptor gets the lowest free number, so with 0 closed the next socket would be 0.
    // The peer is started beforehand, so its listener does not take that number. Standard input is
    // restored before the result is asserted, so a failure here leaves it intact for later tests.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0); // as when the program runs without standard input
    CVX_SOCKET s = 0;
    OSAL_S32 rc = ConnectTcp("127.0.0.1", peer.board.Port(), &s);
    dup2(saved, 0);
    close(saved);
    ASSERT_EQ(rc, 0);
    EXPECT_GE(s, 3) << "descriptor 0 reads as \"no socket\"";
    CloseTcp(s);
}

TEST(ConnectTcp, ClosedPortAndNonDottedHostFail)
{
    uint16_t port = 0;
    int l = osal::SocketListen("127.0.0.1", 0, &port);
    ASSERT_GE(l, 0);
    osal::SocketClose(l); // nothing listens there now
    // Taken after the listener is closed, so the three failed connects are all that can change the
    // count.
    const int before = CountOpenFds();
    CVX_SOCKET s = 77;
    EXPECT_EQ(ConnectTcp("127.0.0.1", port, &s), LIVE_ERR_CONNECT);
    EXPECT_EQ(ConnectTcp("board.invalid", 80, &s), LIVE_ERR_CONNECT);
    EXPECT_EQ(ConnectTcp("localhost", port, &s), LIVE_ERR_CONNECT) << "no name look-up here";
    EXPECT_EQ(s, 77) << "the out socket is written only on success";
    EXPECT_EQ(CountOpenFds(), before) << "a failed connect closes its socket";
}

// An abort from another thread ends a receive on a silent peer at once (the
// 10 s time-out stays in force), and after it no connection is made with it.
TEST(TcpAbort, EndsAWaitingReceiveAndRefusesLaterConnects)
{
    LocalBoard board;
    board.SetConnectionHandler([](BoardConn &c) { c.WaitForPeerClose(20000); });
    ASSERT_TRUE(board.Start());
    TcpAbort abort;
    CVX_SOCKET s = 0;
    ASSERT_EQ(ConnectTcp("127.0.0.1", board.Port(), &s, &abort), 0);
    ASSERT_TRUE(board.WaitForConnections(1));
    // Starts at a value the check below rejects, so a receive that did not store its result fails
    // the test. It is read only after the join.
    OSAL_S32 got = 1;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread reader([&] {
        char b;
        got = RecvTcp(s, &b, 1);
    });
    ASSERT_TRUE(board.WaitForHandlersEntered(1));
    abort.Abort();
    reader.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(got, 0);
    // Half the default of 10000 ms is 5000, well short of a receive that ran into its time-out.
    EXPECT_LT(ms, kTcpTimeoutMs / 2) << "the receive waited for its time-out";
    EXPECT_TRUE(abort.Aborted());
    // Release comes before CloseTcp, since the closed number may be given to another socket. It
    // does not undo the abort: the connect below is still refused.
    abort.Release();
    CloseTcp(s);
    EXPECT_TRUE(board.WaitForOpenConnections(0));

    // Counted after both ends of the first connection are closed, so only the refused connect
    // could change it.
    const int before = CountOpenFds();
    CVX_SOCKET late = 77;
    EXPECT_EQ(ConnectTcp("127.0.0.1", board.Port(), &late, &abort), LIVE_ERR_CONNECT);
    EXPECT_EQ(late, 77);
    EXPECT_EQ(board.ConnectionCount(), 1) << "no connection after the abort";
    EXPECT_EQ(CountOpenFds(), before);
}

TEST(SocketHelpers, SilentPeerTimesOut)
{
    // Three calls that each wait out 300 ms take about 900, hence the lower bound of 850 with a
    // little slack. The upper bound of 5000 is below a single default time-out.
    SetTcpTimeoutMsForTests(300);
    LocalBoard board;
    board.SetConnectionHandler([](BoardConn &c) { c.WaitForPeerClose(10000); });
    ASSERT_TRUE(board.Start());
    CVX_SOCKET s = 0;
    ASSERT_EQ(ConnectTcp("127.0.0.1", board.Port(), &s), 0);
    char buf[64];
    auto t0 = std::chrono::steady_clock::now();
    // A time-out gives -1, whereas a peer that closed gives 0.
    EXPECT_EQ(RecvTcp(s, buf, 4), -1);
    OSAL_U32 len;
    EXPECT_EQ(RecvTcpLine(s, buf, sizeof buf, &len), SES_ERR_IO);
    EXPECT_EQ(ReadHttpReply(s, buf, sizeof buf), SES_ERR_IO);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 850);
    EXPECT_LT(ms, 5000);
    CloseTcp(s);
    // There is no fixture here to undo the override, so the test does it itself and checks that
    // the default is back.
    SetTcpTimeoutMsForTests(0);
    EXPECT_EQ(TcpTimeoutMs(), kTcpTimeoutMs);
}

} // namespace
