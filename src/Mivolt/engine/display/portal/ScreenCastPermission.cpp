#include "engine/display/portal/ScreenCastPermission.h"

#include "Platform/Translator.h"
#include "Platform/UserDefaults.h"
#include "engine/display/portal/ScreenCastPortal.h"
#include "engine/gst/Logging.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

const QString tokenKey = QStringLiteral("Mivolt/screenCast/restoreToken");
const QString refusedKey = QStringLiteral("Mivolt/screenCast/refused");

constexpr Translator tr("MVAuthorizationStatus");

// The one request under way, which a second request waits for.
class PendingRequest : public QObject {
    Q_OBJECT
signals:
    void done();
};
PendingRequest* pending = nullptr;

// Outside the coroutine: GCC 12 cannot compile a logging macro's function name in one.
void logAnswer(const QString& answer) {
    qCInfo(lcDevices).noquote() << "screen recording request:" << answer;
}

} // namespace

ScreenCastPermission::State ScreenCastPermission::state(QString* reason) {
    QString missing;
    if (!ScreenCastPortal::reachable(&missing)) {
        if (reason)
            *reason = missing;
        return State::unavailable;
    }
    if (restoreToken())
        return State::authorized;
    if (UserDefaults::value(refusedKey, false).toBool()) {
        if (reason)
            *reason = tr("Sharing the screen was refused; Enable asks again.");
        return State::denied;
    }
    if (reason)
        *reason = tr("Not asked yet: Enable opens the desktop's screen-sharing dialog.");
    return State::notDetermined;
}

std::optional<QString> ScreenCastPermission::restoreToken() {
    const QString token = UserDefaults::value(tokenKey).toString();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

void ScreenCastPermission::granted(const std::optional<QString>& token) {
    UserDefaults::remove(refusedKey);
    if (token)
        UserDefaults::setValue(tokenKey, *token);
    else
        UserDefaults::remove(tokenKey); // the portal keeps no grants: ask each time
}

void ScreenCastPermission::refused() {
    UserDefaults::remove(tokenKey);
    UserDefaults::setValue(refusedKey, true);
}

void ScreenCastPermission::tokenRejected() {
    UserDefaults::remove(tokenKey);
}

QCoro::Task<ScreenCastPermission::State> ScreenCastPermission::request() {
    if (pending) {
        QPointer<PendingRequest> running = pending;
        co_await qCoro(running.data(), &PendingRequest::done);
        co_return state();
    }
    auto guard = std::make_unique<PendingRequest>();
    pending = guard.get();
    try {
        ScreenCastPortal portal;
        co_await portal.start(std::nullopt, true);
        granted(portal.restoreToken());
        logAnswer(portal.restoreToken() ? QStringLiteral("granted, with a token to keep")
                                        : QStringLiteral("granted (no token: it keeps no grants)"));
    } catch (const ScreenCastPortal::Failure& f) {
        if (f.kind == ScreenCastPortal::Failure::Kind::refused)
            refused();
        logAnswer(f.detail);
    }
    pending = nullptr;
    emit guard->done();
    co_return state();
}

#include "ScreenCastPermission.moc"
