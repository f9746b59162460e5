#include "ModelEffects.h"

#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>

using MivoltApp_Velnor::AppPanels;

ModelEffects::ModelEffects() {
    AlertPresenter::setCurrent(this);
    Workspace::setOpener([this](const QUrl& url) {
        opened.push_back(url);
        journal.push_back(QStringLiteral("open:") + url.toString());
        return true;
    });
    panelConnection_ = QObject::connect(
        &AppPanels::shared(), &AppPanels::stateWritten, [this](AppPanels::State state) {
            panelStates.push_back(state);
            journal.push_back(QStringLiteral("panels:") +
                              QMetaEnum::fromType<AppPanels::State>().valueToKey(int(state)));
        });
}

ModelEffects::~ModelEffects() {
    QObject::disconnect(panelConnection_);
    Workspace::setOpener({});
    AlertPresenter::setCurrent(nullptr);
}

void ModelEffects::present(const QString& message, const QString& informativeText) {
    alerts.push_back({message, informativeText});
    journal.push_back(QStringLiteral("alert:") + message);
    if (duringAlert)
        duringAlert();
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The timer wakes the blocking wait below when nothing else happens before the deadline. It
    // is set again for what is left on each turn: a timer may fire a little early, and a wait
    // with no timer left would never end.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done() && !deadline.hasExpired()) {
        wake.start(std::max<qint64>(1, deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

void processEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line + " (unterminated)");
    return lines;
}
