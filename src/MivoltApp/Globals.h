#pragma once

#include <exception>
#include <functional>

namespace Updates {
class StandardUpdaterController;
}

namespace MivoltApp {

class UpdaterDelegate;

// The launcher's process-wide objects, each created on first use and kept until the process
// ends. All belong to the main thread.
class Globals {
public:
    using ExceptionHandler = std::function<void(const std::exception_ptr&)>;

    // Set once by the launch sequence, before the terminate callback that reads it is
    // installed; empty before.
    static ExceptionHandler& uncaughtExceptionHandler();

    static UpdaterDelegate& updaterDelegate();
    // Not started on creation: the launch sequence starts it.
    static Updates::StandardUpdaterController& updaterController();
    // Starts itself; used only where no updater is given.
    static Updates::StandardUpdaterController& fallbackUpdaterController();
};

} // namespace MivoltApp
