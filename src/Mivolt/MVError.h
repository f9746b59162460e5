#pragma once

#include <QString>

#include <exception>
#include <string>

// The one error type of the SDK. `localizedDescription` is the text a user is shown;
// `debugDescription` carries the technical detail (GStreamer's message and debug string).
class MVError : public std::exception {
public:
    enum class Code {
        invalidState,          // a call out of order (start before prepare, prepare twice, ...)
        invalidArgument,       // a schema or output directory that cannot be recorded
        outputDirectoryExists, // the output directory exists and is not empty
        fileSystem,            // the output could not be created or written
        sourceNotFound,        // a display, camera or microphone id that is not there
        permissionDenied,      // the source exists but may not be opened
        deviceFailed,          // a source stopped working
        deviceVanished,        // a source was unplugged or disappeared
        pipelineFailed,        // capture or encoding failed
        partialResult,         // stop saved only part of the recording
    };

    MVError(Code code, QString localizedDescription, QString debugDescription);

    Code code() const { return code_; }
    const QString& localizedDescription() const { return localizedDescription_; }
    const QString& debugDescription() const { return debugDescription_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Code code_;
    QString localizedDescription_;
    QString debugDescription_;
    std::string what_;
};
