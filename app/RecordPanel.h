// The recording panel of the command bar: the record menu button with its
// Start Record / Stop Record entries and the record clock beside it. It
// records through a target (the live channel) and reports what the status
// bar shows.
#ifndef CORVANEX_RECORD_PANEL_H
#define CORVANEX_RECORD_PANEL_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "MediaTypes.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace Corvanex {

// What the panel records through; the results are the live channel's.
class RecordTarget {
public:
    virtual ~RecordTarget() = default;
    // The recording state (LiveCtrl::kRecording, kNotRecording).
    virtual OSAL_S32 GetRecordState(OSAL_S32 *state) = 0;
    virtual OSAL_S32 GetCodec(OSAL_S32 *codec) = 0;
    // An access-unit recording into `path`.
    virtual OSAL_S32 StartRecord(const QString &path) = 0;
    virtual OSAL_S32 StopRecord() = 0;
    virtual OSAL_S32 RequestKeyFrame() = 0;
};

class RecordPanel : public QObject {
    Q_OBJECT
public:
    // The button and the clock belong to the window; recordPath and
    // description give the record file's directory and name part when a
    // recording starts.
    RecordPanel(QPushButton *menuButton, QLabel *clock, std::function<QString()> recordPath,
                std::function<QString()> description, QObject *parent = nullptr);
    ~RecordPanel() override;

    // Not owned; null while there is nothing to record from.
    void SetTarget(RecordTarget *target) { m_pTarget = target; }
    // Whether the record menu can be opened (live video plays).
    void SetAvailable(bool available);
    // The clock back to "00:00:00".
    void ResetClock();
    // Seconds on the record clock; 0 while not recording.
    int Seconds() const { return m_s32Seconds; }
    QMenu *Menu() const { return m_pMenu; }

    // "hh:mm:ss" of the record clock; the hours take as many digits as they need.
    static QString ClockText(int seconds);
    // "<path>/Record_<description>_At_<time><extension>".
    static QString FilePath(const QString &recordPath, const QString &description, const QString &time,
                            OSAL_S32 codec);

public slots:
    void StartRecord();
    // Stops a recording that runs; anything else is left alone.
    void StopRecord();
    // The recorder stopped on its own (write failure, no space, refused split).
    void OnStoppedItself();

signals:
    // A text for the status line.
    void StatusText(QString text);
    // A recording runs now.
    void RecordingStarted();

private:
    void Tick();
    // Back to "not recording": button, menu, clock.
    void ResetUi();

    QPushButton *m_pButton;
    QLabel *m_pClock;
    std::function<QString()> m_recordPath;
    std::function<QString()> m_description;
    RecordTarget *m_pTarget = nullptr;
    QMenu *m_pMenu = nullptr;
    QAction *m_pActStart = nullptr;
    QAction *m_pActStop = nullptr;
    QTimer m_timer;
    int m_s32Seconds = 0;
};

} // namespace Corvanex

#endif
