#pragma once

#include "Platform/Geometry.h"

#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QScreen;

// A shared handle to one screen of the desktop. Frames are in desktop coordinates (origin at the
// bottom left of the primary screen, y up). Two handles are equal when they refer to the same
// underlying screen.
//
// The list of screens can be replaced by a made-up layout (`injectLayout`), so that code that
// places windows can be exercised on multi-screen arrangements no test machine has.
class Screen {
public:
    // A made-up screen for injected layouts. `qtGeometry` is where it would be in Qt's
    // coordinates (origin top left, y down); it is converted like a real screen's.
    static Screen makeVirtual(QString name, QRect qtGeometry, QRect qtAvailableGeometry,
                              double devicePixelRatio = 1.0);

    // All screens, the primary first.
    static std::vector<Screen> screens();
    // The screen with the pointer, else the primary; none without any screen.
    static std::optional<Screen> main();
    // The screen whose full frame holds the point, if any.
    static std::optional<Screen> containing(Point p);

    // Replaces the real screens by `screens` (the first is the primary) and the pointer screen
    // by `main`, until `resetLayout()`.
    static void injectLayout(std::vector<Screen> screens, std::optional<Screen> main);
    static void resetLayout();

    // Conversions between Qt's global coordinates and desktop coordinates, using the primary
    // screen's height of the current layout.
    static Rect fromQt(const QRect& r);
    static Rect fromQt(const QRectF& r);
    static QPoint toQtTopLeft(Point bottomLeft, double height);

    Rect frame() const;
    Rect visibleFrame() const;
    QString name() const;
    double devicePixelRatio() const;
    // Qt's geometry of the screen in device pixels, the region a screen capture reads.
    QRect nativeGeometry() const;
    // The Qt screen behind a real handle; null for a virtual screen or one that is gone.
    QScreen* qscreen() const;

    bool operator==(const Screen& other) const;

private:
    struct Data;
    explicit Screen(std::shared_ptr<const Data> d);
    static std::optional<Screen> fromQScreen(QScreen* s);
    static double primaryHeight();
    QRect qtGeometry() const;
    std::shared_ptr<const Data> d_;
};
