#include "engine/display/x11/XDisplayCapture.h"

#include "engine/gst/GstSupport.h"

#include <QCoreApplication>

XDisplayCapture::XDisplayCapture(const MVDisplay& display, bool showsCursor)
    : region_(display.screen() ? display.screen()->nativeGeometry() : QRect())
    , id_(QString::number(display.id()))
    , name_(display.localizedName())
    , showsCursor_(showsCursor) {}

ElementHandle XDisplayCapture::makeSource(bool excludesCurrentProcess) const {
    ElementHandle source = GstSupport::make(
        "mivoltdisplaysrc", "display-source",
        QCoreApplication::translate("MVRecorder", "The recording could not be set up."));
    // Unchanged frames are skipped (the previous frame lasts on in the file, which becomes
    // variable-rate): x264 spends as much on a frame that did not change as on one that did
    // (measured at 3840x2160, ultrafast, 2 threads: about 24 ms either way), so a static
    // screen encoded at a constant rate costs as much as a moving one. Skipping, it costs a
    // frame twice a second. Every frame still sits on a frame time of the clock.
    g_object_set(source.get(), "x", region_.x(), "y", region_.y(), "width", region_.width() & ~1,
                 "height", region_.height() & ~1, "show-pointer", showsCursor_,
                 "exclude-current-process", excludesCurrentProcess, "skip-unchanged", TRUE,
                 nullptr);
    return source;
}

QStringList XDisplayCapture::warnings(bool excludingAsked, bool excluded) const {
    QStringList w;
    if (excludingAsked && !excluded)
        w << QCoreApplication::translate(
            "MVRecorder", "This application's windows could not be left out of the recording: "
                          "the X server has no Composite extension.");
    return w;
}
