#pragma once

#include <QString>

namespace MivoltApp_Velnor {

// Writes one diagnostic line of the framework to standard output and flushes it; line breaks
// inside `line` become spaces.
void printLine(const QString& line);

} // namespace MivoltApp_Velnor
