#pragma once

#include "MivoltApp_Velnor/FloatingPanel.h"

#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// One panel view in its real window, shown on the test's display, with what the view tests need
// to look inside it and to point at it. Collects the QML warnings raised meanwhile (a view that
// warns has a broken binding) and those of symbols without a glyph.
class ViewHarness {
public:
    explicit ViewHarness(const QString& viewName, const QVariantMap& initialProperties = {});
    // Points TMPDIR at a scratch folder for the rest of the process, so that recordings the
    // tests start land there.
    static void useScratchTemporaryDirectory();
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    MivoltApp_Velnor::FloatingPanel& panel() { return *panel_; }
    QQuickItem* root() const { return panel_->content(); }

    // The item named `objectName` inside the view (searching through loaders and controls);
    // null when there is none.
    QQuickItem* find(const QString& objectName) const;
    // Like find(), but a test failure when missing.
    QQuickItem* item(const QString& objectName) const;
    // The first visible item of `objectName` inside `within`.
    static QQuickItem* findIn(QObject* within, const QString& objectName, bool visibleOnly = false);

    // Lays out the view (layouts arrange their items only before a frame is drawn).
    void settle();
    // A left click at the centre of `item`, through the window.
    void click(QQuickItem* item);
    void press(QQuickItem* item);
    void release(QQuickItem* item);
    // What the window gets for the second click of a double click on `item` (a press, the
    // double click, a release), whatever happened since the first.
    void secondClickOfDoubleClick(QQuickItem* item);
    // Moves the pointer onto `item`, or out of the window.
    void hover(QQuickItem* item);
    void leave();

    // Text of every Text item below `item` that is visible, in tree order.
    static QStringList visibleTexts(QQuickItem* item);

    QStringList qmlWarnings() const;

private:
    QPointF centreOf(QQuickItem* item);
    std::unique_ptr<MivoltApp_Velnor::FloatingPanel> panel_;
};

// The effective opacity of an item as drawn: its own times that of every ancestor.
double drawnOpacity(const QQuickItem* item);
