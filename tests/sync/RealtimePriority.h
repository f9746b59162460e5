#pragma once

#include <pthread.h>
#include <sched.h>

// The rig's threads wake every half millisecond or so and must not be late by tens of
// milliseconds when the machine is busy: they ask for a modest real-time priority, and carry on
// at normal priority where that is not allowed.
inline void tryRealtimePriority() {
    sched_param parameters{};
    parameters.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}
