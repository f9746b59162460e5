#include "MivoltApp/LaunchLine.h"

namespace MivoltApp {

namespace {

QString stringEntry(const QVariantMap& info, const QString& key, const QString& fallback) {
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

QString LaunchLine::compose(const QVariantMap& info, const std::optional<QString>& machineModel,
                            const QString& operatingSystem) {
    const QString hyphenMinus = QStringLiteral("-");
    const QString enDash = QString(QChar(0x2013));
    return stringEntry(info, QStringLiteral("CFBundleName"), hyphenMinus) + QLatin1Char(' ') +
           stringEntry(info, QStringLiteral("CFBundleShortVersionString"), enDash) +
           QStringLiteral(" (") + stringEntry(info, QStringLiteral("CFBundleVersion"), enDash) +
           QStringLiteral(")") + QStringLiteral(" did finish launching on a ") +
           machineModel.value_or(QStringLiteral("unknown device")) + QStringLiteral(" with ") +
           operatingSystem;
}

} // namespace MivoltApp
