// Panel placement and the tray click on made-up screen layouts, with panels that record what is
// done to them and a button whose window is given by the test.
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "Platform/Screen.h"
#include "Platform/StatusBarButton.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QObject>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable values in failure messages.
void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const Screen& s, std::ostream* os) {
    *os << s.name().toStdString();
}

namespace MivoltApp_Velnor {
void PrintTo(AppPanels::State s, std::ostream* os) {
    *os << QMetaEnum::fromType<AppPanels::State>().valueToKey(int(s));
}
} // namespace MivoltApp_Velnor

using MivoltApp_Velnor::AppPanels;
using MivoltApp_Velnor::AppViewModel;
using State = AppPanels::State;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Where a panel is before any placement, so that "did not move" can be told.
constexpr Point unplaced{-1000, -1000};

class FakePanel : public AppPanels::Panel {
public:
    FakePanel(std::string name, Size size, std::vector<std::string>& journal)
        : name_(std::move(name))
        , frame_{unplaced, size}
        , journal_(journal) {}
    void orderFront() override {
        visible = true;
        journal_.push_back(name_ + " front");
    }
    void orderOut() override {
        visible = false;
        journal_.push_back(name_ + " out");
    }
    void setFrameOrigin(Point origin) override {
        frame_.origin = origin;
        journal_.push_back(name_ + " move");
    }
    Rect frame() const override { return frame_; }
    void takeKeyboardFocus() override {
        focused = true;
        journal_.push_back(name_ + " focus");
    }
    bool hasKeyboardFocus() const override { return focused && visible; }
    void pressEscape() { escapePressed(); }
    Point origin() const { return frame_.origin; }
    // The content changed the panel's size; it grows from its top-left corner, like a window.
    void resize(Size size) {
        frame_.origin.y += frame_.size.height - size.height;
        frame_.size = size;
        sizeChanged();
    }

    bool visible = false;
    bool focused = false;

private:
    std::string name_;
    Rect frame_;
    std::vector<std::string>& journal_;
};

class FakeButton : public StatusBarButton {
public:
    explicit FakeButton(std::optional<Window> window)
        : StatusBarButton(nullptr)
        , window_(std::move(window)) {}
    std::optional<Window> window() const override { return window_; }
    // The tray moved the icon.
    void moveTo(Window window) {
        window_ = std::move(window);
        emit windowChanged();
    }

private:
    std::optional<Window> window_;
};

constexpr Size mainSize{320, 400};
constexpr Size controlsSize{56, 240};
constexpr Size previewSize{200, 200};

struct PanelsUnderTest {
    explicit PanelsUnderTest(Size main = mainSize) {
        auto m = std::make_unique<FakePanel>("main", main, journal);
        auto c = std::make_unique<FakePanel>("controls", controlsSize, journal);
        auto p = std::make_unique<FakePanel>("preview", previewSize, journal);
        mainPanel = m.get();
        controlsPanel = c.get();
        previewPanel = p.get();
        panels = std::make_unique<AppPanels>(
            AppPanels::Panels{std::move(m), std::move(c), std::move(p)});
    }
    std::vector<std::string> journal;
    FakePanel* mainPanel;
    FakePanel* controlsPanel;
    FakePanel* previewPanel;
    std::unique_ptr<AppPanels> panels;
};

// Two layouts in Qt's coordinates; each screen keeps a 25-px bar at its top out of the visible
// frame. In desktop coordinates (primary height 1080):
//   side by side: left  frame (0,0 1920x1080)    visible (0,0 1920x1055)
//                 right frame (1920,280 1280x800) visible (1920,280 1280x775)
//   stacked:      lower frame (0,0 1920x1080)    visible (0,0 1920x1055)
//                 upper frame (0,1080 1920x1080) visible (0,1080 1920x1055)
struct Layouts {
    Screen left = Screen::makeVirtual("left", {0, 0, 1920, 1080}, {0, 25, 1920, 1055});
    Screen right = Screen::makeVirtual("right", {1920, 0, 1280, 800}, {1920, 25, 1280, 775});
    Screen lower = Screen::makeVirtual("lower", {0, 0, 1920, 1080}, {0, 25, 1920, 1055});
    Screen upper = Screen::makeVirtual("upper", {0, -1080, 1920, 1080}, {0, -1055, 1920, 1055});
};

class Output {
public:
    Output() { ::testing::internal::CaptureStdout(); }
    std::vector<std::string> lines() {
        const std::string text = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> result;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, text.size()) << "unterminated output: " << text;
        return result;
    }
};

const std::string noButtonScreen = "No screen for status bar button, falling back to main";
const std::string noScreen = "Cannot set panel positions, no known screen.";
const std::string noButtonWindow = "Cannot set panel positions, no known statusbar button window.";
const std::string wrongScreen = "Already active, but on wrong screen, moving to target.";
const std::string otherScreen =
    "Recording, but clicked on other screen, keeping on current screen.";

class AppPanelsTest : public ::testing::Test {
protected:
    void SetUp() override { AppPanels::useWithoutWindows(); }
    void TearDown() override { Screen::resetLayout(); }
    Layouts layouts;
};

} // namespace

TEST_F(AppPanelsTest, FirstClickPlacesThePanelsOnTheClickedScreen) {
    using Window = StatusBarButton::Window;
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        std::optional<Screen> mainScreen;
        std::optional<Window> buttonWindow; // none: the button has no window
        Size mainPanelSize;
        std::optional<Screen> expectedScreen;
        std::vector<std::string> expectedLines;
        // Expected origins of main, controls, camera preview; `unplaced` = did not move.
        Point main, controls, preview;
    };
    const Layouts& l = layouts;
    const std::vector<Case> cases = {
        {"left of two side by side: left edges aligned, top 8 below the icon",
         {l.left, l.right},
         l.left,
         Window{{{1500, 1055}, {24, 25}}, l.left},
         mainSize,
         l.left,
         {},
         {1500, 647},
         {16, 407.5},
         {24, 24}},
        {"right of two side by side, icon near its right edge: 8 from the right edge",
         {l.left, l.right},
         l.left,
         Window{{{3150, 1055}, {24, 25}}, l.right},
         mainSize,
         l.right,
         {},
         {2872, 647},
         {1936, 547.5},
         {1944, 304}},
        {"upper of two stacked screens, icon lower than the visible top",
         {l.lower, l.upper},
         l.lower,
         Window{{{100, 2110}, {24, 24}}, l.upper},
         mainSize,
         l.upper,
         {},
         {100, 1702},
         {16, 1487.5},
         {24, 1104}},
        {"icon window outside the chosen screen: visible frame's top-right corner",
         {l.left, l.right},
         l.left,
         Window{{{5000, 5000}, {24, 24}}, l.left},
         mainSize,
         l.left,
         {},
         {1592, 647},
         {16, 407.5},
         {24, 24}},
        {"main panel taller than the visible frame: 8 above its bottom",
         {l.left, l.right},
         l.left,
         Window{{{600, 1055}, {24, 25}}, l.left},
         {320, 1200},
         l.left,
         {},
         {600, 8},
         {16, 407.5},
         {24, 24}},
        {"icon window without a screen: the main screen, anchored at the icon",
         {l.left, l.right},
         l.left,
         Window{{{1500, 1055}, {24, 25}}, std::nullopt},
         mainSize,
         l.left,
         {noButtonScreen},
         {1500, 647},
         {16, 407.5},
         {24, 24}},
        {"no screen at all: nothing moves",
         {},
         std::nullopt,
         Window{{{100, 100}, {24, 24}}, std::nullopt},
         mainSize,
         std::nullopt,
         {noButtonScreen, noScreen},
         unplaced,
         unplaced,
         unplaced},
        {"button without a window: the main screen, nothing moves",
         {l.left, l.right},
         l.right,
         std::nullopt,
         mainSize,
         l.right,
         {noButtonScreen, noButtonWindow},
         unplaced,
         unplaced,
         unplaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::injectLayout(c.screens, c.mainScreen);
        PanelsUnderTest t(c.mainPanelSize);
        FakeButton button(c.buttonWindow);

        Output output;
        t.panels->statusBarClicked(&button);

        EXPECT_THAT(output.lines(), ElementsAreArray(c.expectedLines));
        EXPECT_EQ(t.panels->state(), State::allVisible);
        EXPECT_EQ(t.mainPanel->origin(), c.main);
        EXPECT_EQ(t.controlsPanel->origin(), c.controls);
        EXPECT_EQ(t.previewPanel->origin(), c.preview);
        EXPECT_EQ(AppViewModel::shared().selectedScreen(), c.expectedScreen);
        EXPECT_TRUE(t.mainPanel->visible && t.controlsPanel->visible && t.previewPanel->visible);
    }
}

TEST_F(AppPanelsTest, ASenderThatIsNoButtonCountsAsNoButton) {
    Screen::injectLayout({layouts.left, layouts.right}, layouts.right);
    for (QObject* sender : {static_cast<QObject*>(nullptr), new QObject}) {
        PanelsUnderTest t;
        Output output;
        t.panels->statusBarClicked(sender);
        EXPECT_THAT(output.lines(), ElementsAreArray({noButtonScreen, noButtonWindow}));
        EXPECT_EQ(t.panels->state(), State::allVisible);
        EXPECT_EQ(t.mainPanel->origin(), unplaced);
        EXPECT_EQ(AppViewModel::shared().selectedScreen(), layouts.right);
        delete sender;
    }
}

TEST_F(AppPanelsTest, ClickTableOfStatesAndScreens) {
    using Window = StatusBarButton::Window;
    const Screen& left = layouts.left;
    const Screen& right = layouts.right;
    Screen::injectLayout({left, right}, left);
    struct Case {
        State from;
        bool sameScreen;
        std::vector<std::string> expectedLines;
        State next;
        Screen chosen;
        Point main; // where the main panel goes
    };
    // The panels start on the left screen; the click is on the left or the right screen's icon.
    // Left-screen placement from an icon on the right one: the left screen's top-right corner.
    const Point underLeftIcon{1500, 647};
    const Point underRightIcon{2872, 647};
    const Point leftTopRight{1592, 647};
    const std::vector<Case> cases = {
        {State::hidden, true, {}, State::allVisible, left, underLeftIcon},
        {State::hidden, false, {}, State::allVisible, right, underRightIcon},
        {State::allVisible, true, {}, State::hidden, left, underLeftIcon},
        {State::allVisible, false, {wrongScreen}, State::allVisible, right, underRightIcon},
        {State::recordingMainHidden, true, {}, State::recordingMainVisible, left, underLeftIcon},
        {State::recordingMainHidden,
         false,
         {otherScreen},
         State::recordingMainVisible,
         left,
         leftTopRight},
        {State::recordingMainVisible, true, {}, State::recordingMainHidden, left, underLeftIcon},
        {State::recordingMainVisible,
         false,
         {otherScreen},
         State::recordingMainHidden,
         left,
         leftTopRight},
    };
    AppViewModel& viewModel = AppViewModel::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << testing::PrintToString(c.from)
                                        << (c.sameScreen ? ", same screen" : ", other screen"));
        PanelsUnderTest t;
        t.panels->setState(c.from);
        viewModel.setSelectedScreen(left);
        ASSERT_EQ(viewModel.selectedScreen(), left);
        FakeButton button(c.sameScreen ? Window{{{1500, 1055}, {24, 25}}, left}
                                       : Window{{{3150, 1055}, {24, 25}}, right});

        Output output;
        t.panels->statusBarClicked(&button);

        EXPECT_THAT(output.lines(), ElementsAreArray(c.expectedLines));
        EXPECT_EQ(t.panels->state(), c.next);
        EXPECT_EQ(viewModel.selectedScreen(), c.chosen);
        ASSERT_TRUE(viewModel.selectedDisplay().has_value());
        EXPECT_EQ(viewModel.selectedDisplay()->screen(), c.chosen);
        EXPECT_EQ(t.mainPanel->origin(), c.main);
        const Point previewOrigin = c.chosen == left ? Point{24, 24} : Point{1944, 304};
        EXPECT_EQ(t.previewPanel->origin(), previewOrigin);
    }
}

TEST_F(AppPanelsTest, EveryStateWriteAppliesTheVisibilityTable) {
    struct Case {
        State state;
        bool main, controls, preview;
    };
    const std::vector<Case> cases = {
        {State::allVisible, true, true, true},
        {State::allVisible, true, true, true}, // the same value again
        {State::recordingMainHidden, false, true, true},
        {State::recordingMainVisible, true, true, true},
        {State::hidden, false, false, false},
        {State::hidden, false, false, false},
    };
    PanelsUnderTest t;
    EXPECT_THAT(t.journal, IsEmpty()) << "nothing is shown or placed at creation";
    std::vector<State> written;
    QObject::connect(t.panels.get(), &AppPanels::stateWritten,
                     [&](State s) { written.push_back(s); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.state));
        t.journal.clear();
        t.panels->setState(c.state);
        EXPECT_EQ(t.panels->state(), c.state);
        EXPECT_EQ(t.mainPanel->visible, c.main);
        EXPECT_EQ(t.controlsPanel->visible, c.controls);
        EXPECT_EQ(t.previewPanel->visible, c.preview);
        // A shown main panel is ordered front last, so that it is above the others where they
        // overlap; the camera preview before the controls strip.
        if (c.state == State::hidden)
            EXPECT_THAT(t.journal, ElementsAreArray({"main out", "controls out", "preview out"}));
        else if (c.main)
            EXPECT_THAT(t.journal,
                        ElementsAreArray({"preview front", "controls front", "main front"}));
        else
            EXPECT_THAT(t.journal,
                        ElementsAreArray({"main out", "preview front", "controls front"}));
    }
    EXPECT_EQ(written.size(), cases.size());
}

TEST_F(AppPanelsTest, StateWritesOfTheModelNeverMoveAPanel) {
    Screen::injectLayout({layouts.left, layouts.right}, layouts.left);
    PanelsUnderTest t;
    FakeButton button(StatusBarButton::Window{{{3150, 1055}, {24, 25}}, layouts.right});
    t.panels->statusBarClicked(&button);
    ASSERT_EQ(t.mainPanel->origin(), (Point{2872, 647}));
    for (State s :
         {State::recordingMainHidden, State::allVisible, State::hidden, State::allVisible})
        t.panels->setState(s);
    EXPECT_EQ(t.mainPanel->origin(), (Point{2872, 647}));
    EXPECT_EQ(t.previewPanel->origin(), (Point{1944, 304}));
}

namespace {

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

// Where trays sit on real desktops: the main panel never covers a tray icon that has room
// beside it, and stays inside the visible frame. (Qt coordinates; visible frames without the
// tray's strip.)
TEST_F(AppPanelsTest, LayoutsOfRealDesktops) {
    struct Case {
        const char* name;
        Screen screen;
        QRect iconQt; // the tray icon in Qt's coordinates
        Size main;
        std::optional<Point> expected; // none: only the rules below
    };
    const std::vector<Case> cases = {
        {"bottom tray",
         Screen::makeVirtual("bottom", {0, 0, 1280, 720}, {0, 0, 1280, 688}),
         {1200, 692, 24, 24},
         mainSize,
         std::nullopt},
        {"bottom-left tray",
         Screen::makeVirtual("bottom-left", {0, 0, 1280, 720}, {0, 0, 1280, 688}),
         {4, 692, 24, 24},
         mainSize,
         std::nullopt},
        {"left tray",
         Screen::makeVirtual("left", {0, 0, 1280, 720}, {32, 0, 1248, 720}),
         {4, 300, 24, 24},
         mainSize,
         std::nullopt},
        // Taller than the visible frame: the bottom margin wins, the top runs over the bar.
        {"small screen",
         Screen::makeVirtual("small", {0, 0, 1024, 360}, {0, 24, 1024, 336}),
         {900, 0, 24, 24},
         Size{332, 420},
         Point{684, 8}},
        // Points are points at any scale: the same places as at scale 1.
        {"scale 2",
         Screen::makeVirtual("hidpi", {0, 0, 1920, 1080}, {0, 24, 1920, 1056}, 2.0),
         {1500, 0, 24, 24},
         mainSize,
         Point{1500, 648}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::injectLayout({c.screen}, c.screen);
        PanelsUnderTest t(c.main);
        const Rect icon = Screen::fromQt(c.iconQt);
        FakeButton button(StatusBarButton::Window{icon, c.screen});
        t.panels->statusBarClicked(&button);
        const Rect main = t.mainPanel->frame();
        const Rect visible = c.screen.visibleFrame();
        if (c.expected) {
            EXPECT_EQ(main.origin, *c.expected);
        } else {
            EXPECT_FALSE(overlaps(main, icon)) << "the main panel covers the tray icon";
            // The last panel ordered front is on top.
            const auto lastFront =
                std::find_if(t.journal.rbegin(), t.journal.rend(),
                             [](const std::string& entry) { return entry.ends_with(" front"); });
            EXPECT_FALSE(overlaps(main, t.previewPanel->frame()) &&
                         (lastFront == t.journal.rend() || *lastFront != "main front"))
                << "the camera preview lies over the main panel";
        }
        EXPECT_GE(main.minX(), visible.minX() + 8);
        EXPECT_LE(main.maxX(), visible.maxX() - 8);
        EXPECT_GE(main.minY(), visible.minY() + 8);
        Screen::resetLayout();
        AppViewModel::shared().setSelectedScreen(std::nullopt);
    }
}

// A main panel whose content grows (a longer name, the other face) is kept inside the visible
// frame of its screen, with the placement's margins.
TEST_F(AppPanelsTest, AMainPanelThatGrowsStaysInsideTheVisibleFrame) {
    const Screen& left = layouts.left;
    Screen::injectLayout({left}, left);
    PanelsUnderTest t;
    FakeButton button(StatusBarButton::Window{{{1700, 1055}, {24, 25}}, left});
    t.panels->statusBarClicked(&button);
    ASSERT_EQ(t.mainPanel->origin(), (Point{1592, 647}));
    t.mainPanel->resize({552, 400});
    EXPECT_EQ(t.mainPanel->origin(), (Point{1920 - 8 - 552, 647})) << "back inside on the right";
    t.mainPanel->resize({552, 1200});
    EXPECT_EQ(t.mainPanel->origin().y, 8) << "the bottom margin wins";
    t.mainPanel->resize({320, 400});
    EXPECT_EQ(t.mainPanel->origin(), (Point{1360, 647})) << "back below the top margin";
}

// Without a tray host, starting the application again shows the main panel where a tray icon
// would be: the top-right corner of the screen with the pointer.
TEST_F(AppPanelsTest, WithoutATrayTheMainPanelOpensAtTheTopRight) {
    const Screen& left = layouts.left;
    const Screen& right = layouts.right;
    Screen::injectLayout({left, right}, right);
    PanelsUnderTest t;
    Output output;
    t.panels->showWithoutStatusItem();
    EXPECT_THAT(output.lines(), IsEmpty());
    EXPECT_EQ(t.panels->state(), State::allVisible);
    const Rect visible = right.visibleFrame();
    EXPECT_EQ(t.mainPanel->origin(),
              (Point{visible.maxX() - 8 - mainSize.width, visible.maxY() - 8 - mainSize.height}));
    EXPECT_EQ(AppViewModel::shared().selectedScreen(), right);
    t.panels->showWithoutStatusItem();
    EXPECT_EQ(t.panels->state(), State::allVisible) << "shown already: nothing changes";
    t.panels->setState(State::recordingMainHidden);
    t.panels->showWithoutStatusItem();
    EXPECT_EQ(t.panels->state(), State::recordingMainVisible);
}

// The keyboard path: an opened main panel takes the focus; a start from it hands the focus to
// the controls strip; Escape closes the panels, or while recording the main panel only.
TEST_F(AppPanelsTest, OpeningFocusesTheMainPanelAndEscapeClosesThePanels) {
    Screen::injectLayout({layouts.left}, layouts.left);
    PanelsUnderTest t;
    FakeButton button(StatusBarButton::Window{{{1500, 1055}, {24, 25}}, layouts.left});
    t.panels->statusBarClicked(&button);
    EXPECT_EQ(t.panels->state(), State::allVisible);
    EXPECT_TRUE(t.mainPanel->focused);

    t.panels->setState(State::recordingMainHidden); // the recording started
    EXPECT_TRUE(t.controlsPanel->focused) << "the keyboard goes on in the controls";

    t.panels->statusBarClicked(&button);
    EXPECT_EQ(t.panels->state(), State::recordingMainVisible);
    t.mainPanel->pressEscape();
    EXPECT_EQ(t.panels->state(), State::recordingMainHidden) << "the recording's strip stays";
    t.controlsPanel->pressEscape();
    EXPECT_EQ(t.panels->state(), State::recordingMainHidden);

    t.panels->setState(State::allVisible);
    t.previewPanel->pressEscape();
    EXPECT_EQ(t.panels->state(), State::hidden);
}

// Started again while a tray shows the icon: the main panel under the icon, as a click would
// put it, never a toggle that hides it. A tray that moves the icon afterwards (it came late, or
// grew) has the panel placed again.
TEST_F(AppPanelsTest, ASecondStartWithATrayShowsTheMainPanelUnderTheIconThatItFollows) {
    Screen::injectLayout({layouts.left, layouts.right}, layouts.left);
    PanelsUnderTest t;
    FakeButton button(StatusBarButton::Window{{{1500, 1055}, {24, 25}}, layouts.left});
    t.panels->follow(&button);
    t.panels->showMainPanel(&button);
    EXPECT_EQ(t.panels->state(), State::allVisible);
    EXPECT_EQ(t.mainPanel->origin(), (Point{1500, 647}));
    t.panels->showMainPanel(&button);
    EXPECT_EQ(t.panels->state(), State::allVisible) << "shown already: nothing changes";

    button.moveTo(StatusBarButton::Window{{{1200, 1055}, {24, 25}}, layouts.left});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(t.mainPanel->origin(), (Point{1200, 647}));

    t.panels->setState(State::hidden);
    button.moveTo(StatusBarButton::Window{{{900, 1055}, {24, 25}}, layouts.left});
    EXPECT_EQ(t.mainPanel->origin(), (Point{1200, 647})) << "hidden panels stay where they are";

    FakeButton noWindow(std::nullopt);
    t.panels->showMainPanel(&noWindow);
    const Rect visible = layouts.left.visibleFrame();
    EXPECT_EQ(t.mainPanel->origin(),
              (Point{visible.maxX() - 8 - mainSize.width, visible.maxY() - 8 - mainSize.height}))
        << "without the icon's place: the top right, as without a tray";
}
