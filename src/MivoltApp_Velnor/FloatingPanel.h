#pragma once

#include "MivoltApp_Velnor/AppPanels.h"
#include "Platform/Geometry.h"

#include <QPointF>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

class QQmlEngine;

namespace MivoltApp_Velnor {

// The borderless window that hosts one panel view (MainPanel, ControlsPanel,
// CameraPreviewPanel). It draws no chrome of its own: outside the view's shapes it is
// transparent. It floats above ordinary windows on every desktop, never takes focus or activates
// the application, takes its size from the view and can be dragged by any part of the view
// that does not handle the press itself. It is created hidden.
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

protected:
    bool event(QEvent* e) override;

private:
    void joinAllDesktops();

    bool dragging_ = false;
    QPointF dragOffset_; // pointer position minus window position, while dragging by hand
};

} // namespace MivoltApp_Velnor
