// A board on a loopback address for tests and the board tools: a real TCP peer that accepts,
// records every byte it receives, answers the live session's "play" request
// (optionally with 401 first), streams '$'-framed RTP packets, honours the
// key-frame request, and answers scripted CGI requests and the INI upload.
//
// Typical use:
//   LocalBoard board;                       // 127.0.0.1, ephemeral port
//   board.Live().SetUnits(units, 96, 25);   // access units from an elementary stream
//   ASSERT_TRUE(board.Start());
//   ... connect to board.Port() ...
//   board.WaitForRequests(1); board.PlayRequests()[0] == expected bytes
//
// Extending it: AddCgiRoute for canned replies matched by a request substring,
// AddRequestHandler for anything scripted, SetConnectionHandler to take over
// every connection (raw byte scripts, silent peers), StartIniPort for the
// configuration upload.
#ifndef CORVANEX_TEST_LOCAL_BOARD_H
#define CORVANEX_TEST_LOCAL_BOARD_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Corvanex {
namespace test {

struct BoardUnit {
    std::string bytes; // one access unit, Annex-B, without its delimiter
    bool key = false;  // holds an IDR picture
};

std::string ReadFileBytes(const std::string &path);
// Cuts an Annex-B stream at its access-unit delimiters (H.264 NAL type 9,
// H.265 type 35) and drops the delimiters.
std::vector<BoardUnit> SplitAtAccessUnitDelimiters(const std::string &stream, bool hevc);

// How a board packs an SVAC3 stream into RTP packets: the sequence header and
// PPS in the packet of the picture that follows them, in a packet of their
// own, or every NAL unit in a packet of its own.
enum class Svac3Framing { kHeadersWithPicture, kHeadersApart, kOneNalPerPacket };
// Cuts an SVAC3 stream (units behind 00 00 00 01, the type in the low 5 bits
// of the second header byte) into packets. A picture runs from its picture
// header to the next picture header or header unit; packets that hold a
// sequence header are the key ones.
std::vector<BoardUnit> SplitSvac3Stream(const std::string &stream, Svac3Framing framing);

// '$', 3 bytes, big-endian L = 12 + payload length, a 12-byte RTP header, payload.
std::string MakeRtpPacket(int payloadType, const std::string &payload, uint16_t seq, uint32_t ts,
                          uint32_t ssrc = 0x4C425244);
// The same with a length field of the caller's choosing (for wrong lengths).
std::string MakeRtpPacketWithLength(uint32_t lengthField, int payloadType, const std::string &payload, uint16_t seq,
                                    uint32_t ts);

class LocalBoard;

// One accepted connection, as handlers see it.
class BoardConn {
public:
    BoardConn(LocalBoard *board, int fd, int index) : m_board(board), m_fd(fd), m_index(index) {}
    // Reads one request header block (up to and including the empty line);
    // empty when the peer closed, the board stops or timeoutMs passed.
    std::string ReadRequest(int timeoutMs = 5000);
    // Reads up to `n` bytes (fewer when the peer closes or time runs out).
    std::string ReadBytes(size_t n, int timeoutMs = 5000);
    // Reads until the peer closes (or time runs out).
    std::string ReadUntilClose(int timeoutMs = 5000);
    // Writes with the board's fragmenting; false when the peer is gone.
    bool Write(const std::string &bytes);
    // Waits until the peer closes or the board stops.
    void WaitForPeerClose(int timeoutMs = -1);
    void Close();
    bool Stopping() const;
    int Index() const { return m_index; }
    int Fd() const { return m_fd; }
    // Bytes read but not consumed by ReadRequest yet.
    std::string &Pending() { return m_pending; }

private:
    friend class LocalBoard;
    // Reads what is there into m_pending; -1 closed/error, 0 nothing in time, >0 bytes.
    long Fill(int timeoutMs);
    LocalBoard *m_board;
    int m_fd;
    int m_index;
    std::string m_pending;
    std::mutex m_writeMutex;
};

// What the board does with a live "play" request.
struct LiveScript {
    // 401 for the first n play requests; -1: for every one.
    int unauthorizedReplies = 0;
    // The 200 reply; "%CSEQ%" becomes the request's Cseq value.
    std::string replyTemplate = "HTTP/1.1 200 OK\r\nCseq: %CSEQ%\r\nSession: 1234\r\n"
                                "Transport: RTP/AVP/TCP;unicast;kvinterleaved=0-1\r\n\r\n"
                                "m=video 96 H264/90000/640/360/25/2048\r\n\r\n";
    std::string unauthorizedReply = "HTTP/1.1 401 Unauthorized\r\n\r\n";
    // Raw chunks sent after the reply, one per tick, and which of them start a key frame.
    std::vector<std::string> wire;
    std::vector<bool> wireKey;
    int fps = 0;                 // pacing; 0 sends back to back
    int loops = 1;               // passes over the wire; 0 repeats until the board stops
    bool closeAfterWire = false; // otherwise the connection stays open, silent
    // Sent as a text block (between packets) when a key-frame request arrives.
    std::string keyFrameReply;
    // Units handed out as packets of one payload type, 90 kHz time stamps.
    void SetUnits(const std::vector<BoardUnit> &units, int payloadType, int framesPerSecond);
};

// A canned CGI reply, chosen by a substring of the request's first line.
struct CgiRoute {
    std::string match;
    std::string reply;            // written in one write unless splitAt is set
    size_t splitAt = 0;           // >0: two writes, pauseMs apart
    int pauseMs = 0;
    int delayMs = 0;              // before the reply
    bool closeWithoutReply = false;
    bool silent = false;          // accepts and reads, never answers: holds the connection until the peer or the board ends it
    bool readBodyUntilClose = false; // posts: read (and record) the body until the client closes
};

class LocalBoard {
public:
    using ConnHandler = std::function<void(BoardConn &)>;
    // Returns true when it took the request.
    using RequestHandler = std::function<bool(BoardConn &, const std::string &request)>;

    explicit LocalBoard(std::string host = "127.0.0.1", uint16_t port = 0);
    ~LocalBoard();
    LocalBoard(const LocalBoard &) = delete;
    LocalBoard &operator=(const LocalBoard &) = delete;

    // False when the address cannot be bound, errno then telling why.
    bool Start();
    void Stop();
    uint16_t Port() const { return m_port; }
    const std::string &Host() const { return m_host; }
    // "http://127.0.0.1:<port>/<channel><query>"
    std::string LiveUrl(int channel = 0, const std::string &query = "?trans=tcp&action=play&media=video_audio_data") const;

    LiveScript &Live() { return m_live; }
    void AddCgiRoute(const CgiRoute &route);
    void AddRequestHandler(RequestHandler h);
    void SetConnectionHandler(ConnHandler h);
    // Every write is cut into pieces of this size (0: whole), pauseUs apart.
    void SetWriteFragment(size_t bytes, int pauseUs = 0);

    // The INI upload port: LE32 size + bytes, answered with one byte
    // (replyByte < 0: closed without a reply). Returns the port or 0.
    uint16_t StartIniPort(int replyByte = 0xB0);
    std::vector<std::string> IniUploads() const;

    // Records.
    int ConnectionCount() const;
    std::vector<std::string> ConnectionBytes() const;  // everything received, per connection
    std::vector<std::string> Requests() const;         // every header block, in arrival order
    std::vector<std::string> PlayRequests() const;
    std::vector<std::string> KeyFrameRequests() const;
    int UnitsSent() const { return m_unitsSent.load(); }
    // Index into Live().wire of the first chunk sent after the last key-frame request (-1 none).
    int FirstChunkAfterKeyRequest() const { return m_afterKey.load(); }
    // Indexes into Live().wire of every chunk sent, in order.
    std::vector<int> SentChunks() const;
    // steady_clock time (ns since its epoch) at which each of those chunks began to go out.
    std::vector<int64_t> SentTimesNs() const;
    bool WaitForRequests(size_t n, int timeoutMs = 5000) const;
    bool WaitForConnections(int n, int timeoutMs = 5000) const;
    bool WaitForUnitsSent(int n, int timeoutMs = 5000) const;
    bool WaitForOpenConnections(int n, int timeoutMs = 5000) const; // n or fewer open
    // States the board reached, to wait on instead of sleeping: bytes its
    // connections wrote, and connection handlers (SetConnectionHandler) entered.
    size_t BytesWritten() const { return m_bytesWritten.load(); }
    bool WaitForBytesWritten(size_t n, int timeoutMs = 5000) const;
    bool WaitForHandlersEntered(int n, int timeoutMs = 5000) const;
    int OpenConnections() const { return m_open.load(); }

private:
    friend class BoardConn;
    void AcceptLoop(int listenFd, bool ini);
    void JoinFinishedConnections();
    void Serve(BoardConn &c);
    void ServeIni(BoardConn &c);
    void ServeLive(BoardConn &c, const std::string &request);
    void RecordBytes(int index, const char *data, size_t n);
    void RecordRequest(const std::string &req);
    void Notify();

    std::string m_host;
    uint16_t m_port;
    int m_listenFd = -1;
    int m_iniFd = -1;
    int m_iniReply = 0xB0;
    std::atomic<bool> m_stop {false};
    std::thread m_acceptThread;
    std::thread m_iniThread;
    LiveScript m_live;
    std::vector<CgiRoute> m_routes;
    std::vector<RequestHandler> m_handlers;
    ConnHandler m_connHandler;
    size_t m_fragment = 0;
    int m_fragmentPauseUs = 0;
    std::atomic<int> m_playCount {0};
    std::atomic<int> m_unitsSent {0};
    std::atomic<int> m_afterKey {-1};
    std::atomic<int> m_open {0};
    std::atomic<size_t> m_bytesWritten {0};
    std::atomic<int> m_handlersEntered {0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<std::string> m_connBytes;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_iniUploads;
    std::vector<int> m_sent;
    std::vector<int64_t> m_sentNs;
    std::vector<std::thread> m_connThreads; // by connection index; ended ones joined and left empty
    std::vector<int> m_finished;            // indexes of connections whose thread has ended
    std::vector<int> m_connFds;
};

} // namespace test
} // namespace Corvanex

#endif
