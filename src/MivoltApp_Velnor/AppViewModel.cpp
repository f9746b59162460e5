#include "MivoltApp_Velnor/AppViewModel.h"

#include "Mivolt/MVSources.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/ShowAlert.h"
#include "MivoltApp_Velnor/StandardOutput.h"
#include "MivoltApp_Velnor/WallClock.h"
#include "Platform/MainThread.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace MivoltApp_Velnor {

namespace {

template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

void setPanels(AppPanels::State state) {
    AppPanels::shared().setState(state);
}

} // namespace

struct AppViewModel::Impl {
    std::optional<MVDisplay> selectedDisplay = MVDisplay::preferred();
    std::optional<MVCamera> selectedCamera = MVCamera::preferred();
    std::optional<MVMicrophone> selectedMicrophone = MVMicrophone::preferred();
    std::shared_ptr<MVRecorder> recorder;
    QUrl recordingDirectory;
    RecordingTime recordingTime;
    bool isStarting = false;
    bool isStopping = false;
    // The live device lists, to tell whether the selected devices are still there.
    MVSources cameras{MVSources::Source::cameras(false)};
    MVSources microphones{MVSources::Source::microphones()};
};

AppViewModel& AppViewModel::shared() {
    static AppViewModel* instance = new AppViewModel; // lives until the process ends
    return *instance;
}

AppViewModel* AppViewModel::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

AppViewModel::AppViewModel()
    : impl_(std::make_unique<Impl>()) {
    connect(&impl_->cameras, &MVSources::wrappedValueChanged, this, &AppViewModel::sourcesChanged);
    connect(&impl_->microphones, &MVSources::wrappedValueChanged, this,
            &AppViewModel::sourcesChanged);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &AppViewModel::sourcesChanged);
        connect(app, &QGuiApplication::screenRemoved, this, &AppViewModel::sourcesChanged,
                Qt::QueuedConnection); // the screen is still listed while it is being removed
    }
}

void AppViewModel::sourcesChanged() {
    emit availabilityChanged();
    emit canStartRecordingChanged();
}

AppViewModel::~AppViewModel() = default;

// Stored properties. Every write notifies, and the derived properties with it.

std::optional<MVDisplay> AppViewModel::selectedDisplay() const {
    return impl_->selectedDisplay;
}

void AppViewModel::setSelectedDisplay(std::optional<MVDisplay> display) {
    impl_->selectedDisplay = std::move(display);
    emit selectedDisplayChanged();
    emit availabilityChanged();
    emit canStartRecordingChanged();
}

std::optional<MVCamera> AppViewModel::selectedCamera() const {
    return impl_->selectedCamera;
}

void AppViewModel::setSelectedCamera(std::optional<MVCamera> camera) {
    impl_->selectedCamera = std::move(camera);
    emit selectedCameraChanged();
    emit availabilityChanged();
    emit canStartRecordingChanged();
}

std::optional<MVMicrophone> AppViewModel::selectedMicrophone() const {
    return impl_->selectedMicrophone;
}

void AppViewModel::setSelectedMicrophone(std::optional<MVMicrophone> microphone) {
    impl_->selectedMicrophone = std::move(microphone);
    emit selectedMicrophoneChanged();
    emit availabilityChanged();
    emit canStartRecordingChanged();
}

std::shared_ptr<MVRecorder> AppViewModel::recorder() const {
    return impl_->recorder;
}

bool AppViewModel::hasRecorder() const {
    return bool(impl_->recorder);
}

void AppViewModel::setRecorder(std::shared_ptr<MVRecorder> recorder) {
    impl_->recorder = std::move(recorder);
    emit recorderChanged();
}

QUrl AppViewModel::recordingDirectory() const {
    return impl_->recordingDirectory;
}

void AppViewModel::setRecordingDirectory(const QUrl& directory) {
    impl_->recordingDirectory = directory;
    emit recordingDirectoryChanged();
}

RecordingTime AppViewModel::recordingTime() const {
    return impl_->recordingTime;
}

// One change of the value, one notification.
template <typename Change> void AppViewModel::changeRecordingTime(Change change) {
    change(impl_->recordingTime);
    emit recordingTimeChanged();
    emit canChangeSourcesChanged();
}

bool AppViewModel::isStarting() const {
    return impl_->isStarting;
}

void AppViewModel::setIsStarting(bool starting) {
    impl_->isStarting = starting;
    emit isStartingChanged();
    emit canChangeSourcesChanged();
}

bool AppViewModel::isStopping() const {
    return impl_->isStopping;
}

void AppViewModel::setIsStopping(bool stopping) {
    impl_->isStopping = stopping;
    emit isStoppingChanged();
}

// Derived properties.

std::optional<Screen> AppViewModel::selectedScreen() const {
    return impl_->selectedDisplay ? impl_->selectedDisplay->screen() : std::nullopt;
}

void AppViewModel::setSelectedScreen(std::optional<Screen> screen) {
    if (selectedScreen() == screen)
        return;
    std::optional<MVDisplay> match;
    for (const MVDisplay& display : MVDisplay::displays()) {
        if (display.screen() == screen) {
            match = display;
            break;
        }
    }
    setSelectedDisplay(std::move(match));
}

bool AppViewModel::isRecording() const {
    return impl_->recordingTime.isRecording();
}

bool AppViewModel::isPaused() const {
    return impl_->recordingTime.isPaused();
}

// A camera or microphone that is unplugged makes a start fail; so does a display whose screen
// is gone. The button says so before the user tries.
bool AppViewModel::canStartRecording() const {
    return isSelectedDisplayAvailable() && isSelectedCameraAvailable() &&
           isSelectedMicrophoneAvailable();
}

bool AppViewModel::isSelectedDisplayAvailable() const {
    if (!impl_->selectedDisplay)
        return false;
    const auto current = MVDisplay::withID(impl_->selectedDisplay->id());
    return current && current->isAvailable();
}

bool AppViewModel::isSelectedCameraAvailable() const {
    if (!impl_->selectedCamera)
        return false;
    for (const MVCamera& camera : impl_->cameras.cameras())
        if (camera.id() == impl_->selectedCamera->id())
            return camera.isAvailable();
    return false;
}

bool AppViewModel::isSelectedMicrophoneAvailable() const {
    return impl_->selectedMicrophone && selectedMicrophoneStatus().isEmpty();
}

QString AppViewModel::selectedMicrophoneStatus() const {
    if (!impl_->selectedMicrophone)
        return {};
    for (const MVMicrophone& microphone : impl_->microphones.microphones()) {
        if (microphone.id() == impl_->selectedMicrophone->id()) {
            if (microphone.isAvailable())
                return {};
            return microphone.availabilityStatus().isEmpty() ? tr("Not available")
                                                             : microphone.availabilityStatus();
        }
    }
    return tr("Not connected");
}

bool AppViewModel::canChangeSources() const {
    return !impl_->isStarting && !isRecording();
}

// "Please select a camera." for the sources that are not selected; empty when all are.
QString AppViewModel::missingSourcesText() const {
    const bool display = !impl_->selectedDisplay;
    const bool camera = !impl_->selectedCamera;
    const bool microphone = !impl_->selectedMicrophone;
    if (display && camera && microphone)
        return tr("Please select a display, camera, and microphone.");
    if (display && camera)
        return tr("Please select a display and a camera.");
    if (display && microphone)
        return tr("Please select a display and a microphone.");
    if (camera && microphone)
        return tr("Please select a camera and a microphone.");
    if (display)
        return tr("Please select a display.");
    if (camera)
        return tr("Please select a camera.");
    if (microphone)
        return tr("Please select a microphone.");
    return {};
}

// Which selected source cannot be recorded now; empty when all can.
QString AppViewModel::unavailableSourcesText() const {
    if (impl_->selectedDisplay && !isSelectedDisplayAvailable())
        return tr("The display “%1” is not available.")
            .arg(impl_->selectedDisplay->localizedName());
    if (impl_->selectedCamera && !isSelectedCameraAvailable())
        return tr("The camera “%1” is not available.").arg(impl_->selectedCamera->localizedName());
    if (impl_->selectedMicrophone && !isSelectedMicrophoneAvailable())
        return tr("The microphone “%1” is not available: %2")
            .arg(impl_->selectedMicrophone->localizedName(), selectedMicrophoneStatus());
    return {};
}

// Operations.

void AppViewModel::startRecording() {
    // A start under way takes further clicks in (a double click, clicks queued meanwhile): one
    // recording per start, and no second recorder that would orphan the first one's folder.
    if (impl_->isStarting)
        return;
    if (!impl_->selectedDisplay || !impl_->selectedCamera || !impl_->selectedMicrophone) {
        showAlert(tr("Cannot start recording"), missingSourcesText());
        return;
    }
    // Runs on the main thread until its first await; the task finishes on its own.
    runStart(*impl_->selectedDisplay, *impl_->selectedCamera, *impl_->selectedMicrophone);
}

QCoro::Task<> AppViewModel::runStart(MVDisplay display, MVCamera camera, MVMicrophone microphone) {
    setIsStarting(true);
    const QString name = recordingDirectoryName(WallClock::now().toLocalTime());
    const QUrl directory = QUrl::fromLocalFile(QDir(QDir::tempPath()).filePath(name));
    setRecordingDirectory(directory);
    // This task's own reference: a delete during the awaits releases only the view model's.
    const std::shared_ptr<MVRecorder> recorder =
        makeRecorder(directory, display, microphone, camera);
    setRecorder(recorder);

    try {
        co_await recorder->prepare();
        // A delete or restart meanwhile released this recorder: it is not started, and the
        // timer and panels are left as the delete put them.
        if (impl_->recorder == recorder) {
            co_await recorder->start();
            // The timer counts from the recording's first instant, a little before start()
            // returned (the streams' first frames had to come in), so that it shows what the
            // files hold.
            const qint64 recorded = qRound64(recorder->currentTime().value_or(0) * 1000);
            changeRecordingTime([recorded](RecordingTime& time) {
                time = RecordingTime(WallClock::now().addMSecs(-recorded));
                time.start();
            });
            setPanels(AppPanels::State::recordingMainHidden);
        }
    } catch (const std::exception& error) {
        setIsStarting(false);
        showAlert(tr("Cannot start recording"), error);
        co_return;
    } catch (...) {
        setIsStarting(false);
        showAlert(tr("Cannot start recording"), QString());
        co_return;
    }
    setIsStarting(false);
}

std::shared_ptr<MVRecorder> AppViewModel::makeRecorder(const QUrl& outputDirectory,
                                                       const MVDisplay& display,
                                                       const MVMicrophone& microphone,
                                                       const MVCamera& camera) {
    Schema schema{
        SchemaItem::display(display.id(),
                            ScreenRecordingExcludeOption::currentProcess |
                                ScreenRecordingExcludeOption::screenRecordingIndicator,
                            MVColorSpace::sRGB, /*showsCursor*/ true, /*mouseEvents*/ true,
                            /*keyboardEvents*/ false, /*includeAudio*/ false,
                            QStringLiteral("display.mp4")),
        SchemaItem::webcam(microphone.id(), camera.id(), QStringLiteral("webcam.mp4")),
    };
    MVRecorder::Settings settings;
    settings.allowFrameReordering = false;
    settings.updatesUserPreferred = true;

    // May be called on any thread: it holds the view model weakly and only posts to the main
    // thread, where a view model that is gone by then is simply not called.
    QPointer<AppViewModel> self(this);
    auto onAbort = [self](MVAbortReason reason) {
        MainThread::postIfAlive(self, [reason = std::move(reason)](AppViewModel& model) {
            model.handleAbort(reason);
        });
    };
    return std::make_shared<MVRecorder>(std::move(schema), outputDirectory, settings,
                                        std::move(onAbort));
}

void AppViewModel::handleAbort(const MVAbortReason& reason) {
    changeRecordingTime([](RecordingTime& time) { time.stop(); });
    setPanels(AppPanels::State::allVisible);
    std::visit(Overloaded{
                   [this](const MVAbortReasons::UserStopped& r) { openRecording(r.result); },
                   [this](const MVAbortReasons::Interrupted& r) {
                       showAlert(tr("Recording stopped"), r.error);
                       openRecording(r.result);
                   },
                   [this](const MVAbortReasons::Failed& r) {
                       printLine(QStringLiteral("Recording failed: ") + r.error.debugDescription());
                       showAlert(tr("Recording failed"), r.error);
                       openRecording(r.result);
                   },
                   [](const MVAbortReasons::Unknown&) {
                       printLine(QStringLiteral(
                           "Recorder failed with abort reason that is not supported."));
                   },
               },
               reason);
}

void AppViewModel::openRecording(const MVRecorder::Result& result) {
    Workspace::open(result.bundleURL);
}

void AppViewModel::stopRecording() {
    if (!impl_->recorder)
        return;
    runStop(impl_->recorder);
}

QCoro::Task<> AppViewModel::runStop(std::shared_ptr<MVRecorder> recorder) {
    setIsStopping(true);
    changeRecordingTime([](RecordingTime& time) { time.stop(); });
    setPanels(AppPanels::State::allVisible);
    try {
        const MVRecorder::Result result = co_await recorder->stop();
        openRecording(result);
    } catch (const MVPartialResultError& error) {
        printLine(QStringLiteral("Error while stopping: ") + error.debugDescription());
        showAlert(tr("Error while stopping recording"), error);
        openRecording(error.result());
    } catch (...) {
        // Nothing was saved that could be opened, and nothing the user can do about it.
    }
    setIsStopping(false);
}

void AppViewModel::deleteRecording() {
    changeRecordingTime([](RecordingTime& time) { time.reset(); });
    setRecorder(nullptr);
    setPanels(AppPanels::State::allVisible);
    if (!impl_->recordingDirectory.isEmpty())
        removeRecordingDirectory();
}

void AppViewModel::removeRecordingDirectory() {
    namespace fs = std::filesystem;
    const QString localPath = impl_->recordingDirectory.toLocalFile();
    const fs::path path(QFile::encodeName(localPath).toStdString());
    // remove_all reports success for a path that is not there; a second delete must not.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!error && !fs::exists(status))
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    else if (!error)
        fs::remove_all(path, error);
    if (error)
        printLine(QStringLiteral("Error deleting directory: ") + localPath + QStringLiteral(": ") +
                  QString::fromStdString(error.message()));
}

// The old recording is deleted only once a new one can start; otherwise it goes on, and the
// alert says why the new one cannot.
void AppViewModel::restartRecording() {
    QString problem = missingSourcesText();
    if (problem.isEmpty())
        problem = unavailableSourcesText();
    if (!problem.isEmpty()) {
        showAlert(tr("Cannot restart recording"),
                  problem + QLatin1Char(' ') + tr("The current recording goes on."));
        return;
    }
    deleteRecording();
    startRecording();
}

void AppViewModel::pauseRecording() {
    changeRecordingTime([](RecordingTime& time) { time.pause(); });
    if (impl_->recorder && impl_->recorder->state() == MVRecorder::State::recording) {
        try {
            impl_->recorder->pause();
        } catch (const MVError& error) {
            printLine(QStringLiteral("Error while pausing: ") + error.debugDescription());
        }
    }
}

void AppViewModel::resumeRecording() {
    changeRecordingTime([](RecordingTime& time) { time.resume(); });
    if (impl_->recorder && impl_->recorder->state() == MVRecorder::State::paused) {
        try {
            impl_->recorder->resume();
        } catch (const MVError& error) {
            printLine(QStringLiteral("Error while resuming: ") + error.debugDescription());
        }
    }
}

QString AppViewModel::recordingDirectoryName(const QDateTime& localTime) {
    const int offset = localTime.offsetFromUtc();
    QString zone = QStringLiteral("Z");
    if (offset != 0) {
        const int minutes = std::abs(offset) / 60;
        zone = QString(offset < 0 ? u'-' : u'+') + QStringLiteral("%1%2")
                                                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return localTime.toString(QStringLiteral("yyyy-MM-dd'T'HHmmss")) + zone +
           QStringLiteral(".mivolt");
}

// QML access to the optional sources.

QVariant AppViewModel::selectedDisplayValue() const {
    return impl_->selectedDisplay ? QVariant::fromValue(*impl_->selectedDisplay) : QVariant();
}

QVariant AppViewModel::selectedCameraValue() const {
    return impl_->selectedCamera ? QVariant::fromValue(*impl_->selectedCamera) : QVariant();
}

// The pickers' writes; refused while a recording starts or runs, whose sources are fixed.
void AppViewModel::setSelectedCameraValue(const QVariant& v) {
    if (!canChangeSources())
        return;
    setSelectedCamera(v.canConvert<MVCamera>() ? std::optional(v.value<MVCamera>()) : std::nullopt);
}

QVariant AppViewModel::selectedMicrophoneValue() const {
    return impl_->selectedMicrophone ? QVariant::fromValue(*impl_->selectedMicrophone) : QVariant();
}

void AppViewModel::setSelectedMicrophoneValue(const QVariant& v) {
    if (!canChangeSources())
        return;
    setSelectedMicrophone(v.canConvert<MVMicrophone>() ? std::optional(v.value<MVMicrophone>())
                                                       : std::nullopt);
}

} // namespace MivoltApp_Velnor
