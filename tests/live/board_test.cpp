// The local board's own CGI and INI behaviour, which other areas' tests rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LiveTestSupport.h"
#include "SockUtils.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Exercises the local board over loopback sockets and its stream splitter on hand-made bytes.
// Exchange sends one raw request on a new connection and gathers the reply until a receive gives
// zero or less, so a reply counts as complete when the board closes. The first test runs its
// requests one after another, which fixes their order in the board's records, and then compares
// those records with the bytes sent.
std::string Exchange(uint16_t port, const std::string &request, bool closeWrite = false)
{
    CVX_SOCKET s = 0;
    if (ConnectTcp("127.0.0.1", port, &s) != 0)
        return "<no connection>";
    SendTcp(s, request.data(), static_cast<OSAL_U32>(request.size()));
    if (closeWrite)
        osal::SocketShutdownWrite(s); // a post: the body ends where the connection does
    std::string got;
    char buf[4096];
    for (;;) {
        OSAL_S32 n = static_cast<OSAL_S32>(osal::SocketRecv(s, buf, sizeof buf));
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    CloseTcp(s);
    return got;
}

TEST(LocalBoardPeer, CgiRoutesAndIniUpload)
{
    LocalBoard board;
    board.AddCgiRoute({"getinformation.cgi", "resolution=\"640\"\"360\" Fps=\"25\""});
    // 11 is the length of "first-part|"; however the body is cut on its way, the client must
    // receive the joined text.
    CgiRoute split {"getmediacapabilities.cgi", "first-part|second-part", 11, 150};
    board.AddCgiRoute(split);
    CgiRoute refuse {"getrunbe.cgi", "", 0, 0, 0, true};
    board.AddCgiRoute(refuse);
    CgiRoute post {"param.cgi", "", 0, 0, 0, false, true};
    board.AddCgiRoute(post);
    ASSERT_TRUE(board.Start());
    const uint16_t ini = board.StartIniPort(0xB0);
    ASSERT_NE(ini, 0);

    const std::string info = "GET /cgi-bin/getinformation.cgi?-mode=1&-chn=0 HTTP/1.1\r\nHost:127.0.0.1 \r\n\r\n";
    EXPECT_EQ(Exchange(board.Port(), info), "resolution=\"640\"\"360\" Fps=\"25\"");
    EXPECT_EQ(Exchange(board.Port(), "GET /web/cgi-bin/getmediacapabilities.cgi? HTTP/1.1\r\n\r\n"),
              "first-part|second-part");
    // An empty string means the connection was made and no byte came back; a failed connect would
    // give "<no connection>" instead.
    EXPECT_EQ(Exchange(board.Port(), "GET /web/cgi-bin/getrunbe.cgi? HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(Exchange(board.Port(), "post /web/cgi-bin/param.cgi HTTP/1.0\r\n\r\ncmd=setrunbe&-enable=1\r\n", true), "");
    // Wait until no connection is open before reading the records, so that the last exchange is
    // finished.
    ASSERT_TRUE(board.WaitForOpenConnections(0));
    const auto reqs = board.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0], info);
    // Index 3 is the post, the fourth connection made to this port.
    const auto bytes = board.ConnectionBytes();
    EXPECT_EQ(bytes.at(3), "post /web/cgi-bin/param.cgi HTTP/1.0\r\n\r\ncmd=setrunbe&-enable=1\r\n")
        << "the body is recorded with its request";

    // The explicit length keeps the three zero bytes, which a plain C string would drop. The
    // prefix is 3 in little-endian order, the size of "a=b".
    std::string upload = std::string("\x03\x00\x00\x00", 4) + "a=b";
    // The reply is the single byte handed to StartIniPort.
    EXPECT_EQ(Exchange(ini, upload), "\xB0");
    ASSERT_EQ(board.IniUploads().size(), 1u);
    EXPECT_EQ(board.IniUploads()[0], upload);
}

TEST(LocalBoardPeer, SplitsStreamsAtDelimitersWithoutThem)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes of the start codes; as plain C strings these literals
    // would be empty.
    const std::string aud = "\x00\x00\x00\x01\x09\xf0"s;
    const std::string sps = "\x00\x00\x00\x01\x67\x42"s, idr = "\x00\x00\x01\x65\x88\x80"s, p = "\x00\x00\x01\x41\x9a"s;
    const auto units = SplitAtAccessUnitDelimiters(aud + sps + idr + aud + p + aud + p, false);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].bytes, sps + idr);
    EXPECT_TRUE(units[0].key);
    EXPECT_EQ(units[1].bytes, p);
    EXPECT_FALSE(units[1].key);
    const std::string hevcAud = "\x00\x00\x00\x01\x46\x01\x10"s, hidr = "\x00\x00\x01\x26\x01\xaf"s;
    // HEVC keeps the NAL type in bits 1 to 6 of the first header byte: 0x46 is type 35, a
    // delimiter, 0x26 is 19, an IDR, and 0x02 is 1, an ordinary picture.
    const auto h = SplitAtAccessUnitDelimiters(hevcAud + hidr + hevcAud + "\x00\x00\x01\x02\x01\xd0"s, true);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].bytes, hidr);
    EXPECT_TRUE(h[0].key);
    EXPECT_FALSE(h[1].key);
}

} // namespace
