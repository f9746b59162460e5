#include "Mivolt/MVAuthorizationStatus.h"

MVAuthorizationStatus::Status MVAuthorizationStatus::camera() { return Status::authorized; }
MVAuthorizationStatus::Status MVAuthorizationStatus::microphone() { return Status::authorized; }
bool MVAuthorizationStatus::screenRecording() { return true; }
bool MVAuthorizationStatus::accessibilityControl() { return true; }
QCoro::Task<bool> MVAuthorizationStatus::requestCameraAccess() { co_return true; }
QCoro::Task<bool> MVAuthorizationStatus::requestMicrophoneAccess() { co_return true; }
void MVAuthorizationStatus::requestScreenRecording() {}
void MVAuthorizationStatus::requestAccessibilityControl() {}

int MVAuthorizationStatusQml::camera() const { return int(MVAuthorizationStatus::camera()); }
int MVAuthorizationStatusQml::microphone() const { return int(MVAuthorizationStatus::microphone()); }
bool MVAuthorizationStatusQml::screenRecording() const { return MVAuthorizationStatus::screenRecording(); }
bool MVAuthorizationStatusQml::accessibilityControl() const { return MVAuthorizationStatus::accessibilityControl(); }
void MVAuthorizationStatusQml::requestCameraAccess(QJSValue) {}
void MVAuthorizationStatusQml::requestMicrophoneAccess(QJSValue) {}
void MVAuthorizationStatusQml::requestScreenRecording() {}
void MVAuthorizationStatusQml::requestAccessibilityControl() {}
