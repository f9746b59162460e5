#pragma once

#include <QLoggingCategory>

// The SDK's log categories (QT_LOGGING_RULES="mivolt.*.debug=true" shows their debug lines).
Q_DECLARE_LOGGING_CATEGORY(lcRecording) // recordings: pipeline, files, timing
Q_DECLARE_LOGGING_CATEGORY(lcDevices)   // device lists, camera capture, permissions
