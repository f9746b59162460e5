#pragma once

#include "Mivolt/MVAuthorizationStatus.h"

#include <memory>

// Where MVAuthorizationStatus gets its answers: the system (SystemAuthorization), or a script
// of statuses when MIVOLT_TEST_AUTHORIZATION is set (ScriptedAuthorization), or a backend a test
// installs. Main thread only; status reads must not block.
class AuthorizationBackend {
public:
    using Status = MVAuthorizationStatus::Status;

    virtual ~AuthorizationBackend() = default;

    virtual Status camera() = 0;
    virtual Status microphone() = 0;
    virtual bool screenRecording() = 0;
    virtual bool accessibilityControl() = 0;
    // Resume on the main thread with whether access is granted now.
    virtual QCoro::Task<bool> requestCameraAccess() = 0;
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    virtual void requestScreenRecording() = 0;
    virtual void requestAccessibilityControl() = 0;

    // Screen Recording in the four states, with why it is not granted (a Wayland session
    // tells them apart; by default from screenRecording() alone).
    virtual Status screenRecordingStatus(QString* reason);
    // requestScreenRecording() as a task that resumes once the request has an answer.
    virtual QCoro::Task<bool> requestScreenRecordingAccess();
    // Where pointer and key events can be recorded; by default the whole screen.
    virtual MVAuthorizationStatus::InputEventScope inputEventScope();

    // The installed backend, else the script of MIVOLT_TEST_AUTHORIZATION (read at every call),
    // else the system.
    static AuthorizationBackend& current();
    // Replaces the choice above until called again with null.
    static void install(std::unique_ptr<AuthorizationBackend> backend);
};
