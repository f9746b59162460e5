#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What mivolt-record was asked to do, read from its arguments before any Qt application exists:
// help, the version and bad arguments need no display.
struct RecordArguments {
    enum class Action {
        help,
        version,
        list,
        permissions,
        requestScreenRecording,
        record,
        repair,
        invalid
    };

    Action action = Action::invalid;
    QString error; // for invalid: one line for the user

    // record
    double seconds = 0;
    std::optional<quint32> displayID;
    QString cameraID;     // empty: the preferred camera
    QString microphoneID; // empty: the preferred microphone
    QString output;       // empty: a new bundle in the temporary directory

    // repair
    QStringList bundles;

    static RecordArguments parse(const QStringList& arguments);
    // Needs a QCoreApplication (for the executable's name).
    static QString helpText();
    static QString versionText();
};
