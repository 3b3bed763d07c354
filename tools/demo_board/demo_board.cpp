// A stand-in board for trying the program without hardware: answers the
// capability, status and settings requests and streams an H.264 file (with
// access-unit delimiters) as the live picture of every channel, in a loop.
//
//   corvanex_demo_board --stream live.h264 [--host 127.0.0.1] [--port 80]
//                       [--fps 25] [--width 640] [--height 360] [--log]
// --log prints the first line of every request as it arrives.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "LocalBoard.h"

using Corvanex::test::CgiRoute;
using Corvanex::test::LocalBoard;

namespace {

// Written by the signal handler and polled by the loop in main; volatile sig_atomic_t is a type
// that a handler may portably store to.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// Why the board's address could not be bound, in the words a user acts on.
std::string BindFailureText(const std::error_code &why, int port)
{
    // Comparing with std::errc works through the error's category, so the errno value that main
    // wraps in generic_category matches without platform-specific numbers.
    if (why == std::errc::address_in_use)
        return "the port is in use: another program listens on it";
    if (why == std::errc::permission_denied)
        return "port " + std::to_string(port) + " needs root or the bind capability";
    if (why == std::errc::address_not_available)
        return "the address is not one of this machine's";
    return why.message();
}

void Usage()
{
    std::fprintf(stderr, "usage: corvanex_demo_board --stream FILE.h264 [--host IP] [--port N] [--fps N]"
                         " [--width N] [--height N] [--log]\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    std::string stream;
    int port = 80;
    int fps = 25;
    int width = 640;
    int height = 360;
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value option that comes last has no value, so it matches none of the branches below
        // and ends in the usage text with status 2.
        const bool hasValue = i + 1 < argc;
        if (a == "--stream" && hasValue)
            stream = argv[++i];
        else if (a == "--host" && hasValue)
            host = argv[++i];
        else if (a == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (a == "--fps" && hasValue)
            fps = std::atoi(argv[++i]);
        else if (a == "--width" && hasValue)
            width = std::atoi(argv[++i]);
        else if (a == "--height" && hasValue)
            height = std::atoi(argv[++i]);
        else if (a == "--log")
            log = true;
        else {
            Usage();
            return 2;
        }
    }
    // atoi gives 0 for text that is not a number, so the lower bounds refuse that as well. The
    // port range also keeps the cast to uint16_t below from changing the value.
    if (stream.empty() || port < 1 || port > 65535 || fps < 1 || fps > 120 || width < 1 || height < 1) {
        Usage();
        return 2;
    }
    const std::string bytes = Corvanex::test::ReadFileBytes(stream);
    const auto units = Corvanex::test::SplitAtAccessUnitDelimiters(bytes, false);
    if (units.empty()) {
        std::fprintf(stderr, "corvanex_demo_board: %s holds no access units (it needs access-unit delimiters)\n",
                     stream.c_str());
        return 1;
    }

    LocalBoard board(host, static_cast<uint16_t>(port));
    // Payload type 96 has to agree with the "m=video 96" line of the reply template below.
    board.Live().SetUnits(units, 96, fps);
    board.Live().loops = 0;
    // The picture size and rate come from the options, not from the stream. With the defaults the
    // last line reads "m=video 96 H264/90000/640/360/25/2048".
    board.Live().replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                 "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                 "m=video 96 H264/90000/" +
                                 std::to_string(width) + "/" + std::to_string(height) + "/" + std::to_string(fps) +
                                 "/2048\r\n\r\n";
    // The empty line ends the headers, so whatever a route appends to this string is the reply's
    // body.
    const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
    // Holds the board by reference and fills one route per call; all calls come before Start, so
    // the replies are in place when the first request arrives.
    auto route = [&board](const char *match, const std::string &reply, bool readBody = false) {
        CgiRoute r;
        r.match = match;
        r.reply = reply;
        r.readBodyUntilClose = readBody;
        board.AddCgiRoute(r);
    };
    route("getmediacapabilities", ok + "vencchnnum=\"2\" vichnnum=\"1\" videvnum=\"1\" ispdevnum=\"1\" "
                                       "wdrmodenum=\"3\" wdrmode_0=\"0\" wdrmode_1=\"4\" wdrmode_2=\"8\"\r\n");
    // The size is two quoted values side by side: with the defaults, resolution="640""360"
    // Fps="25".
    route("getinformation", ok + "resolution=\"" + std::to_string(width) + "\"\"" + std::to_string(height) +
                                 "\" Fps=\"" + std::to_string(fps) +
                                 "\" Rate=\"2048\" Exposure=\"100\"\"20000\"\r\n");
    route("getimagebasecfg", ok + "wdrmode=\"0\"\r\n");
    route("getavschnattr", ok + "leftmipiid=0 rightmipiid=1\r\n");
    route("getstitchparam", ok + "distance=\"12\"\r\n");
    route("getrunbe", ok + "enable=\"0\"\r\n");
    route("getgopattr", ok + "gopmode=\"0\"\r\n");
    // The one route registered with readBodyUntilClose set, and with an empty reply instead of the
    // status line the others send.
    route("param.cgi", "", true);

    if (!board.Start()) {
        // Copied out first, since building the message or printing it could overwrite errno.
        const std::error_code why(errno, std::generic_category());
        std::fprintf(stderr, "corvanex_demo_board: cannot listen on %s:%d (%s)\n", host.c_str(), port,
                     BindFailureText(why, port).c_str());
        return 1;
    }
    // Installed only once the board listens; before this point the signals keep their default
    // action and end the process directly.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("corvanex_demo_board: %s:%d, %zu access units of %s at %d fps\n", host.c_str(), port, units.size(),
                stream.c_str(), fps);
    // Output to a pipe or file is buffered in blocks, so without the flush a script waiting for
    // this line would not see it yet.
    std::fflush(stdout);
    size_t shown = 0;
    while (!g_stop) {
        // A stop signal is noticed when the loop condition is next tested, so the pause bounds the
        // delay to about 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!log)
            continue;
        // The whole list is fetched on each pass and `shown` marks how much of it is already
        // printed: with shown at 3 and five requests, indices 3 and 4 are printed. This relies on
        // the list only growing.
        const auto requests = board.Requests();
        // Without a line break find returns npos, and substr then yields the whole text.
        for (; shown < requests.size(); ++shown)
            std::printf("request: %s\n", requests[shown].substr(0, requests[shown].find("\r\n")).c_str());
        std::fflush(stdout);
    }
    board.Stop();
    return 0;
}
