#include "MivoltApp_Velnor/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

namespace MivoltApp_Velnor {

void ProcessExit::exit(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace MivoltApp_Velnor
