#pragma once

#include <QString>

#include <cstdio>

namespace StandardOutput {

// Writes `line` and a line break to `stream` (standard output or error) and flushes it, so that
// a reader of a pipe sees each line as it is written.
void printLine(std::FILE* stream, const QString& line);

} // namespace StandardOutput
