#include "MivoltApp_Velnor/WallClock.h"

namespace {
WallClock::Source& source() {
    static WallClock::Source s;
    return s;
}
} // namespace

QDateTime WallClock::now() {
    return source() ? source()() : QDateTime::currentDateTime();
}

void WallClock::set(Source s) {
    source() = std::move(s);
}
