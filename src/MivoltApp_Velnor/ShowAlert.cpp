#include "MivoltApp_Velnor/ShowAlert.h"

#include "Platform/AlertPresenter.h"

namespace MivoltApp_Velnor {

void showAlert(const QString& message, const QString& informativeText) {
    AlertPresenter::current().present(message, informativeText);
}

void showAlert(const QString& message, const MVError& error) {
    showAlert(message, error.localizedDescription());
}

void showAlert(const QString& message, const std::exception& error) {
    if (const auto* sdkError = dynamic_cast<const MVError*>(&error)) {
        showAlert(message, *sdkError);
        return;
    }
    showAlert(message, QString::fromUtf8(error.what()));
}

} // namespace MivoltApp_Velnor
