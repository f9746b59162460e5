#pragma once

#include <QString>

// A folder that is this user's alone: made with mode 0700 when missing, and used only while it is
// a real folder (not a link) that the user owns and nobody else can write into. Sockets and
// recordings go into such a folder, so no other user can take a name there, put a link in their
// way or read what is kept.
namespace PrivateFolder {

// Creates `path` (not its parents) when missing and checks it. Empty on success, else why it
// cannot be used, for the user. Any thread.
QString ensure(const QString& path);

// The folder for this user's sockets: the runtime directory (XDG_RUNTIME_DIR) when it passes the
// check, else `mivolt-<uid>` in the temporary directory, made and checked. Empty, with `problem`
// set, when neither can be used.
QString runtimeFolder(QString* problem = nullptr);

// `mivolt-<uid>` in the temporary directory (made and checked), for the recordings. Empty, with
// `problem` set, when it cannot be used or TMPDIR does not exist.
QString temporaryFolder(QString* problem = nullptr);

} // namespace PrivateFolder
