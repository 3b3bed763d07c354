// Runs the local board by hand: the live session with a stream from a file,
// the CGI replies the shell asks for, and the INI upload port. Every request
// is printed as it arrives.
//
//   local_board [--host 127.0.0.1] [--port 80] [--stream live.h264] [--hevc]
//               [--fps 25] [--ini-port-reply 176]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "LocalBoard.h"

using namespace Corvanex::test;

namespace {

// The only state shared between the signal handler and main's loop, which tests it once per pass.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// No Content-Length is sent; with "Connection: close" the client takes the end of the connection
// as the end of the body.
std::string Reply(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1", stream;
    // 0xB0 is the 176 that the usage example passes to --ini-port-reply.
    int port = 80, fps = 25, iniReply = 0xB0;
    bool hevc = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Yields an empty string when the value is missing, which atoi turns into 0 for the
        // numeric options.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--host")
            host = next();
        else if (a == "--port")
            port = std::atoi(next().c_str());
        else if (a == "--stream")
            stream = next();
        else if (a == "--fps")
            fps = std::atoi(next().c_str());
        else if (a == "--hevc")
            hevc = true;
        else if (a == "--ini-port-reply")
            iniReply = std::atoi(next().c_str());
        else {
            std::fprintf(stderr, "usage: %s [--host H] [--port P] [--stream FILE] [--hevc] [--fps N] "
                                 "[--ini-port-reply BYTE]\n", argv[0]);
            return 2;
        }
    }
    LocalBoard board(host, static_cast<uint16_t>(port));
    if (!stream.empty()) {
        // Split after all options are read, so --hevc counts whether it stands before or after
        // --stream.
        std::vector<BoardUnit> units = SplitAtAccessUnitDelimiters(ReadFileBytes(stream), hevc);
        if (units.empty()) {
            std::fprintf(stderr, "no access units in %s (made with access-unit delimiters?)\n", stream.c_str());
            return 1;
        }
        // The payload type must match the reply's "m=video" line, which for H.265 is the template
        // set below with 98.
        board.Live().SetUnits(units, hevc ? 98 : 96, fps);
        board.Live().loops = 0;
        // Only H.265 replaces the template; an H.264 stream runs with the one the board already
        // holds.
        if (hevc)
            board.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                         "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                         "m=video 98 H265/90000/640/360/25/2048\r\n\r\n";
    }
    board.AddCgiRoute({"getmediacapabilities.cgi",
                       Reply("vencchnnum=\"2\" vichnnum=\"1\" videvnum=\"1\" ispdevnum=\"1\" wdrmodenum=\"3\" "
                             "wdrmode_0=\"0\" wdrmode_1=\"4\" wdrmode_2=\"8\"")});
    // Fixed text: --fps changes the rate given to SetUnits but not the Fps value reported here.
    board.AddCgiRoute({"getinformation.cgi",
                       Reply("resolution=\"640\"\"360\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"")});
    // Mode 4 is one of the three modes listed in the capabilities reply above (wdrmode_1), so the
    // two replies agree.
    board.AddCgiRoute({"getimagebasecfg.cgi", Reply("wdrmode=\"4\"")});
    board.AddCgiRoute({"getavschnattr.cgi", Reply("leftmipiid=3 rightmipiid=5")});
    board.AddCgiRoute({"getstitchparam.cgi", Reply("distance=\"12\"")});
    board.AddCgiRoute({"getrunbe.cgi", Reply("enable=\"1\"")});
    // The values are matched to CgiRoute's members by position, so adding or reordering members
    // there shifts what they set.
    CgiRoute post {"param.cgi", "", 0, 0, 0, false, true};
    board.AddCgiRoute(post);
    if (!board.Start()) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    // Opened only after Start has succeeded, and before the line below, which reports both ports.
    const uint16_t ini = board.StartIniPort(iniReply);
    std::printf("board on %s:%u, INI port %u\n", host.c_str(), board.Port(), ini);
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Counts of requests and uploads already printed; each pass fetches both lists whole and
    // prints only what lies beyond these.
    size_t shown = 0, uploads = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto reqs = board.Requests();
        // Prints the full request text, numbered from 1 across the whole run.
        for (; shown < reqs.size(); ++shown)
            std::printf("---- request %zu\n%s", shown + 1, reqs[shown].c_str());
        auto ups = board.IniUploads();
        // The printed size leaves out four bytes of the stored entry: one of 104 bytes is reported
        // as 100.
        for (; uploads < ups.size(); ++uploads)
            std::printf("---- INI upload of %zu bytes\n", ups[uploads].size() - 4);
        std::fflush(stdout);
    }
    board.Stop();
    return 0;
}
