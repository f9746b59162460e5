#include "MivoltApp_Velnor/RecordingTime.h"

RecordingTime::RecordingTime() = default;
