#include "MivoltApp_Velnor/StandardOutput.h"

#include <QStringList>

#include <cstdio>

namespace MivoltApp_Velnor {

// Technical descriptions may span lines (a pipeline's error with its details); each diagnostic
// stays one line, so that a reader of the output can tell where one ends.
void printLine(const QString& line) {
    QStringList parts = line.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    const QByteArray bytes = parts.join(QLatin1Char(' ')).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace MivoltApp_Velnor
