#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// The settings hold the user's grants (a screen-cast restore token among them): the folders made
// for them are 0700 and the file 0600, whatever the umask. The application's own folder is made
// private also when an earlier version left it open.
void prepareFolders(const QString& file) {
    QStringList missing;
    for (QDir dir = QFileInfo(file).dir(); !dir.exists(); dir = QFileInfo(dir.path()).dir()) {
        missing.prepend(dir.path());
        if (dir.isRoot())
            break;
    }
    for (const QString& path : missing)
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    const QByteArray own = QFile::encodeName(QFileInfo(file).path());
    struct stat st {};
    if (::lstat(own.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(own.constData(), 0700);
}

void write(const std::function<void(QSettings&)>& change) {
    QSettings settings;
    prepareFolders(settings.fileName());
    change(settings);
    settings.sync();
    // Replacing the file keeps its mode, so after the first write it stays private.
    ::chmod(QFile::encodeName(settings.fileName()).constData(), 0600);
}

} // namespace

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) {
    return QSettings().value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    write([&](QSettings& settings) { settings.setValue(key, value); });
}

void UserDefaults::remove(const QString& key) {
    write([&](QSettings& settings) { settings.remove(key); });
}
