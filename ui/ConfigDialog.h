// The modeless configuration dialog: the board's WDR mode per device, AVS
// pipe sources, stitching distance and run-BE streaming (CGI requests), the
// record and YUV folders, the H.264 hardware decoder, the watermark
// parameters and the INI upload to the board's send port.
#ifndef CORVANEX_CONFIG_DIALOG_H
#define CORVANEX_CONFIG_DIALOG_H

#include <QDialog>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

#include "BoardCapabilities.h"
#include "BoardConfigService.h"
#include "osal_types.h"

class QComboBox;

namespace Ui {
class ConfigDialog;
}

namespace Corvanex {

// What the dialog asks of the widget that owns it (its parent).
class ConfigDialogHost {
public:
    virtual ~ConfigDialogHost() = default;
    virtual void StopLive() = 0;
    virtual OSAL_S32 StartLive() = 0;
    virtual bool SetRecFilePath(QString path) = 0;
    virtual bool SetYuvSavePath(QString path) = 0;
    // Reads the board's capabilities without waiting; `then` runs on the GUI
    // thread with whether the board answered.
    virtual void QueryBoardInfo(std::function<void(bool answered)> then) = 0;

    virtual void FillRouteCombo() = 0;
    // Encoded live on channel 0 (the follow-up of a successful upload).
    virtual void SelectEncodedLiveChannel0() = 0;
    // The file last accepted in the host's open-file dialog; false when the
    // host has no such dialog yet.
    virtual bool GetOpenedFilePath(QString *path) const = 0;
    // The board exchanges of one dialog, taken once when it is created.
    virtual std::unique_ptr<BoardConfigService> CreateBoardService() = 0;
};

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 kMaxIniBytes = BoardConfigService::kMaxIniBytes;

    // The parent is the host (a QWidget that implements ConfigDialogHost).
    explicit ConfigDialog(QWidget *parent = nullptr);
    ~ConfigDialog() override;

    // Given once by the host before InitDialog.
    void SetRecFilePath(const QString &path) { m_strRecPath = path; }
    void SetYuvSavePath(const QString &path) { m_strYuvPath = path; }
    void SetCapabilities(const MEDIA_CAPABILITY_S &caps) { m_stCaps = caps; }
    void SetConnected(bool connected) { m_bConnected = connected; }
    void SetSendPort(OSAL_U32 port) { m_u32SendPort = port; }

    void InitDialog();
    QComboBox *HardwareComboBox() const;
    void SetBoardAddress(const QString &ip, const QString &port);
    void RefreshImageTab();
    void RefreshStitchTab();
    void RefreshPathEdits();
    void RefreshRunBeTab();
    void SetYuvPathFromFile(const QString &directory);
    // Each non-empty edit of the WaterMark tab overwrites its value (text that
    // is no unsigned number gives 0); only with seedCount >= 4.
    void GetWaterMarkParam(OSAL_U32 *frames, OSAL_U8 *component, OSAL_U32 *seeds, unsigned seedCount) const;

    // The name of a board WDR mode id; ids without a name get a placeholder,
    // so the list position always matches the mode sent.
    static QString WdrModeName(int id);
    // The status text of an upload's outcome.
    static QString UploadStatus(const IniUploadOutcome &outcome);
    // The file checks of the upload: the status text of a file that cannot
    // be sent, empty for one that can.
    static QString CheckIniFile(const QString &path);
    // Board reads and settings queued or in hand (tests).
    int PendingBoardExchanges() const;

    QString RecFilePath() const { return m_strRecPath; }
    QString YuvSavePath() const { return m_strYuvPath; }
    QString IniFilePath() const { return m_strIniPath; }
    void SetIniFilePath(const QString &path) { m_strIniPath = path; } // tests
    bool UploadRunning() const { return m_upload.isRunning(); }

signals:
    void SignalSendFinish(QString status);

private slots:
    void OnReFresh();
    void OnReFresh(int index);
    void OnWdrModeChange(int mode);
    void OnApplyAvs();
    void OnApplyRunBe();
    void OnStitchParamApply();
    void OnBrowserRecPath();
    void OnBrowserYUVPath();
    void OnCheckYUVPath();
    void OnBrowserIniPath();
    void OnSendIni2Board();
    void OnSendFinish(QString status);

private:
    void ConnectSignals();
    void FillWdrCombo();
    ConfigDialogHost *Host() const;
    // Stops live viewing, sets a value on the board, then starts live viewing again.
    void ApplyWithLiveStopped(std::function<bool(BoardConfigService &)> set);
    // Runs a directory chooser; the chosen entry or `current` when cancelled.
    static QString ChooseDirectory(const QString &current);
    OSAL_S32 ModeAt(int position) const;

    // Board reads and settings run there, never on the GUI thread (null:
    // a host without a board, nothing is asked).
    std::unique_ptr<BoardConfigService> m_pBoard;
    unsigned m_u32ImageReads = 0; // a newer Image refresh outdates older reads
    Ui::ConfigDialog *m_pUi;
    QString m_strRecPath = QStringLiteral("D:/");
    QString m_strYuvPath;
    MEDIA_CAPABILITY_S m_stCaps {};
    bool m_bConnected = false;
    OSAL_U32 m_u32SendPort = 0;
    QString m_strIp;
    QString m_strPort;
    QString m_strIniPath;
    QFuture<void> m_upload;
};

} // namespace Corvanex

#endif
