#include "Platform/UserDefaults.h"

#include <QSettings>

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) {
    return QSettings().value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    QSettings settings;
    settings.setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
    QSettings settings;
    settings.remove(key);
}
