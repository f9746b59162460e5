#include "engine/display/DisplayCapture.h"

#include "engine/display/DisplayCaptureChoice.h"
#include "engine/display/portal/PortalDisplayCapture.h"
#include "engine/display/x11/XDisplayCapture.h"

QCoro::Task<std::shared_ptr<DisplayCapture>> DisplayCapture::open(const MVDisplay& display,
                                                                  bool showsCursor) {
    if (DisplayCaptureChoice::usesPortal())
        co_return co_await PortalDisplayCapture::open(display, showsCursor);
    co_return std::make_shared<XDisplayCapture>(display, showsCursor);
}
