#include "engine/bundle/BundleDirectory.h"

#include "Mivolt/MVError.h"
#include "Platform/Translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr Translator tr("MVRecorder");

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

MVError folderError(const QString& path, const QString& detail) {
    return MVError(MVError::Code::fileSystem,
                   tr("The folder for the recording could not be created."),
                   QStringLiteral("%1: %2").arg(path, detail));
}

MVError existsError(const QString& path, const QString& detail) {
    return MVError(MVError::Code::outputDirectoryExists,
                   tr("The folder “%1” already exists. Choose a new folder for the recording.")
                       .arg(QFileInfo(path).fileName()),
                   QStringLiteral("%1: %2").arg(path, detail));
}

int openDirectory(const QString& path) {
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isEmptyDirectory(int fd) {
    const int copy = ::dup(fd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            empty = false;
    ::closedir(dir);
    return empty;
}

} // namespace

BundleDirectory::BundleDirectory(QString path, int fd, bool created)
    : path_(std::move(path))
    , fd_(fd)
    , created_(created) {}

BundleDirectory::~BundleDirectory() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<BundleDirectory> BundleDirectory::create(const QString& rawPath) {
    const QString path = QDir::cleanPath(rawPath);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw folderError(path, QStringLiteral("cannot create the parent folder"));

    bool created = true;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        if (errno != EEXIST)
            throw folderError(path, QStringLiteral("mkdir: ") + systemError(errno));
        created = false;
    }
    const int fd = openDirectory(path);
    if (fd < 0)
        throw created ? folderError(path, QStringLiteral("open: ") + systemError(errno))
                      : existsError(path, QStringLiteral("not a directory: ") + systemError(errno));
    std::unique_ptr<BundleDirectory> bundle(new BundleDirectory(path, fd, created));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw existsError(path, QStringLiteral("another recording uses it"));
    if (!created) {
        // Someone else's folder, or one others may write into, could be changed under the
        // recording: only an empty folder that is the user's alone is used.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
            throw existsError(path, QStringLiteral("exists and is not private to this user"));
        if (!isEmptyDirectory(fd))
            throw existsError(path, QStringLiteral("exists and is not empty"));
        ::fchmod(fd, 0700);
    }
    return bundle;
}

std::unique_ptr<BundleDirectory> BundleDirectory::openExisting(const QString& rawPath) {
    const QString path = QDir::cleanPath(rawPath);
    const int fd = openDirectory(path);
    if (fd < 0)
        throw MVError(MVError::Code::fileSystem, tr("The recording could not be opened."),
                      QStringLiteral("%1: %2").arg(path, systemError(errno)));
    std::unique_ptr<BundleDirectory> bundle(new BundleDirectory(path, fd, false));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    return bundle;
}

int BundleDirectory::createFile(const QString& name) const {
    return ::openat(fd_, QFile::encodeName(name).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool BundleDirectory::contains(const QString& name) const {
    struct stat st {};
    return ::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QByteArray BundleDirectory::read(const QString& name) const {
    const int fd =
        ::openat(fd_, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    QByteArray contents;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        contents = file.read(1 << 20);
    else
        ::close(fd);
    return contents;
}

bool BundleDirectory::replaceFile(const QString& name, const QByteArray& contents) const {
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temporary = "." + target + ".new";
    ::unlinkat(fd_, temporary.constData(), 0); // left by an interrupted earlier write
    const int fd = ::openat(fd_, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == contents.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::renameat(fd_, temporary.constData(), fd_, target.constData()) != 0) {
        ::unlinkat(fd_, temporary.constData(), 0);
        return false;
    }
    return true;
}

void BundleDirectory::removeIfUnused(const QStringList& ownFiles) {
    if (!created_)
        return;
    for (const QString& name : ownFiles)
        ::unlinkat(fd_, QFile::encodeName(name).constData(), 0);
    if (isEmptyDirectory(fd_))
        ::rmdir(QFile::encodeName(path_).constData());
}
