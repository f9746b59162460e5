#include "engine/display/portal/PortalDisplayCapture.h"

#include "Platform/Translator.h"
#include "engine/display/portal/PipeWireNodeWatch.h"
#include "engine/display/portal/ScreenCastPermission.h"
#include "engine/display/portal/ScreenCastPortal.h"
#include "engine/gst/GstSupport.h"
#include "engine/gst/Logging.h"

#include <QCoreApplication>
#include <QPointer>

#include <QScreen>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr Translator tr("MVRecorder");

// Whether a display's geometry in our (XWayland's) space is the stream's in the compositor's
// layout: the same rectangle, or the same one at a uniform scale. Portals give the stream's
// position and size in logical pixels or in the output's pixels (xdg-desktop-portal-wlr gives
// the frames' size and always 0,0), while XWayland's space is the logical one on wlroots and the
// output's pixels on Mutter without fractional scaling: at scale 2 a 960x540 display is the
// stream of 1920x1080. A stream without a position matches by size alone.
bool sameArea(const QRect& display, const ScreenCastPortal::Stream& stream) {
    const QRect& s = stream.geometry;
    if (display.isEmpty() || s.isEmpty())
        return false;
    const double scale = double(s.width()) / display.width();
    const auto scaled = [scale](int v) { return qRound(v * scale); };
    if (std::abs(scaled(display.height()) - s.height()) > 1 ||
        std::abs(scaled(display.width()) - s.width()) > 1)
        return false;
    if (!stream.hasPosition)
        return true;
    // The position in either space.
    return s.topLeft() == display.topLeft() || (std::abs(scaled(display.x()) - s.x()) <= 1 &&
                                                std::abs(scaled(display.y()) - s.y()) <= 1);
}

// The display the stream shows: the selected one when it fits (several displays of one size
// at 0,0 cannot be told apart otherwise), else the first that does.
std::optional<MVDisplay> displayAt(const ScreenCastPortal::Stream& stream, quint32 selectedID) {
    std::optional<MVDisplay> found;
    for (const MVDisplay& d : MVDisplay::displays()) {
        const auto screen = d.screen();
        if (!screen)
            continue;
        const bool fits = (screen->qscreen() && sameArea(screen->qscreen()->geometry(), stream)) ||
                          sameArea(screen->nativeGeometry(), stream);
        if (fits && d.id() == selectedID)
            return d;
        if (fits && !found)
            found = d;
    }
    return found;
}

MVError denied(const QString& detail) {
    return MVError(MVError::Code::permissionDenied,
                   tr("Screen Recording is not allowed. Allow it again in the permissions."),
                   detail);
}

} // namespace

PortalDisplayCapture::PortalDisplayCapture(const MVDisplay& selected)
    : portal_(std::make_unique<ScreenCastPortal>())
    , selectedID_(selected.id())
    , selectedName_(selected.localizedName()) {
    connect(portal_.get(), &ScreenCastPortal::closed, this,
            [this] { streamEnded(QStringLiteral("the ScreenCast portal closed the session")); });
}

PortalDisplayCapture::~PortalDisplayCapture() {
    close();
    if (fd_ >= 0)
        ::close(fd_);
}

void PortalDisplayCapture::close() {
    watch_.reset();
    portal_->close();
}

void PortalDisplayCapture::streamEnded(const QString& why) {
    if (ended_)
        return;
    qCInfo(lcRecording).noquote() << "the shared screen ended:" << why;
    ended_ = MVError(MVError::Code::deviceVanished,
                     tr("The screen “%1” is no longer shared.").arg(displayName()), why);
    emit ended(*ended_);
}

// Long for one coroutine's steps in order (permission, portal session, PipeWire remotes, the
// stream's geometry), each of the portal's failures said as the user reads it.
QCoro::Task<std::shared_ptr<PortalDisplayCapture>>
PortalDisplayCapture::open(const MVDisplay& selected, bool showsCursor) {
    QString reason;
    const ScreenCastPermission::State state = ScreenCastPermission::state(&reason);
    if (state == ScreenCastPermission::State::unavailable)
        throw MVError(MVError::Code::permissionDenied,
                      tr("The screen cannot be recorded: this desktop offers no screen sharing."),
                      reason);
    if (state == ScreenCastPermission::State::denied)
        throw denied(QStringLiteral("the user refused sharing the screen; not asked again until "
                                    "requestScreenRecording()"));

    std::shared_ptr<PortalDisplayCapture> capture(new PortalDisplayCapture(selected));
    const std::optional<QString> token = ScreenCastPermission::restoreToken();
    try {
        co_await capture->portal_->start(token, showsCursor);
        ScreenCastPermission::granted(capture->portal_->restoreToken());
        capture->node_ = capture->portal_->streams().front().node;
        capture->fd_ = co_await capture->portal_->openPipeWireRemote();
        // A second connection of our own: the end of the stream shows as its node going away.
        const int watchFd = co_await capture->portal_->openPipeWireRemote();
        capture->watchStream(watchFd);
    } catch (const ScreenCastPortal::Failure& f) {
        using Kind = ScreenCastPortal::Failure::Kind;
        switch (f.kind) {
        case Kind::refused:
            ScreenCastPermission::refused();
            throw denied(f.detail);
        case Kind::invalidToken:
            ScreenCastPermission::tokenRejected();
            throw denied(
                QStringLiteral("the portal no longer accepts the stored grant: %1").arg(f.detail));
        case Kind::noPortal:
            throw MVError(MVError::Code::permissionDenied,
                          tr("The screen cannot be recorded: this desktop offers no screen "
                             "sharing."),
                          f.detail);
        case Kind::failed:
            break;
        }
        throw MVError(
            MVError::Code::pipelineFailed,
            tr("The desktop could not share the screen “%1”.").arg(selected.localizedName()),
            f.detail);
    }
    const ScreenCastPortal::Stream& stream = capture->portal_->streams().front();
    capture->region_ = stream.geometry;
    capture->display_ = displayAt(stream, capture->selectedID_);
    if (capture->display_ && capture->display_->screen()) {
        // The recording keeps the stream's pixels; pointer positions come in the display's.
        capture->eventArea_ = capture->display_->screen()->nativeGeometry();
        capture->region_.moveTopLeft(capture->eventArea_.topLeft());
    } else {
        capture->eventArea_ = capture->region_;
    }
    if (capture->region_.isEmpty())
        throw MVError(
            MVError::Code::pipelineFailed,
            tr("The desktop could not share the screen “%1”.").arg(selected.localizedName()),
            QStringLiteral("the portal's stream has no size"));
    co_return capture;
}

void PortalDisplayCapture::watchStream(int fd) {
    QPointer<PortalDisplayCapture> self(this);
    try {
        watch_ = std::make_unique<PipeWireNodeWatch>(fd, node_, [self](std::string why) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, why = QString::fromStdString(why)] {
                    if (self)
                        self->streamEnded(why);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        qCWarning(lcRecording, "the end of the shared screen cannot be noticed: %s", e.what());
    }
    ::close(fd);
}

QString PortalDisplayCapture::displayName() const {
    if (display_)
        return display_->localizedName();
    return tr("Shared screen (%1×%2 at %3,%4)")
        .arg(region_.width())
        .arg(region_.height())
        .arg(region_.x())
        .arg(region_.y());
}

ElementHandle PortalDisplayCapture::makeSource(bool) const {
    ElementHandle source = GstSupport::make("mivoltportalsrc", "display-source",
                                            tr("The recording could not be set up."));
    g_object_set(source.get(), "fd", fd_, "path", node().toUtf8().constData(), nullptr);
    return source;
}

QString PortalDisplayCapture::displayID() const {
    return display_ ? QString::number(display_->id()) : QString();
}

QStringList PortalDisplayCapture::warnings(bool excludingAsked, bool) const {
    QStringList w;
    if (!display_ || display_->id() != selectedID_)
        w << tr("The desktop shared “%1” instead of “%2”: that screen was recorded.")
                 .arg(displayName(), selectedName_);
    if (excludingAsked)
        w << tr("This application's windows could not be left out of the recording: the "
                "desktop's screen-sharing portal gives the screen as it is.");
    return w;
}
