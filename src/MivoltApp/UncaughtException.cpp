#include "MivoltApp/UncaughtException.h"

#include "MivoltApp/Globals.h"
#include "MivoltApp/LaunchLog.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace MivoltApp {

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

std::string typeName(const std::exception_ptr& exception) {
    // libstdc++ knows the thrown type of any exception, std::exception or not.
    const std::type_info* type = exception.__cxa_exception_type();
    if (!type)
        return "unknown";
    int status = 0;
    const std::unique_ptr<char, FreeDeleter> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status));
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

std::string reason(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        if (e.what() && *e.what())
            return e.what();
    } catch (...) {
    }
    return "No reason";
}

void onTerminate() {
    if (const std::exception_ptr exception = std::current_exception())
        if (const auto& handler = Globals::uncaughtExceptionHandler())
            handler(exception);
    std::abort();
}

} // namespace

std::string UncaughtException::describe(const std::exception_ptr& exception) {
    return "Uncaught exception: " + typeName(exception) + " - " + reason(exception);
}

void UncaughtException::logCritical(const std::exception_ptr& exception) {
    LaunchLog::logger("AppDelegate")->critical(describe(exception));
}

void UncaughtException::installCallback() {
    std::set_terminate(onTerminate);
}

} // namespace MivoltApp
