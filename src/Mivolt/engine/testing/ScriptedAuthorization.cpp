#include "engine/testing/ScriptedAuthorization.h"

#include "engine/gst/Logging.h"
#include "engine/testing/TestEnvironment.h"

#include <QStringList>
#include <QtGlobal>

namespace {

const char* const variable = TestEnvironment::authorizationVariable;

std::optional<MVAuthorizationStatus::Status> statusNamed(const QString& name) {
    using S = MVAuthorizationStatus::Status;
    static const std::pair<const char*, S> names[] = {
        {"notDetermined", S::notDetermined},
        {"restricted", S::restricted},
        {"denied", S::denied},
        {"authorized", S::authorized},
    };
    for (const auto& [text, status] : names)
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return status;
    return std::nullopt;
}

} // namespace

bool ScriptedAuthorization::isScripted() {
    return TestEnvironment::authorizationScript().has_value();
}

ScriptedAuthorization& ScriptedAuthorization::shared() {
    static ScriptedAuthorization backend;
    return backend;
}

ScriptedAuthorization::Script& ScriptedAuthorization::script() {
    const QString text = TestEnvironment::authorizationScript().value_or(QString());
    if (text != text_) {
        text_ = text;
        script_ = parse(text);
    }
    return script_;
}

ScriptedAuthorization::Script ScriptedAuthorization::parse(const QString& text) {
    Script s;
    if (text.trimmed().compare(QLatin1String("granted"), Qt::CaseInsensitive) == 0)
        return s;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = item.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("camera") || key == QLatin1String("microphone")) {
            Permission& p = key == QLatin1String("camera") ? s.camera : s.microphone;
            const auto status = statusNamed(value.section(QLatin1Char('>'), 0, 0).trimmed());
            const auto answer = statusNamed(value.section(QLatin1Char('>'), 1).trimmed());
            if (!status)
                qCWarning(lcDevices, "%s: unknown status in \"%s\"", variable, qPrintable(item));
            p.status = status.value_or(Status::notDetermined);
            p.answer = answer.value_or(Status::authorized);
        } else if (key == QLatin1String("screenRecording") ||
                   key == QLatin1String("accessibility") ||
                   key == QLatin1String("accessibilityControl")) {
            const bool granted = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            if (!granted && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0)
                qCWarning(lcDevices, "%s: expected true or false in \"%s\"", variable,
                          qPrintable(item));
            (key == QLatin1String("screenRecording") ? s.screenRecording : s.accessibility) =
                granted;
        } else {
            qCWarning(lcDevices, "%s: unknown permission in \"%s\"", variable, qPrintable(item));
        }
    }
    return s;
}

bool ScriptedAuthorization::request(Permission& p) {
    if (p.status == Status::notDetermined)
        p.status = p.answer;
    return p.status == Status::authorized;
}

ScriptedAuthorization::Status ScriptedAuthorization::camera() {
    return script().camera.status;
}

ScriptedAuthorization::Status ScriptedAuthorization::microphone() {
    return script().microphone.status;
}

bool ScriptedAuthorization::screenRecording() {
    return script().screenRecording;
}

bool ScriptedAuthorization::accessibilityControl() {
    return script().accessibility;
}

QCoro::Task<bool> ScriptedAuthorization::requestCameraAccess() {
    co_return request(script().camera);
}

QCoro::Task<bool> ScriptedAuthorization::requestMicrophoneAccess() {
    co_return request(script().microphone);
}
