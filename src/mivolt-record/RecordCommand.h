#pragma once

#include "Mivolt/MVRecorder.h"

#include <QObject>
#include <QStringList>

#include <optional>
#include <vector>

class QTextStream;

// mivolt-record: lists the sources, or records the display, a camera and a microphone for a
// number of seconds into a new bundle whose path it prints last on standard output.
//
// Exit codes: 0 done, 1 the recording failed, 2 bad arguments.
class RecordCommand : public QObject {
    Q_OBJECT

public:
    // Parses the arguments and starts the work; finished() tells the exit code.
    void start(const QStringList& arguments);

    static QString defaultBundleName(const QDateTime& now);
    // The arguments for QGuiApplication: without --display, which Qt would take as the X
    // display's name.
    static std::vector<char*> qtArguments(int argc, char** argv);

signals:
    void finished(int exitCode);
    void endRequested();

private:
    QCoro::Task<> record();
    void fail(int exitCode, const QString& message);
    void listSources();

    double seconds_ = 0;
    std::optional<quint32> displayID_;
    QString cameraID_;
    QString microphoneID_;
    QString output_;
    std::optional<MVError> abortError_;
    bool ending_ = false;
};
