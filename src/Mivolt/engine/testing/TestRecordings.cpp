#include "engine/testing/TestRecordings.h"

#include "engine/recorder/Recording.h"

int TestRecordings::endingInBackground() {
    return Recording::endingInBackground();
}
