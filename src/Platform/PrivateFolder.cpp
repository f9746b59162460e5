#include "Platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace PrivateFolder {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString ensure(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be created: %2").arg(path, systemError(errno));
    // Checked on the open folder, not on the name, so that what is checked is what is there.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR
                   ? QStringLiteral("%1 is not a folder").arg(path)
                   : QStringLiteral("%1 cannot be opened: %2").arg(path, systemError(errno));
    struct stat st {};
    const int statted = ::fstat(fd, &st);
    const int error = errno;
    ::close(fd);
    if (statted != 0)
        return QStringLiteral("%1 cannot be read: %2").arg(path, systemError(error));
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (uid %2); remove it, or set TMPDIR to a "
                              "folder of your own")
            .arg(path)
            .arg(st.st_uid);
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("other users can write into %1 (mode %2)")
            .arg(path)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString temporaryFolder(QString* problem) {
    // Qt answers an empty path for a TMPDIR that does not exist.
    const QString temporary = QDir::tempPath();
    QString why;
    QString path;
    if (temporary.isEmpty())
        why = QStringLiteral("the temporary folder \"%1\" (TMPDIR) does not exist")
                  .arg(qEnvironmentVariable("TMPDIR"));
    else {
        path = QDir(temporary).filePath(QStringLiteral("mivolt-%1").arg(::geteuid()));
        why = ensure(path);
    }
    if (problem)
        *problem = why;
    return why.isEmpty() ? path : QString();
}

QString runtimeFolder(QString* problem) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only an existing runtime directory: it is the login's to make, not ours.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() &&
        ensure(runtime).isEmpty())
        return runtime;
    return temporaryFolder(problem);
}

} // namespace PrivateFolder
