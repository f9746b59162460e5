#include "MivoltApp/AppDelegate.h"

#include "MivoltApp/BundleInfo.h"
#include "MivoltApp/Globals.h"
#include "MivoltApp/LaunchLine.h"
#include "MivoltApp/LaunchLog.h"
#include "MivoltApp/UncaughtException.h"
#include "MivoltApp_Velnor/AppDelegate.h"
#include "Platform/MachineModel.h"
#include "Updater/StandardUpdaterController.h"
#include "Updater/UpdaterUserDefaults.h"

#include <QSysInfo>
#include <QtGlobal>

namespace MivoltApp {

AppDelegate::AppDelegate()
    : AppDelegate(std::make_unique<MivoltApp_Velnor::AppDelegate>(),
                  {BundleInfo::main(), &Globals::updaterController}) {}

AppDelegate::AppDelegate(std::unique_ptr<ApplicationDelegate> velnorAppDelegate,
                         Dependencies dependencies)
    : velnorAppDelegate_(std::move(velnorAppDelegate))
    , dependencies_(std::move(dependencies)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const Notification& notification) {
    if (qEnvironmentVariable("XCODE_RUNNING_FOR_PREVIEWS") == QLatin1String("1"))
        return;

    const auto logger = LaunchLog::logger("AppDelegate");
    logger->info(LaunchLine::compose(dependencies_.info,
                                     MachineModel::read(dependencies_.systemRoot),
                                     QSysInfo::prettyProductName())
                     .toStdString());

    Globals::uncaughtExceptionHandler() = &UncaughtException::logCritical;
    UncaughtException::installCallback();

    logger->info("Setting up the updater to check for updates immediately and always");
    Updates::UpdaterUserDefaults::setHasLaunchedBefore(true);
    Updates::UpdaterUserDefaults::setAutomaticallyChecksForUpdates(true);
    logger->info("Starting the updater");
    dependencies_.updaterController().startUpdater();
    logger->info("Updater set-up complete");

    logger->info("Forwarding applicationDidFinishLaunching to MivoltApp_Velnor");
    velnorAppDelegate_->applicationDidFinishLaunching(notification);
}

bool AppDelegate::applicationShouldHandleReopen(QGuiApplication* sender, bool hasVisibleWindows) {
    return velnorAppDelegate_->applicationShouldHandleReopen(sender, hasVisibleWindows);
}

} // namespace MivoltApp
