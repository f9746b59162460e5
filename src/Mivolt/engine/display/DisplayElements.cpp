#include "engine/display/DisplayElements.h"

#include "engine/display/RgbToNv12.h"
#include "engine/display/portal/PortalDisplaySource.h"
#include "engine/display/x11/XDisplaySource.h"

#include <gst/gst.h>

void registerDisplayElements() {
    static const bool registered = [] {
        bool ok =
            gst_element_register(nullptr, "mivoltdisplaysrc", GST_RANK_NONE, xDisplaySourceType());
        ok = gst_element_register(nullptr, "mivoltportalsrc", GST_RANK_NONE,
                                  portalDisplaySourceType()) &&
             ok;
        ok = gst_element_register(nullptr, "mivoltrgbtonv12", GST_RANK_NONE, rgbToNv12Type()) && ok;
        return ok;
    }();
    (void)registered;
}
