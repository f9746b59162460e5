#pragma once

#include "Mivolt/MVCamera.h"
#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVMicrophone.h"
#include "Mivolt/MVRecorder.h"
#include "MivoltApp_Velnor/RecordingTime.h"
#include "Platform/Screen.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace MivoltApp_Velnor {

// The single source of truth of the demo: the chosen sources, the recorder of the current
// recording, its directory and timing, and the six user operations. Main thread only.
// In QML: the singleton `AppViewModel`.
class AppViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // MVDisplay / MVCamera / MVMicrophone values, or null for none.
    Q_PROPERTY(QVariant selectedDisplay READ selectedDisplayValue NOTIFY selectedDisplayChanged)
    Q_PROPERTY(QVariant selectedCamera READ selectedCameraValue WRITE setSelectedCameraValue NOTIFY
                   selectedCameraChanged)
    Q_PROPERTY(QVariant selectedMicrophone READ selectedMicrophoneValue WRITE
                   setSelectedMicrophoneValue NOTIFY selectedMicrophoneChanged)
    Q_PROPERTY(bool hasRecorder READ hasRecorder NOTIFY recorderChanged)
    Q_PROPERTY(QUrl recordingDirectory READ recordingDirectory NOTIFY recordingDirectoryChanged)
    Q_PROPERTY(RecordingTime recordingTime READ recordingTime NOTIFY recordingTimeChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY isStoppingChanged)
    // Derived.
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingTimeChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY recordingTimeChanged)
    Q_PROPERTY(bool canStartRecording READ canStartRecording NOTIFY canStartRecordingChanged)
    // Whether each selected source can be recorded now: it is still in the live list (a display
    // whose screen is gone, a camera unplugged, are not) and available there.
    Q_PROPERTY(
        bool isSelectedDisplayAvailable READ isSelectedDisplayAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(
        bool isSelectedCameraAvailable READ isSelectedCameraAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(bool isSelectedMicrophoneAvailable READ isSelectedMicrophoneAvailable NOTIFY
                   availabilityChanged)
    // Why the selected microphone cannot be recorded; empty while it can.
    Q_PROPERTY(
        QString selectedMicrophoneStatus READ selectedMicrophoneStatus NOTIFY availabilityChanged)
    // False while a recording starts or runs: the pickers then show what is recorded.
    Q_PROPERTY(bool canChangeSources READ canChangeSources NOTIFY canChangeSourcesChanged)

public:
    static AppViewModel& shared();
    static AppViewModel* create(QQmlEngine*, QJSEngine*); // the QML singleton is `shared()`

    std::optional<MVDisplay> selectedDisplay() const;
    void setSelectedDisplay(std::optional<MVDisplay> display);
    std::optional<MVCamera> selectedCamera() const;
    void setSelectedCamera(std::optional<MVCamera> camera);
    std::optional<MVMicrophone> selectedMicrophone() const;
    void setSelectedMicrophone(std::optional<MVMicrophone> microphone);
    std::shared_ptr<MVRecorder> recorder() const;
    bool hasRecorder() const;
    QUrl recordingDirectory() const;
    RecordingTime recordingTime() const;
    bool isStarting() const;
    bool isStopping() const;

    std::optional<Screen> selectedScreen() const;
    void setSelectedScreen(std::optional<Screen> screen);
    bool isRecording() const;
    bool isPaused() const;
    // True when a display, a camera and a microphone are selected and all three are available.
    bool canStartRecording() const;
    bool isSelectedDisplayAvailable() const;
    bool isSelectedCameraAvailable() const;
    bool isSelectedMicrophoneAvailable() const;
    QString selectedMicrophoneStatus() const;
    bool canChangeSources() const;

    // Checks the selection, then starts the recording in a task on the main thread.
    Q_INVOKABLE void startRecording();

private:
    std::shared_ptr<MVRecorder> makeRecorder(const QUrl& outputDirectory, const MVDisplay& display,
                                             const MVMicrophone& microphone,
                                             const MVCamera& camera);
    void handleAbort(const MVAbortReason& reason);
    void openRecording(const MVRecorder::Result& result);

public:
    // Stops the recorder in a task on the main thread; nothing without a recorder.
    Q_INVOKABLE void stopRecording();
    // Resets the timer, releases the recorder without stopping it and removes its directory.
    Q_INVOKABLE void deleteRecording();
    Q_INVOKABLE void restartRecording();
    // Pause and resume keep the timer's bookkeeping and, while it records, pause the recorder
    // too, so that the paused time is left out of the files as well.
    Q_INVOKABLE void pauseRecording();
    Q_INVOKABLE void resumeRecording();

    // The name of the recording directory for a start at `localTime`, e.g.
    // 2025-03-14T093015+0100.mivolt (Z for a zero offset).
    static QString recordingDirectoryName(const QDateTime& localTime);

    QVariant selectedDisplayValue() const;
    QVariant selectedCameraValue() const;
    void setSelectedCameraValue(const QVariant& camera);
    QVariant selectedMicrophoneValue() const;
    void setSelectedMicrophoneValue(const QVariant& microphone);

signals:
    void selectedDisplayChanged();
    void selectedCameraChanged();
    void selectedMicrophoneChanged();
    void recorderChanged();
    void recordingDirectoryChanged();
    void recordingTimeChanged();
    void isStartingChanged();
    void isStoppingChanged();
    void canStartRecordingChanged();
    void availabilityChanged();
    void canChangeSourcesChanged();

private:
    AppViewModel();
    ~AppViewModel() override;

    QCoro::Task<> runStart(MVDisplay display, MVCamera camera, MVMicrophone microphone);
    QCoro::Task<> runStop(std::shared_ptr<MVRecorder> recorder);
    template <typename Change> void changeRecordingTime(Change change);
    void setRecorder(std::shared_ptr<MVRecorder> recorder);
    void setRecordingDirectory(const QUrl& directory);
    void setIsStarting(bool starting);
    void setIsStopping(bool stopping);
    void removeRecordingDirectory();
    void sourcesChanged();
    QString missingSourcesText() const;
    QString unavailableSourcesText() const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace MivoltApp_Velnor
