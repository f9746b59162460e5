#include "Platform/MachineModel.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 maxModelBytes = 4096;

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

} // namespace

std::optional<QString> MachineModel::decode(const QByteArray& data) {
    if (std::any_of(data.begin(), data.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = data.size();
    while (begin < end && isControl(data[begin]))
        ++begin;
    while (end > begin && isControl(data[end - 1]))
        --end;
    const QByteArray text = data.mid(begin, end - begin);
    // A control character inside the name would break the line it is written into.
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), isControl))
        return std::nullopt;
    return QString::fromLatin1(text);
}

std::optional<QString> MachineModel::read(const QString& root) {
    const QDir base(root);
    for (const char* path : {"proc/device-tree/model", "sys/class/dmi/id/product_name"}) {
        QFile file(base.filePath(QLatin1String(path)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (std::optional<QString> model = decode(file.read(maxModelBytes)))
            return model;
    }
    return std::nullopt;
}
