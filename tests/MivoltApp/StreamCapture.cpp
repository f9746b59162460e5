#include "StreamCapture.h"

#include <cstdio>
#include <unistd.h>

StreamCapture::StreamCapture(int fd)
    : fd_(fd)
    , saved_(dup(fd)) {
    std::fflush(nullptr);
    file_.open();
    dup2(file_.handle(), fd_);
}

StreamCapture::~StreamCapture() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
}

QByteArray StreamCapture::text() {
    std::fflush(nullptr);
    QFile read(file_.fileName());
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}
