// The launch line: the bundle's entries with their fallbacks, and the machine model read from
// the device tree or DMI.
#include "MivoltApp/LaunchLine.h"
#include "Platform/MachineModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using MivoltApp::LaunchLine;

namespace {

const QString os = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
const QVariantMap complete{{"CFBundleName", "MivoltApp"},
                           {"CFBundleShortVersionString", "1.0.0"},
                           {"CFBundleVersion", "42"}};

QVariantMap without(const QString& key) {
    QVariantMap info = complete;
    info.remove(key);
    return info;
}

QVariantMap with(const QString& key, const QVariant& value) {
    QVariantMap info = complete;
    info.insert(key, value);
    return info;
}

} // namespace

TEST(LaunchLineTest, EntriesPresentMissingOrNotStrings) {
    const QString dash = QString(QChar(0x2013));
    const std::pair<QVariantMap, QString> cases[] = {
        {complete, "MivoltApp 1.0.0 (42)"},
        {without("CFBundleName"), "- 1.0.0 (42)"},
        {without("CFBundleShortVersionString"), "MivoltApp " + dash + " (42)"},
        {without("CFBundleVersion"), "MivoltApp 1.0.0 (" + dash + ")"},
        {with("CFBundleName", 7), "- 1.0.0 (42)"},
        {with("CFBundleShortVersionString", QStringList{"1.0.0"}), "MivoltApp " + dash + " (42)"},
        {with("CFBundleVersion", 42), "MivoltApp 1.0.0 (" + dash + ")"},
        {QVariantMap{}, "- " + dash + " (" + dash + ")"},
    };
    for (const auto& [info, start] : cases)
        EXPECT_EQ(LaunchLine::compose(info, QStringLiteral("ThinkPad X13"), os).toStdString(),
                  (start + " did finish launching on a ThinkPad X13 with " + os).toStdString());
    EXPECT_EQ(
        LaunchLine::compose(complete, std::nullopt, os).toStdString(),
        ("MivoltApp 1.0.0 (42) did finish launching on a unknown device with " + os).toStdString());
}

TEST(LaunchLineTest, MachineModelFromDeviceTreeElseDmi) {
    struct Case {
        const char* name;
        std::optional<QByteArray> deviceTree;
        std::optional<QByteArray> dmi;
        std::optional<QString> model;
    };
    const Case cases[] = {
        {"device tree with its NUL", QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31),
         QByteArray("Other\n"), QStringLiteral("Raspberry Pi 4 Model B Rev 1.4")},
        {"DMI with its line feed", std::nullopt, QByteArray("XPS 13 9310\n"),
         QStringLiteral("XPS 13 9310")},
        {"non-ASCII device tree, no DMI", QByteArray("Caf\xc3\xa9 Board\0", 12), std::nullopt,
         std::nullopt},
        {"non-ASCII device tree, DMI", QByteArray("Caf\xc3\xa9 Board\0", 12),
         QByteArray("Board B\n"), QStringLiteral("Board B")},
        {"a line break inside", std::nullopt, QByteArray("Evil\nmodel\n"), std::nullopt},
        {"only control characters", QByteArray("\0\0", 2), std::nullopt, std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const auto put = [&](const QString& path, const std::optional<QByteArray>& data) {
            if (!data)
                return;
            QDir(root.path()).mkpath(QFileInfo(root.filePath(path)).path());
            QFile file(root.filePath(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*data);
        };
        put("proc/device-tree/model", c.deviceTree);
        put("sys/class/dmi/id/product_name", c.dmi);
        const std::optional<QString> model = MachineModel::read(root.path());
        EXPECT_EQ(model.value_or("none").toStdString(), c.model.value_or("none").toStdString());
    }
}
