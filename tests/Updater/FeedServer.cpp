#include "FeedServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace {

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

FeedServer::FeedServer() {
    const QString root = dir_.filePath(QStringLiteral("www"));
    QDir().mkpath(root);
    const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
    const QString certKey = dir_.filePath(QStringLiteral("cert-key.pem"));
    if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                  "subjectAltName=IP:127.0.0.1", "-keyout", certKey, "-out", cert}) ||
        !openssl({"genpkey", "-algorithm", "ed25519", "-out", dir_.filePath("sign.pem")}) ||
        !openssl({"genpkey", "-algorithm", "ed25519", "-out", dir_.filePath("other.pem")}) ||
        !openssl({"pkey", "-in", dir_.filePath("sign.pem"), "-pubout", "-outform", "DER", "-out",
                  dir_.filePath("sign.pub.der")}))
        return;
    QFile der(dir_.filePath("sign.pub.der"));
    if (der.open(QIODevice::ReadOnly))
        publicKey_ = der.readAll().right(32); // the raw key ends the DER encoding
    certificates_ = QSslCertificate::fromPath(cert);

    server_.setProgram(QStringLiteral("python3"));
    server_.setArguments(
        {QStringLiteral(MIVOLT_FEED_SERVER), "--root", root, "--cert", cert, "--key", certKey});
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start();
    if (!server_.waitForStarted()) {
        error_ = server_.errorString();
        return;
    }
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    port_ = server_.readLine().trimmed().toUShort();
    if (!port_)
        error_ = QStringLiteral("the feed server did not say its port");
}

FeedServer::~FeedServer() {
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.closeWriteChannel();
    if (!server_.waitForFinished(5000))
        server_.kill();
    server_.waitForFinished();
}

bool FeedServer::openssl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        error_ =
            QStringLiteral("openssl %1: %2")
                .arg(arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

QByteArray FeedServer::sign(const QString& file, const QString& key) {
    const QString out = file + QStringLiteral(".sig");
    if (!openssl(
            {"pkeyutl", "-sign", "-rawin", "-inkey", dir_.filePath(key), "-in", file, "-out", out}))
        return {};
    QFile sig(out);
    return sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
}

QUrl FeedServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(port_).arg(path));
}

QUrl FeedServer::publish(const QString& name, const QByteArray& feed, Signature signature) {
    const QString path = name + QStringLiteral("/releases.xml");
    const QString file = dir_.filePath(QStringLiteral("www/") + path);
    writeFile(file, feed);
    if (signature == Signature::oversized)
        writeFile(file + QStringLiteral(".sig"), QByteArray(2000, 's'));
    else if (signature != Signature::none)
        sign(file, signature == Signature::valid ? QStringLiteral("sign.pem")
                                                 : QStringLiteral("other.pem"));
    return url(path);
}

Updates::FeedSettings FeedServer::settings(const QUrl& feedUrl,
                                           const QString& currentVersion) const {
    Updates::FeedSettings settings;
    settings.feedUrl = feedUrl;
    settings.publicKey = publicKey_;
    settings.currentVersion = currentVersion;
    settings.timeout = std::chrono::seconds(5);
    settings.caCertificates = certificates_;
    return settings;
}

quint16 FeedServer::unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

QDateTime FeedServer::published() {
    static const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-3600);
    return time;
}

QByteArray FeedServer::releases(const QByteArray& elements, const QDateTime& generated) {
    const QByteArray time =
        generated.isValid()
            ? " generated=\"" + generated.toUTC().toString(Qt::ISODate).toLatin1() + '"'
            : QByteArray();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<releases" + time + ">\n" + elements +
           "\n</releases>\n";
}
