#include "engine/TestFailure.h"

#include <QtGlobal>

std::optional<TestFailure> TestFailure::parse(const QString& text) {
    const QString t = text.trimmed();
    if (t == u"prepare")
        return TestFailure{Kind::prepare, 0};
    if (t == u"start")
        return TestFailure{Kind::start, 0};
    if (t == u"stop")
        return TestFailure{Kind::stop, 0};
    for (auto [prefix, kind] : {std::pair{u"after:", Kind::after}, {u"vanish:", Kind::vanish}}) {
        if (!t.startsWith(prefix))
            continue;
        bool ok = false;
        const double seconds = t.mid(QStringView(prefix).size()).toDouble(&ok);
        if (ok && seconds >= 0)
            return TestFailure{kind, seconds};
    }
    return std::nullopt;
}

std::optional<TestFailure> TestFailure::fromEnvironment() {
    return parse(qEnvironmentVariable("MIVOLT_TEST_FAILURE"));
}
