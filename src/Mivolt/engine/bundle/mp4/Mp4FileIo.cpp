#include "Mp4FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

void Mp4FileIo::throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::vector<uint8_t> Mp4FileIo::readAt(int fd, uint64_t offset, uint64_t size) {
    std::vector<uint8_t> out(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out.data() + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("read");
        if (n == 0)
            throw std::runtime_error("file shorter than its boxes");
        done += size_t(n);
    }
    return out;
}

void Mp4FileIo::writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("write");
        done += size_t(n);
    }
}

void Mp4FileIo::copyRange(int in, uint64_t offset, uint64_t size, int out) {
    loff_t from = loff_t(offset);
    uint64_t left = size;
    while (left > 0) {
        const ssize_t n = copy_file_range(in, &from, out, nullptr, left, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break; // not between these files: plain reads and writes below
        if (n < 0)
            throwErrno("copy");
        if (n == 0)
            throw std::runtime_error("file shorter than its boxes");
        left -= uint64_t(n);
    }
    std::vector<uint8_t> buffer(std::min<uint64_t>(left, 4u << 20));
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
        const ssize_t n = pread(in, buffer.data(), want, off_t(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("read");
        if (n == 0)
            throw std::runtime_error("file shorter than its boxes");
        writeAll(out, std::span(buffer.data(), size_t(n)));
        from += n;
        left -= uint64_t(n);
    }
}
