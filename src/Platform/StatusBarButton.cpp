#include "Platform/StatusBarButton.h"

#include <QCursor>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include <algorithm>

StatusBarButton::StatusBarButton(QSystemTrayIcon* icon, QObject* parent)
    : QObject(parent)
    , icon_(icon) {}

void StatusBarButton::setImage(std::optional<SymbolImage> image) {
    image_ = std::move(image);
    if (!icon_)
        return;
    // A tray icon without an image would take space without showing anything.
    icon_->setIcon(image_ ? image_->icon() : QIcon());
    icon_->setVisible(image_.has_value());
}

std::optional<StatusBarButton::Window> StatusBarButton::window() const {
    if (!icon_)
        return std::nullopt;
    const QRect geometry = icon_->geometry();
    const Rect frame =
        geometry.isValid()
            ? Screen::fromQt(geometry)
            : Screen::fromQt(QRect(lastClickPos_.value_or(QCursor::pos()), QSize(1, 1)));
    return Window{frame, screenHolding(frame)};
}

void StatusBarButton::performClick() {
    lastClickPos_ = QCursor::pos();
    if (target_ && !action_.isEmpty())
        QMetaObject::invokeMethod(target_, action_.constData(), Qt::DirectConnection,
                                  Q_ARG(QObject*, this));
}

std::optional<Screen> StatusBarButton::screenHolding(const Rect& frame) {
    std::optional<Screen> best;
    double bestArea = 0;
    for (const Screen& screen : Screen::screens()) {
        const Rect s = screen.frame();
        const double w = std::min(s.maxX(), frame.maxX()) - std::max(s.minX(), frame.minX());
        const double h = std::min(s.maxY(), frame.maxY()) - std::max(s.minY(), frame.minY());
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = screen;
        }
    }
    return best;
}
