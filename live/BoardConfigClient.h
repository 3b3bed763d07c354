// The configuration dialog's board exchanges over the CGI client and the raw
// INI channel: one worker for the reads and settings, the upload on the
// caller's thread, abortable from any other.
#ifndef CORVANEX_BOARD_CONFIG_CLIENT_H
#define CORVANEX_BOARD_CONFIG_CLIENT_H

#include <memory>
#include <mutex>

#include "BoardConfigService.h"

namespace Corvanex {

class CgiWorker;
class TcpAbort;

class BoardConfigClient : public BoardConfigService {
public:
    BoardConfigClient();
    // Drops the exchanges not begun and ends the one in hand early.
    ~BoardConfigClient() override;

    void Run(QObject *context, std::function<std::function<void()>()> work) override;
    int Pending() const override;

    bool GetWdrMode(int device, OSAL_S32 *mode) override;
    bool SetWdrMode(int device, OSAL_S32 mode) override;
    bool GetAvsChnAttr(int pair[2]) override;
    bool SetAvsChnAttr(int left, int right) override;
    bool GetStitchParam(double *distance) override;
    bool SetStitchParam(double distance) override;
    bool GetRunBe(int *enable) override;
    bool SetRunBe(int enable) override;

    IniUploadOutcome SendIni(const QString &path, const QString &ip, OSAL_U32 port) override;
    void AbortUploads() override;

private:
    std::unique_ptr<CgiWorker> m_worker;
    std::mutex m_uploadMutex;
    std::shared_ptr<TcpAbort> m_upload; // of the running upload
    bool m_closing = false;
};

} // namespace Corvanex

#endif
