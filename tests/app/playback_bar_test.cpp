// The playback bar without a window: which commands each button sends in
// each state of the file player, the play button's icon, the rate menu's
// checks and text, the reset for a new file and the readouts.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MediaTypes.h"
#include "PartsTestApp.h"
#include "PlaybackBar.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Renders the icon at 16 by 16 so that two icons can be compared pixel by pixel, as QIcon has no
// equality operator. A null icon gives a null image, so two null icons compare equal.
QImage IconImage(const QIcon &icon)
{
    return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
}

// Builds a PlaybackBar on bare buttons and labels, with no window or player behind it. A test sets
// m_state, clicks a button or triggers an action, then reads the recorded commands and the
// widgets' icons and texts.
class PlaybackBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before any widget exists, so this comes before the first
        // button.
        PartsApp();
        for (auto *b : {&m_play, &m_stop, &m_backward, &m_forward, &m_rate, &m_capture})
            *b = std::make_unique<QPushButton>();
        m_frame = std::make_unique<QLabel>();
        m_resolution = std::make_unique<QLabel>();
        PlaybackBarWidgets w;
        w.play = m_play.get();
        w.stop = m_stop.get();
        w.backward = m_backward.get();
        w.forward = m_forward.get();
        w.rateMenu = m_rate.get();
        w.capture = m_capture.get();
        w.currentFrame = m_frame.get();
        w.resolution = m_resolution.get();
        // The bar asks for the state through this callback, which reads m_state at the time of the
        // call. Assigning the field is enough to change what the next click sees.
        m_bar = std::make_unique<PlaybackBar>(w, [this] { return m_state; });
        // A lambda connected without a context object runs directly inside the emit, so the
        // commands are in the vector as soon as click() returns, with no event loop turning.
        QObject::connect(m_bar.get(), &PlaybackBar::PlayCommand, [this](int c) { m_commands.push_back(c); });
    }
    QImage Stock(QStyle::StandardPixmap p) const { return IconImage(m_play->style()->standardIcon(p)); }

    // Only the tests change this. Recorded commands never feed back into it, so a PAUSE sent by
    // the bar leaves the state as it was.
    PlaybackState m_state = PlaybackState::None;
    std::unique_ptr<QPushButton> m_play, m_stop, m_backward, m_forward, m_rate, m_capture;
    std::unique_ptr<QLabel> m_frame, m_resolution;
    // Declared after the widgets so that it is destroyed before them, since the bar was given raw
    // pointers to them.
    std::unique_ptr<PlaybackBar> m_bar;
    std::vector<int> m_commands;
};

// Unchanged compares with the image taken just before the click, the other two with the style's
// stock icons.
enum class Icon { Unchanged, Play, Pause };

} // namespace

TEST_F(PlaybackBarTest, ButtonsSendTheirCommandsOnlyWhilePlaybackRuns)
{
    // The command lists are compared whole, so order and count matter: forward while Playing must
    // give STEP_FORWARD and then PAUSE. Paused counts as running here; only None keeps the buttons
    // silent.
    const struct Case {
        PlaybackState state;
        const char *button;
        std::vector<int> commands;
        Icon icon;
    } cases[] = {
        {PlaybackState::Playing, "play", {PLAY_CMD_PAUSE}, Icon::Play},
        {PlaybackState::Paused, "play", {PLAY_CMD_PLAY}, Icon::Pause},
        {PlaybackState::None, "play", {}, Icon::Unchanged},
        {PlaybackState::Playing, "forward", {PLAY_CMD_STEP_FORWARD, PLAY_CMD_PAUSE}, Icon::Play},
        {PlaybackState::Paused, "forward", {PLAY_CMD_STEP_FORWARD, PLAY_CMD_PAUSE}, Icon::Play},
        {PlaybackState::None, "forward", {}, Icon::Unchanged},
        {PlaybackState::Playing, "backward", {PLAY_CMD_STEP_BACK}, Icon::Unchanged},
        {PlaybackState::Paused, "backward", {PLAY_CMD_STEP_BACK}, Icon::Unchanged},
        {PlaybackState::None, "backward", {}, Icon::Unchanged},
        {PlaybackState::Playing, "capture", {PLAY_CMD_CAPTURE_YUV, PLAY_CMD_PAUSE}, Icon::Play},
        {PlaybackState::Paused, "capture", {PLAY_CMD_CAPTURE_YUV, PLAY_CMD_PAUSE}, Icon::Play},
        {PlaybackState::None, "capture", {}, Icon::Unchanged},
    };
    const std::map<std::string, QPushButton *> buttons = {
        {"play", m_play.get()}, {"forward", m_forward.get()}, {"backward", m_backward.get()},
        {"capture", m_capture.get()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " in state " + std::to_string(static_cast<int>(c.state)));
        // Without this a row would inherit the icon of the one before: the first row ends on the
        // play icon, and the next must start from pause.
        m_bar->Reset(); // the pause icon
        const QImage before = IconImage(m_play->icon());
        m_commands.clear();
        m_state = c.state;
        buttons.at(c.button)->click();
        EXPECT_EQ(m_commands, c.commands);
        const QImage expected = c.icon == Icon::Play    ? Stock(QStyle::SP_MediaPlay)
                                : c.icon == Icon::Pause ? Stock(QStyle::SP_MediaPause)
                                                        : before;
        EXPECT_TRUE(IconImage(m_play->icon()) == expected);
    }
    // The stop button ends playback in any state, and sends no command.
    QSignalSpy stops(m_bar.get(), &PlaybackBar::StopRequested);
    // One click in each of the two states, counted by the same spy, makes the total of 2 below.
    for (PlaybackState s : {PlaybackState::None, PlaybackState::Playing}) {
        m_state = s;
        m_commands.clear();
        m_stop->click();
        EXPECT_TRUE(m_commands.empty());
    }
    EXPECT_EQ(stops.count(), 2);
}

TEST_F(PlaybackBarTest, TheRateMenuChecksOneRateAndSendsItWhilePlaybackRuns)
{
    ASSERT_EQ(m_rate->menu(), m_bar->RateMenu());
    const QList<QAction *> actions = m_bar->RateMenu()->actions();
    // An assert, not an expect, because the code below indexes actions 0 to 3.
    ASSERT_EQ(actions.size(), 4);
    const struct {
        const char *text;
        int command;
    } rates[] = {{"0.25x", PLAY_CMD_SPEED_QUARTER}, {"0.5x", PLAY_CMD_SPEED_HALF}, {"1x", PLAY_CMD_SPEED_1X},
                 {"2x", PLAY_CMD_SPEED_2X}};
    EXPECT_TRUE(actions[2]->isChecked());
    for (PlaybackState s : {PlaybackState::Paused, PlaybackState::None}) {
        m_state = s;
        // Starting at 2x makes each trigger pick a rate that is not yet checked: 1x to 2x, 0.25x,
        // 0.5x and back to 1x, which also sets up the second pass.
        for (int i : {3, 0, 1, 2}) {
            SCOPED_TRACE(rates[i].text);
            m_commands.clear();
            actions[i]->trigger();
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(actions[j]->text(), rates[j].text);
                EXPECT_EQ(actions[j]->isChecked(), j == i);
            }
            EXPECT_EQ(m_rate->text(), rates[i].text);
            // With no playback the check and the button text still follow the choice, but no
            // command goes out.
            EXPECT_EQ(m_commands, s == PlaybackState::None ? std::vector<int>() : std::vector<int>({rates[i].command}));
        }
    }
    // A new file starts at 1x with the pause icon and the stock icons.
    actions[3]->trigger();
    // 2x was chosen just above, so the reset has to move the check back to 1x.
    m_bar->Reset();
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[3]->isChecked());
    EXPECT_EQ(m_rate->text(), "1x");
    EXPECT_TRUE(IconImage(m_play->icon()) == Stock(QStyle::SP_MediaPause));
    EXPECT_TRUE(IconImage(m_forward->icon()) == Stock(QStyle::SP_MediaSeekForward));
    EXPECT_TRUE(IconImage(m_backward->icon()) == Stock(QStyle::SP_MediaSeekBackward));
    EXPECT_TRUE(IconImage(m_stop->icon()) == Stock(QStyle::SP_MediaStop));
    // The stock icons differ, so the comparisons above tell them apart.
    EXPECT_FALSE(Stock(QStyle::SP_MediaPlay) == Stock(QStyle::SP_MediaPause));
}

TEST_F(PlaybackBarTest, Readouts)
{
    m_bar->ShowFrameIndex(42);
    // Unequal numbers show a swap of width and height. The leading space is part of the expected
    // text.
    m_bar->ShowResolution(1920, 1080);
    EXPECT_EQ(m_frame->text(), "Current Frame: 42");
    EXPECT_EQ(m_resolution->text(), " Resolution: 1920 * 1080");
    m_bar->ClearReadouts();
    EXPECT_TRUE(m_frame->text().isEmpty());
    EXPECT_TRUE(m_resolution->text().isEmpty());
}
