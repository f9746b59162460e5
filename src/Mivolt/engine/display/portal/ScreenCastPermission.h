#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The Screen Recording permission on a Wayland session, where the desktop's ScreenCast portal
// grants it: granted = a restore token of the portal (persist_mode 2) is stored in the user
// defaults, or the portal granted a session without one in this process (the user left
// "remember" off, or the portal keeps no grants: the chooser then shows at each recording's
// start); not determined = neither; denied = the user refused the chooser (response 1), until
// the next request.
//
// The status is read from the user defaults only. The portal has no call that merely asks
// whether a grant exists: any session would show its chooser when the token is no longer good,
// so a status read must never start one. A token that the portal rejects when a recording uses
// it (InvalidArgument) is forgotten then, and the status reads not determined from there on.
// Main thread only.
class ScreenCastPermission {
public:
    enum class State { unavailable, notDetermined, denied, authorized };

    // `reason` says why it is not authorized (unavailable: what is missing).
    static State state(QString* reason = nullptr);
    // Opens the portal's chooser (a session without a token), stores the new token and closes
    // the session. A request while one runs waits for that one.
    static QCoro::Task<State> request();

    static std::optional<QString> restoreToken();
    // A session was started: its new token replaces the used one (each is good once).
    static void granted(const std::optional<QString>& token);
    static void refused();
    static void tokenRejected();
};
