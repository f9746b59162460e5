#include "Mivolt/MVDisplay.h"

#include "engine/display/DisplayCaptureChoice.h"
#include "engine/display/portal/ScreenCastPortal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// FNV-1a: the same output name gives the same id in every run.
quint32 outputId(const QString& name) {
    quint32 hash = 2166136261u;
    for (char byte : name.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

QString displayName(const Screen& screen) {
    if (QScreen* s = screen.qscreen()) {
        const QString model = s->model().trimmed();
        const QString manufacturer = s->manufacturer().trimmed();
        if (!model.isEmpty())
            return model;
        if (!manufacturer.isEmpty())
            return manufacturer;
    }
    return screen.name();
}

MVAvailability displayAvailability() {
    // A Wayland session's screens are shared by its portal, whatever Qt talks to.
    if (DisplayCaptureChoice::usesPortal()) {
        QString reason;
        if (!ScreenCastPortal::reachable(&reason))
            return {MVAvailability::Kind::unavailable,
                    QCoreApplication::translate("MVDisplay", "This desktop offers no screen "
                                                             "sharing (no portal)")};
        return MVAvailability::available();
    }
    if (DisplayCaptureChoice::qtTalksWayland())
        return {MVAvailability::Kind::unavailable,
                QCoreApplication::translate("MVDisplay", "Screen capture needs an X11 session")};
    return MVAvailability::available();
}

} // namespace

std::optional<MVDisplay> MVDisplay::preferred() {
    auto all = displays();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<MVDisplay> MVDisplay::displays() {
    std::vector<MVDisplay> result;
    const MVAvailability availability = displayAvailability();
    for (const Screen& screen : Screen::screens()) {
        MVDisplay d;
        d.id_ = outputId(screen.name());
        d.localizedName_ = displayName(screen);
        d.availability_ = availability;
        d.screen_ = screen;
        result.push_back(std::move(d));
    }
    return result;
}

std::optional<MVDisplay> MVDisplay::withID(quint32 id) {
    for (const MVDisplay& d : displays())
        if (d.id() == id)
            return d;
    return std::nullopt;
}
