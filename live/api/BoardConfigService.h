// What the configuration dialog asks of the board: its reads and settings and
// the INI upload. The dialog sees only this interface; the board client in
// live/ implements it, tests put a fake in its place.
#ifndef CORVANEX_BOARD_CONFIG_SERVICE_H
#define CORVANEX_BOARD_CONFIG_SERVICE_H

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "osal_types.h"

namespace Corvanex {

// The outcome of one INI upload.
enum class IniUploadResult {
    Success,       // reply byte 0xB0
    ServerError,   // reply byte 0xE0
    OtherReply,    // any other reply byte (in `reply`)
    FileError,     // the file does not open
    SizeError,     // empty, or above the size limit
    ContentError,  // the read failed
    ConnectError,  // connect, send or reply failed (or the upload was given up)
};

struct IniUploadOutcome {
    IniUploadResult result = IniUploadResult::ConnectError;
    OSAL_U8 reply = 0;
};

class BoardConfigService {
public:
    static constexpr qint64 kMaxIniBytes = 0x200000;
    static constexpr OSAL_U8 kReplySuccess = 0xB0;
    static constexpr OSAL_U8 kReplyServerError = 0xE0;

    virtual ~BoardConfigService() = default;

    // Exchanges in the order asked, off the GUI thread: work() runs on the
    // service's worker and gives the step that then runs on the context's
    // thread (dropped when the context is gone or the service shuts down).
    virtual void Run(QObject *context, std::function<std::function<void()>()> work) = 0;
    // Exchanges queued or in hand.
    virtual int Pending() const = 0;

    // Synchronous board reads and settings, for work given to Run. Reads
    // leave their outputs unchanged on failure.
    virtual bool GetWdrMode(int device, OSAL_S32 *mode) = 0;
    virtual bool SetWdrMode(int device, OSAL_S32 mode) = 0;
    virtual bool GetAvsChnAttr(int pair[2]) = 0;
    virtual bool SetAvsChnAttr(int left, int right) = 0;
    virtual bool GetStitchParam(double *distance) = 0;
    virtual bool SetStitchParam(double distance) = 0;
    virtual bool GetRunBe(int *enable) = 0;
    virtual bool SetRunBe(int enable) = 0;

    // The INI upload (blocking, any thread): the file's 32-bit little-endian
    // size, its bytes, one reply byte.
    virtual IniUploadOutcome SendIni(const QString &path, const QString &ip, OSAL_U32 port) = 0;
    // Gives up the running upload at once and every later one (the owner is
    // going away).
    virtual void AbortUploads() = 0;
};

// Run with a typed result: apply(result) on the context's thread.
template <typename R>
void RunBoardExchange(BoardConfigService &service, QObject *context, std::function<R()> work,
                      std::function<void(R)> apply)
{
    service.Run(context, [work = std::move(work), apply = std::move(apply)]() -> std::function<void()> {
        auto result = std::make_shared<R>(work());
        return [apply, result] { apply(*result); };
    });
}

} // namespace Corvanex

#endif
