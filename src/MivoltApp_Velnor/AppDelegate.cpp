#include "MivoltApp_Velnor/AppDelegate.h"

#include "Mivolt/MVError.h"
#include "Mivolt/MVRecordingBundle.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/BundleRecoveryAtLaunch.h"
#include "MivoltApp_Velnor/DisplayLossNotice.h"
#include "Platform/StatusItem.h"
#include "Platform/SymbolImage.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QtGlobal>

namespace MivoltApp_Velnor {

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const Notification&) {
    if (qEnvironmentVariable("XCODE_RUNNING_FOR_PREVIEWS") == QLatin1String("1"))
        return;

    DisplayLossNotice::install();
    QString recordings; // none when the user's folder cannot be used: nothing to recover there
    try {
        recordings = MVRecordingBundle::folder();
    } catch (const MVError&) {
    }
    BundleRecoveryAtLaunch::start(this, recordings);
    statusBarItem_ = std::make_unique<StatusItem>();
    const auto star =
        SymbolImage::systemSymbol(QStringLiteral("staroflife"), QStringLiteral("MivoltApp"));
    // The alerts and the no-tray notice carry the application's mark where none is set.
    if (star && QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(star->icon(QColor(0xd7, 0x00, 0x15)));
    if (StatusBarButton* button = statusBarItem_->button())
        button->setImage(star);
    if (StatusBarButton* button = statusBarItem_->button())
        button->setTarget(&AppPanels::shared());
    if (StatusBarButton* button = statusBarItem_->button())
        button->setAction(QByteArrayLiteral("statusBarClicked"));
    AppPanels::shared().follow(statusBarItem_->button());
}

// Starting the application again shows its main panel: under the icon where a tray shows it,
// else (there is no icon to click then) at the top right of the screen with the pointer.
bool AppDelegate::applicationShouldHandleReopen(QGuiApplication*, bool) {
    if (!statusBarItem_)
        return false;
    if (statusBarItem_->isInStatusArea())
        AppPanels::shared().showMainPanel(statusBarItem_->button());
    else
        AppPanels::shared().showWithoutStatusItem();
    return false;
}

} // namespace MivoltApp_Velnor
