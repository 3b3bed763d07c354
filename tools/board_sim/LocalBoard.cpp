/*
 * Plays a network board for tests: it accepts TCP connections, records what they send, and streams
 * scripted RTP packets or canned replies back. The splitters cut an elementary stream into units,
 * SetUnits wraps them as packets, and ServeLive paces them out. An accept loop gives each
 * connection a thread, where Serve picks a handler, a route or the live stream, while the INI port
 * goes to ServeIni. Those threads share records and counters under m_mutex and m_cond, which the
 * WaitFor methods watch. The script, routes and handlers are read without a lock, so set them
 * before Start.
 */
#include "LocalBoard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TestTime.h"
#include "osal_net.h"
#include "osal_socket.h"

namespace Corvanex {
namespace test {

namespace {

using Clock = std::chrono::steady_clock;

void PutBe32(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// Truncates to whole milliseconds, so the last fraction of a millisecond already counts as
// expired, and a passed deadline gives 0 rather than a negative value that callers would take for
// "no limit".
int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The search is case-sensitive and takes the first match; atoi skips the blank after the colon.
// "Cseq: 7" gives 7, and a request without the field gives -1.
int CseqOf(const std::string &req)
{
    size_t p = req.find("Cseq:");
    if (p == std::string::npos)
        return -1;
    return std::atoi(req.c_str() + p + 5);
}

} // namespace

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<BoardUnit> SplitSvac3Stream(const std::string &s, Svac3Framing framing)
{
    // Only four-byte start codes count here. Bytes ahead of the first one belong to no unit and
    // are dropped.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1)
            starts.push_back(i);
    std::vector<BoardUnit> units;
    BoardUnit cur;
    // Does nothing but reset when no bytes are gathered, so a flush before the first unit adds no
    // empty packet.
    auto flush = [&] {
        if (!cur.bytes.empty())
            units.push_back(cur);
        cur = BoardUnit();
    };
    bool inPicture = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        // A start code too close to the end to have a second header byte gets type -1, which
        // matches no rule below and so joins the current packet.
        const int type = starts[k] + 5 < s.size() ? static_cast<unsigned char>(s[starts[k] + 5]) & 0x1F : -1;
        // Types 7 and 8 are the header units and 3 is a picture header. For the types 7, 8, 3, 1,
        // 3, kHeadersWithPicture gives the packets [7 8 3 1] and [3], while kHeadersApart gives [7
        // 8], [3 1] and [3].
        const bool header = type == 7 || type == 8;
        // A header unit or picture header after picture data closes the packet.
        if (framing == Svac3Framing::kOneNalPerPacket || (inPicture && (header || type == 3)) ||
            (framing == Svac3Framing::kHeadersApart && type == 3 && !inPicture))
            flush();
        // Must follow the flush test, which needs the state before this unit. Once a picture
        // header is seen, other units stay with that picture until a header unit clears the flag.
        inPicture = !header && (inPicture || type == 3);
        // With kHeadersApart this marks the header packet as key, not the picture packet after it,
        // so a jump to a key unit begins with the headers.
        cur.key = cur.key || type == 7;
        cur.bytes += s.substr(starts[k], end - starts[k]);
    }
    flush();
    return units;
}

std::vector<BoardUnit> SplitAtAccessUnitDelimiters(const std::string &s, bool hevc)
{
    struct Nal {
        size_t begin; // start of its start code
        size_t body;  // first byte after the start code
    };
    std::vector<Nal> nals;
    // Finds three-byte start codes; a zero just before one makes it a four-byte code, and begin
    // then includes that zero so it does not end up at the tail of the previous NAL unit.
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            size_t begin = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            nals.push_back({begin, i + 3});
            // Together with the loop's own step this moves past the start code.
            i += 2;
        }
    }
    std::vector<BoardUnit> units;
    BoardUnit cur;
    bool open = false;
    for (size_t k = 0; k < nals.size(); ++k) {
        size_t end = k + 1 < nals.size() ? nals[k + 1].begin : s.size();
        if (nals[k].body >= s.size())
            break;
        unsigned char h = static_cast<unsigned char>(s[nals[k].body]);
        // H.265 keeps the type in bits 1 to 6 of the first header byte, H.264 in the low 5. For
        // example 0x46 >> 1 is 35, the H.265 delimiter, and 0x09 is type 9, the H.264 one.
        int type = hevc ? (h >> 1) & 0x3F : h & 0x1F;
        bool aud = hevc ? type == 35 : type == 9;
        // A delimiter closes the unit before it and is not copied. Two in a row add no empty unit,
        // and NAL units ahead of the first delimiter form a unit of their own.
        if (aud) {
            if (open && !cur.bytes.empty())
                units.push_back(cur);
            cur = BoardUnit();
            open = true;
            continue;
        }
        // H.265 types 16 to 21 cover the BLA, IDR and CRA pictures, so the key flag there is wider
        // than IDR alone; in H.264 it is type 5.
        if (hevc ? (type >= 16 && type <= 21) : type == 5)
            cur.key = true;
        cur.bytes.append(s, nals[k].begin, end - nals[k].begin);
        open = true;
    }
    if (open && !cur.bytes.empty())
        units.push_back(cur);
    return units;
}

// The length field is written as given and never checked against the payload. The fixed part is 20
// bytes: 4 for the '$' block, 4 for the length and 12 for the RTP header.
std::string MakeRtpPacketWithLength(uint32_t lengthField, int payloadType, const std::string &payload, uint16_t seq,
                                    uint32_t ts)
{
    std::string p;
    p.reserve(20 + payload.size());
    p.push_back('$');
    p.push_back(0);
    p.push_back(0);
    p.push_back(0);
    PutBe32(p, lengthField);
    // RTP version 2 with no padding, extension or contributing sources, which keeps the header at
    // 12 bytes. The mask on the next byte leaves the marker bit clear.
    p.push_back(static_cast<char>(0x80));
    p.push_back(static_cast<char>(payloadType & 0x7F));
    p.push_back(static_cast<char>(seq >> 8));
    p.push_back(static_cast<char>(seq));
    PutBe32(p, ts);
    PutBe32(p, 0x4C425244);
    p += payload;
    return p;
}

std::string MakeRtpPacket(int payloadType, const std::string &payload, uint16_t seq, uint32_t ts, uint32_t ssrc)
{
    std::string p = MakeRtpPacketWithLength(static_cast<uint32_t>(12 + payload.size()), payloadType, payload, seq, ts);
    // The SSRC sits at offset 16, after the 8 framing bytes and the first 8 bytes of the RTP
    // header. The loop overwrites the fixed value put there by MakeRtpPacketWithLength, high byte
    // first.
    for (int i = 0; i < 4; ++i)
        p[16 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    return p;
}

void LiveScript::SetUnits(const std::vector<BoardUnit> &units, int payloadType, int framesPerSecond)
{
    wire.clear();
    wireKey.clear();
    fps = framesPerSecond;
    // Time stamp units per frame on the 90 kHz clock: 25 frames per second gives 3600 and 30 gives
    // 3000. Unpaced scripts use 3600 too, so their time stamps still advance.
    const uint32_t step = framesPerSecond > 0 ? 90000u / static_cast<uint32_t>(framesPerSecond) : 3600u;
    for (size_t i = 0; i < units.size(); ++i) {
        // The packets are built once, so a looping script repeats the same sequence numbers and
        // time stamps on each pass. The sequence number wraps after 65535.
        wire.push_back(MakeRtpPacket(payloadType, units[i].bytes, static_cast<uint16_t>(i), 1000u + step * i));
        wireKey.push_back(units[i].key);
    }
}

// ---- BoardConn -------------------------------------------------------------

bool BoardConn::Stopping() const
{
    return m_board->m_stop.load();
}

// A negative timeout waits without limit, yet in slices of at most 100 ms so that a stopping board
// is noticed. A timeout of 0 polls once. The result -1 also covers a stop, so callers need no
// check of their own.
long BoardConn::Fill(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (Stopping())
            return -1;
        int wait = timeoutMs < 0 ? 100 : std::min(100, MsLeft(deadline));
        int r = osal::SocketWaitReadable(m_fd, wait);
        if (r < 0)
            return -1;
        if (r > 0) {
            char buf[65536];
            long n = osal::SocketRecv(m_fd, buf, sizeof buf);
            if (n <= 0)
                return -1;
            // Recorded before any parsing, so ConnectionBytes also shows data that no handler
            // consumed.
            m_board->RecordBytes(m_index, buf, static_cast<size_t>(n));
            m_pending.append(buf, static_cast<size_t>(n));
            return n;
        }
        if (timeoutMs >= 0 && MsLeft(deadline) == 0)
            return 0;
    }
}

std::string BoardConn::ReadRequest(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is read, because one receive can bring several
        // requests or the start of a body. What follows the empty line stays in m_pending for the
        // next read, and so does a partial request when time runs out.
        size_t end = m_pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string req = m_pending.substr(0, end + 4);
            m_pending.erase(0, end + 4);
            m_board->RecordRequest(req);
            return req;
        }
        int wait = timeoutMs < 0 ? -1 : MsLeft(deadline);
        if (timeoutMs >= 0 && wait == 0)
            return std::string();
        if (Fill(wait) < 0)
            return std::string();
    }
}

std::string BoardConn::ReadBytes(size_t n, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ScaledMs(timeoutMs));
    // Bytes left over from ReadRequest count towards n, and anything received beyond n stays
    // pending for the next call.
    while (m_pending.size() < n && MsLeft(deadline) > 0) {
        if (Fill(MsLeft(deadline)) < 0)
            break;
    }
    std::string out = m_pending.substr(0, std::min(n, m_pending.size()));
    m_pending.erase(0, out.size());
    return out;
}

std::string BoardConn::ReadUntilClose(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ScaledMs(timeoutMs));
    // A result of 0 from Fill just means no data yet, so only a close, an error or a stop ends the
    // loop early. The returned text includes body bytes that arrived together with the request.
    while (MsLeft(deadline) > 0) {
        if (Fill(MsLeft(deadline)) < 0)
            break;
    }
    std::string out;
    out.swap(m_pending);
    return out;
}

// Keeps reading while it waits: the close shows up only after the data ahead of it has been
// received, and that data still gets recorded.
void BoardConn::WaitForPeerClose(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        long r = Fill(timeoutMs < 0 ? 100 : std::min(100, MsLeft(deadline)));
        if (r < 0)
            return;
        if (timeoutMs >= 0 && MsLeft(deadline) == 0)
            return;
    }
}

// The lock covers the whole message, so messages from two threads cannot mix even when cut up.
// With a fragment of 4, ten bytes go out as 4, 4 and 2, unless a send takes fewer; the offset
// moves by what was really sent.
bool BoardConn::Write(const std::string &bytes)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    const size_t frag = m_board->m_fragment;
    size_t off = 0;
    while (off < bytes.size()) {
        if (Stopping())
            return false;
        size_t n = frag ? std::min(frag, bytes.size() - off) : bytes.size() - off;
        long sent = osal::SocketSend(m_fd, bytes.data() + off, n);
        if (sent <= 0)
            return false;
        off += static_cast<size_t>(sent);
        // Counted before the notify so that a woken WaitForBytesWritten sees the new total. Pieces
        // sent before a failure remain counted.
        m_board->m_bytesWritten.fetch_add(static_cast<size_t>(sent));
        m_board->Notify();
        if (frag && m_board->m_fragmentPauseUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(m_board->m_fragmentPauseUs));
    }
    return true;
}

// Leaves the descriptor open; the connection's thread in AcceptLoop closes it at the end, so its
// number cannot be reused while this object still holds it.
void BoardConn::Close()
{
    osal::SocketShutdown(m_fd);
}

// ---- LocalBoard ------------------------------------------------------------

LocalBoard::LocalBoard(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port)
{
    osal::NetStartup();
}

LocalBoard::~LocalBoard()
{
    Stop();
}

// The query is appended as it stands and must bring its own '?'. With an ephemeral port the URL is
// usable only after Start has filled in m_port.
std::string LocalBoard::LiveUrl(int channel, const std::string &query) const
{
    return "http://" + m_host + ":" + std::to_string(m_port) + "/" + std::to_string(channel) + query;
}

bool LocalBoard::Start()
{
    uint16_t bound = 0;
    m_listenFd = osal::SocketListen(m_host.c_str(), m_port, &bound);
    if (m_listenFd < 0)
        return false;
    // Keeps the port that was really bound, so a Start after a Stop asks for the same one again.
    m_port = bound;
    // Cleared before the thread starts, since AcceptLoop would otherwise return at once after an
    // earlier Stop.
    m_stop = false;
    m_acceptThread = std::thread([this] { AcceptLoop(m_listenFd, false); });
    return true;
}

// Does not clear m_stop, so after a Stop this port needs a Start first. The port is always an
// ephemeral one, and the reply byte is stored before the thread that leads to its use.
uint16_t LocalBoard::StartIniPort(int replyByte)
{
    m_iniReply = replyByte;
    uint16_t bound = 0;
    m_iniFd = osal::SocketListen(m_host.c_str(), 0, &bound);
    if (m_iniFd < 0)
        return 0;
    m_iniThread = std::thread([this] { AcceptLoop(m_iniFd, true); });
    return bound;
}

// The order matters: the accept threads end first so that no connection can be added, then the
// open sockets are shut down to wake blocked threads, and the listening sockets are closed once
// nobody uses them. Records survive, and a second call finds nothing left to do.
void LocalBoard::Stop()
{
    m_stop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_iniThread.joinable())
        m_iniThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_connFds)
            if (fd >= 0)
                osal::SocketShutdown(fd);
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock but joined outside it, because an ending connection thread
        // needs m_mutex for its last steps and would otherwise deadlock with the join.
        threads.swap(m_connThreads);
    }
    for (auto &t : threads)
        if (t.joinable())
            t.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // These indexes refer to the thread list just emptied; left in place, they would make the
        // next JoinFinishedConnections reach past its end.
        m_finished.clear();
    }
    if (m_listenFd >= 0)
        osal::SocketClose(m_listenFd);
    if (m_iniFd >= 0)
        osal::SocketClose(m_iniFd);
    m_listenFd = m_iniFd = -1;
}

// Routes are tried in the order added and the first match wins, so put the narrower match first.
void LocalBoard::AddCgiRoute(const CgiRoute &route)
{
    m_routes.push_back(route);
}

void LocalBoard::AddRequestHandler(RequestHandler h)
{
    m_handlers.push_back(std::move(h));
}

void LocalBoard::SetConnectionHandler(ConnHandler h)
{
    m_connHandler = std::move(h);
}

void LocalBoard::SetWriteFragment(size_t bytes, int pauseUs)
{
    m_fragment = bytes;
    m_fragmentPauseUs = pauseUs;
}

// Call it after the state has changed and without holding m_mutex, which it takes itself.
void LocalBoard::Notify()
{
    { std::lock_guard<std::mutex> lock(m_mutex); } // a waiter between its check and its sleep still sees this
    m_cond.notify_all();
}

void LocalBoard::RecordBytes(int index, const char *data, size_t n)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connBytes[static_cast<size_t>(index)].append(data, n);
    }
    Notify();
}

void LocalBoard::RecordRequest(const std::string &req)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }
    Notify();
}

// A board that serves for hours (the demo board) would otherwise keep every
// ended connection's thread, until no new thread can be made.
void LocalBoard::JoinFinishedConnections()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking and clearing the indexes under one lock lets both accept loops call this without
        // joining a thread twice. The moved-from entries stay as empty threads, so later indexes
        // do not shift.
        for (int index : m_finished)
            ended.push_back(std::move(m_connThreads[static_cast<size_t>(index)]));
        m_finished.clear();
    }
    for (auto &t : ended)
        if (t.joinable())
            t.join();
}

void LocalBoard::AcceptLoop(int listenFd, bool ini)
{
    while (!m_stop.load()) {
        JoinFinishedConnections();
        // The 50 ms limit bounds how long a stop goes unseen and how long ended threads wait to be
        // joined. -2 means try again; any other negative result ends the loop.
        int fd = osal::SocketAccept(listenFd, 50);
        if (fd == -2)
            continue;
        if (fd < 0)
            break;
        int index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            index = static_cast<int>(m_connBytes.size());
            m_connBytes.emplace_back();
            m_connFds.push_back(fd);
            ++m_open;
            m_connThreads.resize(static_cast<size_t>(index)); // after a Stop, the index goes on from the records
            // Started while m_mutex is held, so even a very short connection cannot reach its
            // closing steps before its entry in m_connThreads exists.
            m_connThreads.emplace_back([this, fd, index, ini] {
                BoardConn c(this, fd, index);
                if (ini)
                    ServeIni(c);
                else
                    Serve(c);
                std::lock_guard<std::mutex> lock2(m_mutex);
                // Closing and setting the entry to -1 happen under one lock, so Stop cannot shut
                // down a number the system has already given to another socket.
                osal::SocketClose(fd);
                m_connFds[static_cast<size_t>(index)] = -1;
                --m_open;
                m_finished.push_back(index);
                m_cond.notify_all();
            });
        }
        Notify();
    }
}

void LocalBoard::Serve(BoardConn &c)
{
    if (m_connHandler) {
        // Counted before the call, so a test can wait for a handler that then blocks. A connection
        // handler replaces everything below, including the reading of the request.
        m_handlersEntered.fetch_add(1);
        Notify();
        m_connHandler(c);
        return;
    }
    std::string req = c.ReadRequest(-1);
    if (req.empty())
        return;
    // One request is served per connection: handlers first, then routes, then the live stream. A
    // route that matches "action=play" therefore hides the live script.
    for (auto &h : m_handlers)
        if (h(c, req))
            return;
    const std::string first = req.substr(0, req.find("\r\n"));
    for (const CgiRoute &r : m_routes) {
        if (first.find(r.match) == std::string::npos)
            continue;
        if (r.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        if (r.closeWithoutReply)
            return;
        if (r.silent) {
            c.WaitForPeerClose();
            return;
        }
        // The reply follows the wait, so it reaches a client that has shut down only its sending
        // side, or one still connected when the time runs out.
        if (r.readBodyUntilClose)
            c.ReadUntilClose(5000);
        // A split at or past the end of the reply falls back to a single write. A 10-byte reply
        // with splitAt 4 goes out as 4 and 6 bytes.
        if (r.splitAt > 0 && r.splitAt < r.reply.size()) {
            c.Write(r.reply.substr(0, r.splitAt));
            std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
            c.Write(r.reply.substr(r.splitAt));
        } else {
            c.Write(r.reply);
        }
        return;
    }
    if (first.find("action=play") != std::string::npos)
        ServeLive(c, req);
}

void LocalBoard::ServeLive(BoardConn &c, const std::string &request)
{
    // Counts play requests over all connections, and Stop does not reset it. With
    // unauthorizedReplies at 1, the first play gets the 401 and the second the stream.
    const int n = ++m_playCount;
    const LiveScript &s = m_live;
    if (s.unauthorizedReplies < 0 || n <= s.unauthorizedReplies) {
        c.Write(s.unauthorizedReply);
        c.WaitForPeerClose(10000);
        return;
    }
    std::string reply = s.replyTemplate;
    // The loop ends because the number put in cannot contain the placeholder. A request without a
    // Cseq is answered with -1.
    for (size_t p; (p = reply.find("%CSEQ%")) != std::string::npos;)
        reply.replace(p, 6, std::to_string(CseqOf(request)));
    if (!c.Write(reply))
        return;

    std::atomic<bool> keyRequested {false};
    std::atomic<bool> peerGone {false};
    // Further requests on the live socket (key-frame requests) are read here,
    // while this thread streams.
    std::thread reader([&] {
        for (;;) {
            std::string r = c.ReadRequest(-1);
            if (r.empty())
                break;
            if (r.find("requestkeyframe") != std::string::npos)
                keyRequested = true;
        }
        peerGone = true;
    });

    auto next = Clock::now();
    size_t i = 0;
    int pass = 0;
    while (!m_stop.load() && !peerGone.load() && !s.wire.empty()) {
        if (i >= s.wire.size()) {
            ++pass;
            if (s.loops != 0 && pass >= s.loops)
                break;
            i = 0;
        }
        // The exchange merges requests that arrive between two chunks into one jump.
        if (keyRequested.exchange(false)) {
            if (!s.keyFrameReply.empty())
                c.Write(s.keyFrameReply);
            // Searches from the next unsent chunk and wraps around. With 10 chunks, keys at 0 and
            // 5 and i at 7, it lands on 0; such a jump does not count as a pass. Without a key
            // chunk the position stays.
            for (size_t k = 0; k < s.wire.size(); ++k) {
                size_t j = (i + k) % s.wire.size();
                if (j < s.wireKey.size() && s.wireKey[j]) {
                    i = j;
                    break;
                }
            }
            m_afterKey = static_cast<int>(i);
        }
        // Taken before the write, so it marks when the chunk began to go out even if the send
        // blocks.
        const int64_t t0 = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (!c.Write(s.wire[i]))
            break;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(static_cast<int>(i));
            m_sentNs.push_back(t0);
        }
        ++i;
        // Raised after the two lists have grown, so whoever waited for n units finds at least n
        // entries in each.
        ++m_unitsSent;
        Notify();
        if (s.fps > 0) {
            // Advances a fixed schedule instead of sleeping a set time, so the cost of writing
            // does not add up: at 25 frames per second the steps are 40000 us, and a late chunk is
            // followed by shorter waits.
            next += std::chrono::microseconds(1000000 / s.fps);
            std::this_thread::sleep_until(next);
        }
    }
    if (s.closeAfterWire)
        c.Close();
    // Needed on every way out of the loop, since the reader uses locals of this function. Without
    // closeAfterWire this is also what holds the connection open until the peer closes or the
    // board stops.
    reader.join();
}

void LocalBoard::ServeIni(BoardConn &c)
{
    std::string size = c.ReadBytes(4, 5000);
    if (size.size() < 4)
        return;
    // Least significant byte first: 10 01 00 00 in hex is 272. The top byte is widened to unsigned
    // before its shift, as a value from 0x80 up would not fit a signed int.
    uint32_t n = static_cast<uint8_t>(size[0]) | (static_cast<uint8_t>(size[1]) << 8)
                 | (static_cast<uint8_t>(size[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(size[3])) << 24);
    std::string body = c.ReadBytes(n, 10000);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored with its 4 size bytes, and also when the body came up short. It is recorded
        // before the reply, so a client that has its answer can already find the upload.
        m_iniUploads.push_back(size + body);
    }
    Notify();
    if (m_iniReply >= 0)
        c.Write(std::string(1, static_cast<char>(m_iniReply)));
}

// Counts every connection accepted so far, closed ones and those on the INI port included.
int LocalBoard::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_connBytes.size());
}

std::vector<std::string> LocalBoard::ConnectionBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connBytes;
}

std::vector<std::string> LocalBoard::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Filters a copy and takes no lock itself: Requests() locks m_mutex, which is not recursive. The
// text is looked for in the whole header block, not just its first line.
std::vector<std::string> LocalBoard::PlayRequests() const
{
    std::vector<std::string> out;
    for (const auto &r : Requests())
        if (r.find("action=play") != std::string::npos)
            out.push_back(r);
    return out;
}

std::vector<std::string> LocalBoard::KeyFrameRequests() const
{
    std::vector<std::string> out;
    for (const auto &r : Requests())
        if (r.find("action=requestkeyframe") != std::string::npos)
            out.push_back(r);
    return out;
}

std::vector<int> LocalBoard::SentChunks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<int64_t> LocalBoard::SentTimesNs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sentNs;
}

std::vector<std::string> LocalBoard::IniUploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iniUploads;
}

// Like the other waits, it tests the running total first and returns true at once if that is
// already reached, or false when time runs out. Requests are counted when ReadRequest completes
// them, so raw byte handlers add none.
bool LocalBoard::WaitForRequests(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)), [&] { return m_requests.size() >= n; });
}

bool LocalBoard::WaitForConnections(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)),
                           [&] { return static_cast<int>(m_connBytes.size()) >= n; });
}

bool LocalBoard::WaitForUnitsSent(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)), [&] { return m_unitsSent.load() >= n; });
}

bool LocalBoard::WaitForBytesWritten(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)),
                           [&] { return m_bytesWritten.load() >= n; });
}

bool LocalBoard::WaitForHandlersEntered(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)),
                           [&] { return m_handlersEntered.load() >= n; });
}

// Also true before anyone has connected, so wait for the connection first. The count falls after
// the socket is closed.
bool LocalBoard::WaitForOpenConnections(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)), [&] { return m_open.load() <= n; });
}

} // namespace test
} // namespace Corvanex
