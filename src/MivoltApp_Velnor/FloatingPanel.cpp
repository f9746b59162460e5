#include "MivoltApp_Velnor/FloatingPanel.h"

#include "MivoltApp_Velnor/SymbolImageProvider.h"
#include "Platform/Screen.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QSurfaceFormat>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace MivoltApp_Velnor {

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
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
}

void FloatingPanel::orderFront() {
    if (!isVisible()) {
        create();
        joinAllDesktops();
        show();
    }
    raise();
}

void FloatingPanel::orderOut() {
    dragging_ = false;
    hide();
}

void FloatingPanel::setFrameOrigin(Point origin) {
    setPosition(Screen::toQtTopLeft(origin, height()));
}

Rect FloatingPanel::frame() const {
    return Screen::fromQt(QRect(position(), size()));
}

// Marks the unmapped window sticky and on all desktops (EWMH), so the window manager maps it on
// every desktop. The window manager drops these states when a window is withdrawn, so this runs
// before every show.
void FloatingPanel::joinAllDesktops() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const auto window = xcb_window_t(winId());
    const xcb_atom_t wmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t wmDesktop = internAtom(c, "_NET_WM_DESKTOP");
    if (wmState == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || wmDesktop == XCB_ATOM_NONE)
        return;

    std::vector<xcb_atom_t> states;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
    }
    if (std::find(states.begin(), states.end(), sticky) == states.end())
        states.push_back(sticky);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

// A press that no item of the view takes starts a move of the whole panel: through the window
// manager when there is one, else by following the pointer here.
// A press that no item of the view takes starts a move of the whole panel: through the window
// manager when there is one, else by following the pointer here. (Qt Quick delivers pointer
// events to its items in event(), so that is where to see whether one took it.)
bool FloatingPanel::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        const bool handled = QQuickView::event(e);
        auto* press = static_cast<QMouseEvent*>(e);
        if (press->isAccepted() || press->button() != Qt::LeftButton)
            return handled;
        press->accept();
        if (!startSystemMove()) {
            dragging_ = true;
            dragOffset_ = press->globalPosition() - QPointF(position());
        }
        return true;
    }
    case QEvent::MouseMove:
        if (!dragging_)
            break;
        setPosition((static_cast<QMouseEvent*>(e)->globalPosition() - dragOffset_).toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            break;
        dragging_ = false;
        return true;
    default:
        break;
    }
    return QQuickView::event(e);
}

} // namespace MivoltApp_Velnor
