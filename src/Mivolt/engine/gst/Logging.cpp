#include "engine/gst/Logging.h"

Q_LOGGING_CATEGORY(lcRecording, "mivolt.recording", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "mivolt.devices", QtInfoMsg)
