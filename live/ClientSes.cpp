/*
 * Asks a board for a stream over HTTP, checks the answer and hands the connection to the receiver
 * that reads from it. Start() parses the stored URL, creates the receiver, starts its task and
 * then blocks; the receiver's signal leads back to OnHttpSetup, which runs DoPlay and wakes
 * Start() with the result. m_mutex covers the hand-over of that result, while m_recvLock covers
 * the receiver pointer, so a unit can be released or a key frame requested while a stop takes the
 * receiver away. Reset and SetUrl belong before Start, which works from what they leave.
 */
#include "ClientSes.h"

#include <QThread>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RtpTrans.h"
#include "bounded.h"

namespace Corvanex {

namespace {

const char kAgentFormat[] = "Streaming Media Client/1.0.0(%s)";
const char kBuildDate[] = __DATE__;

// Limits the value to 32 bits instead of letting it wrap: "3000000000" becomes 2147483647. Text
// after the digits is ignored, so "25abc" gives 25, and text with no leading number, such as an
// SDP field left empty, gives 0.
OSAL_S32 ToInt(const char *text)
{
    char *end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    if (v < -0x7FFFFFFFLL - 1)
        v = -0x7FFFFFFFLL - 1;
    return static_cast<OSAL_S32>(v);
}

} // namespace

ClientSes::ClientSes(QObject *parent) : QObject(parent)
{
    RegisterLiveMetaTypes();
    m_streamInfo.eCodec = CODEC_OTHER;
    Reset();
}

// The receiver has to be gone before the members are, because its task runs the set-up on this
// session's buffers and mutexes.
ClientSes::~ClientSes()
{
    DestroyReceiver();
}

QByteArray ClientSes::UserAgent()
{
    char agent[128] = {0};
    // __DATE__ is 11 characters long, so the finished text has 41 and fits the 128 bytes easily.
    std::snprintf(agent, sizeof agent, kAgentFormat, kBuildDate);
    return QByteArray(agent);
}

// Forgets the previous exchange but keeps the URL, host, media flags and receiver. The descriptor
// is dropped here without being closed, so a receiver that still holds the connection has to be
// destroyed first.
void ClientSes::Reset()
{
    memset_s(m_sessionId, sizeof m_sessionId, 0, sizeof m_sessionId);
    memset_s(m_reply, sizeof m_reply, 0, sizeof m_reply);
    memset_s(m_request, sizeof m_request, 0, sizeof m_request);
    m_requestLen = 0;
    m_socket = -1;
    m_cseq = 0;
}

// The old URL is wiped before anything can fail, so after a refusal the field is empty and
// ParseUrl rejects it. The text must end in a null even when maxChars is shorter, because its full
// length is measured first.
bool ClientSes::SetUrl(const char *url, size_t maxChars)
{
    memset_s(m_url, sizeof m_url, 0, sizeof m_url);
    if (url == nullptr)
        return false;
    size_t n = std::strlen(url);
    if (n > maxChars)
        n = maxChars;
    return strncpy_s(m_url, sizeof m_url, url, n) == 0;
}

// The lock ends with the return, so the pointer does not keep the receiver alive. Code that must
// not race with a stop goes through ReleaseUnit or IsCurrentUnit, which hold the lock for the
// whole call.
RtpTrans *ClientSes::GetReceiver() const
{
    std::lock_guard<std::mutex> lock(m_recvLock);
    return m_receiver;
}

bool ClientSes::ReleaseUnit(const uchar *unit)
{
    std::lock_guard<std::mutex> lock(m_recvLock);
    return m_receiver != nullptr && m_receiver->ReleaseUnit(unit);
}

bool ClientSes::IsCurrentUnit(QObject *sender, const uchar *unit) const
{
    std::lock_guard<std::mutex> lock(m_recvLock);
    // The sender is compared as well as the address, since a new receiver's buffer may lie where
    // an old one did. A null sender, as in a direct call of the slot, skips that comparison.
    if (m_receiver == nullptr || (sender != nullptr && sender != m_receiver))
        return false;
    return m_receiver->IsUnitInFlight(unit);
}

OSAL_S32 ClientSes::ParseUrl()
{
    if (m_url[0] == '\0')
        return SES_ERR_BAD_ARG;
    const std::string u(m_url);
    if (u.compare(0, 7, "http://") != 0)
        return SES_ERR_BAD_ARG;
    const size_t from = 7;
    const size_t slash = u.find('/', from);
    const size_t colon = u.find(':', from);
    std::string host;
    OSAL_S32 port = 80;
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        host = u.substr(from, colon - from);
        if (slash == std::string::npos)
            return SES_ERR_BAD_ARG;
        std::string portText = u.substr(colon + 1, slash - colon - 1);
        if (portText.empty())
            return SES_ERR_BAD_ARG;
        port = static_cast<OSAL_S32>(std::strtoul(portText.c_str(), nullptr, 10) & 0xFFFF);
    } else {
        if (slash == std::string::npos)
            return SES_ERR_BAD_ARG;
        host = u.substr(from, slash - from);
    }
    if (host.empty())
        return SES_ERR_BAD_ARG;
    // Cut to 255 characters so that the copy below has room for its terminator.
    if (host.size() > kHostSize - 1)
        host.resize(kHostSize - 1);
    strcpy_s(m_host, sizeof m_host, host.c_str());
    m_port = port;

    const size_t query = u.find('?', slash + 1);
    const std::string chan = u.substr(slash + 1, query == std::string::npos ? std::string::npos : query - slash - 1);
    if (chan.empty()) {
        m_channel = 0;
        return SES_ERR_BAD_ARG;
    }
    m_channel = ToInt(chan.c_str());

    m_transport = 1;
    if (query != std::string::npos) {
        const std::string rest = u.substr(query + 1);
        const size_t t = rest.find("trans=");
        if (t != std::string::npos) {
            // The value must be closed by an ampersand: "trans=tcp&" is accepted, "trans=tcp" at
            // the end of the URL is refused. The 6 is the length of "trans="; without that key the
            // transport stays 1.
            const size_t amp = rest.find('&', t + 6);
            if (amp == std::string::npos)
                return SES_ERR_BAD_ARG;
            const std::string value = rest.substr(t + 6, amp - t - 6);
            if (value == "tcp")
                m_transport = 1;
            else if (value == "udp")
                m_transport = 0;
            else
                return SES_ERR_BAD_ARG;
        }
    }
    return 0;
}

// Runs twice in a start: before the task begins, with the URL's transport and no socket yet, and
// again from DoPlay once the reply has settled transport and framing.
void ClientSes::ConfigureReceiver()
{
    // The receiver running the set-up, even when a stop has already taken it
    // out of the session: its task then still closes the connection it gets.
    RtpTrans *r = m_setupReceiver != nullptr ? m_setupReceiver : GetReceiver();
    if (r == nullptr)
        return;
    if (m_transport == 1) {
        r->SetSocket(m_socket);
        r->SetState(0);
        r->SetTransport(1);
    } else {
        r->SetTransport(0);
    }
    r->SetFramingMode(m_framing);
}

// Blocks until the set-up has run on the receiver's task and returns its result. After a failed
// set-up the receiver and the active flag are left for the caller to clear, as LiveClient::Connect
// does.
OSAL_S32 ClientSes::Start()
{
    m_active = 1;
    m_cseq = 1;
    OSAL_S32 rc = ParseUrl();
    if (rc != 0)
        return rc;

    // A parent must live in the creating thread; otherwise this session deletes
    // the receiver itself (DestroyReceiver).
    RtpTrans *r = new RtpTrans(QThread::currentThread() == thread() ? this : nullptr);
    connect(r, &RtpTrans::RtpEventProc, this, &ClientSes::OnTransEvent);
    // Has to be direct: this thread sleeps on m_cond below, so a slot queued to it would not run
    // and the wait would not end.
    connect(r, &RtpTrans::HttpSetupSignal, this, &ClientSes::OnHttpSetup, Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_recvLock);
        m_receiver = r;
    }
    m_setupReceiver = r;
    ConfigureReceiver();

    // The flag is cleared under the lock before the task starts. Cleared afterwards, it could wipe
    // out the answer of a quick set-up.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_setupDone = false;
    rc = r->StartRecv();
    if (rc != 0) {
        // Released first, because OnHttpSetup takes the same mutex and a stop must not wait for a
        // task that is blocked on it.
        lock.unlock();
        DestroyReceiver();
        return rc;
    }
    // A spurious wake-up must not hand out an earlier result.
    m_cond.wait(lock, [this] { return m_setupDone; });
    return m_setupResult;
}

// The pointer is taken out under the lock, so other callers find null from then on, and the slower
// stop and delete happen outside it. A second call finds no receiver and does no harm.
void ClientSes::DestroyReceiver()
{
    RtpTrans *r = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_recvLock);
        r = m_receiver;
        m_receiver = nullptr;
    }
    if (r != nullptr) {
        r->Stop();
        if (m_setupReceiver == r)
            m_setupReceiver = nullptr; // its task, and with it the set-up, has ended
        delete r;
    }
    m_socket = -1; // the receive task closed the connection
}

void ClientSes::OnTransEvent(LIVE_PLAYSTAT_TYPE_E type)
{
    emit SendSesEvent(type);
}

// DoPlay runs without the mutex because it waits on the network. The result and the flag are then
// set together, so the waiter in Start() cannot see one without the other.
void ClientSes::OnHttpSetup()
{
    OSAL_S32 rc = DoPlay();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setupResult = rc;
    m_setupDone = true;
    m_cond.notify_all();
}

void ClientSes::WatchSetup(CVX_SOCKET sock)
{
    if (m_setupReceiver != nullptr)
        m_setupReceiver->WatchSetupSocket(sock);
}

void ClientSes::CloseOwnSocket()
{
    WatchSetup(-1); // never left naming a closed, reusable descriptor
    if (m_socket > 0)
        CloseTcp(m_socket);
    m_socket = -1;
}

OSAL_S32 ClientSes::DoPlay()
{
    CVX_SOCKET sock = -1;
    OSAL_S32 rc = ConnectTcp(m_host, m_port, &sock);
    if (rc != 0)
        return rc;
    m_socket = sock;
    WatchSetup(sock); // a stop during the set-up wakes its reads
    rc = RequestPlay();
    if (rc == 0)
        rc = ParsePlayReply();
    if (rc != 0) {
        CloseOwnSocket(); // every failed set-up releases its connection
        return rc;
    }
    WatchSetup(-1);
    // Passes the address of a member, not a copy: a listener reads m_streamInfo as it stands at
    // that moment.
    emit MediaInfoNotify(&m_streamInfo);
    // Transport and framing now hold what the reply said, which may differ from what the URL asked
    // for.
    ConfigureReceiver(); // a TCP connection is the receiver's from here on
    // The receiver reads TCP only: a connection it does not take would stay
    // open for good.
    if (m_transport != 1)
        CloseOwnSocket();
    return 0;
}

// Repeats the request on a new connection while the board answers 401: attempts one and two
// reconnect, the third gives up with SES_ERR_401. The repeats carry the same Cseq, which moves on
// only when a reply is accepted.
OSAL_S32 ClientSes::RequestPlay()
{
    for (int attempt = 1;; ++attempt) {
        if (SendPlay() != 0)
            return SES_ERR_IO;
        memset_s(m_reply, sizeof m_reply, 0, sizeof m_reply);
        OSAL_S32 rc = ReadHttpReply(m_socket, m_reply, sizeof m_reply);
        if (rc != 401)
            return rc;
        if (attempt >= kMaxPlayRequests)
            return SES_ERR_401;
        CVX_SOCKET fresh = -1;
        // The new connection is opened before the old one is closed. If that fails, m_socket still
        // names the old one and DoPlay closes it.
        if (ConnectTcp(m_host, m_port, &fresh) != 0)
            return SES_ERR_RECONNECT;
        // The watch moves to the new socket before the old one closes, so a stop cannot act on a
        // closed descriptor.
        WatchSetup(fresh);
        CloseTcp(m_socket);
        m_socket = fresh;
    }
}

// Adds formatted text at m_requestLen, which moves only on success. With 4000 bytes used, 95 more
// fit and the last byte stays for the terminator. Callers chain the calls with && so that the
// first failure ends the request.
bool ClientSes::Append(const char *fmt, ...)
{
    if (m_requestLen >= kBufSize - 1)
        return false;
    va_list ap;
    va_start(ap, fmt);
    const size_t room = kBufSize - m_requestLen;
    int n = vsprintf_s(m_request + m_requestLen, room, fmt, ap);
    va_end(ap);
    if (n < 0 || m_requestLen + n > kBufSize - 1)
        return false;
    m_requestLen = static_cast<OSAL_U16>(m_requestLen + n);
    return true;
}

OSAL_S32 ClientSes::SendPlay()
{
    memset_s(m_request, sizeof m_request, 0, sizeof m_request);
    m_requestLen = 0;
    const QByteArray agent = UserAgent();
    bool ok = Append("GET http://%s:%d/%s/%d", m_host, m_port, AppConstants::kWordLiveStream.constData(), m_channel)
              && Append("?%s=play", AppConstants::kWordAction.constData());
    // Flags 1 send the video word alone, flags 5 add the underscore and data words, and flags 0
    // leave the parameter out.
    if (ok && (m_mediaFlags & 0x07) != 0) {
        ok = Append("&%s=", AppConstants::kWordMedia.constData());
        if (ok && (m_mediaFlags & 0x01))
            ok = Append("%s", AppConstants::kWordVideo.constData());
        if (ok && (m_mediaFlags & 0x04))
            ok = Append("%s%s", AppConstants::kWordUnderscore.constData(), AppConstants::kWordData.constData());
    }
    ok = ok && Append(" %s\r\n", AppConstants::kWordHttp11.constData()) && Append("Cseq: %u\r\n", static_cast<unsigned>(m_cseq))
         && Append("User-Agent: %s\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n", agent.constData())
         && Append("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    if (!ok)
        return -1;
    return SendTcp(m_socket, m_request, m_requestLen) == 0 ? 0 : SES_ERR_IO;
}

// Checks the status line, session, sequence number, transport and SDP in that order, and the first
// one that fails decides the error. The searches are case-sensitive and take the first match
// anywhere in the reply.
OSAL_S32 ClientSes::ParsePlayReply()
{
    char version[32] = {0};
    char reason[256] = {0};
    unsigned status = 0;
    int got = std::sscanf(m_reply, " %31s %u %255s ", version, &status, reason);
    // The reason text may be missing: "HTTP/1.1 200" already yields the two fields needed.
    if (got < 2 || std::strstr(version, "HTTP/") == nullptr)
        return SES_ERR_STATUS_LINE;
    if (status != 200)
        return status == 401 ? SES_ERR_401 : status == 416 ? SES_ERR_416 : SES_ERR_REFUSED;

    const char *p = std::strstr(m_reply, "Session");
    if (p == nullptr)
        return SES_ERR_NO_SESSION_HDR;
    char id[kSessionIdSize] = {0};
    // The first word, the header name with its colon, is skipped and the next one is kept:
    // "Session: ab12" gives "ab12". The Cseq line below is read the same way.
    if (std::sscanf(p, "%*s %63s", id) != 1)
        return SES_ERR_BAD_SESSION_HDR;
    strcpy_s(m_sessionId, sizeof m_sessionId, id);

    p = std::strstr(m_reply, "Cseq");
    if (p == nullptr)
        return SES_ERR_NO_CSEQ;
    int cseq = 0;
    // The board must echo the number that was sent. The first play request carries 1, so after a
    // good reply the next request uses 2.
    if (std::sscanf(p, "%*s %d", &cseq) != 1 || cseq != m_cseq)
        return SES_ERR_BAD_CSEQ;
    ++m_cseq;

    // The longer name is tested first, because "RTP/AVP" is also found inside "RTP/AVP/TCP".
    if (std::strstr(m_reply, "RTP/AVP/TCP") != nullptr) {
        m_framing = std::strstr(m_reply, "kvinterleaved") != nullptr ? 4 : 1;
        m_transport = 1;
    } else if (std::strstr(m_reply, "RTP/AVP") != nullptr) {
        m_framing = 1;
        m_transport = 0;
    } else {
        return SES_ERR_TRANSPORT;
    }
    return ParseSdp();
}

OSAL_S32 ClientSes::ParseSdp()
{
    const char *p = std::strstr(m_reply, "m=video");
    if (p == nullptr)
        return SES_ERR_NO_MVIDEO;
    int pt = 0;
    char name[32] = {0}, width[32] = {0}, height[32] = {0}, rate[32] = {0}, bitrate[32] = {0};
    // "m=video 96 H264/90000/1920/1080/25/4096" gives type 96, name H264, 1920 by 1080, rate 25
    // and bit rate 4096; the 90000 is skipped. Only the type is required, and fields that are
    // missing stay empty and become 0.
    int got = std::sscanf(p, "%*s %d %31[^/]/%*[^/]/%31[^/]/%31[^/]/%31[^/]/%31[^\r]", &pt, name, width, height, rate,
                          bitrate);
    if (got < 1)
        return SES_ERR_BAD_MVIDEO;
    m_streamInfo.s32Width = ToInt(width);
    m_streamInfo.s32Height = ToInt(height);
    m_streamInfo.s32FrameRate = ToInt(rate);
    m_streamInfo.s32BitRate = ToInt(bitrate);
    OSAL_S32 codec = CodecFromEncodingName(name);
    // The encoding name decides, and the payload type is consulted only when the name is not
    // recognised.
    if (codec == CODEC_OTHER && !CodecFromPayloadType(pt, &codec)) {
        m_streamInfo.eCodec = CODEC_OTHER;
        return SES_ERR_PAYLOAD_TYPE;
    }
    m_streamInfo.eCodec = codec;
    return 0;
}

// Holds the lock until the request is sent, so a stop cannot delete the receiver in between. It
// goes out through the receiver, which has owned the connection since the set-up, and no reply is
// read here.
OSAL_S32 ClientSes::RequestKeyFrame()
{
    std::lock_guard<std::mutex> lock(m_recvLock);
    if (m_receiver == nullptr || !m_receiver->HasConnection())
        return SES_ERR_IO; // no live connection: never send on a closed descriptor
    memset_s(m_request, sizeof m_request, 0, sizeof m_request);
    m_requestLen = 0;
    const QByteArray agent = UserAgent();
    bool ok = Append("GET http://%s:%d/%s/%d?%s=requestkeyframe %s\r\n", m_host, m_port,
                     AppConstants::kWordLiveStream.constData(), m_channel, AppConstants::kWordAction.constData(),
                     AppConstants::kWordHttp11.constData())
              && Append("User-Agent: %s\r\n", agent.constData()) && Append("Session: %s\r\n", m_sessionId)
              && Append("Cseq: %d\r\n", m_cseq);
    // Moves on before the outcome is known, so a request that fails leaves a gap in the numbers,
    // not a repeat.
    ++m_cseq;
    ok = ok && Append("\r\n");
    if (!ok)
        return -1;
    return m_receiver->SendOnConnection(m_request, m_requestLen) == 0 ? 0 : SES_ERR_IO;
}

} // namespace Corvanex
