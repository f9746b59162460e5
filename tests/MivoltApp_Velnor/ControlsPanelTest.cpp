// The controls strip against the real view model on a scripted recorder engine (the engine is
// the one part replaced: a real start cannot be held open on demand), and the timer view.
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "MivoltApp_Velnor/TimerState.h"
#include "ModelEffects.h"
#include "ScriptedRecorderEngine.h"
#include "ViewHarness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

using namespace MivoltApp_Velnor;

namespace {

const char* const buttons[] = {"stopButton", "pauseButton", "restartButton", "deleteButton"};

class ControlsPanelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AppPanels::useWithoutWindows();
        ViewHarness::useScratchTemporaryDirectory();
    }

    void SetUp() override {
        effects = std::make_unique<ModelEffects>();
        script = std::make_unique<EngineScript>();
        model.setSelectedDisplay(MVDisplay::preferred());
        model.setSelectedCamera(MVCamera("test-camera", "Test Camera", {}));
        model.setSelectedMicrophone(MVMicrophone("test-microphone", "Test Microphone", {}));
        // From a model with no recording (an earlier test may have left a stopped one).
        model.deleteRecording();
        ASSERT_EQ(model.recordingTime().timerState(), TimerState::idle());
        view = std::make_unique<ViewHarness>(QStringLiteral("ControlsPanel"));
    }

    void TearDown() override {
        EXPECT_EQ(view->qmlWarnings(), QStringList());
        script->openPrepare();
        EXPECT_TRUE(processEventsUntil([&] { return !model.isStarting() && !model.isStopping(); }));
        if (model.hasRecorder())
            model.deleteRecording();
        view.reset();
        script.reset();
        effects.reset();
    }

    void startRecording() {
        model.startRecording();
        ASSERT_TRUE(processEventsUntil([&] { return model.isRecording(); }));
        view->settle();
    }

    QString symbolOf(const char* button) const {
        return view->item(button)
            ->property("contentItem")
            .value<QQuickItem*>()
            ->property("name")
            .toString();
    }
    QString toolTipOf(const char* button) const {
        return view->item(button)->property("toolTip").toString();
    }
    QString timerText() const { return view->item("timer")->property("text").toString(); }

    AppViewModel& model = AppViewModel::shared();
    std::unique_ptr<ModelEffects> effects;
    std::unique_ptr<EngineScript> script;
    std::unique_ptr<ViewHarness> view;
};

TEST_F(ControlsPanelTest, whileNothingRecordsEverythingIsDisabledAndDimmed) {
    for (const char* name : buttons) {
        QQuickItem* button = view->item(name);
        EXPECT_FALSE(button->isEnabled()) << name;
        EXPECT_DOUBLE_EQ(drawnOpacity(button), 0.3) << name;
    }
    EXPECT_TRUE(view->item("stopButton")->isVisible());
    EXPECT_FALSE(view->item("progressButton")->isVisible());
    EXPECT_EQ(symbolOf("stopButton"), "stop.fill");
    EXPECT_EQ(timerText(), "--:--");
    EXPECT_DOUBLE_EQ(drawnOpacity(view->item("timer")), 0.3);

    // A click on a disabled control does nothing.
    view->click(view->item("pauseButton"));
    EXPECT_EQ(script->pauses, 0);
}

TEST_F(ControlsPanelTest, theStopSlotSpinsWhileStartingAndStopping) {
    script->holdPrepare = true;
    model.startRecording();
    ASSERT_TRUE(model.isStarting());
    QQuickItem* progress = view->item("progressButton");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->isEnabled());
    EXPECT_DOUBLE_EQ(drawnOpacity(progress), 0.3);
    EXPECT_FALSE(view->item("stopButton")->isVisible());
    // Same 44-point circle as the stop button.
    EXPECT_EQ(progress->width(), 44);
    EXPECT_EQ(progress->height(), 44);

    script->openPrepare();
    ASSERT_TRUE(processEventsUntil([&] { return model.isRecording(); }));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(view->item("stopButton")->isVisible());
    for (const char* name : buttons) {
        EXPECT_TRUE(view->item(name)->isEnabled()) << name;
        EXPECT_DOUBLE_EQ(drawnOpacity(view->item(name)), 1.0) << name;
    }
    EXPECT_DOUBLE_EQ(drawnOpacity(view->item("timer")), 1.0);

    // The spinner is back as soon as stopping starts.
    bool spunWhileStopping = false;
    QObject::connect(&model, &AppViewModel::isStoppingChanged, view->root(), [&] {
        if (model.isStopping())
            spunWhileStopping = progress->isVisible() && !view->item("stopButton")->isVisible();
    });
    view->click(view->item("stopButton"));
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRecording() && !model.isStopping(); }));
    EXPECT_TRUE(spunWhileStopping);
    EXPECT_EQ(script->stops, 1);
}

TEST_F(ControlsPanelTest, pauseAndResumeToggleTheSymbolAndTheToolTip) {
    startRecording();
    EXPECT_EQ(symbolOf("pauseButton"), "pause.fill");
    EXPECT_EQ(toolTipOf("pauseButton"), "Pause recording");

    view->click(view->item("pauseButton"));
    ASSERT_TRUE(model.isPaused());
    EXPECT_EQ(script->pauses, 1);
    EXPECT_EQ(symbolOf("pauseButton"), "play.fill");
    EXPECT_EQ(toolTipOf("pauseButton"), "Resume recording");

    view->click(view->item("pauseButton"));
    EXPECT_FALSE(model.isPaused());
    EXPECT_EQ(script->resumes, 1);
    EXPECT_EQ(symbolOf("pauseButton"), "pause.fill");
    EXPECT_EQ(toolTipOf("pauseButton"), "Pause recording");
}

TEST_F(ControlsPanelTest, buttonsCarryTheirSymbolsAndToolTips) {
    const struct {
        const char* button;
        const char* symbol;
        const char* toolTip;
    } cases[] = {
        {"stopButton", "stop.fill", "Stop recording and save the current recording"},
        {"pauseButton", "pause.fill", "Pause recording"},
        {"restartButton", "arrow.clockwise", "Restart recording"},
        {"deleteButton", "trash", "Delete recording"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(symbolOf(c.button), c.symbol);
        EXPECT_EQ(toolTipOf(c.button), c.toolTip);
    }
}

TEST_F(ControlsPanelTest, toolTipsAreNativeAndFollowThePointer) {
    startRecording();
    view->hover(view->item("restartButton"));
    ASSERT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), "Restart recording");
    view->leave();
    EXPECT_TRUE(processEventsUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(ControlsPanelTest, pressingDimsAndHoveringDarkensTheShape) {
    startRecording();
    QQuickItem* restart = view->item("restartButton");
    auto fill = [&] {
        return restart->property("background")
            .value<QQuickItem*>()
            ->property("color")
            .value<QColor>()
            .rgba();
    };
    const QRgb tertiary = fill();

    view->hover(restart);
    ASSERT_TRUE(processEventsUntil([&] { return restart->property("isHovering").toBool(); }));
    const QRgb secondary = fill();
    EXPECT_GT(qAlpha(secondary), qAlpha(tertiary)); // the secondary fill is the stronger one

    view->press(restart);
    EXPECT_DOUBLE_EQ(drawnOpacity(restart), 0.6);
    view->release(restart);
    EXPECT_DOUBLE_EQ(drawnOpacity(restart), 1.0);

    view->leave();
    ASSERT_TRUE(processEventsUntil([&] { return !restart->property("isHovering").toBool(); }));
    EXPECT_EQ(fill(), tertiary);
}

TEST_F(ControlsPanelTest, deleteAndRestartDriveTheModel) {
    startRecording();
    const int created = int(script->created.size());
    view->click(view->item("restartButton"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return int(script->created.size()) == created + 1 && model.isRecording(); }));
    view->click(view->item("deleteButton"));
    ASSERT_TRUE(processEventsUntil([&] { return !model.hasRecorder(); }));
    EXPECT_FALSE(view->item("pauseButton")->isEnabled());
}

class TimerViewTest : public testing::Test {
protected:
    void show(const TimerState& state) {
        view = std::make_unique<ViewHarness>(
            QStringLiteral("TimerView"), QVariantMap{{"timerState", QVariant::fromValue(state)}});
    }
    QString text() const { return view->root()->property("text").toString(); }
    void TearDown() override {
        if (view) {
            EXPECT_EQ(view->qmlWarnings(), QStringList());
        }
    }
    std::unique_ptr<ViewHarness> view;
};

TEST_F(TimerViewTest, showsIdleAndStillTimes) {
    const struct {
        TimerState state;
        const char* text;
    } cases[] = {
        {TimerState::idle(), "--:--"},      {TimerState::still(0), "0:00"},
        {TimerState::still(7.2), "0:07"},   {TimerState::still(59.9), "0:59"},
        {TimerState::still(125), "2:05"},   {TimerState::still(754), "12:34"},
        {TimerState::still(3725), "62:05"}, // minutes and seconds only
    };
    for (const auto& c : cases) {
        show(c.state);
        EXPECT_EQ(text(), c.text);
    }
}

TEST_F(TimerViewTest, recordingCountsOnItsOwnFromTheReferenceDate) {
    show(TimerState::recording(QDateTime::currentDateTime().addSecs(-65)));
    const QString first = text();
    EXPECT_TRUE(first == "1:05" || first == "1:06") << first.toStdString();
    // No model here at all: the text moves on by itself.
    ASSERT_TRUE(processEventsUntil([&] { return text() != first; }, 5000));
    EXPECT_TRUE(text() == "1:06" || text() == "1:07") << text().toStdString();

    // A new reference date (after a resume) continues from the right time.
    view->root()->setProperty("timerState", QVariant::fromValue(TimerState::recording(
                                                QDateTime::currentDateTime().addSecs(-3725))));
    EXPECT_TRUE(text() == "1:02:05" || text() == "1:02:06") << text().toStdString();
}

TEST_F(TimerViewTest, keepsItsWidthWhileCounting) {
    show(TimerState::still(11));
    const double width = view->root()->implicitWidth();
    view->root()->setProperty("timerState", QVariant::fromValue(TimerState::still(0)));
    EXPECT_EQ(view->root()->implicitWidth(), width);
}

} // namespace
