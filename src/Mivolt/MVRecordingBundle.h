#pragma once

#include "Mivolt/MVRecorderTypes.h"

#include <QDateTime>
#include <QString>

// Where a new recording goes and what it holds, the same for every front end: the standard
// schema (the display with its pointer and clicks, the camera and the microphone) and a bundle
// named after its start time in the user's own folder of the temporary directory.
namespace MVRecordingBundle {

// The display without this process's windows, into display.mp4; camera and microphone into
// webcam.mp4.
Schema standardSchema(quint32 displayID, const QString& cameraID, const QString& microphoneID);

// "<start time>.mivolt": ISO 8601 to the second with the UTC offset (Z for none), no colons.
QString name(const QDateTime& startTime);

// The user's own folder for recordings in the temporary directory, `mivolt-<uid>`: created with
// mode 0700, and used only while it is a real folder (not a link) that this user owns and nobody
// else can write into, so no other user can take, block or read a bundle name there. Throws
// MVError (fileSystem) saying why otherwise, or when TMPDIR does not exist. Any thread.
QString folder();
// folder() with the name of a bundle started at `startTime`.
QString newBundlePath(const QDateTime& startTime);

} // namespace MVRecordingBundle
