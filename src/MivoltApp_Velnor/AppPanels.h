#pragma once

#include "Platform/Geometry.h"
#include "Platform/Screen.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class StatusBarButton;

namespace MivoltApp_Velnor {

// Owns the three floating panels (main, controls, camera preview) and the one visibility state
// they are switched by as a group; places them on the screen whose tray icon was clicked.
class AppPanels : public QObject {
    Q_OBJECT

public:
    enum class State { hidden, allVisible, recordingMainHidden, recordingMainVisible };
    Q_ENUM(State)

    // A panel as placement and visibility need it. Frames are in desktop coordinates.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual void orderFront() = 0;
        virtual void orderOut() = 0;
        virtual void setFrameOrigin(Point origin) = 0;
        virtual Rect frame() const = 0;
        // Keeps the shown panel just below the given top-level window (the tray host's), so
        // that the tray icon stays clickable. 0: no such window.
        virtual void keepBelow(quintptr window) { (void)window; }
        // The panel's window in the window system; 0 when it has none.
        virtual quintptr nativeWindow() const { return 0; }
        // Takes the keyboard focus, on its first control, and can be focused until it is
        // hidden; a hidden panel takes it when it is next shown. A panel is otherwise never
        // focused (a click in it leaves the focus where it is).
        virtual void takeKeyboardFocus() {}
        virtual bool hasKeyboardFocus() const { return false; }

        // Called whenever the panel's size changes, e.g. when its content grows.
        void onSizeChanged(std::function<void()> handler) { sizeChanged_ = std::move(handler); }
        // Called when the window manager may have raised the panel (a click, a move).
        void onRaised(std::function<void()> handler) { raised_ = std::move(handler); }
        // Called when Escape is pressed in the panel and none of its controls took it.
        void onEscape(std::function<void()> handler) { escape_ = std::move(handler); }

    protected:
        void sizeChanged() {
            if (sizeChanged_)
                sizeChanged_();
        }
        void raised() {
            if (raised_)
                raised_();
        }
        void escapePressed() {
            if (escape_)
                escape_();
        }

    private:
        std::function<void()> escape_;
        std::function<void()> sizeChanged_;
        std::function<void()> raised_;
    };

    struct Panels {
        std::unique_ptr<Panel> main;
        std::unique_ptr<Panel> controls;
        std::unique_ptr<Panel> cameraPreview;
    };

    static AppPanels& shared();
    // For tests of the recording model: call before the first shared(); the instance then holds
    // and signals the state but creates no window.
    static void useWithoutWindows();

    // An instance over the given panels, for tests of placement and clicks; the application
    // has only shared(). Missing panels are skipped.
    explicit AppPanels(Panels panels);
    ~AppPanels() override;

    State state() const { return state_; }
    // Stores the state and applies it to the panels at once; writing the current value applies
    // it again.
    void setState(State state);

    // The tray button's action: `sender` is the clicked StatusBarButton; anything else counts as
    // no button.
    Q_INVOKABLE void statusBarClicked(QObject* sender);

    // Where no tray host shows the icon: shows the main panel (with the others) as a click
    // would, on the screen with the pointer, in its top-right corner where a tray icon would
    // be. Nothing when the main panel is shown already.
    void showWithoutStatusItem();
    // A second start of the application: the main panel (with the others), under the tray
    // icon of `button` when a tray shows it, else as showWithoutStatusItem(). Nothing when the
    // main panel is shown already.
    void showMainPanel(const StatusBarButton* button);
    // Places the shown panels again under `button`'s icon whenever its tray moves it (a tray
    // that comes after the panels were placed, a tray that grows).
    void follow(const StatusBarButton* button);
    // Escape in a panel: the panels close; while recording, the main panel goes and the
    // controls strip (the recording's) stays.
    void closeByKeyboard();

signals:
    // Emitted synchronously on every write, the same value included.
    void stateWritten(MivoltApp_Velnor::AppPanels::State state);

private:
    AppPanels();
    void updatePanels();
    void setPanelPositions(const std::optional<Screen>& screen, const StatusBarButton* button);
    void placePanels(const Screen& screen, std::optional<Point> anchor);
    void toggle(const std::optional<Screen>& target, const StatusBarButton* button,
                bool withoutStatusItem);
    void keepMainPanelInsideVisibleFrame();
    void keepPanelsBelowTrayHost();
    void placeAgainUnderStatusItem();

    Panels panels_;
    // The button of the last click: its tray host is the window the panels stay below.
    QPointer<const StatusBarButton> lastButton_;
    State state_ = State::hidden;
};

} // namespace MivoltApp_Velnor
