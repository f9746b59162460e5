#pragma once

namespace MivoltApp_Velnor {

// The Velnor style in a process of its own (the MivoltApp-Velnor executable): the tray item and
// its panels, without the launcher. Single instance: a second start hands a reopen to the first.
class StandaloneApplication {
public:
    static int run(int argc, char** argv);
};

} // namespace MivoltApp_Velnor
