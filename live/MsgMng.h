// The board's HTTP CGI client: one short synchronous exchange per operation,
// on a TCP connection of its own, and the rules that take values out of a reply.
#ifndef CORVANEX_MSG_MNG_H
#define CORVANEX_MSG_MNG_H

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>

#include "BoardCapabilities.h"
#include "osal_types.h"

namespace Corvanex {

// Transfer states carried by SignalNetNotify.
enum TransStateE {
    TRANS_STATE_START = 0,
    TRANS_STATE_DONE = 1,
    TRANS_STATE_FAILED = 2,
};

class MsgMng : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kRequestBufferSize = 2048;
    static constexpr unsigned kReplyBufferSize = 2048;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kWriteTimeoutMs = 30000;
    static constexpr int kReplyWaitMs = 500;
    static constexpr int kReplyWaits = 25;

    static MsgMng *GetInstance();

    // Address kept as entered; the port from decimal text, kept in 16 bits
    // (text that is no decimal number gives 0). Nothing is validated or sent.
    // Exchanges may run on a worker while the GUI thread logs in again, so
    // both are read and written under a lock.
    void SetAddress(const QString &address, const QString &port);
    QString Address() const;
    OSAL_U16 Port() const;

    // The calling thread's exchanges give up at their next wait once *flag
    // is set (null: never). The worker that runs a window's exchanges sets it,
    // so a closing window is not held by a silent board.
    static void SetThreadAbortFlag(const std::atomic<bool> *flag);

    // The reply window: up to `waits` waits of `waitMs` each for the first
    // reply bytes (kReplyWaits x kReplyWaitMs unless set; tests shorten it).
    void SetReplyWindow(int waitMs, int waits);

    // One exchange: connect, write the request, read the reply once (at most
    // capacity - 1 bytes, zero-terminated). A null reply ends the exchange
    // once the request is written.
    bool SendCgiRequest(const QString &request, char *reply, unsigned capacity);

    // key="value" reader on a zero-terminated text: the value starts two
    // characters after the key. Leaves *value unchanged when the key is absent
    // or its value lies past the end of the text.
    static void GetKeyValue(const char *text, const char *key, int *value);

    // Board operations. Queries leave their outputs unchanged on failure.
    bool GetMediaCapabilities(MEDIA_CAPABILITY_S *caps);
    bool GetInformation(int mode, int channel, char *reply);  // reply: at least 2048 bytes
    bool GetGopMode(int channel, int *gopMode);
    bool GetWdrMode(int channel, int *wdrMode);
    bool SetWdrMode(int channel, int wdrMode);
    bool GetAvsChnAttr(int pair[2]);
    bool SetAvsChnAttr(int left, int right);
    bool GetStitchParam(double *distance);
    bool SetStitchParam(double distance);
    bool GetRunBe(int *enable);
    bool SetRunBe(int enable);

    // Request composition (also what the operations send).
    QString ComposeGet(const QString &requestLine, bool http11) const;
    QString ComposePost(const QString &body) const;

signals:
    void SignalNetNotify(int ulCmdID, Corvanex::TransStateE state);

private:
    MsgMng();
    ~MsgMng() override;
    MsgMng(const MsgMng &) = delete;
    MsgMng &operator=(const MsgMng &) = delete;

    QString HeaderBlock(const QString &address) const;
    bool Query(const QString &request, char *reply);

    mutable QMutex m_addrMutex;
    QString m_address;
    OSAL_U16 m_port;
    std::atomic<int> m_replyWaitMs {kReplyWaitMs};
    std::atomic<int> m_replyWaits {kReplyWaits};
};

namespace CgiReply {
// Where a value starts relative to the end of its key.
enum class Form { KeyQuoted = 2, KeyPlusOne = 1, QuotedKey = 0 };
// Finds the first occurrence of key in text[0..len) and reads the decimal
// integer that starts at the form's distance after it, clamped to int. False
// (value untouched) when the key is absent or no value character exists.
bool ReadInt(const char *text, size_t len, const char *key, Form form, int *value);
// Overflow-safe decimal reading: leading white space, optional sign, digits up
// to the first non-digit, clamped to [INT_MIN, INT_MAX]; no digits give 0.
int ParseClampedInt(const char *p, const char *end);

// The figures of a stream-information reply (GetInformation). Each key counts
// at its first occurrence (case-sensitive); its value is read where the
// key="value" form puts it, and the second value of a pair 2 characters after
// the next "" at or after the first value: key="value1""value2". A value
// starting past the end of the text is absent; one without digits reads 0.
struct StreamStatus {
    bool hasResolution = false; // the key is there, whatever follows
    bool hasWidth = false;
    bool hasHeight = false;
    int width = 0;
    int height = 0;
    bool hasFps = false;
    int fps = 0;
    bool hasRate = false;
    int rateKbps = 0;
    bool hasExposure = false; // both of its values were read
    int iso = 0;
    int exposureTime = 0;
};
// Reads text[0..len) up to its first zero byte, never past it.
StreamStatus ParseStreamStatus(const char *text, size_t len);
} // namespace CgiReply

} // namespace Corvanex

#endif
