#include "Platform/AlertPresenter.h"

#include <QMessageBox>

namespace {
AlertPresenter* installed = nullptr;
} // namespace

void AlertPresenter::present(const QString& message, const QString& informativeText) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

AlertPresenter& AlertPresenter::current() {
    static AlertPresenter standard;
    return installed ? *installed : standard;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) {
    installed = presenter;
}
