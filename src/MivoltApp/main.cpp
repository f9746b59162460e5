// MivoltApp: the application. Starts the Velnor demo style in the tray, keeps it up to date.
#include "MivoltApp/MivoltAppApp.h"

int main(int argc, char** argv) {
    return MivoltApp::MivoltAppApp::run(argc, argv);
}
