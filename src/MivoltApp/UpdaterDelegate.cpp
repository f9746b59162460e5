#include "MivoltApp/UpdaterDelegate.h"

#include "MivoltApp/LaunchLog.h"

namespace MivoltApp {

UpdaterDelegate::UpdaterDelegate()
    : logger_(LaunchLog::logger("UpdaterDelegate")) {}

void UpdaterDelegate::didFindValidUpdate(Updates::Updater&, const Updates::UpdateItem& item) {
    logger_->info("Updater found valid update: {}.", item.displayVersionString.toStdString());
}

} // namespace MivoltApp
