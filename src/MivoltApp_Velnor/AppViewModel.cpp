#include "MivoltApp_Velnor/AppViewModel.h"

#include <QQmlEngine>

namespace MivoltApp_Velnor {

struct AppViewModel::Impl {
    std::optional<MVDisplay> selectedDisplay;
    std::optional<MVCamera> selectedCamera;
    std::optional<MVMicrophone> selectedMicrophone;
    std::shared_ptr<MVRecorder> recorder;
    QUrl recordingDirectory;
    RecordingTime recordingTime;
    bool isStarting = false;
    bool isStopping = false;
};

AppViewModel& AppViewModel::shared()
{
    static AppViewModel* instance = new AppViewModel; // lives until the process ends
    return *instance;
}

AppViewModel* AppViewModel::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

AppViewModel::AppViewModel() : impl_(std::make_unique<Impl>()) {}
AppViewModel::~AppViewModel() = default;

std::optional<MVDisplay> AppViewModel::selectedDisplay() const { return impl_->selectedDisplay; }
void AppViewModel::setSelectedDisplay(std::optional<MVDisplay> d) { impl_->selectedDisplay = std::move(d); emit selectedDisplayChanged(); }
std::optional<MVCamera> AppViewModel::selectedCamera() const { return impl_->selectedCamera; }
void AppViewModel::setSelectedCamera(std::optional<MVCamera> c) { impl_->selectedCamera = std::move(c); emit selectedCameraChanged(); }
std::optional<MVMicrophone> AppViewModel::selectedMicrophone() const { return impl_->selectedMicrophone; }
void AppViewModel::setSelectedMicrophone(std::optional<MVMicrophone> m) { impl_->selectedMicrophone = std::move(m); emit selectedMicrophoneChanged(); }
std::shared_ptr<MVRecorder> AppViewModel::recorder() const { return impl_->recorder; }
bool AppViewModel::hasRecorder() const { return bool(impl_->recorder); }
QUrl AppViewModel::recordingDirectory() const { return impl_->recordingDirectory; }
RecordingTime AppViewModel::recordingTime() const { return impl_->recordingTime; }
bool AppViewModel::isStarting() const { return impl_->isStarting; }
bool AppViewModel::isStopping() const { return impl_->isStopping; }
std::optional<Screen> AppViewModel::selectedScreen() const { return impl_->selectedDisplay ? impl_->selectedDisplay->screen() : std::nullopt; }
void AppViewModel::setSelectedScreen(std::optional<Screen>) {}
bool AppViewModel::isRecording() const { return impl_->recordingTime.isRecording(); }
bool AppViewModel::isPaused() const { return impl_->recordingTime.isPaused(); }
bool AppViewModel::canStartRecording() const { return false; }
void AppViewModel::startRecording() {}
void AppViewModel::stopRecording() {}
void AppViewModel::deleteRecording() {}
void AppViewModel::restartRecording() {}
void AppViewModel::pauseRecording() {}
void AppViewModel::resumeRecording() {}
QVariant AppViewModel::selectedDisplayValue() const { return impl_->selectedDisplay ? QVariant::fromValue(*impl_->selectedDisplay) : QVariant(); }
QVariant AppViewModel::selectedCameraValue() const { return impl_->selectedCamera ? QVariant::fromValue(*impl_->selectedCamera) : QVariant(); }
void AppViewModel::setSelectedCameraValue(const QVariant& v) { setSelectedCamera(v.canConvert<MVCamera>() ? std::optional(v.value<MVCamera>()) : std::nullopt); }
QVariant AppViewModel::selectedMicrophoneValue() const { return impl_->selectedMicrophone ? QVariant::fromValue(*impl_->selectedMicrophone) : QVariant(); }
void AppViewModel::setSelectedMicrophoneValue(const QVariant& v) { setSelectedMicrophone(v.canConvert<MVMicrophone>() ? std::optional(v.value<MVMicrophone>()) : std::nullopt); }

} // namespace MivoltApp_Velnor
