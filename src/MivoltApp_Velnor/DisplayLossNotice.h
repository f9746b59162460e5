#pragma once

namespace MivoltApp_Velnor {

// Once the X server has gone away the application can show nothing any more: the recordings in
// progress are finished at once and standard output says what happened; the process then ends
// with status 1. Recordings that could not be finished are recovered at the next launch
// (BundleRecoveryAtLaunch).
class DisplayLossNotice {
public:
    static void install();
};

} // namespace MivoltApp_Velnor
