#pragma once

#include "MivoltApp_Velnor/AppPanels.h"
#include "Platform/Geometry.h"

#include <QPointF>
#include <QQuickView>
#include <QRegion>
#include <QString>
#include <QVariantMap>

class QQmlEngine;

namespace MivoltApp_Velnor {

// The borderless window that hosts one panel view (MainPanel, ControlsPanel,
// CameraPreviewPanel). It draws no chrome of its own: outside the view's shapes it is
// transparent. It floats above ordinary windows on every desktop, takes focus only when asked to
// (takeKeyboardFocus, when it opens) and never from a click, takes its size from the view and can
// be dragged by any part of the view that does not handle the press itself. It is created
// hidden. It stays out of task bars, pagers and window lists, and takes clicks only where its
// view draws: the root item's `cornerRadius` rounds the input shape, and its `showsNothing` makes
// the whole window let clicks through.
//
// Positions are in desktop coordinates (origin at the bottom left of the primary screen, y up).
class FloatingPanel : public QQuickView, public AppPanels::Panel {
    Q_OBJECT

public:
    // Hosts `viewName`, a view of the MivoltApp.Velnor QML module (e.g. "MainPanel"), created with
    // `initialProperties`. All panels share one QML engine.
    explicit FloatingPanel(const QString& viewName, const QVariantMap& initialProperties = {});

    // The engine every panel's view lives in; created on first use, never destroyed.
    static QQmlEngine& sharedEngine();

    // The hosted view's root item (null if it failed to load).
    QQuickItem* content() const { return rootObject(); }

    void orderFront() override;
    void orderOut() override;
    void setFrameOrigin(Point origin) override;
    Rect frame() const override;
    void keepBelow(quintptr window) override;

    // Takes the keyboard focus, with the first control of the view focused as by Tab; until the
    // panel is hidden it can be focused, then it is a window that takes no focus again (a click
    // in it leaves the focus where it is) until this is called again. (Refusing focus as soon
    // as it is deactivated loses the keyboard: openbox deactivates and activates a panel it has
    // just shown, and with focus refused in between keeps the keyboard on its own window.)
    void takeKeyboardFocus();

    // Where the panel takes pointer input, in device pixels of the window.
    QRegion inputShape() const;

protected:
    bool event(QEvent* e) override;

signals:
    // A click or a move may have raised the panel above the window it is kept below.
    void raisedByWindowManager();
    // Escape was pressed and no item of the view took it.
    void escapePressed();

private slots:
    void updateInputShape();

private:
    void restackSoon();
    void refuseFocus();
    void activate();

    quintptr keepBelow_ = 0;
    bool activateWhenShown_ = false;
    bool restackQueued_ = false;

    // A press on the background that has not moved the drag distance yet.
    bool pressed_ = false;
    QPointF pressPosition_;
    bool dragging_ = false;
    QPointF dragOffset_; // pointer position minus window position, while dragging by hand
};

} // namespace MivoltApp_Velnor
