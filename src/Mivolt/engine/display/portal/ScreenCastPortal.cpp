#include "engine/display/portal/ScreenCastPortal.h"

#include "engine/gst/Logging.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QRandomGenerator>
#include <qcoro/qcorodbus.h>
#include <qcoro/qcorosignal.h>

#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// A call the portal answers by itself; one that may wait for the user picking in a chooser.
constexpr auto quickAnswer = 30s;
constexpr auto userAnswer = 10min;

// SelectSources: source types and cursor modes are bit masks.
constexpr uint monitorSource = 1;
constexpr uint cursorHidden = 1;
constexpr uint cursorEmbedded = 2;
constexpr uint persistUntilRevoked = 2;

using Failure = ScreenCastPortal::Failure;

QString newToken() {
    return QStringLiteral("mivolt%1").arg(QRandomGenerator::global()->generate());
}

// The Request object's path the portal uses for `token`: our unique name without the colon,
// dots as underscores.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QRect rectOf(const QVariant& position, const QVariant& size, bool* hasPosition) {
    auto pair = [](const QVariant& v) -> std::optional<QPoint> {
        if (!v.canConvert<QDBusArgument>())
            return std::nullopt;
        const QDBusArgument arg = v.value<QDBusArgument>();
        int a = 0, b = 0;
        arg.beginStructure();
        arg >> a >> b;
        arg.endStructure();
        return QPoint(a, b);
    };
    const auto p = pair(position);
    const auto s = pair(size);
    *hasPosition = p.has_value();
    return QRect(p.value_or(QPoint()), s ? QSize(s->x(), s->y()) : QSize());
}

std::vector<ScreenCastPortal::Stream> streamsOf(const QVariant& value) {
    std::vector<ScreenCastPortal::Stream> streams;
    if (!value.canConvert<QDBusArgument>())
        return streams;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        ScreenCastPortal::Stream s;
        QVariantMap properties;
        arg.beginStructure();
        arg >> s.node >> properties;
        arg.endStructure();
        s.geometry = rectOf(properties.value(QStringLiteral("position")),
                            properties.value(QStringLiteral("size")), &s.hasPosition);
        streams.push_back(s);
    }
    arg.endArray();
    return streams;
}

// Outside the coroutines: GCC 12 cannot compile a logging macro's function name in one.
void logStarted(const std::vector<ScreenCastPortal::Stream>& streams, bool kept) {
    const QRect& g = streams.front().geometry;
    qCInfo(lcRecording, "screen cast portal: %zu stream(s), node %u, %dx%d at %d,%d%s",
           streams.size(), streams.front().node, g.width(), g.height(), g.x(), g.y(),
           kept ? ", grant kept" : "");
}

} // namespace

// Waits for one Request's Response signal.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    PortalResponse(QDBusConnection bus, QString path)
        : bus_(std::move(bus))
        , path_(std::move(path)) {
        bus_.connect(QString::fromLatin1(ScreenCastPortal::service), path_,
                     QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                     SLOT(received(uint, QVariantMap)));
    }
    ~PortalResponse() override {
        bus_.disconnect(QString::fromLatin1(ScreenCastPortal::service), path_,
                        QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                        SLOT(received(uint, QVariantMap)));
    }
    void follow(const QString& path) {
        if (path == path_)
            return;
        bus_.disconnect(QString::fromLatin1(ScreenCastPortal::service), path_,
                        QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                        SLOT(received(uint, QVariantMap)));
        path_ = path;
        bus_.connect(QString::fromLatin1(ScreenCastPortal::service), path_,
                     QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                     SLOT(received(uint, QVariantMap)));
    }
    // Ends the wait without an answer (the portal went away).
    void abandon() { emit answered(); }

    std::optional<uint> code;
    QVariantMap results;

signals:
    void answered();

public slots:
    void received(uint response, const QVariantMap& values) {
        code = response;
        results = values;
        emit answered();
    }

private:
    QDBusConnection bus_;
    QString path_;
};

ScreenCastPortal::ScreenCastPortal(QObject* parent)
    : QObject(parent)
    , bus_(QDBusConnection::sessionBus()) {
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(service), bus_,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &ScreenCastPortal::portalVanished);
}

ScreenCastPortal::~ScreenCastPortal() {
    close();
}

bool ScreenCastPortal::reachable(QString* reason) {
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS), so no "
                                   "screen-sharing portal"));
    QDBusConnectionInterface* names = bus.interface();
    const QString name = QString::fromLatin1(service);
    if (names->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    if (activatable.isValid() && activatable.value().contains(name))
        return true;
    return fail(QStringLiteral("no screen-sharing portal (xdg-desktop-portal, %1) on the session "
                               "bus")
                    .arg(name));
}

QCoro::Task<QVariant> ScreenCastPortal::property(const char* name) const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(screenCast) << QString::fromLatin1(name);
    // Asked without blocking: the bus may start the portal first.
    const QDBusMessage reply = co_await QDBusPendingCall(
        bus_.asyncCall(get, int(std::chrono::milliseconds(quickAnswer).count())));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QVariant();
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QCoro::Task<QVariantMap> ScreenCastPortal::request(const QString& method, QList<QVariant> arguments,
                                                   QVariantMap options,
                                                   std::chrono::milliseconds timeout) {
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    PortalResponse response(bus_, requestPath(bus_, token));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                       QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(screenCast), method);
    arguments << options;
    call.setArguments(arguments);
    const QDBusMessage reply = co_await QDBusPendingCall(
        bus_.asyncCall(call, int(std::chrono::milliseconds(quickAnswer).count())));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const bool invalid =
            reply.errorName() == QLatin1String("org.freedesktop.portal.Error.InvalidArgument");
        const bool missing =
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown");
        throw Failure(
            invalid   ? Failure::Kind::invalidToken
            : missing ? Failure::Kind::noPortal
                      : Failure::Kind::failed,
            QStringLiteral("%1: %2 (%3)").arg(method, reply.errorMessage(), reply.errorName()));
    }
    if (!reply.arguments().isEmpty())
        response.follow(reply.arguments().constFirst().value<QDBusObjectPath>().path());
    if (!response.code && !vanished_) {
        QMetaObject::Connection gone =
            connect(this, &ScreenCastPortal::closed, &response, &PortalResponse::abandon);
        co_await qCoro(&response, &PortalResponse::answered, timeout);
        disconnect(gone);
    }
    if (!response.code)
        throw Failure(Failure::Kind::failed,
                      vanished_ ? QStringLiteral("%1: the portal went away").arg(method)
                                : QStringLiteral("%1: no answer from the portal").arg(method));
    if (*response.code == 1)
        throw Failure(Failure::Kind::refused,
                      QStringLiteral("%1: the user did not allow sharing the screen").arg(method));
    if (*response.code != 0)
        throw Failure(Failure::Kind::failed,
                      QStringLiteral("%1: the portal answered %2").arg(method).arg(*response.code));
    co_return response.results;
}

QCoro::Task<> ScreenCastPortal::start(std::optional<QString> restoreToken, bool showsCursor) {
    QString reason;
    if (!reachable(&reason))
        throw Failure(Failure::Kind::noPortal, reason);
    const uint version = (co_await property("version")).toUInt();
    if (version == 0)
        throw Failure(Failure::Kind::noPortal,
                      QStringLiteral("the desktop's portal has no ScreenCast interface (no "
                                     "backend for this desktop?)"));

    // Arguments are named before each co_await: GCC 12 cannot keep an initializer list's array
    // across one.
    QVariantMap sessionOptions;
    sessionOptions.insert(QStringLiteral("session_handle_token"), newToken());
    const QVariantMap session = co_await request(QStringLiteral("CreateSession"), QList<QVariant>(),
                                                 sessionOptions, quickAnswer);
    sessionPath_ = session.value(QStringLiteral("session_handle")).toString();
    if (sessionPath_.isEmpty())
        throw Failure(Failure::Kind::failed, QStringLiteral("CreateSession: no session handle"));
    bus_.connect(QString::fromLatin1(service), sessionPath_, QString::fromLatin1(sessionInterface),
                 QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));

    QVariantMap options;
    options.insert(QStringLiteral("types"), monitorSource);
    options.insert(QStringLiteral("multiple"), false);
    const uint cursorModes = (co_await property("AvailableCursorModes")).toUInt();
    const uint cursor = showsCursor ? cursorEmbedded : cursorHidden;
    if (cursorModes & cursor)
        options.insert(QStringLiteral("cursor_mode"), cursor);
    // Grants that outlive the session came with version 4.
    if (version >= 4) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (restoreToken && !restoreToken->isEmpty())
            options.insert(QStringLiteral("restore_token"), *restoreToken);
    }
    QList<QVariant> selectArguments;
    selectArguments << QVariant::fromValue(QDBusObjectPath(sessionPath_));
    co_await request(QStringLiteral("SelectSources"), selectArguments, options, userAnswer);

    QList<QVariant> startArguments;
    startArguments << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QString();
    const QVariantMap started =
        co_await request(QStringLiteral("Start"), startArguments, QVariantMap(), userAnswer);
    streams_ = streamsOf(started.value(QStringLiteral("streams")));
    if (streams_.empty())
        throw Failure(Failure::Kind::failed, QStringLiteral("Start: no stream"));
    const QString newRestoreToken = started.value(QStringLiteral("restore_token")).toString();
    if (!newRestoreToken.isEmpty())
        restoreToken_ = newRestoreToken;
    logStarted(streams_, restoreToken_.has_value());
}

QCoro::Task<int> ScreenCastPortal::openPipeWireRemote() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(objectPath),
        QString::fromLatin1(screenCast), QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariantMap();
    const QDBusMessage reply = co_await QDBusPendingCall(
        bus_.asyncCall(call, int(std::chrono::milliseconds(quickAnswer).count())));
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        throw Failure(Failure::Kind::failed,
                      QStringLiteral("OpenPipeWireRemote: %1").arg(reply.errorMessage()));
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid())
        throw Failure(Failure::Kind::failed, QStringLiteral("OpenPipeWireRemote: no descriptor"));
    co_return ::dup(descriptor.fileDescriptor());
}

void ScreenCastPortal::close() {
    if (sessionPath_.isEmpty() || closed_)
        return;
    closed_ = true;
    bus_.disconnect(QString::fromLatin1(service), sessionPath_,
                    QString::fromLatin1(sessionInterface), QStringLiteral("Closed"), this,
                    SLOT(sessionClosed(QVariantMap)));
    if (!vanished_)
        bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(service), sessionPath_,
                                                      QString::fromLatin1(sessionInterface),
                                                      QStringLiteral("Close")));
}

void ScreenCastPortal::sessionClosed(const QVariantMap&) {
    if (closed_)
        return;
    closed_ = true;
    qCInfo(lcRecording, "screen cast portal: the session was closed");
    emit closed();
}

void ScreenCastPortal::portalVanished() {
    vanished_ = true;
    if (closed_)
        return;
    closed_ = true;
    qCInfo(lcRecording, "screen cast portal: the portal went away");
    emit closed();
}

#include "ScreenCastPortal.moc"
