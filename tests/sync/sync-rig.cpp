// Makes audio/video events for a recording to be measured against: at each moment of a schedule
// the screen turns white (for 0.2 s) and a beep is played into a PulseAudio sink. An independent
// sensor watches a pixel of the screen and records a source that hears the sink, both every half
// millisecond on the monotonic clock, and reports when each event was really seen and heard.
//
//   sync-rig --sink NAME --source NAME --schedule T1,T2,... --out FILE
//
// Once its streams run it prints "ready" and waits for a line on standard input; times in the
// schedule are seconds from then, at least 0.4 s apart. FILE gets a tab-separated line per event:
// index, planned time, seen, its uncertainty (half the interval that both the drawing call and
// the pixel sensor bound), heard (all in seconds from the start) and heard minus seen in
// milliseconds. Exits non-zero when an event was not seen or heard exactly once.
#include "BeepPlayer.h"
#include "FlashWindow.h"
#include "Monotonic.h"
#include "PixelSensor.h"
#include "RealtimePriority.h"
#include "SourceSensor.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double flashLength = 0.2;
// More than the player's latency, so that each beep can be placed on time.
constexpr double beepLead = 0.1;
// A beep belongs to the flash it is heard this close to.
constexpr double matchWindow = 0.2;

struct Options {
    std::string sink;
    std::string source;
    std::string out;
    std::vector<double> schedule;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--sink") {
            o.sink = value;
        } else if (name == "--source") {
            o.source = value;
        } else if (name == "--out") {
            o.out = value;
        } else if (name == "--schedule") {
            std::istringstream in(value);
            std::string item;
            while (std::getline(in, item, ','))
                o.schedule.push_back(std::stod(item));
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (o.sink.empty() || o.source.empty() || o.out.empty() || o.schedule.empty())
        throw std::invalid_argument(
            "usage: sync-rig --sink NAME --source NAME --schedule T1,T2,... --out FILE");
    for (size_t i = 1; i < o.schedule.size(); ++i)
        if (o.schedule[i] - o.schedule[i - 1] < 2 * flashLength)
            throw std::invalid_argument("events less than 0.4 s apart");
    return o;
}

// The one item that `matches`, if exactly one does.
template <typename T, typename Match>
std::optional<T> only(const std::vector<T>& items, Match matches) {
    std::optional<T> found;
    for (const T& item : items) {
        if (!matches(item))
            continue;
        if (found)
            return std::nullopt;
        found = item;
    }
    return found;
}

int run(const Options& o) {
    tryRealtimePriority();
    FlashWindow window;
    PixelSensor pixel(8, 8);
    SourceSensor source(o.source);
    BeepPlayer player(o.sink);
    // Both streams settle at their latency before the first event.
    Monotonic::sleepUntil(Monotonic::now() + 1.0);
    std::puts("ready");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    const double start = Monotonic::now();
    std::vector<Monotonic::Interval> drawn;
    for (double planned : o.schedule) {
        const double t = start + planned;
        Monotonic::sleepUntil(t - beepLead);
        player.beepAt(t);
        Monotonic::sleepUntil(t);
        drawn.push_back(window.flash(true));
        Monotonic::sleepUntil(t + flashLength);
        window.flash(false);
    }
    Monotonic::sleepUntil(start + o.schedule.back() + 3 * flashLength);
    player.stop();
    const std::vector<Monotonic::Interval> seen = pixel.stop();
    const std::vector<double> heard = source.stop();

    std::unique_ptr<FILE, decltype(&fclose)> out(std::fopen(o.out.c_str(), "w"), &fclose);
    if (!out)
        throw std::runtime_error("cannot write " + o.out + ": " + std::strerror(errno));
    int missing = 0;
    for (size_t i = 0; i < o.schedule.size(); ++i) {
        // Matched by when it was drawn and heard, so that a rig thread that ran late still
        // gives its event.
        const auto edge = only(seen, [&](const Monotonic::Interval& e) {
            return e.before >= drawn[i].after && e.after <= drawn[i].before;
        });
        const auto beep = only(
            heard, [&](double h) { return edge && std::fabs(h - edge->middle()) <= matchWindow; });
        if (!edge || !beep) {
            std::fprintf(stderr, "sync-rig: event %zu at %.3f s was %s\n", i, o.schedule[i],
                         !edge ? "not seen exactly once" : "not heard exactly once");
            ++missing;
            continue;
        }
        // Both the drawing call and the sensor bound the moment the screen changed.
        const Monotonic::Interval flash{std::max(edge->after, drawn[i].after),
                                        std::min(edge->before, drawn[i].before)};
        std::fprintf(out.get(), "%zu\t%.6f\t%.6f\t%.6f\t%.6f\t%.3f\n", i, o.schedule[i],
                     flash.middle() - start, flash.halfWidth(), *beep - start,
                     (*beep - flash.middle()) * 1e3);
    }
    if (seen.size() != o.schedule.size() || heard.size() != o.schedule.size()) {
        std::fprintf(stderr, "sync-rig: %zu events, %zu flashes seen, %zu beeps heard\n",
                     o.schedule.size(), seen.size(), heard.size());
        for (const Monotonic::Interval& e : seen)
            std::fprintf(stderr, "sync-rig: seen at %.4f s\n", e.middle() - start);
        for (double h : heard)
            std::fprintf(stderr, "sync-rig: heard at %.4f s\n", h - start);
        return 1;
    }
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        XInitThreads();
        return run(parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sync-rig: %s\n", e.what());
        return 2;
    }
}
