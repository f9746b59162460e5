#include "MivoltApp_Velnor/FloatingPanel.h"

#include "MivoltApp_Velnor/SymbolImageProvider.h"
#include "Platform/Screen.h"
#include "Platform/X11Desktop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QStyleHints>
#include <QSurfaceFormat>
#include <QUrl>

#include <QMetaMethod>
#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace MivoltApp_Velnor {

namespace {

// The shape a panel's view draws: a rectangle of `size` (device pixels) with corners of `radius`
// rounded, as bands of rows that share the same inset. Every pixel the shape touches belongs to
// it, so that antialiased edges keep their outermost pixels.
QRegion roundedRectRegion(QSize size, double radius) {
    QRegion region;
    radius = std::clamp(radius, 0.0, std::min(size.width(), size.height()) / 2.0);
    int bandStart = 0;
    int bandInset = -1;
    const auto insetAt = [&](int row) {
        // The row's edge nearest to the middle, from the centre of the corner's circle.
        const double dy = row + 1 < radius               ? radius - (row + 1)
                          : row > size.height() - radius ? row - (size.height() - radius)
                                                         : 0;
        if (dy <= 0)
            return 0;
        return int(std::floor(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    };
    for (int row = 0; row <= size.height(); ++row) {
        const int inset = row < size.height() ? insetAt(row) : -1;
        if (inset == bandInset)
            continue;
        if (bandInset >= 0 && size.width() > 2 * bandInset)
            region += QRect(bandInset, bandStart, size.width() - 2 * bandInset, row - bandStart);
        bandStart = row;
        bandInset = inset;
    }
    return region;
}

} // namespace

QQmlEngine& FloatingPanel::sharedEngine() {
    static QQmlEngine* engine = [] {
        auto* e = new QQmlEngine; // lives until the process ends, like the panels
        e->addImageProvider(SymbolImageProvider::providerId, new SymbolImageProvider);
        return e;
    }();
    return *engine;
}

FloatingPanel::FloatingPanel(const QString& viewName, const QVariantMap& initialProperties)
    : QQuickView(&sharedEngine(), nullptr) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat surface = requestedFormat();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeViewToRootObject);
    setInitialProperties(initialProperties);
    setSource(QUrl(QStringLiteral("qrc:/qt/qml/MivoltApp/Velnor/%1.qml").arg(viewName)));
    for (const QQmlError& error : errors())
        qWarning("FloatingPanel %s: %s", qPrintable(viewName), qPrintable(error.toString()));

    // The input shape follows what the view draws: its size, its corners, whether it draws at
    // all.
    connect(this, &QWindow::widthChanged, this, &FloatingPanel::updateInputShape);
    connect(this, &QWindow::heightChanged, this, &FloatingPanel::updateInputShape);
    if (QQuickItem* root = rootObject()) {
        const QMetaMethod update = metaObject()->method(
            metaObject()->indexOfSlot(QMetaObject::normalizedSignature("updateInputShape()")));
        for (const char* name : {"cornerRadius", "showsNothing"}) {
            const QMetaProperty property =
                root->metaObject()->property(root->metaObject()->indexOfProperty(name));
            if (property.hasNotifySignal())
                connect(root, property.notifySignal(), this, update);
        }
    }
}

QRegion FloatingPanel::inputShape() const {
    const QQuickItem* root = rootObject();
    if (!root || root->property("showsNothing").toBool())
        return {};
    const double dpr = devicePixelRatio();
    const QSize native(qRound(width() * dpr), qRound(height() * dpr));
    return roundedRectRegion(native, root->property("cornerRadius").toDouble() * dpr);
}

void FloatingPanel::updateInputShape() {
    if (handle())
        X11Desktop::setShape(winId(), inputShape());
}

void FloatingPanel::keepBelow(quintptr window) {
    keepBelow_ = window;
    if (isVisible())
        X11Desktop::stackBelow(winId(), keepBelow_);
}

// Window managers raise a window that is clicked or moved; the owner puts it back once they
// have.
void FloatingPanel::restackSoon() {
    if (!keepBelow_ || restackQueued_)
        return;
    restackQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            restackQueued_ = false;
            if (isVisible())
                emit raisedByWindowManager();
        },
        Qt::QueuedConnection);
}

void FloatingPanel::orderFront() {
    if (!isVisible()) {
        create();
        // The window manager drops these states when a window is withdrawn.
        X11Desktop::markAsFloatingPanel(winId());
        updateInputShape();
        show();
    }
    raise();
    X11Desktop::stackBelow(winId(), keepBelow_);
    if (std::exchange(activateWhenShown_, false))
        activate();
}

void FloatingPanel::takeKeyboardFocus() {
    setFlag(Qt::WindowDoesNotAcceptFocus, false);
    // A hidden panel is shown focusable from the start: a window manager that maps it while it
    // refuses focus may announce it active and leave the keyboard on its own window.
    if (!isVisible()) {
        activateWhenShown_ = true;
        return;
    }
    activate();
}

void FloatingPanel::activate() {
    requestActivate();
    if (QQuickItem* root = contentItem())
        if (QQuickItem* first = root->nextItemInFocusChain(true); first && first != root)
            first->forceActiveFocus(Qt::TabFocusReason);
}

void FloatingPanel::refuseFocus() {
    if (!(flags() & Qt::WindowDoesNotAcceptFocus))
        setFlag(Qt::WindowDoesNotAcceptFocus, true);
}

void FloatingPanel::orderOut() {
    activateWhenShown_ = false;
    refuseFocus();
    pressed_ = false;
    dragging_ = false;
    hide();
}

void FloatingPanel::setFrameOrigin(Point origin) {
    setPosition(Screen::toQtTopLeft(origin, height()));
}

Rect FloatingPanel::frame() const {
    return Screen::fromQt(QRect(position(), size()));
}

// A press that no item of the view takes may start a move of the whole panel: once the pointer
// has moved the drag distance with the button held, the panel follows it (the press's implicit
// grab brings every motion here until the release). A click without a drag (a tap, a synthetic
// click whose release comes at once) moves nothing: a move started at the press would be taken by
// the window manager after the release and glue the panel to the pointer. (Qt Quick delivers
// pointer events to its items in event(), so that is where to see whether one took it.)
bool FloatingPanel::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::MouseButtonRelease:
        restackSoon();
        break;
    default:
        break;
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        restackSoon();
        const bool handled = QQuickView::event(e);
        auto* press = static_cast<QMouseEvent*>(e);
        if (press->isAccepted() || press->button() != Qt::LeftButton)
            return handled;
        press->accept();
        pressed_ = true;
        pressPosition_ = press->globalPosition();
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(e);
        if (pressed_ && !(move->buttons() & Qt::LeftButton))
            pressed_ = false; // the release went elsewhere
        if (pressed_) {
            const QPointF moved = move->globalPosition() - pressPosition_;
            if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
                return true;
            // From here the panel follows the pointer until the release. (A window manager's
            // move started now would begin where the pointer already is, and leave behind the
            // distance it has gone since the press.)
            pressed_ = false;
            dragging_ = true;
            dragOffset_ = pressPosition_ - QPointF(position());
        }
        if (!dragging_)
            break;
        setPosition((move->globalPosition() - dragOffset_).toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!dragging_ && !pressed_)
            break;
        pressed_ = false;
        dragging_ = false;
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool handled = QQuickView::event(e);
        if (key->key() == Qt::Key_Escape && !key->isAccepted()) {
            emit escapePressed();
            return true;
        }
        return handled;
    }
    default:
        break;
    }
    return QQuickView::event(e);
}

} // namespace MivoltApp_Velnor
