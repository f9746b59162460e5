#include "Platform/Screen.h"

#include "Platform/X11Desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

struct Screen::Data {
    QPointer<QScreen> qscreen; // real screens
    const void* identity = nullptr;
    QString name;
    QRect qtGeometry;
    QRect qtAvailableGeometry;
    double devicePixelRatio = 1.0;
};

namespace {

struct InjectedLayout {
    std::vector<Screen> screens;
    std::optional<Screen> main;
};

std::optional<InjectedLayout>& injected() {
    static std::optional<InjectedLayout> layout;
    return layout;
}

} // namespace

Screen::Screen(std::shared_ptr<const Data> d)
    : d_(std::move(d)) {}

Screen Screen::makeVirtual(QString name, QRect qtGeometry, QRect qtAvailableGeometry,
                           double devicePixelRatio) {
    auto d = std::make_shared<Data>();
    d->name = std::move(name);
    d->qtGeometry = qtGeometry;
    d->qtAvailableGeometry = qtAvailableGeometry;
    d->devicePixelRatio = devicePixelRatio;
    d->identity = d.get();
    return Screen(std::move(d));
}

std::optional<Screen> Screen::fromQScreen(QScreen* s) {
    if (!s)
        return std::nullopt;
    auto d = std::make_shared<Data>();
    d->qscreen = s;
    d->identity = s;
    d->name = s->name();
    d->qtGeometry = s->geometry();
    d->qtAvailableGeometry = s->availableGeometry();
    d->devicePixelRatio = s->devicePixelRatio();
    return Screen(std::move(d));
}

std::vector<Screen> Screen::screens() {
    if (injected())
        return injected()->screens;
    std::vector<Screen> result;
    auto* primary = QGuiApplication::primaryScreen();
    if (auto p = fromQScreen(primary))
        result.push_back(*p);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary)
            result.push_back(*fromQScreen(s));
    return result;
}

std::optional<Screen> Screen::main() {
    if (injected())
        return injected()->main;
    if (auto* s = QGuiApplication::screenAt(QCursor::pos()))
        return fromQScreen(s);
    return fromQScreen(QGuiApplication::primaryScreen());
}

std::optional<Screen> Screen::containing(Point p) {
    for (const Screen& s : screens())
        if (s.frame().contains(p))
            return s;
    return std::nullopt;
}

void Screen::injectLayout(std::vector<Screen> screens, std::optional<Screen> main) {
    injected() = InjectedLayout{std::move(screens), std::move(main)};
}

void Screen::resetLayout() {
    injected().reset();
}

double Screen::primaryHeight() {
    if (injected())
        return injected()->screens.empty() ? 0 : injected()->screens.front().qtGeometry().height();
    auto* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

QRect Screen::qtGeometry() const {
    return d_->qscreen ? d_->qscreen->geometry() : d_->qtGeometry;
}

Rect Screen::fromQt(const QRectF& r) {
    return Rect{{r.x(), primaryHeight() - r.y() - r.height()}, {r.width(), r.height()}};
}

Rect Screen::fromQt(const QRect& r) {
    return fromQt(QRectF(r));
}

QPoint Screen::toQtTopLeft(Point bottomLeft, double height) {
    return QPoint(qRound(bottomLeft.x), qRound(primaryHeight() - bottomLeft.y - height));
}

Rect Screen::frame() const {
    return fromQt(qtGeometry());
}

Rect Screen::visibleFrame() const {
    if (!d_->qscreen)
        return fromQt(d_->qtAvailableGeometry);
    // Qt learns the work area from the window manager's single _NET_WORKAREA, and only once it
    // changes: with two monitors, or right after start, that is not the one of this screen.
    const QRect logical = d_->qscreen->geometry();
    const double dpr = d_->qscreen->devicePixelRatio();
    // Qt keeps a screen's top left in X pixels and scales only its size.
    const QRect native(logical.topLeft(), (QSizeF(logical.size()) * dpr).toSize());
    if (const std::optional<QRect> area = X11Desktop::workArea(native)) {
        const QPointF offset = QPointF(area->topLeft() - native.topLeft()) / dpr;
        const QSizeF size = QSizeF(area->size()) / dpr;
        return fromQt(QRect(logical.topLeft() + offset.toPoint(), size.toSize()));
    }
    return fromQt(d_->qscreen->availableGeometry());
}

QString Screen::name() const {
    return d_->name;
}

double Screen::devicePixelRatio() const {
    return d_->qscreen ? d_->qscreen->devicePixelRatio() : d_->devicePixelRatio;
}

QRect Screen::nativeGeometry() const {
    const QRect g = qtGeometry();
    const double dpr = devicePixelRatio();
    return QRect(qRound(g.x() * dpr), qRound(g.y() * dpr), qRound(g.width() * dpr),
                 qRound(g.height() * dpr));
}

QScreen* Screen::qscreen() const {
    return d_->qscreen;
}

bool Screen::operator==(const Screen& other) const {
    return d_->identity == other.d_->identity;
}
