// MivoltApp-Velnor: the Velnor demo style on its own, in its own process, without the launcher.
#include "MivoltApp_Velnor/StandaloneApplication.h"

int main(int argc, char** argv) {
    return MivoltApp_Velnor::StandaloneApplication::run(argc, argv);
}
