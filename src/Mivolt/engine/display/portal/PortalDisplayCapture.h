#pragma once

#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVError.h"

#include <QObject>
#include <QRect>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PipeWireNodeWatch;
class ScreenCastPortal;

// The display of a recording on a Wayland session: a ScreenCast portal session, opened with the
// stored grant (the chooser shows when there is none), that lasts as long as the recording.
// The user may pick another monitor in the chooser than the one selected: what was granted is
// recorded, and `display()` names it (the display whose geometry is the stream's position and
// size). Main thread only.
class PortalDisplayCapture : public QObject {
    Q_OBJECT

public:
    // Throws MVError: permissionDenied (no portal, refused, a token no longer accepted),
    // pipelineFailed (the portal failed).
    static QCoro::Task<std::shared_ptr<PortalDisplayCapture>> open(const MVDisplay& selected,
                                                                   bool showsCursor);
    ~PortalDisplayCapture() override;

    int pipeWireFd() const { return fd_; }
    QString node() const { return QString::number(node_); }
    // The shared monitor's size in the stream's pixels (the recording's size), at the display's
    // position.
    QRect region() const { return region_; }
    // Where pointer and key events of the shared monitor lie in this process's X11 space
    // (XWayland's): the display's geometry, which is smaller than region() at a scale above 1.
    QRect eventArea() const { return eventArea_; }
    // The display granted, when it is one of the displays; else none.
    const std::optional<MVDisplay>& display() const { return display_; }
    // Its name for the manifest and messages.
    QString displayName() const;
    // What the recording could not do as asked (another monitor shared, windows not left out).
    QStringList warnings(bool excludingAsked) const;
    // Why the stream ended, once it has.
    const std::optional<MVError>& endedWith() const { return ended_; }
    // Ends the session (and the stream) once the recording no longer needs it.
    void close();

signals:
    // The portal ended the session (the user stopped sharing, the desktop went away), or the
    // stream's node went away (the compositor or the portal's backend ended).
    void ended(const MVError& error);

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
    QRect eventArea_;
    quint32 node_ = 0;
    int fd_ = -1;
    std::optional<MVError> ended_;
};
