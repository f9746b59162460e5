#include "MivoltApp_Velnor/DisplayLossNotice.h"

#include "Mivolt/MVRecorder.h"
#include "MivoltApp_Velnor/StandardOutput.h"
#include "Platform/DisplayLoss.h"

namespace MivoltApp_Velnor {

void DisplayLossNotice::install() {
    DisplayLoss::install(
        [] {
            const int finished = MVRecorder::finishAllNow();
            printLine(
                finished > 0
                    ? QStringLiteral("The X server went away; the recording in progress was saved.")
                    : QStringLiteral("The X server went away."));
        },
        [] {
            printLine(QStringLiteral("The X server went away; a recording in progress, if any, is "
                                     "finished at the next launch."));
        });
}

} // namespace MivoltApp_Velnor
