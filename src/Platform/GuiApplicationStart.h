#pragma once

#include "Platform/QtPlatformStartGuard.h"

#include <QString>

#include <functional>
#include <optional>

class QCommandLineParser;

// The start of a GUI executable up to its QApplication: --help and --version are answered
// without a GUI application (and so without a display), and a display that cannot be reached
// ends the start with one line, "<executable>: <why>", and status 1 instead of Qt's abort.
//   GuiApplicationStart start(name, describe, setNames);
//   if (const auto status = start.beforeApplication(argc, argv)) return *status;
//   QApplication app(argc, argv);
//   start.applicationCreated();
class GuiApplicationStart {
public:
    // `describe` adds the executable's options (help and version among them) to a parser;
    // `setApplicationNames` sets the names and version QCoreApplication reports.
    GuiApplicationStart(QString executable, std::function<void(QCommandLineParser&)> describe,
                        std::function<void()> setApplicationNames);

    // An exit status when the start ends here: 0 after printing help or the version, 1 after
    // the line about the display. Otherwise the GUI application may be created.
    std::optional<int> beforeApplication(int argc, char** argv);
    // Qt's platform plugin started: its messages are printed as usual again.
    void applicationCreated();
    // One line on standard error, "<executable>: <message>".
    void printError(const QString& message) const;

private:
    std::optional<int> answerWithoutDisplay(int argc, char** argv) const;

    QString executable_;
    std::function<void(QCommandLineParser&)> describe_;
    std::function<void()> setApplicationNames_;
    std::optional<QtPlatformStartGuard> guard_;
};
