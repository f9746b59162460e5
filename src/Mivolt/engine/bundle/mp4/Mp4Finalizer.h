#pragma once

#include <cstddef>
#include <string>

// Turns a recording's fragmented MP4 (see FragmentedMp4Writer) into a normal MP4: one moov with
// the full sample tables before one mdat, durations in the headers, seekable, players start at
// once. Plain C++ and POSIX with no event loop: fit for a worker thread and for process exit.
class Mp4Finalizer {
public:
    enum class Outcome {
        finalized,    // replaced by the normal MP4
        alreadyFinal, // a normal MP4 already: left alone
        empty,        // ended before its header was whole: holds nothing, left alone
        failed,       // see error; the file is left as it was
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::string error;
        double durationSeconds = 0;
        size_t samples = 0;
    };

    // Finalises `name` in the open directory `dirfd`, keeping every sample of every whole
    // fragment; a fragment cut short (a killed process) is left out. Writes the new file under a
    // temporary name of its own in the same directory (exclusive create, mode 0600, a stale one of
    // an interrupted run replaced), fsyncs it, renames it over `name` and fsyncs the directory.
    // A file that is already a normal MP4 is left alone (alreadyFinal). The new file is read
    // back before it replaces anything; a file whose fragments do not make one timeline is kept
    // as it is (failed). Only a regular file is read, never through a link. On failure the
    // original is untouched and the temporary file removed.
    static Result finalize(int dirfd, const std::string& name);

    // The temporary file's name for `name`.
    static std::string temporaryName(const std::string& name);
};
