#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The directory of one recording bundle, open for the recording that writes it. Bundles are
// private: the directory is the user's alone (0700) and every file in it is created new, relative
// to the open directory, without following links, so no other user can redirect a write or read
// what was recorded. The directory is locked while it is open, so a recovery run never touches a
// bundle that a running process records into; the lock goes with the process.
class BundleDirectory {
public:
    // Creates the directory (its parents as needed), or takes an existing one that is empty, the
    // user's own and writable by nobody else. Throws MVError (outputDirectoryExists, fileSystem).
    static std::unique_ptr<BundleDirectory> create(const QString& path);
    // Opens an existing bundle for recovery; none when it is in use by a running recording.
    // Throws MVError (fileSystem) when it cannot be opened or belongs to another user (whose
    // files a repair would otherwise rewrite as its own).
    static std::unique_ptr<BundleDirectory> openExisting(const QString& path);
    ~BundleDirectory();
    BundleDirectory(const BundleDirectory&) = delete;
    BundleDirectory& operator=(const BundleDirectory&) = delete;

    const QString& path() const { return path_; }
    int fd() const { return fd_; }

    // A new file (exclusive, 0600), open for writing; -1 with errno set on failure.
    int createFile(const QString& name) const;
    // Whether the bundle holds `name`.
    bool contains(const QString& name) const;
    // Whether `name` can name a file of the bundle: a plain name, no folder, no "." or "..".
    static bool isPlainName(const QString& name);
    // Reads a small regular file of the bundle (never a link, a FIFO or a device); empty when
    // there is none.
    QByteArray read(const QString& name) const;
    // Replaces `name` as a whole: a new temporary file, then a rename over the old one.
    bool replaceFile(const QString& name, const QByteArray& contents) const;
    // Removes the bundle again, when it was made by create() and holds nothing but the files
    // named: for a recording that never started.
    void removeIfUnused(const QStringList& ownFiles);

private:
    BundleDirectory(QString path, int fd, bool created);

    QString path_;
    int fd_ = -1;
    bool created_ = false;
};
