#include "engine/display/x11/InputEventLog.h"

#include "engine/bundle/BundleDirectory.h"
#include "engine/gst/Logging.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <utility>

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> adoptReply(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

} // namespace

InputEventLog::InputEventLog(const BundleDirectory& bundle, QRect region, bool pointer,
                             bool keyboard, Timeline timeline, QSize videoSize)
    : bundle_(bundle)
    , region_(region)
    , videoSize_(videoSize.isEmpty() ? region.size() : videoSize)
    , pointer_(pointer)
    , keyboard_(keyboard)
    , timeline_(std::move(timeline)) {}

InputEventLog::~InputEventLog() {
    stop();
}

bool InputEventLog::start() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcRecording, "no X connection for input events");
        stop();
        return false;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_input_id);
    if (!extension || !extension->present) {
        qCWarning(lcRecording, "the X server has no XInput extension; no input events recorded");
        stop();
        return false;
    }
    xinputOpcode_ = extension->major_opcode;
    auto version = adoptReply(xcb_input_xi_query_version_reply(
        connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    if (!version || version->major_version < 2) {
        qCWarning(lcRecording, "the X server has no XInput 2; no input events recorded");
        stop();
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{};
    selection.head.deviceid = XCB_INPUT_DEVICE_ALL;
    selection.head.mask_len = 1;
    if (pointer_)
        selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (keyboard_)
        selection.mask |=
            XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
    xcb_flush(connection_);

    const int fd = bundle_.createFile(QString::fromLatin1(fileName));
    if (fd < 0 || !file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        qCWarning(lcRecording, "cannot write %s in %s", fileName, qPrintable(bundle_.path()));
        if (fd >= 0)
            ::close(fd);
        stop();
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &InputEventLog::readEvents);
    if (pointer_)
        queryPointer(); // where the pointer is when the recording starts
    return true;
}

void InputEventLog::stop() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    pendingQuery_.reset();
    if (file_.isOpen())
        file_.close();
}

void InputEventLog::queryPointer() {
    if (pendingQuery_ || !connection_)
        return;
    pendingQuery_ = xcb_query_pointer(connection_, root_).sequence;
    xcb_flush(connection_);
}

void InputEventLog::readEvents() {
    if (!connection_)
        return;
    while (auto event = adoptReply(xcb_poll_for_event(connection_))) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            continue;
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event.get());
        if (generic->extension != xinputOpcode_)
            continue;
        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event.get());
        // Each event comes from the physical (slave) device and again from its master.
        if (raw->deviceid != raw->sourceid)
            continue;
        switch (generic->event_type) {
        case XCB_INPUT_RAW_MOTION:
            queryPointer();
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            // Buttons 4 to 7 are scroll steps, not clicks. A click is written with the
            // position the server reports next, as raw events carry none.
            if (raw->detail >= 1 && raw->detail <= 3) {
                if (const std::optional<double> t = timeline_())
                    pendingClicks_.push_back(
                        {*t, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS, int(raw->detail)});
                // A request already in flight may predate the click: ask again after it.
                clickAfterQuery_ = pendingQuery_.has_value();
                queryPointer();
            }
            break;
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE:
            write(generic->event_type == XCB_INPUT_RAW_KEY_PRESS ? "keyDown" : "keyUp",
                  std::nullopt, "keycode", int(raw->detail));
            break;
        default:
            break;
        }
    }
    if (pendingQuery_)
        takePointerReply();
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcRecording, "the X connection for input events broke");
        stop();
    }
}

// The position the pointer query in flight answered, once it came: a move when it changed, and
// the clicks that waited for it.
void InputEventLog::takePointerReply() {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, *pendingQuery_, &reply, &error)) {
        pendingQuery_.reset();
        std::free(error);
        if (auto pointer = adoptReply(static_cast<xcb_query_pointer_reply_t*>(reply))) {
            QPoint p(pointer->root_x - region_.x(), pointer->root_y - region_.y());
            if (videoSize_ != region_.size() && !region_.isEmpty())
                p = QPoint(int(qint64(p.x()) * videoSize_.width() / region_.width()),
                           int(qint64(p.y()) * videoSize_.height() / region_.height()));
            if (p != lastPosition_) {
                lastPosition_ = p;
                write("move", p);
            }
        }
        if (std::exchange(clickAfterQuery_, false))
            queryPointer();
        else
            for (const PendingClick& c : std::exchange(pendingClicks_, {}))
                write(c.down ? "down" : "up", lastPosition_, "button", c.button, c.t);
    }
}

void InputEventLog::write(const char* type, std::optional<QPoint> position, const char* key,
                          int value, std::optional<double> at) {
    const std::optional<double> t = at ? at : timeline_();
    if (!t || !file_.isOpen())
        return;
    QJsonObject line{{"t", qRound(*t * 1000) / 1000.0}, {"type", type}};
    if (position) {
        line.insert("x", position->x());
        line.insert("y", position->y());
    }
    if (key)
        line.insert(QLatin1String(key), value);
    file_.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file_.flush();
}
