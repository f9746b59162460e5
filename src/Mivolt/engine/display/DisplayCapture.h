#pragma once

#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVError.h"
#include "engine/gst/GstHandle.h"

#include <QObject>
#include <QRect>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The display of one recording, as the backend of this session captures it: on X11 our own
// display source on the X screen (XDisplayCapture), on a Wayland session the screen that the
// desktop's ScreenCast portal shares (PortalDisplayCapture). open() is the one place that picks
// the backend (by DisplayCaptureChoice); the recorder and its pipeline only use what it hands
// back. Main thread only.
class DisplayCapture : public QObject {
    Q_OBJECT

public:
    // Opens the backend of this session for `display` (a portal may show its chooser first).
    // Throws MVError as the backend does (permissionDenied, pipelineFailed).
    static QCoro::Task<std::shared_ptr<DisplayCapture>> open(const MVDisplay& display,
                                                             bool showsCursor);

    // The element that gives the display's frames (a LiveFrameSource: raw video at frame times
    // of its running time, with dropped-frames and exclusion-possible), unparented, set up for
    // the region at even sizes. Throws MVError (pipelineFailed) when its plugin is missing.
    virtual ElementHandle makeSource(bool excludesCurrentProcess) const = 0;
    // Where the recorded screen lies and its size, in device pixels.
    virtual QRect region() const = 0;
    // The display recorded, for the manifest: its id (empty when it is none of the displays,
    // as a screen a portal shared may be) and its name for the manifest and messages.
    virtual QString displayID() const = 0;
    virtual QString displayName() const = 0;
    // What the recording could not do as asked; `excluded`: whether the source leaves this
    // process's windows out (exclusion-possible), when `excludingAsked`.
    virtual QStringList warnings(bool excludingAsked, bool excluded) const = 0;
    // Whether the pointer and key event log can be kept here (it reads X11's XInput2).
    virtual bool logsInputEvents() const = 0;
    // Why the display ended while it was recorded, once it has (see ended()).
    virtual std::optional<MVError> endedWith() const { return std::nullopt; }
    // Lets go of what the recording no longer needs, once its stream has ended.
    virtual void close() {}

signals:
    // The display can no longer be recorded (the user stopped sharing the screen).
    void ended(const MVError& error);
};
