#pragma once

// Registers the recorder's own GStreamer elements once for the process (safe to call again):
// "mivoltdisplaysrc" (the X11 display source), "mivoltportalsrc" (the portal's display source)
// and "mivoltrgbtonv12" (the colour conversion). The recording pipeline calls it before it
// builds anything; tools and benchmarks that name the elements in a launch line call it too.
void registerDisplayElements();
