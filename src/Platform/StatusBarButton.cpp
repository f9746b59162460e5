#include "Platform/StatusBarButton.h"

#include "Platform/X11Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Qt's window for an icon in an XEmbed tray.
const QString trayWidgetName = QStringLiteral("QSystemTrayIconSys");

} // namespace

StatusBarButton::StatusBarButton(QSystemTrayIcon* icon, QObject* parent)
    : QObject(parent)
    , icon_(icon) {
    // Qt makes the tray window when the icon is shown and again when a tray host restarts;
    // watching the application finds each one as it is shown, moved or drawn.
    if (icon_ && qApp)
        qApp->installEventFilter(this);
}

StatusBarButton::~StatusBarButton() = default;

void StatusBarButton::setImage(std::optional<SymbolImage> image) {
    image_ = std::move(image);
    if (!icon_)
        return;
    // A tray icon without an image would take space without showing anything.
    imageColour_ = QColor();
    updateImageColour();
    icon_->setToolTip(image_ ? image_->accessibilityDescription() : QString());
    icon_->setVisible(image_.has_value());
}

QColor StatusBarButton::imageColourOn(const QColor& background) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(background.redF()) +
                             0.7152 * linear(background.greenF()) +
                             0.0722 * linear(background.blueF());
    // The grey where black and white text have the same contrast.
    return luminance < 0.179 ? QColor(0xf5, 0xf5, 0xf5) : QColor(0x1c, 0x1c, 0x1c);
}

// The colour the tray host asks for, else the one that reads on the pixels around the icon,
// else the palette's text colour.
void StatusBarButton::updateImageColour() {
    colourUpdateQueued_ = false;
    if (!icon_ || !image_)
        return;
    QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    const auto asked = X11Desktop::systemTrayForeground();
    QWidget* widget = asked ? nullptr : trayWidget();
    if (!asked && !widget && QSystemTrayIcon::isSystemTrayAvailable()) {
        // No XEmbed window of ours: a StatusNotifier host draws the icon on a background of its
        // own that we cannot see: a picture that reads on any.
        if (imageColour_ != QColor(Qt::transparent)) {
            imageColour_ = Qt::transparent;
            icon_->setIcon(image_->outlinedIcon());
        }
        return;
    }
    if (asked) {
        colour = *asked;
    } else if (widget && widget->isVisible()) {
        const double dpr = widget->devicePixelRatioF();
        const QRect logical(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const QRect native(qRound(logical.x() * dpr), qRound(logical.y() * dpr),
                           qRound(logical.width() * dpr), qRound(logical.height() * dpr));
        if (const auto background = X11Desktop::colourAround(native, qRound(2 * dpr)))
            colour = imageColourOn(*background);
    }
    if (colour == imageColour_)
        return;
    imageColour_ = colour;
    icon_->setIcon(image_->icon(colour));
}

QWidget* StatusBarButton::trayWidget() const {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == trayWidgetName)
            return widget;
    return nullptr;
}

bool StatusBarButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->objectName() == trayWidgetName) {
        emit shownInStatusArea();
        // Hosts draw their own background around the icon after taking it in, and draw the
        // icon from its picture without asking it to paint again: look again a few times.
        for (int ms : {250, 1000, 3000})
            QTimer::singleShot(ms, this, &StatusBarButton::updateImageColour);
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (watched->objectName() == trayWidgetName)
            QMetaObject::invokeMethod(this, &StatusBarButton::windowChanged, Qt::QueuedConnection);
        [[fallthrough]];
    case QEvent::Paint:
        // After the event, once the host has drawn what lies around the icon.
        if (!colourUpdateQueued_ && watched->objectName() == trayWidgetName) {
            colourUpdateQueued_ = true;
            QMetaObject::invokeMethod(this, &StatusBarButton::updateImageColour,
                                      Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

quintptr StatusBarButton::hostWindow() const {
    QWidget* widget = trayWidget();
    return widget && widget->isVisible() ? X11Desktop::topLevelOf(widget->winId()) : 0;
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
