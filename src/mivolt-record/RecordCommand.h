#pragma once

#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVRecorder.h"

#include <QObject>
#include <QStringList>

#include <optional>

struct RecordArguments;

// mivolt-record's GUI work: lists the sources, or records the display, a camera and a microphone
// for a number of seconds into a new bundle whose path it prints last on standard output.
// Needs a QGuiApplication.
//
// Exit codes: 0 done, 1 the recording failed.
class RecordCommand : public QObject {
    Q_OBJECT

public:
    // Starts listing or recording; finished() tells the exit code.
    void start(const RecordArguments& arguments);
    // The X server went away: finishes the recording's files at once and says so. The process
    // ends right after.
    void displayLost();
    // The same, from another thread, when the main thread could not finish the files: says
    // where they are and how to finish them.
    void displayLostWhileStuck() const;

signals:
    void finished(int exitCode);
    void endRequested();

private:
    QCoro::Task<> record();
    // The steps of a recording; each says what went wrong through fail().
    bool chooseSources();
    std::optional<QString> bundleDirectory();
    std::shared_ptr<MVRecorder> makeRecorder(const QString& directory);
    void recorderAborted(MVRecorder::AbortReason reason);
    QCoro::Task<> finish(std::shared_ptr<MVRecorder> recorder, const QString& directory);
    void fail(int exitCode, const QString& message);
    void listSources();
    void printPermissions();
    QCoro::Task<> requestScreenRecording();

    double seconds_ = 0;
    std::optional<quint32> displayID_;
    std::optional<MVDisplay> display_;
    QString cameraID_;
    QString microphoneID_;
    QString output_;
    QString bundle_; // once the recording has started; written before any display loss
    std::optional<MVError> abortError_;
    QString abortKind_; // "interrupted" or "failed"
    bool ending_ = false;
};
