// The board's CGI client against a local board on 127.0.0.1 (ephemeral port):
// exact request bytes, the reply rules, and the transport's time-outs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QThread>
#include <memory>

#include "CgiWorker.h"
#include "LocalBoard.h"
#include "MsgMng.h"
#include "TestTime.h"
#include "osal_socket.h"

using namespace Corvanex;
using Corvanex::test::CgiRoute;
using Corvanex::test::LocalBoard;
using Corvanex::test::ScaledMs;

namespace {

// Drives the one MsgMng instance through short exchanges with boards that run in this process. A
// test starts a board, points the instance at its port, runs an operation, then checks the bytes
// sent, the return value and an output preset to a value no reply gives. Address and reply window
// are state shared by all tests, so each test sets the address it needs, and the one that shortens
// the window puts it back. Later tests call the key reader without a board and run exchanges on a
// CgiWorker, whose answers need the event loop.
const std::string kHeaders = "Accept: */*\r\n"
                             "Accept-Language: zh-cn\r\n"
                             "Accept-Encoding: gzip, deflate\r\n"
                             "User-Agent: DUZADAZU/1.0\r\n"
                             "Host:127.0.0.1 \r\n"
                             "Connection: Keep-Alive\r\n";

// Capabilities and information are asked with HTTP/1.1, the other queries with 1.0, so the caller
// picks the version. The result ends with the blank line that closes the headers.
std::string Get(const std::string &line, bool http11)
{
    return line + (http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n") + kHeaders + "\r\n";
}

// A setting is sent with a lower-case method and no length header. The body ends with one line
// break, and only the client's close tells the board that it is complete.
std::string Post(const std::string &body)
{
    return "post /web/cgi-bin/param.cgi HTTP/1.0\r\n" + kHeaders + "\r\n" + body + "\r\n";
}

MsgMng &Mng() { return *MsgMng::GetInstance(); }

// The instance's state before any test touched it (taken in main).
QString g_firstAddress;
unsigned g_firstPort = 0;

// Call it after Start: the port is ephemeral and has no usable number before the board listens.
void PointAt(const LocalBoard &board)
{
    Mng().SetAddress(QStringLiteral("127.0.0.1"), QString::number(board.Port()));
}

// A board that answers every request with `reply` (one write unless split).
struct OneReplyBoard {
    LocalBoard board;
    // Constructing one redirects the shared instance to this board, so it must come before the
    // operation under test and stay alive until the exchange is over. A splitAt other than 0 cuts
    // the reply into two writes with pauseMs between them.
    explicit OneReplyBoard(const std::string &reply, size_t splitAt = 0, int pauseMs = 0)
    {
        CgiRoute post;  // settings: record the body up to the client's close
        // A settings request line contains "cgi" as well, so it gets its own route, added before
        // the general one.
        post.match = "post /web/cgi-bin/param.cgi";
        post.readBodyUntilClose = true;
        board.AddCgiRoute(post);
        CgiRoute r;
        r.match = "cgi";
        r.reply = reply;
        r.splitAt = splitAt;
        r.pauseMs = pauseMs;
        board.AddCgiRoute(r);
        EXPECT_TRUE(board.Start());
        PointAt(board);
    }
};

// Status line and headers up to the blank line, 44 bytes in all. Tests append the body, and the
// key search sees the headers too.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

// ---------------------------------------------------------------------------
// Request bytes.

struct RequestCase {
    const char *name;
    std::function<bool()> op;
    std::string expected;
};

// Each case runs on a fresh board and compares everything the connection received, so a changed
// header, blank or line end fails it.
TEST(MsgMngRequests, EveryOperationSendsExactlyTheseBytes)
{
    char info[2048];
    MEDIA_CAPABILITY_S caps {};
    int v = 0;
    int pair[2] = {0, 0};
    double d = 0.0;
    // The stitch cases fix the number format at six significant digits without trailing zeros: 2.0
    // is sent as 2, and 1234567 is rounded to 1.23457e+06.
    const std::vector<RequestCase> cases = {
        {"capabilities", [&] { return Mng().GetMediaCapabilities(&caps); },
         Get("GET /web/cgi-bin/getmediacapabilities.cgi?", true)},
        {"information", [&] { return Mng().GetInformation(1, 0, info); },
         Get("GET /cgi-bin/getinformation.cgi?-mode=1&-chn=0", true)},
        {"information 2/13", [&] { return Mng().GetInformation(2, 13, info); },
         Get("GET /cgi-bin/getinformation.cgi?-mode=2&-chn=13", true)},
        {"gop", [&] { return Mng().GetGopMode(3, &v); }, Get("GET /web/cgi-bin/getgopattr.cgi?&-chnnum=3", false)},
        {"wdr", [&] { return Mng().GetWdrMode(1, &v); }, Get("GET /web/cgi-bin/getimagebasecfg.cgi?&-chnnum=1", false)},
        {"avs", [&] { return Mng().GetAvsChnAttr(pair); }, Get("GET /web/cgi-bin/getavschnattr.cgi?", false)},
        {"stitch", [&] { return Mng().GetStitchParam(&d); }, Get("GET /web/cgi-bin/getstitchparam.cgi?", false)},
        {"runbe", [&] { return Mng().GetRunBe(&v); }, Get("GET /web/cgi-bin/getrunbe.cgi?", false)},
        {"set wdr", [&] { return Mng().SetWdrMode(0, 8); }, Post("cmd=setimagebasecfg&-chnnum=0&-wdrmode=8")},
        {"set avs", [&] { return Mng().SetAvsChnAttr(3, 5); }, Post("cmd=setavschnattr&-leftmipiid=3&-rightmipiid=5")},
        {"set avs negative", [&] { return Mng().SetAvsChnAttr(-1, 0); },
         Post("cmd=setavschnattr&-leftmipiid=-1&-rightmipiid=0")},
        {"stitch 1.5", [&] { return Mng().SetStitchParam(1.5); }, Post("cmd=stitchparam&-distance=1.5")},
        {"stitch 2", [&] { return Mng().SetStitchParam(2.0); }, Post("cmd=stitchparam&-distance=2")},
        {"stitch 1234567", [&] { return Mng().SetStitchParam(1234567.0); },
         Post("cmd=stitchparam&-distance=1.23457e+06")},
        {"stitch 0.5", [&] { return Mng().SetStitchParam(0.5); }, Post("cmd=stitchparam&-distance=0.5")},
        {"run be on", [&] { return Mng().SetRunBe(1); }, Post("cmd=runbe&-enable=1")},
        {"run be off", [&] { return Mng().SetRunBe(0); }, Post("cmd=runbe&-enable=0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One reply holds the keys of all the queries, so whichever operation runs finds its own
        // and returns true. The settings do not depend on it.
        OneReplyBoard b(kOk + "gopmode=1 wdrmode=\"1\" leftmipiid=1 rightmipiid=2 distance=\"3\" enable=\"1\"");
        EXPECT_TRUE(c.op());
        ASSERT_TRUE(b.board.WaitForConnections(1));
        // The bytes are read only after the client has closed. Before that a body might still be
        // arriving and the record would be cut short.
        ASSERT_TRUE(b.board.WaitForOpenConnections(0));
        const auto bytes = b.board.ConnectionBytes();
        ASSERT_EQ(bytes.size(), 1u) << "one connection per exchange";
        EXPECT_EQ(bytes[0], c.expected);
        EXPECT_EQ(bytes[0].find("Content-Length"), std::string::npos);
    }
}

TEST(MsgMngRequests, HostLineCarriesTheAddressAsEntered)
{
    // The name is never resolved, because ComposePost only builds text. What counts is the single
    // blank kept after the host.
    Mng().SetAddress(QStringLiteral("board.local"), QStringLiteral("80"));
    const std::string req = Mng().ComposePost(QStringLiteral("cmd=runbe&-enable=1")).toStdString();
    EXPECT_NE(req.find("\r\nHost:board.local \r\nConnection: Keep-Alive\r\n\r\ncmd=runbe&-enable=1\r\n"),
              std::string::npos);
}

TEST(MsgMngRequests, PortTextIsDecimalKeptIn16Bits)
{
    // Text that is not a plain decimal number gives 0, which includes "-1" and the hexadecimal
    // "0x50". A number too large for 16 bits keeps its low bits: 65616 - 65536 = 80.
    struct {
        const char *text;
        unsigned port;
    } cases[] = {{"80", 80}, {"8080", 8080}, {"abc", 0}, {"", 0}, {"65616", 80}, {"-1", 0}, {"0x50", 0}};
    for (const auto &c : cases) {
        Mng().SetAddress(QStringLiteral("10.0.0.5"), QString::fromLatin1(c.text));
        EXPECT_EQ(Mng().Port(), c.port) << c.text;
        EXPECT_EQ(Mng().Address(), QStringLiteral("10.0.0.5"));
    }
}

// ---------------------------------------------------------------------------
// Reading values out of replies.

TEST(MsgMngReplies, QueriesReadTheirKeysByTheirRules)
{
    // No reply below yields this value, so finding it afterwards proves that a failed query left
    // its output alone.
    constexpr int kSentinel = -77;
    struct Case {
        const char *name;
        std::string reply;
        std::function<bool(int *)> op;  // result in *out (sentinel preset)
        bool ok;
        int value;
    };
    auto gop = [](int *o) { return Mng().GetGopMode(0, o); };
    auto wdr = [](int *o) { return Mng().GetWdrMode(0, o); };
    auto runbe = [](int *o) { return Mng().GetRunBe(o); };
    // The result is scaled by ten to expose a fraction. "12.7" must give 120, not 127, and an
    // untouched -77.0 shows up as -770.
    auto stitch = [](int *o) {
        double d = -77.0;
        const bool ok = Mng().GetStitchParam(&d);
        *o = static_cast<int>(d * 10);  // tenths, to see that no fraction is read
        return ok;
    };
    // The gopmode value is read one character after the key, so a quote there stops the number and
    // gives 0, while leading blanks are skipped. The wdrmode, enable and distance keys include the
    // opening quote, so an unquoted value counts as missing. The first match in the whole text
    // wins, even inside a header, and numbers beyond int are clamped to its limits.
    const std::vector<Case> cases = {
        {"gopmode=4", kOk + "gopmode=4\r\n", gop, true, 4},
        {"gopmode quoted reads 0", kOk + "gopmode=\"4\"", gop, true, 0},
        {"gopmode missing", kOk + "gopattr=4", gop, false, kSentinel},
        {"gopmode first of two, in the headers", "HTTP/1.0 200 OK\r\nX-gopmode=7\r\n\r\ngopmode=4", gop, true, 7},
        {"gopmode 20 digits clamps", kOk + "gopmode=99999999999999999999", gop, true, INT_MAX},
        {"gopmode -20 digits clamps", kOk + "gopmode=-99999999999999999999", gop, true, INT_MIN},
        {"gopmode case matters", kOk + "GOPMODE=4", gop, false, kSentinel},
        {"gopmode at the very end", kOk + "gopmode", gop, false, kSentinel},
        {"gopmode= at the very end", kOk + "gopmode=", gop, false, kSentinel},
        {"gopmode leading blanks", kOk + "gopmode=  12x", gop, true, 12},
        {"wdrmode=\"2\"", kOk + "wdrmode=\"2\"", wdr, true, 2},
        {"wdrmode missing", kOk + "mode=\"2\"", wdr, false, kSentinel},
        {"wdrmode=\" at the very end", kOk + "wdrmode=\"", wdr, false, kSentinel},
        {"enable=\"1\"", kOk + "enable=\"1\"", runbe, true, 1},
        {"enable=\"0\"", kOk + "runbe: enable=\"0\";", runbe, true, 0},
        {"enable unquoted missing", kOk + "enable=1", runbe, false, kSentinel},
        {"distance=\"12.7\" reads 12", kOk + "distance=\"12.7\"", stitch, true, 120},
        {"distance=\"3\"", kOk + "distance=\"3\"", stitch, true, 30},
        {"distance missing", kOk + "distance=12", stitch, false, -770},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneReplyBoard b(c.reply);
        int out = kSentinel;
        EXPECT_EQ(c.op(&out), c.ok);
        EXPECT_EQ(out, c.value);
    }
}

// Both keys are searched from the start of the text, so their order does not matter. Left is
// stored as soon as it is found: with right missing the call fails but leaves {3, -9}. With left
// missing, right is not stored even if present.
TEST(MsgMngReplies, AvsPairStoresLeftBeforeLookingForRight)
{
    struct Case {
        const char *name;
        std::string reply;
        bool ok;
        int left, right;
    } cases[] = {
        {"both", kOk + "leftmipiid=3 rightmipiid=5", true, 3, 5},
        {"right first in the text", kOk + "rightmipiid=6&leftmipiid=1", true, 1, 6},
        {"only right missing", kOk + "leftmipiid=3", false, 3, -9},
        {"left missing", kOk + "rightmipiid=5", false, -9, -9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneReplyBoard b(c.reply);
        int pair[2] = {-9, -9};
        EXPECT_EQ(Mng().GetAvsChnAttr(pair), c.ok);
        EXPECT_EQ(pair[0], c.left);
        EXPECT_EQ(pair[1], c.right);
    }
}

// Presets the structure as 38 words of 32 bits with one value, so that a word the parser did not
// write can be recognized afterwards.
MEDIA_CAPABILITY_S Filled(OSAL_S32 v)
{
    MEDIA_CAPABILITY_S caps;
    OSAL_S32 *w = reinterpret_cast<OSAL_S32 *>(&caps);
    for (int i = 0; i < 38; ++i)
        w[i] = v;
    return caps;
}

const OSAL_S32 *Words(const MEDIA_CAPABILITY_S &c) { return reinterpret_cast<const OSAL_S32 *>(&c); }

// Checks where the values land by comparing the structure as plain words. The reply gives the keys
// in another order than the words, so a parser that relied on position would fail.
TEST(MsgMngReplies, CapabilitiesFillOnlyTheWordsOfTheKeysFound)
{
    OneReplyBoard b(kOk + "vencchnnum=\"2\" vichnnum=\"1\" videvnum=\"3\" ispdevnum=\"4\" wdrmodenum=\"3\" "
                          "wdrmode_0=\"0\" wdrmode_1=\"4\" wdrmode_2=\"8\"");
    MEDIA_CAPABILITY_S caps = Filled(-5);
    ASSERT_TRUE(Mng().GetMediaCapabilities(&caps));
    const OSAL_S32 *w = Words(caps);
    // Start from the preset and change only what the reply names: the modes 0, 4 and 8 go to words
    // 25 to 27, vichnnum 1 to word 35 and vencchnnum 2 to word 36.
    std::vector<OSAL_S32> expected(38, -5);
    expected[21] = 3;
    expected[23] = 4;
    expected[24] = 3;
    expected[25] = 0;
    expected[26] = 4;
    expected[27] = 8;
    expected[35] = 1;
    expected[36] = 2;
    EXPECT_EQ(std::vector<OSAL_S32>(w, w + 38), expected) << "words 28-34 and the reserved ones stay as preset";
    EXPECT_EQ(caps.WdrMode(2), 8);
    // The reply has no fourth mode, so reading it returns the preset.
    EXPECT_EQ(caps.WdrMode(3), -5);
}

// wdrmodenum is limited to 10, the number of mode words from 25 to 34. The two channel and device
// counts stop at 64: 64 is kept, 65 becomes 64. A 20-digit number ends at the same limit instead
// of wrapping.
TEST(MsgMngReplies, CapabilityCountsAreClamped)
{
    struct Case {
        const char *reply;
        OSAL_S32 wdrmodenum, videvnum, vencchnnum;
    } cases[] = {
        {"wdrmodenum=\"12\" videvnum=\"100000\" vencchnnum=\"100000\"", 10, 64, 64},
        {"wdrmodenum=\"10\" videvnum=\"64\" vencchnnum=\"65\"", 10, 64, 64},
        {"wdrmodenum=\"99999999999999999999\" videvnum=\"1\" vencchnnum=\"0\"", 10, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        OneReplyBoard b(kOk + c.reply);
        MEDIA_CAPABILITY_S caps {};
        ASSERT_TRUE(Mng().GetMediaCapabilities(&caps));
        EXPECT_EQ(caps.wdrmodenum, c.wdrmodenum);
        EXPECT_EQ(caps.videvnum, c.videvnum);
        EXPECT_EQ(caps.vencchnnum, c.vencchnnum);
    }
}

// Unlike the single-value queries, this one succeeds on any reply. A caller cannot tell from the
// return value whether a key was found and has to preset the structure.
TEST(MsgMngReplies, CapabilitiesSucceedWithNoKeyAndLeaveEverything)
{
    OneReplyBoard b(kOk + "nothing here");
    MEDIA_CAPABILITY_S caps = Filled(7);
    ASSERT_TRUE(Mng().GetMediaCapabilities(&caps));
    const OSAL_S32 *w = Words(caps);
    EXPECT_EQ(std::vector<OSAL_S32>(w, w + 38), std::vector<OSAL_S32>(38, 7));
}

TEST(MsgMngReplies, InformationCopiesTheFirstReadCutToCapacity)
{
    {
        const std::string reply = kOk + "resolution=\"640\"\"360\" Fps=\"25\"";
        OneReplyBoard b(reply);
        // One byte more than the call may write. The Z filling shows a missing terminator, and the
        // last byte shows a write past the limit.
        char buf[2049];
        std::memset(buf, 'Z', sizeof buf);
        ASSERT_TRUE(Mng().GetInformation(1, 0, buf));
        EXPECT_EQ(std::string(buf), reply);
    }
    {
        std::string reply = kOk;
        // Built well past the limit, so the copy has to be cut: 2047 characters and the terminator
        // make up the 2048 bytes.
        while (reply.size() < 3000)
            reply += "abcdefghij";
        OneReplyBoard b(reply);
        char buf[2049];
        std::memset(buf, 'Z', sizeof buf);
        ASSERT_TRUE(Mng().GetInformation(1, 0, buf));
        EXPECT_EQ(std::strlen(buf), 2047u);
        EXPECT_EQ(std::string(buf), reply.substr(0, 2047));
        EXPECT_EQ(buf[2048], 'Z') << "never more than 2048 bytes written";
    }
}

// A key placed so that it ends exactly at the 2047th byte that is read: its
// value would lie past the text, so it counts as missing (under ASan this
// also shows that nothing past the terminator is read).
TEST(MsgMngReplies, KeyAtTheVeryEndOfAFullReplyIsMissing)
{
    struct Case {
        const char *key;
        std::function<bool(int *)> op;
    } cases[] = {
        {"gopmode", [](int *o) { return Mng().GetGopMode(0, o); }},
        {"gopmode=", [](int *o) { return Mng().GetGopMode(0, o); }},
        {"wdrmode=\"", [](int *o) { return Mng().GetWdrMode(0, o); }},
        {"enable=\"", [](int *o) { return Mng().GetRunBe(o); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        std::string reply = kOk;
        // Dots fill the gap so that the key's last character is byte 2047. For "gopmode=" that is
        // 2047 - 44 - 8 = 1995 dots.
        reply += std::string(2047 - reply.size() - std::strlen(c.key), '.');
        reply += c.key;
        ASSERT_EQ(reply.size(), 2047u);
        reply += "5\"";  // beyond the one read's capacity
        OneReplyBoard b(reply);
        int out = -3;
        // The digit that follows on the wire must not be found, neither by a second read nor by
        // looking beyond the text.
        EXPECT_FALSE(c.op(&out));
        EXPECT_EQ(out, -3);
    }
}

// ---------------------------------------------------------------------------
// Transport.

TEST(MsgMngTransport, OnlyTheFirstReadCounts)
{
    // Replies here are sent in two writes 200 ms apart, long enough for the client to read the
    // first one alone.
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    {
        OneReplyBoard b(head + "gopmode=4", head.size(), 200);
        int out = -1;
        EXPECT_FALSE(Mng().GetGopMode(0, &out)) << "the value came in the second write";
        EXPECT_EQ(out, -1);
    }
    {
        // Eight characters past the headers is just after the equals sign, so the key is complete
        // but its value is not. That must count as missing, not as 0.
        OneReplyBoard b(head + "gopmode=4", head.size() + 8, 200);  // "gopmode=" now, "4" later
        int out = -1;
        EXPECT_FALSE(Mng().GetGopMode(0, &out));
        EXPECT_EQ(out, -1);
    }
    {
        // The first write holds only headers, so the call succeeds while wdrmodenum keeps its
        // preset 1.
        OneReplyBoard b(kOk + "wdrmodenum=\"3\"", kOk.size(), 200);
        MEDIA_CAPABILITY_S caps = Filled(1);
        EXPECT_TRUE(Mng().GetMediaCapabilities(&caps)) << "a reply without keys still counts";
        EXPECT_EQ(caps.wdrmodenum, 1);
    }
}

TEST(MsgMngTransport, ClosedPortFailsWithinAboutASecond)
{
    uint16_t port = 0;
    // Listening on port 0 makes the system choose a free port. Closing it again leaves a number
    // that nobody listens on.
    const int fd = osal::SocketListen("127.0.0.1", 0, &port);
    ASSERT_GE(fd, 0);
    osal::SocketClose(fd);
    Mng().SetAddress(QStringLiteral("127.0.0.1"), QString::number(port));
    QElapsedTimer t;
    t.start();
    int v = 5;
    MEDIA_CAPABILITY_S caps = Filled(2);
    EXPECT_FALSE(Mng().GetGopMode(0, &v));
    EXPECT_FALSE(Mng().GetMediaCapabilities(&caps));
    EXPECT_FALSE(Mng().SetRunBe(1));
    // The limit covers the three failed calls together, so none of them may sit through a reply
    // window.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(caps.vencchnnum, 2);
}

TEST(MsgMngTransport, PeerClosingWithoutAReplyFails)
{
    LocalBoard board;
    CgiRoute r;
    r.match = "cgi";
    r.closeWithoutReply = true;
    board.AddCgiRoute(r);
    ASSERT_TRUE(board.Start());
    PointAt(board);
    char buf[2048];
    // A known text shows that a failed exchange does not even clear the caller's buffer.
    std::strcpy(buf, "kept");
    EXPECT_FALSE(Mng().GetInformation(1, 0, buf));
    EXPECT_STREQ(buf, "kept");
}

TEST(MsgMngTransport, SettingReturnsOnceWrittenWithoutWaitingForTheBoard)
{
    LocalBoard board;
    // This board never answers and only waits for the client to close. If a setting waited for a
    // reply, the call would run past the one-second limit below.
    board.SetConnectionHandler([](test::BoardConn &c) { c.WaitForPeerClose(20000); });
    ASSERT_TRUE(board.Start());
    PointAt(board);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(Mng().SetWdrMode(0, 4));
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(MsgMngTransport, RequestLongerThanItsBufferIsRefusedUnsent)
{
    OneReplyBoard b(kOk + "gopmode=1");
    char reply[2048];
    // Builds a request of exactly the given length: 9 characters of start, 4 of line ends and the
    // rest filling. For 2047 that is 2034 letters.
    auto request = [](int size) {
        return QStringLiteral("GET /cgi?") + QString(size - 9 - 4, QLatin1Char('a')) + QStringLiteral("\r\n\r\n");
    };
    ASSERT_EQ(request(2047).size(), 2047);
    // The limit counts the closing zero: 2047 + 1 fills a buffer of 2048, and one character more
    // no longer fits.
    EXPECT_TRUE(Mng().SendCgiRequest(request(2047), reply, sizeof reply)) << "2047 characters and the zero fit";
    EXPECT_FALSE(Mng().SendCgiRequest(request(2048), reply, sizeof reply));
    // Wait until the accepted exchange has closed, then count: only that one may have reached the
    // board.
    EXPECT_TRUE(b.board.WaitForOpenConnections(0));
    EXPECT_EQ(b.board.ConnectionCount(), 1) << "the refused one never connects";
}

TEST(MsgMngTransport, BeforeLoginTheAddressIsAllOnesAndNothingConnects)
{
    // Compares the values taken at program start, because other tests may have changed the
    // instance by now.
    EXPECT_EQ(g_firstAddress, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(g_firstPort, 80u);
    // Puts the initial address back, so the exchange really runs against it whatever test came
    // before.
    Mng().SetAddress(g_firstAddress, QString::number(g_firstPort));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Mng().SetRunBe(1));
    EXPECT_LT(t.elapsed(), 1500);
}

// A peer that accepts and never answers costs the whole reply window: 25 waits
// (shortened here to 20 ms each), then failure with the output untouched.
TEST(MsgMngTransport, SilentPeerFailsAfterTheReplyWaits)
{
    LocalBoard board;
    board.SetConnectionHandler([](test::BoardConn &c) { c.WaitForPeerClose(30000); });
    ASSERT_TRUE(board.Start());
    PointAt(board);
    // Shortens each wait but keeps their number, so the least total is 25 × 20 = 500 ms.
    Mng().SetReplyWindow(20, MsgMng::kReplyWaits);
    QElapsedTimer t;
    t.start();
    int v = 9;
    const bool ok = Mng().GetGopMode(0, &v);
    const qint64 ms = t.elapsed();
    // Restored before the checks, since the window belongs to the shared instance and later tests
    // count on the normal one.
    Mng().SetReplyWindow(MsgMng::kReplyWaitMs, MsgMng::kReplyWaits);
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, 9);
    // The lower limit proves that all the waits were used, the upper one that the shortened length
    // was applied.
    EXPECT_GE(ms, 20 * MsgMng::kReplyWaits);
    EXPECT_LT(ms, 3000);
}

// A peer that closes without a word ends the exchange at once, not after the
// whole window.
TEST(MsgMngTransport, PeerClosingWithoutReplyFailsAtOnce)
{
    LocalBoard board;
    // The board closes as soon as it has the connection, without reading the request.
    board.SetConnectionHandler([](test::BoardConn &c) { c.Close(); });
    ASSERT_TRUE(board.Start());
    PointAt(board);
    QElapsedTimer t;
    t.start();
    int v = 9;
    EXPECT_FALSE(Mng().GetGopMode(0, &v));
    EXPECT_EQ(v, 9);
    EXPECT_LT(t.elapsed(), 5000);
}

// ---------------------------------------------------------------------------
// The readers themselves, on texts without the network.

TEST(MsgMngKeyReader, GetKeyValueReadsTwoCharactersAfterTheKey)
{
    struct Case {
        const char *text;
        const char *key;
        int expected;
    } cases[] = {
        {"a videvnum=\"3\" b", "videvnum", 3},
        {"videvnum=\"-12\"", "videvnum", -12},
        {"videvnum=\"x\"", "videvnum", 0},
        {"videvnum=\"2147483648\"", "videvnum", INT_MAX},
        {"videvnum=\"-2147483649\"", "videvnum", INT_MIN},
        {"videvnum=\"-2147483648\"", "videvnum", INT_MIN},
        {"videvnum=", "videvnum", 99},  // no value character: missing
        {"videvnum=\"", "videvnum", 99},
        {"videvnum", "videvnum", 99},
        {"Videvnum=\"3\"", "videvnum", 99},
        {"", "videvnum", 99},
    };
    for (const auto &c : cases) {
        int v = 99;
        MsgMng::GetKeyValue(c.text, c.key, &v);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // A null text is treated like a missing key: the output keeps its 4.
    int v = 4;
    MsgMng::GetKeyValue(nullptr, "k", &v);
    EXPECT_EQ(v, 4);
}

// No board runs here. A null output has to be reported as failure, not written through.
TEST(MsgMngKeyReader, NullOutputsAreRefused)
{
    Mng().SetAddress(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    EXPECT_FALSE(Mng().GetMediaCapabilities(nullptr));
    EXPECT_FALSE(Mng().GetInformation(0, 0, nullptr));
    EXPECT_FALSE(Mng().GetGopMode(0, nullptr));
    EXPECT_FALSE(Mng().GetWdrMode(0, nullptr));
    EXPECT_FALSE(Mng().GetAvsChnAttr(nullptr));
    EXPECT_FALSE(Mng().GetStitchParam(nullptr));
    EXPECT_FALSE(Mng().GetRunBe(nullptr));
}

// The worker that runs a window's exchanges: answers on the context's thread
// in the order asked, none after the context or the worker has gone, and a
// silent board does not hold the worker's end.
TEST(CgiWorker, AnswersInOrderOnTheContextThread)
{
    OneReplyBoard b("HTTP/1.1 200 OK\r\n\r\nvencchnnum=\"5\"");
    // Declared outside the worker's block, so the context outlives the worker and each answer
    // still has its receiver.
    QObject context;
    std::vector<int> applied;
    std::vector<bool> onGui;
    {
        CgiWorker worker;
        // Each job mixes its number into the result, 5 × 10 + i, so the answers must arrive as 50
        // to 54 and a swapped pair would show. A failed exchange would give -1.
        for (int i = 0; i < 5; ++i) {
            worker.Run<int>(
                &context,
                [i] {
                    MEDIA_CAPABILITY_S caps {};
                    return Mng().GetMediaCapabilities(&caps) ? caps.vencchnnum * 10 + i : -1;
                },
                [&](int v) {
                    applied.push_back(v);
                    // Tells where the answer was applied. The job itself runs elsewhere, so this
                    // must be the application's thread each time.
                    onGui.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
                });
        }
        QElapsedTimer t;
        t.start();
        // The worker counts an exchange done just after it queued the answer,
        // so the last answer can be applied while it still counts: wait for both.
        while ((applied.size() < 5 || worker.Pending() != 0) && t.elapsed() < ScaledMs(10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(worker.Pending(), 0);
    }
    EXPECT_EQ(applied, (std::vector<int> {50, 51, 52, 53, 54}));
    EXPECT_EQ(onGui, std::vector<bool>(5, true));

    // A context gone before its answer: nothing is applied.
    bool late = false;
    {
        CgiWorker worker;
        // On the heap, so that it can be deleted while its answer is still queued.
        auto *gone = new QObject;
        worker.Run<int>(gone, [] { return 1; }, [&](int) { late = true; });
        QElapsedTimer w;
        w.start();
        // Sleeps without processing events, so the finished answer stays undelivered in this
        // thread's queue until the context is deleted.
        while (worker.Pending() != 0 && w.elapsed() < ScaledMs(10000))
            QThread::msleep(1);
        ASSERT_EQ(worker.Pending(), 0);
        delete gone;
        // Gives a leftover answer its chance to run. Without this the check below would pass even
        // if one were still waiting.
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(late);
}

TEST(CgiWorker, ASilentBoardDoesNotHoldItsEnd)
{
    LocalBoard board;
    CgiRoute silent;
    silent.match = "cgi-bin";
    // This route takes the request and never replies, so the first exchange stays in hand.
    silent.silent = true;
    board.AddCgiRoute(silent);
    ASSERT_TRUE(board.Start());
    PointAt(board);
    QObject context;
    bool applied = false;
    // Held by pointer, so the test can end the worker at a chosen moment and time it.
    auto worker = std::make_unique<CgiWorker>();
    for (int i = 0; i < 3; ++i)
        worker->Run<bool>(
            &context,
            [] {
                char reply[MsgMng::kReplyBufferSize];
                return Mng().GetInformation(1, 0, reply);
            },
            [&](bool) { applied = true; });
    // Makes sure the first exchange has really reached the board. Otherwise the worker could be
    // ended before it had anything to wait for.
    ASSERT_TRUE(board.WaitForRequests(1));
    // One exchange is waiting for its reply and two are queued behind it. All three count as
    // pending.
    EXPECT_EQ(worker->Pending(), 3);
    QElapsedTimer t;
    t.start();
    worker.reset(); // the exchange in hand gives up at its next wait, the rest never start
    EXPECT_LT(t.elapsed(), 1500);
    // An answer posted during the shutdown would be applied here, although the context is still
    // alive.
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
    // The two queued jobs must have been dropped, not run on the way out, so the board saw a
    // single request.
    EXPECT_EQ(board.Requests().size(), 1u);
}

} // namespace

// Own main instead of the one from gtest, because CgiWorker's answers need an application object
// whose thread processes events.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Taken before any test calls SetAddress on the shared instance. Read later, these values
    // would depend on which tests ran first.
    g_firstAddress = Mng().Address();
    g_firstPort = Mng().Port();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
