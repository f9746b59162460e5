#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace MivoltApp {

// The line the launcher logs once it has launched:
//   MivoltApp 1.0.0 (1) did finish launching on a <model> with <OS name>
// A name that is missing or not a string shows as "-", a version or build as "–" (an en dash);
// no model as "unknown device".
class LaunchLine {
public:
    static QString compose(const QVariantMap& info, const std::optional<QString>& machineModel,
                           const QString& operatingSystem);
};

} // namespace MivoltApp
