#pragma once

#include <QString>
#include <QVariant>

// The user's persistent preferences of this application (QSettings in the XDG config directory).
class UserDefaults {
public:
    static QVariant value(const QString& key, const QVariant& fallback = {});
    static void setValue(const QString& key, const QVariant& value);
    static void remove(const QString& key);
};
