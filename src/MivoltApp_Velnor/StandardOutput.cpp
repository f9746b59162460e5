#include "MivoltApp_Velnor/StandardOutput.h"

#include <cstdio>

namespace MivoltApp_Velnor {

void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace MivoltApp_Velnor
