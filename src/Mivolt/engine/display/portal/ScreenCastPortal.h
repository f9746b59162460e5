#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

// One session of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast): the user's
// grant to record a monitor on a Wayland session, and the PipeWire stream of that monitor.
//
// Spoken to through QtDBus directly rather than libportal (0.6 is in Debian 12): QtDBus is part
// of the Qt the SDK already links, its replies are awaited with QCoro like the rest of the SDK,
// and the few calls needed (CreateSession, SelectSources, Start, OpenPipeWireRemote and their
// Request/Response signals) are plain D-Bus; libportal would add a GLib-style library whose
// errors hide the portal's response codes (1: the user refused, 2: anything else) that the
// Screen Recording permission is read from.
//
// Each call that takes long answers through a Request object: its Response signal is subscribed
// to on the path the portal will use (derived from our unique name and a token) before the call
// is made, so a quick answer is never missed. Main thread only.
class ScreenCastPortal : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";

    struct Stream {
        quint32 node = 0;
        QRect geometry; // position and size in the compositor's space; position (0,0) if not given
        bool hasPosition = false;
    };

    class Failure : public std::runtime_error {
    public:
        enum class Kind {
            noPortal,     // no portal, or one without ScreenCast, on the session bus
            refused,      // the user cancelled the chooser (response 1)
            invalidToken, // the portal rejected the restore token (InvalidArgument)
            failed,       // any other failure (response 2, a D-Bus error, no answer)
        };
        Failure(Kind kind, const QString& detail)
            : std::runtime_error(detail.toStdString())
            , kind(kind)
            , detail(detail) {}
        Kind kind;
        QString detail;
    };

    explicit ScreenCastPortal(QObject* parent = nullptr);
    // Closes the session, which ends its streams.
    ~ScreenCastPortal() override;

    // Whether the session bus has a portal, from the bus alone: no portal call, so nothing can
    // pop up. `reason` says what is missing.
    static bool reachable(QString* reason = nullptr);

    // CreateSession, SelectSources (one monitor, the cursor drawn in when `showsCursor` and the
    // portal can, persist_mode 2 with `restoreToken` if any) and Start. Throws Failure.
    // Without a token that the portal accepts, the portal shows its chooser.
    QCoro::Task<> start(std::optional<QString> restoreToken, bool showsCursor);
    // OpenPipeWireRemote: a new connection to PipeWire that sees the session's streams; the
    // caller owns the descriptor. One connection serves one PipeWire client.
    QCoro::Task<int> openPipeWireRemote();

    const std::vector<Stream>& streams() const { return streams_; }
    // The token Start gave (each token is good for one restore), if the portal keeps grants.
    const std::optional<QString>& restoreToken() const { return restoreToken_; }
    void close();

signals:
    // The portal ended the session: the user stopped sharing, or the desktop went away.
    void closed();

private slots:
    void sessionClosed(const QVariantMap& details);
    void portalVanished();

private:
    QCoro::Task<QVariantMap> request(const QString& method, QList<QVariant> arguments,
                                     QVariantMap options, std::chrono::milliseconds timeout);
    QCoro::Task<QVariant> property(const char* name) const;

    QDBusConnection bus_;
    QString sessionPath_;
    std::vector<Stream> streams_;
    std::optional<QString> restoreToken_;
    bool closed_ = false;
    bool vanished_ = false;
};
