#pragma once

#include "Mivolt/MVError.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

// Values that describe a recording: what to capture (the schema), how (settings), and what came
// out (result, abort reasons).

enum class MVColorSpace { sRGB };

enum class ScreenRecordingExcludeOption {
    currentProcess = 0x1,           // leave out this application's own windows
    screenRecordingIndicator = 0x2, // leave out the system's recording indicator
};
Q_DECLARE_FLAGS(ScreenRecordingExcludeOptions, ScreenRecordingExcludeOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ScreenRecordingExcludeOptions)

// One stream of the recording bundle.
struct SchemaItem {
    struct Display {
        quint32 displayID = 0;
        ScreenRecordingExcludeOptions excluding;
        MVColorSpace colorSpace = MVColorSpace::sRGB;
        bool showsCursor = true;
        bool mouseEvents = false;
        bool keyboardEvents = false;
        bool includeAudio = false;
        QString filename;
    };
    struct Webcam {
        QString microphoneID;
        QString cameraID;
        QString filename;
    };

    static SchemaItem display(quint32 displayID, ScreenRecordingExcludeOptions excluding,
                              MVColorSpace colorSpace, bool showsCursor, bool mouseEvents,
                              bool keyboardEvents, bool includeAudio, QString filename) {
        return {Display{displayID, excluding, colorSpace, showsCursor, mouseEvents, keyboardEvents,
                        includeAudio, std::move(filename)}};
    }
    static SchemaItem webcam(QString microphoneID, QString cameraID, QString filename) {
        return {Webcam{std::move(microphoneID), std::move(cameraID), std::move(filename)}};
    }

    std::variant<Display, Webcam> value;
};
using Schema = std::vector<SchemaItem>;

struct MVRecorderSettings {
    bool allowFrameReordering = true;  // false: no B-frames
    bool updatesUserPreferred = false; // the recorded camera and microphone become `preferred`
};

struct MVRecorderResult {
    MVRecorderResult(QUrl bundle = {}, quint64 dropped = 0, QStringList notes = {})
        : bundleURL(std::move(bundle))
        , droppedFrames(dropped)
        , warnings(std::move(notes)) {}

    QUrl bundleURL;        // the recording bundle directory
    quint64 droppedFrames; // display frames the capture could not keep in time
    QStringList warnings;  // what the recording could not do as asked, for the user
    // When an aborted recording stopped taking in pictures and sound. Its files are closed and
    // the abort reported some time later (a second or more on a busy machine).
    std::optional<std::chrono::steady_clock::time_point> endedAt;
};

// stop() could save only part of the recording; `result` names what was saved.
class MVPartialResultError : public MVError {
public:
    MVPartialResultError(MVRecorderResult result, QString localizedDescription,
                         QString debugDescription)
        : MVError(Code::partialResult, std::move(localizedDescription), std::move(debugDescription))
        , result_(std::move(result)) {}
    const MVRecorderResult& result() const { return result_; }

private:
    MVRecorderResult result_;
};

// Why a recording ended without stop(). Reported once, on any thread.
namespace MVAbortReasons {
struct UserStopped { // stopped from outside the application (e.g. the session ended)
    MVRecorderResult result;
};
struct Interrupted { // a source went away; what was recorded until then is saved
    MVRecorderResult result;
    MVError error;
};
struct Failed { // capture or encoding failed; what was recorded until then is saved
    MVRecorderResult result;
    MVError error;
};
struct Unknown { // a reason this version of the application does not know
    int code = 0;
};
} // namespace MVAbortReasons

using MVAbortReason = std::variant<MVAbortReasons::UserStopped, MVAbortReasons::Interrupted,
                                   MVAbortReasons::Failed, MVAbortReasons::Unknown>;
