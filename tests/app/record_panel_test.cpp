// The recording panel without a window, over a scripted record target: the
// states of its button, menu and clock through a recording, the refusals,
// and a recorder that stops on its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "AppConstants.h"
#include "LiveCtrl.h"
#include "MessageRecorder.h"
#include "PartsTestApp.h"
#include "RecordPanel.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Drives a RecordPanel through its menu actions and checks what it asks of a scripted target, what
// it reports and what its widgets show. The fixture gives the panel a button, a clock label, two
// callbacks and the target; a triggered action makes the panel call into the target, and the tests
// then compare the target's call list. Status texts arrive by signal and collect in the fixture. A
// test that changes the target or the description has to do so before it triggers the action.
struct ScriptedTarget : RecordTarget {
    OSAL_S32 state = LiveCtrl::kNotRecording;
    OSAL_S32 stateResult = 0;
    OSAL_S32 codec = CODEC_H265;
    OSAL_S32 codecResult = 0;
    OSAL_S32 startResult = 0;
    QString path;
    // Holds starts, stops and key frame requests in the order they came. The two getters leave no
    // entry, so a test can compare the whole list however often the panel asks for the state.
    std::vector<std::string> calls;

    OSAL_S32 GetRecordState(OSAL_S32 *s) override
    {
        *s = state;
        return stateResult;
    }
    // Only the result tells the panel that there is no codec: the value written is H265 even when
    // codecResult is -1.
    OSAL_S32 GetCodec(OSAL_S32 *c) override
    {
        *c = codec;
        return codecResult;
    }
    OSAL_S32 StartRecord(const QString &p) override
    {
        // Logged before the result is looked at, so a refused start still shows in the list, while
        // the state moves to recording only on a zero result.
        calls.push_back("start");
        path = p;
        if (startResult == 0)
            state = LiveCtrl::kRecording;
        return startResult;
    }
    OSAL_S32 StopRecord() override
    {
        calls.push_back("stop");
        state = LiveCtrl::kNotRecording;
        return 0;
    }
    OSAL_S32 RequestKeyFrame() override
    {
        calls.push_back("key");
        return 0;
    }
};

class RecordPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt allows no widget before the application object exists, so this has to come ahead of
        // the button and the label.
        PartsApp();
        m_button = std::make_unique<QPushButton>();
        m_clock = std::make_unique<QLabel>();
        // Both callbacks read the fixture's members at the time of the call, so a test can change
        // m_description after set-up and the next start sees the new text.
        m_panel = std::make_unique<RecordPanel>(
            m_button.get(), m_clock.get(), [this] { return m_dir; }, [this] { return m_description; });
        m_panel->SetTarget(&m_target);
        QObject::connect(m_panel.get(), &RecordPanel::StatusText, [this](const QString &t) { m_status.push_back(t); });
    }
    // The actions are found by position, start first and stop second; the first test checks their
    // texts against this order.
    QAction *StartAction() const { return m_panel->Menu()->actions().at(0); }
    QAction *StopAction() const { return m_panel->Menu()->actions().at(1); }
    // The panel at rest: nothing recording.
    void ExpectIdle()
    {
        EXPECT_TRUE(StartAction()->isVisible());
        EXPECT_FALSE(StopAction()->isVisible());
        EXPECT_TRUE(m_clock->isHidden());
        EXPECT_EQ(m_panel->Seconds(), 0);
    }

    ScriptedTarget m_target;
    QString m_dir = QStringLiteral("/rec");
    QString m_description = QStringLiteral("25fps_2048kbps");
    std::unique_ptr<QPushButton> m_button;
    std::unique_ptr<QLabel> m_clock;
    // Members are destroyed in reverse order, so the panel goes before the label, the button and
    // the target it was given as bare pointers.
    std::unique_ptr<RecordPanel> m_panel;
    std::vector<QString> m_status;
    MessageRecorder m_rec;
};

} // namespace

// The blocks build on each other: each one checks the panel in the state the block before it left
// behind.
TEST_F(RecordPanelTest, ARecordingFromStartToStop)
{
    EXPECT_FALSE(m_button->isEnabled());
    EXPECT_EQ(m_clock->text(), "00:00:00");
    EXPECT_EQ(StartAction()->text(), "Start Record");
    EXPECT_EQ(StopAction()->text(), "Stop Record");
    EXPECT_EQ(m_button->menu(), m_panel->Menu());
    ExpectIdle();
    m_panel->SetAvailable(true);
    EXPECT_TRUE(m_button->isEnabled());

    QSignalSpy started(m_panel.get(), &RecordPanel::RecordingStarted);
    StartAction()->trigger();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(m_status, std::vector<QString>({AppConstants::kStatusStartRecord}));
    // The key frame is asked for once the recorder waits for it.
    EXPECT_EQ(m_target.calls, std::vector<std::string>({"start", "key"}));
    EXPECT_TRUE(m_target.path.startsWith("/rec/Record_25fps_2048kbps_At_")) << m_target.path.toStdString();
    // The ending follows the codec the target reports, here CODEC_H265.
    EXPECT_TRUE(m_target.path.endsWith(".h265")) << m_target.path.toStdString();
    // The time stamp differs from run to run, so only its length is checked: twelve digits stand
    // where the pattern has yyMMddhhmmss.
    EXPECT_EQ(m_target.path.size(), QString("/rec/Record_25fps_2048kbps_At_yyMMddhhmmss.h265").size());
    EXPECT_EQ(m_button->styleSheet(), AppConstants::kStyleRecording);
    EXPECT_FALSE(StartAction()->isVisible());
    EXPECT_TRUE(StopAction()->isVisible());
    EXPECT_FALSE(m_clock->isHidden());
    EXPECT_EQ(m_clock->text(), "00:00:00");
    // The count runs one ahead of the label: 1 beside 00:00:00, then 2 beside 00:00:01. A running
    // recording therefore never reads 0, the value at rest.
    EXPECT_EQ(m_panel->Seconds(), 1);
    // The clock runs on its own.
    ASSERT_TRUE(PumpUntil([&] { return m_clock->text() == "00:00:01"; }, 5000));
    EXPECT_EQ(m_panel->Seconds(), 2);

    // A second start while recording does nothing.
    StartAction()->trigger();
    EXPECT_EQ(m_target.calls.size(), 2u);

    m_status.clear();
    StopAction()->trigger();
    EXPECT_EQ(m_target.calls.back(), "stop");
    EXPECT_EQ(m_status, std::vector<QString>({AppConstants::kStatusStopRecord}));
    EXPECT_EQ(m_button->styleSheet(), AppConstants::kStyleNotRecording);
    ExpectIdle();
    // The clock stands still after the stop.
    const QString shown = m_clock->text();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_clock->text(), shown);
    // Nothing runs: a second stop asks nothing and says nothing.
    m_status.clear();
    m_panel->StopRecord();
    EXPECT_TRUE(m_status.empty());
    EXPECT_EQ(m_target.calls.back(), "stop");
    // The last entry would read "stop" either way; the count of three (start, key, stop) is what
    // shows that no second stop went out.
    EXPECT_EQ(m_target.calls.size(), 3u);
    EXPECT_EQ(m_rec.Count(), 0u);
}

// The first four cases end before StartRecord is called, the last one inside it. Only the first
// and the last tell the user with a box.
TEST_F(RecordPanelTest, RefusedStartsLeaveThePanelAtRest)
{
    const struct Case {
        const char *what;
        const char *description;
        bool target;
        OSAL_S32 state;
        OSAL_S32 codecResult;
        // The last row's code has its top bit set and is negative as a signed value; the box must
        // still show it as 0xa1868011.
        OSAL_S32 startResult;
        bool started;          // StartRecord was called
        const char *status;    // what the status line is told ("" nothing)
        MsgKind kind;
        const char *title;
        const char *box;       // "" no box
    } cases[] = {
        {"no stream figures yet", "", true, LiveCtrl::kNotRecording, 0, 0, false, "", MsgKind::Warning, "warning",
         "Network connection instability,Please click record again."},
        {"no live channel", "25fps", false, LiveCtrl::kNotRecording, 0, 0, false, "", MsgKind::Warning, "", ""},
        {"recording already", "25fps", true, LiveCtrl::kRecording, 0, 0, false, "", MsgKind::Warning, "", ""},
        {"no codec", "25fps", true, LiveCtrl::kNotRecording, -1, 0, false, "", MsgKind::Warning, "", ""},
        {"the recorder refuses", "25fps", true, LiveCtrl::kNotRecording, 0, static_cast<OSAL_S32>(0xA1868011u), true,
         "Record failed", MsgKind::Critical, "Error", "Start record failed! ret = 0xa1868011"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_rec.Clear();
        m_status.clear();
        m_target = ScriptedTarget();
        m_target.state = c.state;
        m_target.codecResult = c.codecResult;
        m_target.startResult = c.startResult;
        m_description = c.description;
        // Set again for each case, because the second row detaches the target and the rows after
        // it need it back.
        m_panel->SetTarget(c.target ? &m_target : nullptr);
        QSignalSpy started(m_panel.get(), &RecordPanel::RecordingStarted);
        StartAction()->trigger();
        EXPECT_EQ(started.count(), 0);
        EXPECT_EQ(m_target.calls, c.started ? std::vector<std::string>({"start"}) : std::vector<std::string>());
        EXPECT_EQ(m_status, *c.status ? std::vector<QString>({c.status}) : std::vector<QString>());
        if (*c.box) {
            EXPECT_EQ(m_rec.Count(), 1u);
            EXPECT_TRUE(m_rec.Contains(c.kind, c.title, c.box));
        } else {
            EXPECT_EQ(m_rec.Count(), 0u);
        }
        ExpectIdle();
        // ExpectIdle() also holds after a finished recording, which would leave kStyleNotRecording
        // on the button. An empty style shows that the panel never got as far as recording.
        EXPECT_TRUE(m_button->styleSheet().isEmpty());
    }
}

TEST_F(RecordPanelTest, ARecorderThatStopsItselfOnlyResetsThePanel)
{
    // Not recording: nothing to catch up with.
    m_panel->OnStoppedItself();
    EXPECT_TRUE(m_status.empty());

    // SetAvailable() was not called in this test: it governs the button, and the menu action
    // starts a recording without it.
    StartAction()->trigger();
    ASSERT_TRUE(StopAction()->isVisible());
    // Set by hand and not through StopRecord(), which would add a "stop" entry and spoil the last
    // check.
    m_target.state = LiveCtrl::kNotRecording; // the recorder closed its file
    m_status.clear();
    m_panel->OnStoppedItself();
    EXPECT_EQ(m_status, std::vector<QString>({AppConstants::kStatusStopRecord}));
    EXPECT_EQ(m_button->styleSheet(), AppConstants::kStyleNotRecording);
    ExpectIdle();
    // The target is not asked to stop what has stopped.
    EXPECT_EQ(m_target.calls, std::vector<std::string>({"start", "key"}));
}
