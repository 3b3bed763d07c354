/*
 * Turns the playback buttons and the rate menu into player commands and shows the matching icons
 * and check marks. A handler asks the state callback at the moment of the click and sends nothing
 * when no playback runs; the bar itself stores no play state. Commands leave through PlayCommand
 * and the owner passes them on, so the icon follows what was asked for and not a reply of the
 * player.
 */
#include "PlaybackBar.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <utility>

#include "MediaTypes.h"

namespace Corvanex {

PlaybackBar::PlaybackBar(const PlaybackBarWidgets &widgets, std::function<PlaybackState()> state, QObject *parent)
    : QObject(parent), m_w(widgets), m_state(std::move(state))
{
    m_pRateMenu = new QMenu();
    m_pActQuarter = new QAction(QStringLiteral("0.25x"));
    m_pActHalf = new QAction(QStringLiteral("0.5x"));
    m_pActNormal = new QAction(QStringLiteral("1x"));
    m_pActDouble = new QAction(QStringLiteral("2x"));
    for (QAction *a : {m_pActQuarter, m_pActHalf, m_pActNormal, m_pActDouble}) {
        // The actions are in no exclusive group; SetRateChecks is what keeps a single one checked.
        a->setCheckable(true);
        m_pRateMenu->addAction(a);
    }
    // setChecked does not emit triggered, so marking 1x here or in Reset sends no command.
    m_pActNormal->setChecked(true);
    connect(m_pActQuarter, &QAction::triggered, this,
            [this] { OnRate(m_pActQuarter, QStringLiteral("0.25x"), PLAY_CMD_SPEED_QUARTER); });
    connect(m_pActHalf, &QAction::triggered, this,
            [this] { OnRate(m_pActHalf, QStringLiteral("0.5x"), PLAY_CMD_SPEED_HALF); });
    connect(m_pActNormal, &QAction::triggered, this,
            [this] { OnRate(m_pActNormal, QStringLiteral("1x"), PLAY_CMD_SPEED_1X); });
    connect(m_pActDouble, &QAction::triggered, this,
            [this] { OnRate(m_pActDouble, QStringLiteral("2x"), PLAY_CMD_SPEED_2X); });
    m_w.rateMenu->setMenu(m_pRateMenu);

    connect(m_w.backward, &QPushButton::clicked, this, &PlaybackBar::OnBackwardClicked);
    connect(m_w.play, &QPushButton::clicked, this, &PlaybackBar::OnPlayClicked);
    connect(m_w.forward, &QPushButton::clicked, this, &PlaybackBar::OnForwardClicked);
    // Passed straight on as a signal, without asking for the playback state.
    connect(m_w.stop, &QPushButton::clicked, this, &PlaybackBar::StopRequested);
    connect(m_w.capture, &QPushButton::clicked, this, &PlaybackBar::OnCaptureClicked);
}

PlaybackBar::~PlaybackBar()
{
    // The actions have no parent; the menu only lists them.
    for (QAction *a : {m_pActQuarter, m_pActHalf, m_pActNormal, m_pActDouble})
        delete a;
    delete m_pRateMenu;
}

void PlaybackBar::Reset()
{
    // Changes only the marks and the button text; no speed command goes to the player.
    SetRateChecks(m_pActNormal, QStringLiteral("1x"));
    QStyle *st = m_w.play->style();
    m_w.forward->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
    m_w.play->setIcon(st->standardIcon(QStyle::SP_MediaPause));
    m_w.backward->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
    m_w.stop->setIcon(st->standardIcon(QStyle::SP_MediaStop));
}

void PlaybackBar::ClearReadouts()
{
    m_w.resolution->setText(QString());
    m_w.currentFrame->setText(QString());
}

void PlaybackBar::ShowFrameIndex(int frames)
{
    m_w.currentFrame->setText(QStringLiteral("Current Frame: %1").arg(frames));
}

void PlaybackBar::ShowResolution(int width, int height)
{
    m_w.resolution->setText(QStringLiteral(" Resolution: %1 * %2").arg(width).arg(height));
}

void PlaybackBar::ShowPlayIcon(bool play)
{
    m_w.play->setIcon(m_w.play->style()->standardIcon(play ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

void PlaybackBar::OnPlayClicked()
{
    // A missing callback counts as no playback.
    const PlaybackState state = m_state ? m_state() : PlaybackState::None;
    if (state == PlaybackState::None)
        return;
    if (state == PlaybackState::Playing) {
        emit PlayCommand(PLAY_CMD_PAUSE);
        // The icon shows what the next click will do: after a pause it is the play symbol, after a
        // play command the pause symbol.
        ShowPlayIcon(true);
    } else {
        emit PlayCommand(PLAY_CMD_PLAY);
        ShowPlayIcon(false);
    }
}

void PlaybackBar::OnForwardClicked()
{
    if (!m_state || m_state() == PlaybackState::None)
        return;
    // One picture on, then paused again.
    emit PlayCommand(PLAY_CMD_STEP_FORWARD);
    emit PlayCommand(PLAY_CMD_PAUSE);
    ShowPlayIcon(true);
}

void PlaybackBar::OnBackwardClicked()
{
    if (m_state && m_state() != PlaybackState::None)
        emit PlayCommand(PLAY_CMD_STEP_BACK);
}

void PlaybackBar::OnCaptureClicked()
{
    if (!m_state || m_state() == PlaybackState::None)
        return;
    // A capture leaves the player paused, so the button offers play again; the capture command
    // goes out before the pause.
    ShowPlayIcon(true);
    emit PlayCommand(PLAY_CMD_CAPTURE_YUV);
    emit PlayCommand(PLAY_CMD_PAUSE);
}

void PlaybackBar::SetRateChecks(QAction *checked, const QString &text)
{
    // A click on the rate already checked has just unchecked it; setting all four marks again puts
    // it back.
    for (QAction *a : {m_pActQuarter, m_pActHalf, m_pActNormal, m_pActDouble})
        a->setChecked(a == checked);
    m_w.rateMenu->setText(text);
}

void PlaybackBar::OnRate(QAction *checked, const QString &text, int cmd)
{
    // The marks follow the click even when no playback runs; only the command depends on the
    // state.
    SetRateChecks(checked, text);
    if (m_state && m_state() != PlaybackState::None)
        emit PlayCommand(cmd);
}

} // namespace Corvanex
