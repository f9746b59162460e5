#pragma once

#include "Updater/UpdateDelegate.h"

#include <spdlog/logger.h>

#include <memory>

namespace MivoltApp {

// Logs every valid update the updater finds: "Updater found valid update: 2.1."
class UpdaterDelegate : public Updates::UpdateDelegate {
public:
    UpdaterDelegate();

    void didFindValidUpdate(Updates::Updater& updater, const Updates::UpdateItem& item) override;

private:
    const std::shared_ptr<spdlog::logger> logger_;
};

} // namespace MivoltApp
