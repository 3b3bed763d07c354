/*
 * Runs blocking request and reply exchanges with the board over TCP and picks decimal values out
 * of the reply text. An operation composes its request from a line or body plus the shared header
 * block, passes it to SendCgiRequest, and gives the terminated reply to the CgiReply readers. Each
 * exchange opens and closes its own socket, so what exchanges share is the address and port under
 * a mutex and the reply window in atomics. SetAddress has to come before an exchange that is meant
 * for another board than the initial one. The abort flag belongs to the calling thread, so it must
 * be set on the thread that runs the exchanges.
 */
#include "MsgMng.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "AppConstants.h"
#include "bounded.h"

namespace Corvanex {

namespace AC = AppConstants;

namespace CgiReply {

int ParseClampedInt(const char *p, const char *end)
{
    // Skips blanks by explicit character codes, so the result does not depend on the locale.
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = (*p == '-');
        ++p;
    }
    // Accumulate towards the limit of the sign, stopping there.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    // Stopping at the limit keeps the sum far inside long long, however many digits follow:
    // "2147483650" reaches the limit at its last digit and gives 2147483647.
    long long magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// The match is on plain bytes without word boundaries, so a key also matches inside a longer name
// that comes earlier in the text.
bool ReadInt(const char *text, size_t len, const char *key, Form form, int *value)
{
    if (text == nullptr || key == nullptr || value == nullptr)
        return false;
    const size_t keyLen = std::strlen(key);
    if (keyLen == 0 || keyLen > len)
        return false;
    const char *end = text + len;
    const void *hit = nullptr;
    for (const char *p = text; p + keyLen <= end; ++p) {
        if (*p == key[0] && std::memcmp(p, key, keyLen) == 0) {
            hit = p;
            break;
        }
    }
    if (hit == nullptr)
        return false;
    // For videvnum="4" with KeyQuoted the key is 8 long and the form adds 2, so reading starts at
    // offset 10, on the 4.
    const size_t start = static_cast<size_t>(static_cast<const char *>(hit) - text) + keyLen + static_cast<size_t>(form);
    // The value must begin inside the text; a key at the very end has none.
    if (start >= len)
        return false;
    *value = ParseClampedInt(text + start, end);
    return true;
}

namespace {

// The stream-information keys, and where each value starts counted from the
// start of its key (key="value").
constexpr char kKeyResolution[] = "resolution";
constexpr char kKeyFps[] = "Fps";
constexpr char kKeyRate[] = "Rate";
constexpr char kKeyExposure[] = "Exposure";
// Counts the key, the equals sign and the opening quote: 12 for resolution, 5 for Fps. The
// literals must stay in step with the key names above.
constexpr size_t kResolutionValue = sizeof("resolution=\"") - 1;
constexpr size_t kFpsValue = sizeof("Fps=\"") - 1;
constexpr size_t kRateValue = sizeof("Rate=\"") - 1;
constexpr size_t kExposureValue = sizeof("Exposure=\"") - 1;
// Between the two values of a pair: "value1""value2".
constexpr char kPairQuotes[] = "\"\"";
constexpr size_t kSecondValue = sizeof(kPairQuotes) - 1;
constexpr size_t kAbsent = static_cast<size_t>(-1);

// Where key first occurs in text[from, len), or kAbsent.
size_t FindFrom(const char *text, size_t len, const char *key, size_t from)
{
    const size_t keyLen = std::strlen(key);
    // The first test must come first: with from beyond len, the subtraction would wrap to a huge
    // size.
    if (from > len || len - from < keyLen)
        return kAbsent;
    const char *end = text + len;
    const char *hit = std::search(text + from, end, key, key + keyLen);
    return hit == end ? kAbsent : static_cast<size_t>(hit - text);
}

// The number starting at text[pos], when pos is inside the text.
bool ReadNumberAt(const char *text, size_t len, size_t pos, int *value)
{
    if (pos == kAbsent || pos >= len)
        return false;
    *value = ParseClampedInt(text + pos, text + len);
    return true;
}

// The value after the first occurrence of key.
bool ReadValue(const char *text, size_t len, const char *key, size_t offset, int *value)
{
    const size_t k = FindFrom(text, len, key, 0);
    return k != kAbsent && ReadNumberAt(text, len, k + offset, value);
}

// The pair after the key at k: false unless both values were read.
bool ReadPair(const char *text, size_t len, size_t k, size_t offset, int *first, bool *hasFirst, int *second)
{
    *hasFirst = ReadNumberAt(text, len, k + offset, first);
    if (!*hasFirst)
        return false;
    // The search starts at the first value, not at the key. In resolution="1920""1080" that value
    // is at 12, the two quotes are found at 16 and the second value is read at 18.
    const size_t q = FindFrom(text, len, kPairQuotes, k + offset);
    return q != kAbsent && ReadNumberAt(text, len, q + kSecondValue, second);
}

} // namespace

StreamStatus ParseStreamStatus(const char *text, size_t len)
{
    StreamStatus st;
    if (text == nullptr)
        return st;
    // Cuts the length at the first zero byte, so stale bytes behind the terminator cannot match a
    // key.
    len = strnlen(text, len);

    const size_t res = FindFrom(text, len, kKeyResolution, 0);
    if (res != kAbsent) {
        st.hasResolution = true;
        int height = 0;
        // Width and height are reported separately: a reply that ends after the width still gives
        // hasWidth.
        st.hasHeight = ReadPair(text, len, res, kResolutionValue, &st.width, &st.hasWidth, &height);
        if (st.hasHeight)
            st.height = height;
    }
    st.hasFps = ReadValue(text, len, kKeyFps, kFpsValue, &st.fps);
    st.hasRate = ReadValue(text, len, kKeyRate, kRateValue, &st.rateKbps);

    const size_t exp = FindFrom(text, len, kKeyExposure, 0);
    if (exp != kAbsent) {
        int iso = 0, exposure = 0;
        bool hasIso = false;
        // Unlike the resolution, this pair is all or nothing; the locals keep a lone first value
        // out of the result.
        if (ReadPair(text, len, exp, kExposureValue, &iso, &hasIso, &exposure)) {
            st.hasExposure = true;
            st.iso = iso;
            st.exposureTime = exposure;
        }
    }
    return st;
}

} // namespace CgiReply

namespace {

// One pointer per thread, so a flag set for one worker does not stop another thread's exchanges.
// The flag is not owned and must outlive its use, or be replaced by null first.
thread_local const std::atomic<bool> *t_abort = nullptr;

bool Aborted()
{
    return t_abort != nullptr && t_abort->load();
}

// Gives the full capacity when there is no zero byte, so the result is a valid bound either way.
size_t TextLength(const char *text, size_t capacity)
{
    const void *nul = std::memchr(text, 0, capacity);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : capacity;
}

// Takes ownership: the socket has no parent, and the pointer must not be used after this call.
void CloseSocket(QTcpSocket *socket)
{
    socket->disconnectFromHost();
    socket->close();
    delete socket;
}

} // namespace

MsgMng::MsgMng() : QObject(nullptr), m_address(AC::kBoardAddrBeforeLogin), m_port(80) {}

MsgMng::~MsgMng() = default;

// The first call also decides which thread the QObject belongs to.
MsgMng *MsgMng::GetInstance()
{
    // Built on first use rather than at static initialisation, so that the
    // program-wide texts it reads exist by then.
    static MsgMng instance;
    return &instance;
}

void MsgMng::SetAddress(const QString &address, const QString &port)
{
    bool ok = false;
    // Parsed before locking to keep the lock short. Only the low 16 bits are kept, so "65616"
    // gives port 80.
    const qulonglong v = port.toULongLong(&ok, 10);
    QMutexLocker lock(&m_addrMutex);
    m_address = address;
    m_port = ok ? static_cast<OSAL_U16>(v & 0xFFFFu) : 0;
}

QString MsgMng::Address() const
{
    QMutexLocker lock(&m_addrMutex);
    return m_address;
}

OSAL_U16 MsgMng::Port() const
{
    QMutexLocker lock(&m_addrMutex);
    return m_port;
}

void MsgMng::SetThreadAbortFlag(const std::atomic<bool> *flag)
{
    t_abort = flag;
}

QString MsgMng::HeaderBlock(const QString &address) const
{
    // The constant texts are joined once and shared; the address goes into a copy, so a later
    // SetAddress shows in the next request.
    static const QString block = AC::kHdrAccept + AC::kHdrAcceptLanguage + AC::kHdrAcceptEncoding +
                                 AC::kHdrUserAgent + AC::kHdrHost + AC::kHdrConnection;
    QString out = block;
    out.replace(QStringLiteral("%s"), address);
    return out;
}

QString MsgMng::ComposeGet(const QString &requestLine, bool http11) const
{
    return requestLine + (http11 ? AC::kHttp11LineTail : AC::kHttp10LineTail) + HeaderBlock(Address()) +
           AC::kLineEnd;
}

// The line end after the headers makes the empty line that separates them from the body.
QString MsgMng::ComposePost(const QString &body) const
{
    return AC::kCgiParamPost + AC::kHttp10LineTail + HeaderBlock(Address()) + AC::kLineEnd + body + AC::kLineEnd;
}

// Negative values become 0. With 0 waits, an exchange that wants a reply fails without looking for
// one. A running exchange that has already copied the values is not affected; the defaults allow
// 25 waits of 500 ms, or 12.5 s.
void MsgMng::SetReplyWindow(int waitMs, int waits)
{
    m_replyWaitMs.store(waitMs > 0 ? waitMs : 0);
    m_replyWaits.store(waits > 0 ? waits : 0);
}

// Blocks the calling thread through connecting, writing and waiting, using Qt's waitFor calls,
// which need no event loop. The socket is created and deleted here, so each way out after its
// creation must pass through CloseSocket.
bool MsgMng::SendCgiRequest(const QString &request, char *reply, unsigned capacity)
{
    // At least one byte is needed for the terminator.
    if (reply != nullptr && capacity == 0)
        return false;
    // The request is narrowed to its low bytes into a fixed buffer; one that
    // does not fit (with its terminator) is refused rather than cut.
    if (static_cast<unsigned>(request.size()) >= kRequestBufferSize) {
        qDebug("cgi request too long!");
        return false;
    }
    char requestBuf[kRequestBufferSize];
    const int n = request.size();
    // Characters above 0xFF lose their high byte here, so a request should hold Latin-1 text only.
    for (int i = 0; i < n; ++i)
        requestBuf[i] = static_cast<char>(request.at(i).unicode() & 0xFF);
    requestBuf[n] = '\0';

    if (Aborted())
        return false;
    QTcpSocket *socket = new (std::nothrow) QTcpSocket();
    if (socket == nullptr) {
        qDebug("create socket error!");
        return false;
    }
    // Goes straight to the board even when the application has a proxy configured.
    socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy, QString(), 0, QString(), QString()));
    QString address;
    OSAL_U16 port = 0;
    {
        // Both are copied under one lock, so a login at the same moment cannot pair a new address
        // with an old port. The lock is released before the slow connect.
        QMutexLocker lock(&m_addrMutex);
        address = m_address;
        port = m_port;
    }
    socket->connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        qDebug("socket connect error!");
        CloseSocket(socket);
        return false;
    }
    // A full count means only that Qt has buffered the bytes; the loop below waits until they have
    // left.
    if (socket->write(requestBuf, n) != n) {
        CloseSocket(socket);
        return false;
    }
    // Until every byte is out, within the one write time-out.
    QElapsedTimer writing;
    writing.start();
    while (socket->bytesToWrite() > 0) {
        // The time left shrinks over the rounds: after 20000 ms the next wait gets at most 10000,
        // so slow progress cannot stretch the total.
        const qint64 left = kWriteTimeoutMs - writing.elapsed();
        if (left <= 0 || !socket->waitForBytesWritten(static_cast<int>(left))) {
            CloseSocket(socket);
            return false;
        }
    }
    // True here means that the request was written, not that the board accepted it.
    if (reply == nullptr) {
        CloseSocket(socket);
        return true;
    }
    const int waitMs = m_replyWaitMs.load();
    const int waits = m_replyWaits.load();
    // The flag is checked between waits, so a stop is noticed after at most one waitMs.
    for (int attempt = 0; attempt < waits && !Aborted(); ++attempt) {
        // Bytes that came in while the request was being written count too.
        if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(waitMs)) {
            // One read takes what has arrived so far, up to capacity - 1 bytes, leaving room for
            // the zero; anything later is dropped with the socket.
            const qint64 got = socket->read(reply, static_cast<qint64>(capacity) - 1);
            reply[got > 0 ? got : 0] = '\0';
            CloseSocket(socket);
            return got > 0;
        }
        // A peer that has closed sends nothing more: no further waits.
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() <= 0)
            break;
    }
    CloseSocket(socket);
    return false;
}

void MsgMng::GetKeyValue(const char *text, const char *key, int *value)
{
    if (text == nullptr)
        return;
    CgiReply::ReadInt(text, std::strlen(text), key, CgiReply::Form::KeyQuoted, value);
}

// The buffer size is not passed in, so reply must hold kReplyBufferSize bytes.
bool MsgMng::Query(const QString &request, char *reply)
{
    return SendCgiRequest(request, reply, kReplyBufferSize);
}

bool MsgMng::GetMediaCapabilities(MEDIA_CAPABILITY_S *caps)
{
    if (caps == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetMediaCapabilities, true), reply))
        return false;
    const size_t len = TextLength(reply, sizeof reply);
    // Writes a field only when its key was read. A missing key keeps the caller's earlier value
    // and does not make the call fail, so callers should initialise the record.
    auto read = [&](const char *key, OSAL_S32 *word) {
        int v = 0;
        if (CgiReply::ReadInt(reply, len, key, CgiReply::Form::KeyQuoted, &v))
            *word = v;
    };
    read("videvnum", &caps->videvnum);
    read("ispdevnum", &caps->ispdevnum);
    read("wdrmodenum", &caps->wdrmodenum);
    static const char *const kWdrKeys[MEDIA_CAPABILITY_S::kMaxWdrModes] = {
        "wdrmode_0", "wdrmode_1", "wdrmode_2", "wdrmode_3", "wdrmode_4",
        "wdrmode_5", "wdrmode_6", "wdrmode_7", "wdrmode_8", "wdrmode_9"};
    // Each key goes to its field through a table of member pointers, so the order of both tables
    // must agree.
    for (int i = 0; i < MEDIA_CAPABILITY_S::kMaxWdrModes; ++i)
        read(kWdrKeys[i], &(caps->*MEDIA_CAPABILITY_S::kWdrModeWords[i]));
    read("vichnnum", &caps->vichnnum);
    read("vencchnnum", &caps->vencchnnum);
    // Counts that later size lists are bounded by what the record and the
    // forms can hold.
    if (caps->wdrmodenum > MEDIA_CAPABILITY_S::kMaxWdrModes)
        caps->wdrmodenum = MEDIA_CAPABILITY_S::kMaxWdrModes;
    if (caps->videvnum > MEDIA_CAPABILITY_S::kMaxListedDevices)
        caps->videvnum = MEDIA_CAPABILITY_S::kMaxListedDevices;
    if (caps->vencchnnum > MEDIA_CAPABILITY_S::kMaxListedDevices)
        caps->vencchnnum = MEDIA_CAPABILITY_S::kMaxListedDevices;
    return true;
}

bool MsgMng::GetInformation(int mode, int channel, char *reply)
{
    if (reply == nullptr)
        return false;
    // Received into a local buffer first, so the caller's text stays as it was when the exchange
    // fails.
    char buf[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetInformation.arg(mode).arg(channel), true), buf))
        return false;
    const size_t len = TextLength(buf, sizeof buf);
    // The extra byte copies the terminator; it fits because a successful exchange leaves at most
    // 2047 characters.
    return memcpy_s(reply, kReplyBufferSize, buf, len + 1) == 0;
}

bool MsgMng::GetGopMode(int channel, int *gopMode)
{
    if (gopMode == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetGopAttr.arg(channel), false), reply))
        return false;
    // KeyPlusOne skips exactly one character between the key and the value.
    return CgiReply::ReadInt(reply, TextLength(reply, sizeof reply), AC::kKeyGopMode.c_str(),
                             CgiReply::Form::KeyPlusOne, gopMode);
}

bool MsgMng::GetWdrMode(int channel, int *wdrMode)
{
    if (wdrMode == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetImageBaseCfg.arg(channel), false), reply))
        return false;
    return CgiReply::ReadInt(reply, TextLength(reply, sizeof reply), AC::kKeyWdrMode.c_str(),
                             CgiReply::Form::KeyQuoted, wdrMode);
}

// As with the other setters here, the null reply ends the exchange after writing, so the board's
// answer is not looked at.
bool MsgMng::SetWdrMode(int channel, int wdrMode)
{
    return SendCgiRequest(ComposePost(AC::kBodySetWdrMode.arg(channel).arg(wdrMode)), nullptr, 0);
}

bool MsgMng::GetAvsChnAttr(int pair[2])
{
    if (pair == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetAvsChnAttr, false), reply))
        return false;
    // Both ids are taken from the same reply, so they describe one moment on the board.
    const size_t len = TextLength(reply, sizeof reply);
    if (!CgiReply::ReadInt(reply, len, AC::kKeyLeftMipiId.c_str(), CgiReply::Form::KeyPlusOne, &pair[0]))
        return false;
    return CgiReply::ReadInt(reply, len, AC::kKeyRightMipiId.c_str(), CgiReply::Form::KeyPlusOne, &pair[1]);
}

bool MsgMng::SetAvsChnAttr(int left, int right)
{
    return SendCgiRequest(ComposePost(AC::kBodySetAvsChnAttr.arg(left).arg(right)), nullptr, 0);
}

bool MsgMng::GetStitchParam(double *distance)
{
    if (distance == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetStitchParam, false), reply))
        return false;
    int v = 0;
    // The named array keeps the key's bytes alive for the call below. With QuotedKey the value
    // starts right behind the key, so the key text itself must reach up to the first digit.
    const QByteArray key = AC::kKeyDistance.toLatin1();
    if (!CgiReply::ReadInt(reply, TextLength(reply, sizeof reply), key.constData(), CgiReply::Form::QuotedKey, &v))
        return false;
    *distance = static_cast<double>(v);
    return true;
}

bool MsgMng::SetStitchParam(double distance)
{
    // Six significant digits are sent: 0.1234567 goes out as 0.123457.
    return SendCgiRequest(ComposePost(AC::kBodySetStitchDistance.arg(QString::number(distance, 'g', 6))), nullptr, 0);
}

bool MsgMng::GetRunBe(int *enable)
{
    if (enable == nullptr)
        return false;
    char reply[kReplyBufferSize];
    if (!Query(ComposeGet(AC::kCgiGetRunBe, false), reply))
        return false;
    const QByteArray key = AC::kKeyEnable.toLatin1();
    // ReadInt writes enable only on success, so a reply without the key leaves it unchanged.
    return CgiReply::ReadInt(reply, TextLength(reply, sizeof reply), key.constData(), CgiReply::Form::QuotedKey,
                             enable);
}

bool MsgMng::SetRunBe(int enable)
{
    return SendCgiRequest(ComposePost(AC::kBodySetRunBe.arg(enable)), nullptr, 0);
}

} // namespace Corvanex
