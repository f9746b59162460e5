#include "MivoltApp_Velnor/StandardOutput.h"

#include "Platform/StandardOutput.h"

#include <QStringList>

namespace MivoltApp_Velnor {

// Technical descriptions may span lines (a pipeline's error with its details); each diagnostic
// stays one line, so that a reader of the output can tell where one ends.
void printLine(const QString& line) {
    QStringList parts = line.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    StandardOutput::printLine(stdout, parts.join(QLatin1Char(' ')));
}

} // namespace MivoltApp_Velnor
