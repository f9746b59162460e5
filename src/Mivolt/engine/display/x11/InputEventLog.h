#pragma once

#include <QFile>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BundleDirectory;
class QSocketNotifier;
struct xcb_connection_t;

// Writes the pointer's positions and clicks (and keys, when asked) of a recording to a JSON-lines
// file of the bundle. XInput2 raw events arrive on a connection of its own to the X server, read
// through a QSocketNotifier; the pointer's position is asked for after each movement, one
// request at a time, so a fast mouse costs no more than the server can answer.
//
// Each line: {"t": seconds on the recording's timeline, "type": "move" | "down" | "up" |
// "keyDown" | "keyUp", "x", "y" (device pixels in the recorded region), "button" | "keycode"}.
class InputEventLog : public QObject {
    Q_OBJECT

public:
    // The recording's running time in seconds; none while it is paused or not yet running.
    using Timeline = std::function<std::optional<double>()>;

    static constexpr const char* fileName = "events.jsonl";

    // Writes a new events.jsonl in `bundle`. `region` is the recorded area in the X server's
    // coordinates; `videoSize`, when given, the size of the video it becomes (the stream's pixels
    // on a Wayland desktop at a scale above 1), into which positions are scaled.
    InputEventLog(const BundleDirectory& bundle, QRect region, bool pointer, bool keyboard,
                  Timeline timeline, QSize videoSize = {});
    ~InputEventLog() override;

    // False (with a warning) when the X server offers no XInput2; the recording goes on.
    bool start();
    void stop();

private:
    void readEvents();
    void queryPointer();
    void takePointerReply();
    void write(const char* type, std::optional<QPoint> position, const char* key = nullptr,
               int value = 0, std::optional<double> at = std::nullopt);

    struct PendingClick {
        double t;
        bool down;
        int button;
    };

    const BundleDirectory& bundle_;
    QRect region_;
    QSize videoSize_;
    bool pointer_;
    bool keyboard_;
    Timeline timeline_;
    QFile file_;
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    quint8 xinputOpcode_ = 0;
    quint32 root_ = 0;
    std::optional<unsigned> pendingQuery_; // sequence of the position request in flight
    QPoint lastPosition_{-1, -1};
    std::vector<PendingClick> pendingClicks_; // waiting for the position
    bool clickAfterQuery_ = false;
};
