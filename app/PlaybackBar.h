// The playback bar of file playback: play/pause, stop, step back, step
// forward, the rate menu, the YUV capture and the frame and resolution
// readouts. It turns the buttons into the file player's commands and keeps
// the play button's icon and the rate's check marks in step with them.
#ifndef CORVANEX_PLAYBACK_BAR_H
#define CORVANEX_PLAYBACK_BAR_H

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace Corvanex {

// The bar's widgets; they belong to the window.
struct PlaybackBarWidgets {
    QPushButton *play = nullptr;
    QPushButton *stop = nullptr;
    QPushButton *backward = nullptr;
    QPushButton *forward = nullptr;
    QPushButton *rateMenu = nullptr;
    QPushButton *capture = nullptr;
    QLabel *currentFrame = nullptr;
    QLabel *resolution = nullptr;
};

// The file player as the bar sees it when a button is pressed.
enum class PlaybackState {
    None,    // no file playback runs: the buttons do nothing
    Paused,
    Playing,
};

class PlaybackBar : public QObject {
    Q_OBJECT
public:
    PlaybackBar(const PlaybackBarWidgets &widgets, std::function<PlaybackState()> state,
                QObject *parent = nullptr);
    ~PlaybackBar() override;

    // A new file: rate 1x, the pause icon on the play button (playback starts
    // playing), the stock icons on the others.
    void Reset();
    // Both readouts empty.
    void ClearReadouts();
    QMenu *RateMenu() const { return m_pRateMenu; }

public slots:
    void ShowFrameIndex(int frames);
    void ShowResolution(int width, int height);

signals:
    // One of the file player's commands (PLAY_CMD_E), only while playback runs.
    void PlayCommand(int cmd);
    // The stop button: playback ends.
    void StopRequested();

private:
    void OnPlayClicked();
    void OnForwardClicked();
    void OnBackwardClicked();
    void OnCaptureClicked();
    void OnRate(QAction *checked, const QString &text, int cmd);
    void SetRateChecks(QAction *checked, const QString &text);
    void ShowPlayIcon(bool play);

    PlaybackBarWidgets m_w;
    std::function<PlaybackState()> m_state;
    QMenu *m_pRateMenu = nullptr;
    QAction *m_pActQuarter = nullptr;
    QAction *m_pActHalf = nullptr;
    QAction *m_pActNormal = nullptr;
    QAction *m_pActDouble = nullptr;
};

} // namespace Corvanex

#endif
