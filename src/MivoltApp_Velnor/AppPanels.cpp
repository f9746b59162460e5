#include "MivoltApp_Velnor/AppPanels.h"

namespace MivoltApp_Velnor {

namespace {
bool withoutWindows = false;
} // namespace

void AppPanels::useWithoutWindows()
{
    withoutWindows = true;
}

AppPanels& AppPanels::shared()
{
    static AppPanels* instance = new AppPanels; // lives until the process ends
    return *instance;
}

AppPanels::AppPanels() = default;

void AppPanels::setState(State state)
{
    state_ = state;
    emit stateWritten(state);
}

} // namespace MivoltApp_Velnor
