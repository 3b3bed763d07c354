/*
 * Passes board settings straight to the MsgMng singleton on whichever thread calls, and sends an
 * INI file over its own TCP connection. Run moves work off the caller's thread by queuing it on
 * the CgiWorker. SendIni blocks its caller, so it publishes an abort handle under m_uploadMutex
 * through which AbortUploads can reach it from another thread.
 */
#include "BoardConfigClient.h"

#include <QFile>
#include <vector>

#include "CgiWorker.h"
#include "MsgMng.h"
#include "SockUtils.h"

namespace Corvanex {

BoardConfigClient::BoardConfigClient() : m_worker(std::make_unique<CgiWorker>()) {}

// Aborts the upload first, then destroys the worker, which joins its thread and so waits for a
// task in hand.
BoardConfigClient::~BoardConfigClient()
{
    AbortUploads();
    m_worker.reset();
}

// The work returns a follow-up step, which is handed on with the context; an empty one means there
// is nothing more to do.
void BoardConfigClient::Run(QObject *context, std::function<std::function<void()>()> work)
{
    m_worker->Run<std::function<void()>>(context, std::move(work), [](std::function<void()> step) {
        if (step)
            step();
    });
}

int BoardConfigClient::Pending() const
{
    return m_worker->Pending();
}

bool BoardConfigClient::GetWdrMode(int device, OSAL_S32 *mode)
{
    return MsgMng::GetInstance()->GetWdrMode(device, mode);
}

bool BoardConfigClient::SetWdrMode(int device, OSAL_S32 mode)
{
    return MsgMng::GetInstance()->SetWdrMode(device, mode);
}

bool BoardConfigClient::GetAvsChnAttr(int pair[2])
{
    return MsgMng::GetInstance()->GetAvsChnAttr(pair);
}

bool BoardConfigClient::SetAvsChnAttr(int left, int right)
{
    return MsgMng::GetInstance()->SetAvsChnAttr(left, right);
}

bool BoardConfigClient::GetStitchParam(double *distance)
{
    return MsgMng::GetInstance()->GetStitchParam(distance);
}

bool BoardConfigClient::SetStitchParam(double distance)
{
    return MsgMng::GetInstance()->SetStitchParam(distance);
}

bool BoardConfigClient::GetRunBe(int *enable)
{
    return MsgMng::GetInstance()->GetRunBe(enable);
}

bool BoardConfigClient::SetRunBe(int enable)
{
    return MsgMng::GetInstance()->SetRunBe(enable);
}

void BoardConfigClient::AbortUploads()
{
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    // Never cleared again, so every later SendIni on this object starts out aborted.
    m_closing = true;
    if (m_upload != nullptr)
        m_upload->Abort();
}

// The file is read completely before connecting, so a bad path, size or read never reaches the
// board.
IniUploadOutcome BoardConfigClient::SendIni(const QString &path, const QString &ip, OSAL_U32 port)
{
    IniUploadOutcome out;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        out.result = IniUploadResult::FileError;
        return out;
    }
    const qint64 size = file.size();
    if (size <= 0 || size > kMaxIniBytes) {
        out.result = IniUploadResult::SizeError;
        return out;
    }
    std::vector<char> bytes(static_cast<size_t>(size));
    if (file.read(bytes.data(), size) != size) {
        out.result = IniUploadResult::ContentError;
        return out;
    }
    file.close();

    auto abort = std::make_shared<TcpAbort>();
    {
        // Testing m_closing and publishing the handle under one lock leaves no gap: either
        // AbortUploads finds the handle, or this upload sees the flag.
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        if (m_closing)
            abort->Abort(); // a late start connects to nothing
        m_upload = abort;
    }
    const QByteArray host = ip.toLatin1();
    CVX_SOCKET sock = 0;
    // Stays the result unless a reply byte arrives, so a send or receive that fails after
    // connecting reports this too.
    out.result = IniUploadResult::ConnectError;
    if (ConnectTcp(host.constData(), static_cast<OSAL_S32>(port), &sock, abort.get()) == 0) {
        const OSAL_U32 n = static_cast<OSAL_U32>(size);
        // The length goes first, low byte first whatever the host's byte order: 1000 bytes (0x3E8)
        // are sent as E8 03 00 00.
        const unsigned char header[4] = {
            static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>((n >> 8) & 0xFF),
            static_cast<unsigned char>((n >> 16) & 0xFF), static_cast<unsigned char>((n >> 24) & 0xFF)};
        unsigned char reply = 0;
        if (SendTcp(sock, header, sizeof header) == 0 && SendTcp(sock, bytes.data(), n) == 0 &&
            RecvTcp(sock, &reply, 1) == 1) {
            out.reply = reply;
            out.result = reply == kReplySuccess       ? IniUploadResult::Success
                         : reply == kReplyServerError ? IniUploadResult::ServerError
                                                      : IniUploadResult::OtherReply;
        }
        abort->Release();
        CloseTcp(sock);
    }
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    // Clears only its own handle; if another upload has since published one, that stays abortable.
    if (m_upload == abort)
        m_upload.reset();
    return out;
}

} // namespace Corvanex
