// The main panel against the real view model and the SDK's scripted permissions: which face it
// shows, how the permission rows look and what their buttons do, and "Quit App".
#include "Mivolt/MVSources.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "ModelEffects.h"
#include "RecordingAuthorization.h"
#include "ViewHarness.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/testing/TestDevices.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

class MainPanelTest : public testing::Test {
protected:
    static void SetUpTestSuite() { MivoltApp_Velnor::AppPanels::useWithoutWindows(); }

    void SetUp() override { authorization = &RecordingAuthorization::install(); }

    void TearDown() override {
        if (view) {
            EXPECT_EQ(view->qmlWarnings(), QStringList());
        }
        view.reset();
        RecordingAuthorization::uninstall();
        qunsetenv("MIVOLT_TEST_AUTHORIZATION");
    }

    void open(const char* script) {
        qputenv("MIVOLT_TEST_AUTHORIZATION", script);
        view = std::make_unique<ViewHarness>(QStringLiteral("MainPanel"));
    }

    QString face() const {
        auto* item = view->item("face")->property("item").value<QQuickItem*>();
        return item ? item->objectName() : QStringLiteral("none");
    }
    int refreshUI() const { return view->root()->property("refreshUI").toInt(); }

    // "check" or "enable": what the row of `objectName` offers.
    QString rowState(const char* objectName) const {
        QQuickItem* row = view->item(objectName);
        const bool check = ViewHarness::findIn(row, "checkmark")->isVisible();
        const bool enable = ViewHarness::findIn(row, "enableButton")->isVisible();
        if (check == enable)
            return QStringLiteral("broken");
        return check ? QStringLiteral("check") : QStringLiteral("enable");
    }
    QQuickItem* enableButton(const char* row) const {
        return ViewHarness::findIn(view->item(row), "enableButton");
    }

    RecordingAuthorization* authorization = nullptr;
    std::unique_ptr<ViewHarness> view;
};

struct FaceCase {
    const char* script;
    const char* face;
};

// Names the case in test listings by its script.
void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.script;
}

class MainPanelFaceTest : public MainPanelTest, public testing::WithParamInterface<FaceCase> {};

TEST_P(MainPanelFaceTest, showsThePickersOnlyWhenAllFourAreGranted) {
    open(GetParam().script);
    EXPECT_EQ(face(), QString::fromLatin1(GetParam().face));
}

INSTANTIATE_TEST_SUITE_P(Scripts, MainPanelFaceTest,
                         testing::Values(FaceCase{"granted", "pickers"},
                                         FaceCase{"camera=notDetermined", "authorization"},
                                         FaceCase{"camera=restricted", "authorization"},
                                         FaceCase{"microphone=denied", "authorization"},
                                         FaceCase{"microphone=denied,camera=authorized",
                                                  "authorization"},
                                         FaceCase{"accessibility=false", "authorization"},
                                         FaceCase{"screenRecording=false", "authorization"}));

TEST_F(MainPanelTest, readsTheStatusesInOrderAndStopsAtTheFirstMissing) {
    open("granted");
    EXPECT_EQ(authorization->reads,
              (QStringList{"screenRecording", "accessibility", "camera", "microphone"}));

    // Every bump of the counter reads again.
    authorization->reads.clear();
    qputenv("MIVOLT_TEST_AUTHORIZATION", "screenRecording=false");
    view->root()->setProperty("refreshUI", refreshUI() + 1);
    ASSERT_FALSE(authorization->reads.isEmpty());
    EXPECT_EQ(authorization->reads.first(), "screenRecording");
    EXPECT_EQ(face(), "authorization");

    // The decision alone, without the rows of the permission list reading theirs.
    const struct {
        const char* script;
        QStringList reads;
    } cases[] = {
        {"screenRecording=false", {"screenRecording"}},
        {"accessibility=false", {"screenRecording", "accessibility"}},
        {"camera=denied", {"screenRecording", "accessibility", "camera"}},
        {"microphone=denied", {"screenRecording", "accessibility", "camera", "microphone"}},
    };
    for (const auto& c : cases) {
        qputenv("MIVOLT_TEST_AUTHORIZATION", c.script);
        authorization->reads.clear();
        QVariant granted;
        ASSERT_TRUE(QMetaObject::invokeMethod(view->root(), "readAuthorization",
                                              Q_RETURN_ARG(QVariant, granted)));
        EXPECT_FALSE(granted.toBool()) << c.script;
        EXPECT_EQ(authorization->reads, c.reads) << c.script;
    }
}

TEST_F(MainPanelTest, rowsShowAChecksForGrantedAndEnableForMissing) {
    const struct {
        const char* script;
        const char* camera;
        const char* microphone;
        const char* accessibility;
        const char* screenRecording;
    } cases[] = {
        {"camera=notDetermined", "enable", "check", "check", "check"},
        {"camera=denied,microphone=restricted", "enable", "enable", "check", "check"},
        {"accessibility=false,screenRecording=false", "check", "check", "enable", "enable"},
        {"camera=authorized,microphone=notDetermined,screenRecording=false", "check", "enable",
         "check", "enable"},
    };
    for (const auto& c : cases) {
        open(c.script);
        ASSERT_EQ(face(), "authorization") << c.script;
        EXPECT_EQ(rowState("cameraRow"), c.camera) << c.script;
        EXPECT_EQ(rowState("microphoneRow"), c.microphone) << c.script;
        EXPECT_EQ(rowState("accessibilityRow"), c.accessibility) << c.script;
        EXPECT_EQ(rowState("screenRecordingRow"), c.screenRecording) << c.script;
        EXPECT_EQ(view->qmlWarnings(), QStringList()) << c.script;
    }
}

TEST_F(MainPanelTest, rowsCarryTheirTitlesAndSubtitles) {
    open("camera=denied,microphone=denied,accessibility=false,screenRecording=false");
    const auto texts = [&](const char* row) { return ViewHarness::visibleTexts(view->item(row)); };
    // The symbol glyphs come first (ligature names), then title, subtitle and the button.
    EXPECT_EQ(texts("cameraRow").mid(1),
              (QStringList{"Camera", "To record your webcam", "Enable"}));
    EXPECT_EQ(texts("microphoneRow").mid(1),
              (QStringList{"Microphone", "To record your microphone", "Enable"}));
    EXPECT_EQ(texts("accessibilityRow").mid(1),
              (QStringList{"Accessibility", "To record your mouse and keyboard", "Enable"}));
    EXPECT_EQ(texts("screenRecordingRow").mid(1),
              (QStringList{"Screen Recording", "To record your screen", "Enable"}));
    EXPECT_TRUE(ViewHarness::visibleTexts(view->item("authorization"))
                    .contains("Allow this app to create screen recordings."));
}

TEST_F(MainPanelTest, grantingTheCameraThroughItsRequestSwitchesToThePickers) {
    open("camera=notDetermined");
    ASSERT_EQ(face(), "authorization");
    view->click(enableButton("cameraRow"));
    ASSERT_TRUE(processEventsUntil([&] { return refreshUI() == 1; }));
    EXPECT_EQ(face(), "pickers");
}

TEST_F(MainPanelTest, aRefusedRequestStillBumpsTheCounterAndTheRowKeepsEnable) {
    open("camera=denied");
    view->click(enableButton("cameraRow"));
    ASSERT_TRUE(processEventsUntil([&] { return refreshUI() == 1; }));
    EXPECT_EQ(face(), "authorization");
    EXPECT_EQ(rowState("cameraRow"), "enable");
}

TEST_F(MainPanelTest, eachMicrophoneRequestCountsOnce) {
    open("microphone=denied");
    view->click(enableButton("microphoneRow"));
    view->click(enableButton("microphoneRow"));
    ASSERT_TRUE(processEventsUntil([&] { return refreshUI() == 2; }));
    EXPECT_EQ(face(), "authorization");
}

TEST_F(MainPanelTest, aRequestGrantingOneOfTwoMissingUpdatesItsRow) {
    open("camera=notDetermined,microphone=denied");
    view->click(enableButton("cameraRow"));
    ASSERT_TRUE(processEventsUntil([&] { return refreshUI() == 1; }));
    EXPECT_EQ(face(), "authorization");
    EXPECT_EQ(rowState("cameraRow"), "check");
    EXPECT_EQ(rowState("microphoneRow"), "enable");
}

TEST_F(MainPanelTest, anAccessibilityRequestLeavesTheCounter) {
    open("accessibility=false");
    view->click(enableButton("accessibilityRow"));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshUI(), 0);
    EXPECT_EQ(rowState("accessibilityRow"), "enable");
}

// The desktop's chooser answers some time after "Enable": the row reads the status again then,
// granted or not.
TEST_F(MainPanelTest, aScreenRecordingRequestReadsTheStatusAgainWhenAnswered) {
    struct Case {
        const char* script;
        const char* row;
        const char* face;
    };
    const Case cases[] = {
        {"screenRecording=false>true", "check", "pickers"},
        {"screenRecording=false", "enable", "authorization"},
        {"screenRecording=false>true,camera=denied", "check", "authorization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        open(c.script);
        ASSERT_EQ(rowState("screenRecordingRow"), "enable");
        view->click(enableButton("screenRecordingRow"));
        ASSERT_TRUE(processEventsUntil([&] { return refreshUI() == 1; }));
        if (std::string(c.face) == "authorization") {
            EXPECT_EQ(rowState("screenRecordingRow"), c.row);
        }
        EXPECT_EQ(face(), c.face);
        view.reset();
    }
}

// On Wayland the Accessibility row never blocks: it is granted and says how far pointer and key
// events are recorded.
TEST_F(MainPanelTest, onWaylandTheAccessibilityRowSaysWhereEventsAreRecorded) {
    struct Case {
        const char* script;
        const char* subtitle;
    };
    const Case cases[] = {
        {"camera=denied", "To record your mouse and keyboard"},
        {"camera=denied,inputEvents=x11Windows",
         "On Wayland, pointer and key events are recorded only over X11 windows"},
        {"camera=denied,inputEvents=none",
         "On Wayland without XWayland, pointer and key events are not recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        open(c.script);
        EXPECT_EQ(rowState("accessibilityRow"), "check");
        EXPECT_TRUE(ViewHarness::visibleTexts(view->item("accessibilityRow")).contains(c.subtitle))
            << ViewHarness::visibleTexts(view->item("accessibilityRow")).join(u'|').toStdString();
        view.reset();
    }
}

TEST_F(MainPanelTest, isNeverNarrowerThan300PointsPlusPadding) {
    for (const char* script : {"granted", "camera=denied"}) {
        open(script);
        EXPECT_GE(view->root()->width(), 300 + 2 * 16) << script;
        EXPECT_EQ(view->panel().width(), qRound(view->root()->width())) << script;
    }
}

TEST_F(MainPanelTest, quitAppEndsTheProcessAtOnceWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open("granted");
            view->click(view->item("quitButton"));
            // Not reached: the click ends the process.
            std::abort();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MainPanelTest, quitRowHighlightsOnlyUnderThePointer) {
    open("granted");
    QQuickItem* highlight = ViewHarness::findIn(view->item("quitButton"), "highlight");
    ASSERT_NE(highlight, nullptr);
    EXPECT_FALSE(highlight->isVisible());
    view->hover(view->item("quitButton"));
    EXPECT_TRUE(processEventsUntil([&] { return highlight->isVisible(); }));
    view->leave();
    EXPECT_TRUE(processEventsUntil([&] { return !highlight->isVisible(); }));
}

} // namespace

// Without any camera there is nothing to allow: the row says so instead of offering an "Enable"
// that would do nothing, and the pickers come once the rest is granted (they show "No camera").
TEST_F(MainPanelTest, withoutACameraTheRowSaysSoAndThePickersCome) {
    DeviceRegistry::shared().removeTestDevice("test-camera");
    if (!MVSources(MVSources::Source::cameras(false)).cameras().empty()) {
        TestDevices::restoreRemoved();
        GTEST_SKIP() << "this machine has a camera of its own";
    }
    // As at a launch without a camera: none is selected.
    MivoltApp_Velnor::AppViewModel::shared().setSelectedCamera(std::nullopt);
    open("camera=notDetermined,accessibility=false");
    EXPECT_EQ(face(), "authorization");
    QQuickItem* row = view->item("cameraRow");
    QQuickItem* missing = ViewHarness::findIn(row, "missingText");
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->property("text").toString(), "No camera found");
    EXPECT_FALSE(ViewHarness::findIn(row, "enableButton")->isVisible());
    view.reset();

    open("camera=notDetermined");
    EXPECT_EQ(face(), "pickers");
    EXPECT_EQ(view->item("cameraLabel")->property("title").toString(), "No camera");
    TestDevices::restoreRemoved();
    MivoltApp_Velnor::AppViewModel::shared().setSelectedCamera(MVCamera::preferred());
}
