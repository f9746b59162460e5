#pragma once

#include "Mivolt/MVError.h"

#include <QString>

#include <exception>

namespace MivoltApp_Velnor {

// A modal warning alert with one "OK" button; returns when the user has dismissed it.
// Main thread only.
void showAlert(const QString& message, const QString& informativeText);
// The same with the error's user-facing description as the informative text.
void showAlert(const QString& message, const MVError& error);
// For errors from outside the SDK: their what() text.
void showAlert(const QString& message, const std::exception& error);

} // namespace MivoltApp_Velnor
