#pragma once

#include "engine/display/DisplayCapture.h"

#include <memory>
#include <optional>

class PipeWireNodeWatch;
class ScreenCastPortal;

// The display of a recording on a Wayland session: a ScreenCast portal session, opened with the
// stored grant (the chooser shows when there is none), that lasts as long as the recording.
// The user may pick another monitor in the chooser than the one selected: what was granted is
// recorded, and `display()` names it (the display whose geometry is the stream's position and
// size). Main thread only. DisplayCapture::open() opens it on a Wayland session.
class PortalDisplayCapture : public DisplayCapture {
    Q_OBJECT

public:
    // Throws MVError: permissionDenied (no portal, refused, a token no longer accepted),
    // pipelineFailed (the portal failed).
    static QCoro::Task<std::shared_ptr<PortalDisplayCapture>> open(const MVDisplay& selected,
                                                                   bool showsCursor);
    ~PortalDisplayCapture() override;

    int pipeWireFd() const { return fd_; }
    QString node() const { return QString::number(node_); }
    // mivoltportalsrc on the stream (fd and node; the fd stays open while this lives).
    ElementHandle makeSource(bool excludesCurrentProcess) const override;
    // Where the shared monitor lies and its size, in the compositor's pixels.
    QRect region() const override { return region_; }
    // The display granted, when it is one of the displays; else none.
    const std::optional<MVDisplay>& display() const { return display_; }
    QString displayID() const override;
    QString displayName() const override;
    // Another monitor shared than the one selected; windows not left out (never possible).
    QStringList warnings(bool excludingAsked, bool excluded) const override;
    // No input event log: XInput2 sees only XWayland's own windows.
    bool logsInputEvents() const override { return false; }
    // Why the stream ended, once it has: the portal ended the session (the user stopped
    // sharing, the desktop went away), or the stream's node went away (the compositor or the
    // portal's backend ended); ended() says so when it happens.
    std::optional<MVError> endedWith() const override { return ended_; }
    // Ends the session (and the stream) once the recording no longer needs it.
    void close() override;

private:
    explicit PortalDisplayCapture(const MVDisplay& selected);

    void watchStream(int fd);
    void streamEnded(const QString& why);

    std::unique_ptr<ScreenCastPortal> portal_;
    std::unique_ptr<PipeWireNodeWatch> watch_;
    quint32 selectedID_ = 0;
    QString selectedName_;
    std::optional<MVDisplay> display_;
    QRect region_;
    quint32 node_ = 0;
    int fd_ = -1;
    std::optional<MVError> ended_;
};
