#pragma once

#include <exception>
#include <string>

namespace MivoltApp {

// What the launcher says of an exception nobody caught, and the process-wide callback that
// says it: std::set_terminate, so every uncaught exception passes through it before the abort.
class UncaughtException {
public:
    // "Uncaught exception: " + the exception's type (demangled) + " - " + what(), or
    // "No reason" when what() is empty or the exception is not a std::exception.
    static std::string describe(const std::exception_ptr& exception);
    // The launcher's handler: one critical line in the launch log.
    static void logCritical(const std::exception_ptr& exception);
    // Installs the terminate callback. It carries no state of its own: it calls whatever
    // Globals::uncaughtExceptionHandler() holds at that moment, then aborts.
    static void installCallback();
};

} // namespace MivoltApp
