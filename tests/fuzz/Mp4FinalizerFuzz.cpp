// libFuzzer target for the MP4 reader and the finaliser: each input is a file in a bundle that a
// repair would finalise. Besides the sanitizers' findings it checks that a finalised file is one
// the finaliser then reads as final, with the samples it said it kept.
#include "engine/bundle/mp4/Mp4BoxReader.h"
#include "engine/bundle/mp4/Mp4Finalizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

int directory() {
    static const int fd = [] {
        const char* base = std::getenv("MIVOLT_FUZZ_DIR");
        std::string pattern = std::string(base ? base : "/dev/shm") + "/mivolt-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }();
    return fd;
}

void save(int dirfd, const uint8_t* data, size_t size) {
    unlinkat(dirfd, "display.mp4", 0);
    const int fd = openat(dirfd, "display.mp4", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)Mp4BoxReader::boxes(std::span(data, size));
    } catch (const std::runtime_error&) {
    }
    const int dirfd = directory();
    save(dirfd, data, size);
    const Mp4Finalizer::Result first = Mp4Finalizer::finalize(dirfd, "display.mp4");
    if (first.outcome == Mp4Finalizer::Outcome::finalized) {
        const Mp4Finalizer::Result again = Mp4Finalizer::finalize(dirfd, "display.mp4");
        if (again.outcome != Mp4Finalizer::Outcome::alreadyFinal ||
            again.samples != first.samples) {
            std::fprintf(stderr, "finalised file not read back as final: %s\n",
                         again.error.c_str());
            std::abort();
        }
    }
    return 0;
}
