#pragma once

#include "engine/permissions/AuthorizationBackend.h"

#include <QString>

// Statuses scripted by MIVOLT_TEST_AUTHORIZATION, so every face of the permission views can be
// reached without changing the machine:
//   granted                        all four granted
//   camera=notDetermined,microphone=denied,screenRecording=false,accessibility=true
// Camera and microphone take notDetermined, restricted, denied or authorized; the other two true
// or false; a permission left out is granted. A camera or microphone request turns
// notDetermined into authorized, or into the status after '>' (camera=notDetermined>denied);
// other statuses stay; screenRecording=false>true is granted by its request. inputEvents=screen,
// x11Windows or none says where pointer and key events are recorded (screen when left out).
// The variable is read at every call; a new value starts afresh.
class ScriptedAuthorization : public AuthorizationBackend {
public:
    static bool isScripted();
    static ScriptedAuthorization& shared();

    Status camera() override;
    Status microphone() override;
    bool screenRecording() override;
    bool accessibilityControl() override;
    QCoro::Task<bool> requestCameraAccess() override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    void requestScreenRecording() override;
    void requestAccessibilityControl() override {}
    MVAuthorizationStatus::InputEventScope inputEventScope() override;

private:
    struct Permission {
        Status status = Status::authorized;
        Status answer = Status::authorized; // what a request turns notDetermined into
    };
    struct Script {
        Permission camera;
        Permission microphone;
        bool screenRecording = true;
        bool screenRecordingAnswer = false; // what a request turns false into
        bool accessibility = true;
        MVAuthorizationStatus::InputEventScope inputEvents =
            MVAuthorizationStatus::InputEventScope::screen;
    };

    Script& script();
    static Script parse(const QString& text);
    static bool request(Permission& p);

    QString text_;
    Script script_;
};
