#pragma once

#include "engine/permissions/AuthorizationBackend.h"

#include <optional>

// The permissions as this Linux desktop grants them:
//   camera           the video device nodes can be opened (none: not determined; no access:
//                    denied); the test camera counts as openable
//   microphone       the audio server answers a connection (no audio plugin: restricted; no
//                    answer: denied); the test microphone counts as openable. The answer is
//                    kept until a request asks the server again
//   screen recording the session is an X11 one; on a Wayland session, a grant of the ScreenCast
//                    portal is stored (ScreenCastPermission)
//   accessibility    the X server can report pointer and keyboard events (XInputExtension);
//                    on a Wayland session it never blocks: no client sees the desktop's input,
//                    so events are recorded over XWayland's windows only, or not at all
// Requests re-check; there is nothing to ask the user on X11. On Wayland the Screen Recording
// request opens the portal's chooser.
class SystemAuthorization : public AuthorizationBackend {
public:
    static SystemAuthorization& shared();

    Status camera() override;
    Status microphone() override;
    bool screenRecording() override;
    bool accessibilityControl() override;
    QCoro::Task<bool> requestCameraAccess() override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    void requestScreenRecording() override;
    Status screenRecordingStatus(QString* reason) override;
    QCoro::Task<bool> requestScreenRecordingAccess() override;
    void requestAccessibilityControl() override {}
    MVAuthorizationStatus::InputEventScope inputEventScope() override;

private:
    std::optional<bool> inputEvents_;        // one round trip to the X server, asked once
    std::optional<bool> audioServerAnswers_; // the last probe's answer
};
