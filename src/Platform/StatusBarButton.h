#pragma once

#include "Platform/Geometry.h"
#include "Platform/Screen.h"
#include "Platform/SymbolImage.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <optional>

class QSystemTrayIcon;
class QWidget;

// The clickable part of a status item. A click sends the action (the name of an invokable
// method taking one QObject*, the button) to the target, which is held weakly. Its image is
// drawn light on a dark tray and dark on a light one, and follows the tray when it changes.
class StatusBarButton : public QObject {
    Q_OBJECT

public:
    // Where the button is on the desktop: its frame in desktop coordinates and the screen that
    // holds it, if any.
    struct Window {
        Rect frame;
        std::optional<Screen> screen;
    };

    // `icon` may be null: a button that is not in a tray (tests).
    explicit StatusBarButton(QSystemTrayIcon* icon, QObject* parent = nullptr);
    ~StatusBarButton() override;

    std::optional<SymbolImage> image() const { return image_; }
    void setImage(std::optional<SymbolImage> image);

    QObject* target() const { return target_; }
    void setTarget(QObject* target) { target_ = target; }
    QByteArray action() const { return action_; }
    void setAction(QByteArray action) { action_ = std::move(action); }

    // The tray icon's geometry; where the tray host reports none, a 1x1 frame at the pointer
    // position of the last click (or of now, before any click). None without a tray icon.
    virtual std::optional<Window> window() const;

    // Sends the action to the target, as a click does.
    void performClick();

    // The tray host's top-level window that holds the icon; 0 when there is none or it is not
    // known (a StatusNotifier host draws the icon itself).
    quintptr hostWindow() const;

    // The colour the image is drawn in on a tray of the given colour: light on dark, dark on
    // light.
    static QColor imageColourOn(const QColor& background);

    // The screen with the largest share of `frame`, if any.
    static std::optional<Screen> screenHolding(const Rect& frame);

signals:
    // A tray host has taken the icon in (XEmbed), also after a host restarted.
    void shownInStatusArea();
    // The icon was shown, moved or resized in its tray: window() may say another place now.
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateImageColour();
    QWidget* trayWidget() const;

    QPointer<QSystemTrayIcon> icon_;
    QColor imageColour_;
    bool colourUpdateQueued_ = false;
    std::optional<SymbolImage> image_;
    QPointer<QObject> target_;
    QByteArray action_;
    std::optional<QPoint> lastClickPos_;
};
