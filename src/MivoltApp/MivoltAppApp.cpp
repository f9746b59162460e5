#include "MivoltApp/MivoltAppApp.h"

#include "MivoltApp/AuxiliaryApplication.h"
#include "MivoltApp/BundleInfo.h"
#include "MivoltApp/CloseMeView.h"
#include "MivoltApp/Globals.h"
#include "MivoltApp/LaunchView.h"
#include "Platform/ApplicationMenu.h"
#include "Platform/GuiApplicationStart.h"
#include "Platform/SingleInstance.h"
#include "Updater/StandardUpdaterController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace MivoltApp {

namespace {

const QString reopenRequest = QStringLiteral("reopen");
const QString chooserRequest = QStringLiteral("chooser");
const QString checkForUpdatesRequest = QStringLiteral("check-for-updates");

bool hasVisibleWindows() {
    // The tray icon sits inside the tray host's window, so it is not among these.
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); });
}

void setApplicationNames() {
    QApplication::setOrganizationName(QStringLiteral("Mivolt"));
    QApplication::setApplicationName(QStringLiteral("MivoltApp"));
    QApplication::setApplicationVersion(
        BundleInfo::main().value(QStringLiteral("CFBundleShortVersionString")).toString());
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QApplication::translate(
        "MivoltApp", "Records the screen, the camera and the microphone from a tray icon, in the "
                     "Velnor demo style, and keeps itself up to date."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        chooserRequest, QApplication::translate("MivoltApp", "Open the demo-style chooser.")));
    parser.addOption(QCommandLineOption(
        checkForUpdatesRequest, QApplication::translate("MivoltApp", "Check for updates now.")));
}

} // namespace

int MivoltAppApp::run(int argc, char** argv) {
    GuiApplicationStart start(QStringLiteral("MivoltApp"), describe, setApplicationNames);
    if (const std::optional<int> status = start.beforeApplication(argc, argv))
        return *status;
    QApplication app(argc, argv);
    start.applicationCreated();
    setApplicationNames();
    QApplication::setApplicationDisplayName(QStringLiteral("MivoltApp"));
    // A tray application: its launch window closes itself, and alerts are windows too.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(QApplication::arguments())) {
        start.printError(parser.errorText());
        return 2;
    }
    const QString request = parser.isSet(chooserRequest)           ? chooserRequest
                            : parser.isSet(checkForUpdatesRequest) ? checkForUpdatesRequest
                                                                   : reopenRequest;

    SingleInstance instance(QStringLiteral("MivoltApp"));
    if (!instance.claim(request)) {
        std::fputs("MivoltApp is already running; the request went to it.\n", stderr);
        return 0;
    }

    MivoltAppApp scene(app);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &scene, &MivoltAppApp::reopen);
    QObject::connect(&instance, &SingleInstance::requestReceived, &scene, &MivoltAppApp::handle);
    scene.launch(request);
    return QApplication::exec();
}

MivoltAppApp::MivoltAppApp(QApplication& application)
    : application_(application)
    // Reading the controller's updater creates the controller; the launch starts it.
    , commands_(&Globals::updaterController().updater()) {
    commands_.addTo(ApplicationMenu::shared());
}

void MivoltAppApp::launch(const QString& request) {
    (new CloseMeView)->show();
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            delegate_.applicationDidFinishLaunching(
                {QStringLiteral("ApplicationDidFinishLaunching"), &application_});
            if (request != reopenRequest)
                handle(request);
        },
        Qt::QueuedConnection);
}

void MivoltAppApp::handle(const QString& request) {
    if (request == reopenRequest)
        reopen();
    else if (request == chooserRequest)
        openChooser();
    else if (request == checkForUpdatesRequest)
        commands_.requestCheckForUpdates();
}

void MivoltAppApp::reopen() {
    // The framework's answer decides; a yes with no window open gets a new launch window, as
    // at start.
    if (delegate_.applicationShouldHandleReopen(&application_, hasVisibleWindows()) &&
        !hasVisibleWindows())
        (new CloseMeView)->show();
}

void MivoltAppApp::openChooser() {
    if (!chooser_)
        chooser_ =
            new LaunchView(BundleInfo::main().value(QStringLiteral("MivoltProductPage")).toString(),
                           AuxiliaryApplication::velnorExecutable());
    chooser_->show();
    chooser_->raise();
    chooser_->activateWindow();
}

} // namespace MivoltApp
