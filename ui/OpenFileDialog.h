#ifndef CORVANEX_OPEN_FILE_DIALOG_H
#define CORVANEX_OPEN_FILE_DIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class OpenFileDialog;
}

namespace Corvanex {

// Chooses a recorded .svac3 file and the frame rate to play it at.
class OpenFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenFileDialog(QWidget *parent = nullptr);
    ~OpenFileDialog() override;

    QString FilePath() const { return m_strFilePath; }
    int FrameRate() const { return m_s32FrameRate; }

private slots:
    void OnBtnOpenFileClicked();
    void OnButtonBoxAccepted();
    void OnButtonBoxRejected();
    void OnFrameRateEditingFinished();

private:
    // The frame-rate text as a rate of at least 1 (a rate of 0 would later divide by zero).
    int CorrectedFrameRate() const;

    QString m_strFilePath;
    int m_s32FrameRate = 30;
    Ui::OpenFileDialog *m_pUi;
};

} // namespace Corvanex

#endif
