#pragma once

#include "Mivolt/engine/permissions/AuthorizationBackend.h"

#include <QStringList>

// The statuses of MIVOLT_TEST_AUTHORIZATION, with a log of which of them were read, in order
// ("screenRecording", "accessibility", "camera", "microphone"). Installs itself for its
// lifetime.
class RecordingAuthorization : public AuthorizationBackend {
public:
    static RecordingAuthorization& install();
    static void uninstall();

    QStringList reads;

    Status camera() override;
    Status microphone() override;
    bool screenRecording() override;
    bool accessibilityControl() override;
    QCoro::Task<bool> requestCameraAccess() override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    void requestScreenRecording() override;
    void requestAccessibilityControl() override;
    MVAuthorizationStatus::InputEventScope inputEventScope() override;
};
