#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends what this process writes to a standard stream (1 or 2) into a file while it lives, so a
// test can read what the launcher printed or logged.
class StreamCapture {
public:
    explicit StreamCapture(int fd);
    ~StreamCapture();

    // Everything written so far.
    QByteArray text();

private:
    int fd_;
    int saved_;
    QTemporaryFile file_;
};
