#include "Platform/QtPlatformStartGuard.h"

#include "Platform/X11Display.h"

#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The guard is scoped to the construction of the one GUI application, on the main thread.
QString guardedExecutable;
QByteArray guardedDisplay;
QtMessageHandler previousHandler = nullptr;
// The platform plugin's warnings, held back until the start either failed or succeeded.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> held;

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool isPlatformCategory(const QMessageLogContext& context) {
    return context.category && (std::strcmp(context.category, "qt.qpa.xcb") == 0 ||
                                std::strcmp(context.category, "qt.qpa.plugin") == 0);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        QString why = X11Display::connectionProblem(guardedDisplay);
        if (why.isEmpty())
            why =
                QStringLiteral("Qt could not connect to the X display \"%1\" (the X server refused "
                               "the connection or went away; check that it runs and that no "
                               "other server took its display number)")
                    .arg(QString::fromLocal8Bit(guardedDisplay));
        std::fprintf(stderr, "%s: %s\n", qPrintable(guardedExecutable), qPrintable(why));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (isPlatformCategory(context)) {
        held.append({type, QByteArray(context.category), message});
        return;
    }
    forward(type, context, message);
}

} // namespace

QtPlatformStartGuard::QtPlatformStartGuard(QString executable, QByteArray displayName) {
    guardedExecutable = std::move(executable);
    guardedDisplay = std::move(displayName);
    previous_ = qInstallMessageHandler(onMessage);
    previousHandler = previous_;
}

QtPlatformStartGuard::~QtPlatformStartGuard() {
    qInstallMessageHandler(previous_);
    for (const HeldMessage& m : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        forward(m.type, context, m.text);
    }
}
