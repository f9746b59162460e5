#pragma once

#include <QString>

namespace MivoltApp_Velnor {

// Writes one diagnostic line of the framework to standard output and flushes it.
void printLine(const QString& line);

} // namespace MivoltApp_Velnor
