#include "MivoltApp_Velnor/AppPanels.h"

#include "MivoltApp_Velnor/AppViewModel.h"
#include "MivoltApp_Velnor/FloatingPanel.h"
#include "MivoltApp_Velnor/StandardOutput.h"
#include "Platform/StatusBarButton.h"

#include <algorithm>

namespace MivoltApp_Velnor {

namespace {

bool withoutWindows = false;

// Margin of the main panel to the tray icon and to the edges of the visible frame.
constexpr double mainMargin = 8;
constexpr double controlsInset = 16;
constexpr double cameraPreviewInset = 24;

void orderFront(AppPanels::Panel* panel) {
    if (panel)
        panel->orderFront();
}

void orderOut(AppPanels::Panel* panel) {
    if (panel)
        panel->orderOut();
}

// A floating panel hosting one of the views, as AppPanels places and shows it.
class HostedPanel : public AppPanels::Panel {
public:
    explicit HostedPanel(const QString& viewName, const QVariantMap& initialProperties = {})
        : window_(viewName, initialProperties) {
        // Names the window for window managers and for tests that look for it.
        window_.setTitle(viewName);
        QObject::connect(&window_, &QWindow::widthChanged, [this] { sizeChanged(); });
        QObject::connect(&window_, &QWindow::heightChanged, [this] { sizeChanged(); });
        QObject::connect(&window_, &FloatingPanel::raisedByWindowManager, [this] { raised(); });
        QObject::connect(&window_, &FloatingPanel::escapePressed, [this] { escapePressed(); });
    }
    void orderFront() override { window_.orderFront(); }
    void orderOut() override { window_.orderOut(); }
    void setFrameOrigin(Point origin) override { window_.setFrameOrigin(origin); }
    Rect frame() const override { return window_.frame(); }
    void keepBelow(quintptr window) override { window_.keepBelow(window); }
    quintptr nativeWindow() const override { return window_.winId(); }
    void takeKeyboardFocus() override { window_.takeKeyboardFocus(); }
    bool hasKeyboardFocus() const override { return window_.isActive(); }

private:
    FloatingPanel window_;
};

AppPanels::Panels makeFloatingPanels() {
    if (withoutWindows)
        return {};
    AppPanels::Panels panels;
    panels.main = std::make_unique<HostedPanel>(QStringLiteral("MainPanel"));
    AppViewModel::shared();
    panels.controls = std::make_unique<HostedPanel>(QStringLiteral("ControlsPanel"));
    panels.cameraPreview = std::make_unique<HostedPanel>(
        QStringLiteral("CameraPreviewPanel"), QVariantMap{{QStringLiteral("mirror"), true}});
    return panels;
}

} // namespace

void AppPanels::useWithoutWindows() {
    withoutWindows = true;
}

AppPanels& AppPanels::shared() {
    static AppPanels* instance = new AppPanels; // lives until the process ends
    return *instance;
}

AppPanels::AppPanels()
    : AppPanels(makeFloatingPanels()) {}

AppPanels::AppPanels(Panels panels)
    : panels_(std::move(panels)) {
    if (panels_.main)
        panels_.main->onSizeChanged([this] { keepMainPanelInsideVisibleFrame(); });
    for (Panel* panel : {panels_.main.get(), panels_.controls.get(), panels_.cameraPreview.get()})
        if (panel) {
            panel->onRaised([this] { keepPanelsBelowTrayHost(); });
            panel->onEscape([this] { closeByKeyboard(); });
        }
}

AppPanels::~AppPanels() = default;

void AppPanels::setState(State state) {
    const bool mainHadFocus = panels_.main && panels_.main->hasKeyboardFocus();
    state_ = state;
    updatePanels();
    // A keyboard user who starts a recording from the main panel goes on in the controls.
    if (mainHadFocus && state == State::recordingMainHidden && panels_.controls)
        panels_.controls->takeKeyboardFocus();
    emit stateWritten(state);
}

void AppPanels::closeByKeyboard() {
    switch (state_) {
    case State::allVisible:
        setState(State::hidden);
        break;
    case State::recordingMainVisible:
        setState(State::recordingMainHidden);
        break;
    case State::hidden:
    case State::recordingMainHidden:
        break;
    }
}

void AppPanels::updatePanels() {
    // The controls strip carries the only pause, resume, restart and delete controls, so it is
    // on screen whenever the other panels are; it dims itself while nothing records.
    switch (state_) {
    case State::hidden:
        orderOut(panels_.main.get());
        orderOut(panels_.controls.get());
        orderOut(panels_.cameraPreview.get());
        break;
    case State::allVisible:
    case State::recordingMainVisible:
        // The main panel last, so that it is above the others where they overlap (a tray at
        // the bottom left puts it over the camera preview).
        orderFront(panels_.cameraPreview.get());
        orderFront(panels_.controls.get());
        orderFront(panels_.main.get());
        break;
    case State::recordingMainHidden:
        orderOut(panels_.main.get());
        orderFront(panels_.cameraPreview.get());
        orderFront(panels_.controls.get());
        break;
    }
    keepPanelsBelowTrayHost();
}

// Panels float above other windows but below the tray host, so that a panel never covers the
// icon that toggles it: each one just below the one before, the main panel first. (Some window
// managers lower a window to the bottom of its layer instead; in this order that gives the same
// stack.)
void AppPanels::keepPanelsBelowTrayHost() {
    if (state_ == State::hidden)
        return;
    quintptr above = lastButton_ ? lastButton_->hostWindow() : 0;
    if (!above)
        return;
    const bool mainShown = state_ != State::recordingMainHidden;
    for (Panel* panel : {mainShown ? panels_.main.get() : nullptr, panels_.controls.get(),
                         panels_.cameraPreview.get()}) {
        if (!panel)
            continue;
        panel->keepBelow(above);
        if (const quintptr window = panel->nativeWindow())
            above = window;
    }
}

void AppPanels::statusBarClicked(QObject* sender) {
    const auto* button = qobject_cast<const StatusBarButton*>(sender);
    if (button)
        lastButton_ = button;
    const auto window = button ? button->window() : std::nullopt;
    std::optional<Screen> target;
    if (window && window->screen) {
        target = window->screen;
    } else {
        printLine(QStringLiteral("No screen for status bar button, falling back to main"));
        target = Screen::main();
    }
    toggle(target, button, false);
}

void AppPanels::showWithoutStatusItem() {
    if (state_ == State::hidden || state_ == State::recordingMainHidden)
        toggle(Screen::main(), nullptr, true);
}

void AppPanels::showMainPanel(const StatusBarButton* button) {
    if (state_ != State::hidden && state_ != State::recordingMainHidden)
        return;
    const auto window = button ? button->window() : std::nullopt;
    if (!window || !window->screen) {
        showWithoutStatusItem();
        return;
    }
    lastButton_ = button;
    toggle(window->screen, button, false);
}

void AppPanels::follow(const StatusBarButton* button) {
    if (!button)
        return;
    if (!lastButton_)
        lastButton_ = button;
    connect(button, &StatusBarButton::windowChanged, this, [this, button] {
        if (lastButton_ == button || !lastButton_)
            placeAgainUnderStatusItem();
    });
}

// Only the main panel goes where the icon is; the others keep the places of their screen.
void AppPanels::placeAgainUnderStatusItem() {
    if (state_ == State::hidden || !lastButton_)
        return;
    const auto window = lastButton_->window();
    const std::optional<Screen> screen = AppViewModel::shared().selectedScreen();
    if (!window || !screen || !window->screen || !(*window->screen == *screen))
        return;
    placePanels(*screen, window->frame.origin);
    keepPanelsBelowTrayHost();
}

void AppPanels::toggle(const std::optional<Screen>& target, const StatusBarButton* button,
                       bool withoutStatusItem) {
    AppViewModel& viewModel = AppViewModel::shared();
    const std::optional<Screen> current = viewModel.selectedScreen();
    const bool sameScreen = current == target;

    State next = State::allVisible;
    std::optional<Screen> chosen = target;
    switch (state_) {
    case State::hidden:
        next = State::allVisible;
        break;
    case State::allVisible:
        if (sameScreen) {
            next = State::hidden;
        } else {
            printLine(QStringLiteral("Already active, but on wrong screen, moving to target."));
            next = State::allVisible;
        }
        break;
    case State::recordingMainHidden:
    case State::recordingMainVisible:
        next = state_ == State::recordingMainHidden ? State::recordingMainVisible
                                                    : State::recordingMainHidden;
        if (!sameScreen) {
            printLine(QStringLiteral(
                "Recording, but clicked on other screen, keeping on current screen."));
            chosen = current;
        }
        break;
    }

    viewModel.setSelectedScreen(chosen);
    if (withoutStatusItem && chosen)
        placePanels(*chosen, std::nullopt); // where the icon would be: top right
    else
        setPanelPositions(chosen, button);
    // Opened by a click on the icon or by a second start: the keyboard can go on from here.
    // (Asked before it is shown, so that it is shown focusable.)
    if ((next == State::allVisible || next == State::recordingMainVisible) && panels_.main)
        panels_.main->takeKeyboardFocus();
    setState(next);
}

void AppPanels::setPanelPositions(const std::optional<Screen>& screen,
                                  const StatusBarButton* button) {
    if (!screen) {
        printLine(QStringLiteral("Cannot set panel positions, no known screen."));
        return;
    }
    const auto window = button ? button->window() : std::nullopt;
    if (!window) {
        printLine(QStringLiteral("Cannot set panel positions, no known statusbar button window."));
        return;
    }

    placePanels(*screen, window->frame.origin);
}

// `anchor` is the origin of the tray icon's window; none (or one off the screen) puts the main
// panel in the visible frame's top-right corner.
void AppPanels::placePanels(const Screen& screen, std::optional<Point> anchorPoint) {
    const Rect visible = screen.visibleFrame();
    const Rect full = screen.frame();
    const Point anchor = anchorPoint && full.contains(*anchorPoint)
                             ? *anchorPoint
                             : Point{visible.maxX(), visible.maxY()};

    // Left edges aligned with the icon, the top just below it, inside the visible frame; the
    // left and bottom margins win when the panel does not fit.
    if (Panel* main = panels_.main.get()) {
        const Size size = main->frame().size;
        double x = std::min(visible.maxX() - (size.width + mainMargin), anchor.x);
        x = std::max(x, visible.minX() + mainMargin);
        double y = std::min(visible.maxY() - (size.height + mainMargin),
                            anchor.y - (size.height + mainMargin));
        y = std::max(y, visible.minY() + mainMargin);
        main->setFrameOrigin({x, y});
    }
    if (Panel* controls = panels_.controls.get()) {
        const double height = controls->frame().size.height;
        controls->setFrameOrigin({visible.minX() + controlsInset, visible.midY() - height * 0.5});
    }
    if (Panel* preview = panels_.cameraPreview.get())
        preview->setFrameOrigin(
            {visible.minX() + cameraPreviewInset, visible.minY() + cameraPreviewInset});
}

} // namespace MivoltApp_Velnor

namespace MivoltApp_Velnor {

// A main panel that grows (a longer device name, the other face) grows to the right and down
// from its top-left corner; it is moved back inside the visible frame of its screen, with the
// placement's margins.
void AppPanels::keepMainPanelInsideVisibleFrame() {
    Panel* main = panels_.main.get();
    if (!main)
        return;
    const Rect frame = main->frame();
    const Point centre{frame.midX(), frame.midY()};
    std::optional<Screen> screen = Screen::containing(centre);
    if (!screen)
        screen = Screen::containing({frame.minX(), frame.maxY() - 1});
    if (!screen)
        return;
    const Rect visible = screen->visibleFrame();
    double x = std::min(frame.minX(), visible.maxX() - (frame.size.width + mainMargin));
    x = std::max(x, visible.minX() + mainMargin);
    double y = std::max(frame.minY(), visible.minY() + mainMargin);
    y = std::min(y, visible.maxY() - (frame.size.height + mainMargin));
    y = std::max(y, visible.minY() + mainMargin);
    if (x != frame.minX() || y != frame.minY())
        main->setFrameOrigin({x, y});
}

} // namespace MivoltApp_Velnor
