#pragma once

#include <QString>

// Shows a modal warning alert: a bold message, an informative text and one "OK" button. present()
// returns when the user has dismissed it. The default presenter runs a QMessageBox in a nested
// event loop; tests install their own so that nothing blocks.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    virtual void present(const QString& message, const QString& informativeText);

    // The presenter alerts go to; the default one unless another is installed.
    static AlertPresenter& current();
    // Installs `presenter` (not owned; it must outlive its use). nullptr restores the default.
    static void setCurrent(AlertPresenter* presenter);
};
