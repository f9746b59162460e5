#pragma once

#include "MivoltApp_Velnor/AppPanels.h"
#include "Platform/AlertPresenter.h"

#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Records what the recording model does to the world: alerts (instead of showing them), bundles
// opened with the workspace (instead of opening them) and panel-state writes, in one journal so
// that their order can be checked. Installs itself for its lifetime.
class ModelEffects : public AlertPresenter {
public:
    struct Alert {
        QString message;
        QString informativeText;
    };

    ModelEffects();
    ~ModelEffects() override;
    ModelEffects(const ModelEffects&) = delete;
    ModelEffects& operator=(const ModelEffects&) = delete;

    void present(const QString& message, const QString& informativeText) override;

    std::vector<Alert> alerts;
    std::vector<QUrl> opened;
    std::vector<MivoltApp_Velnor::AppPanels::State> panelStates;
    // "alert:<message>", "open:<url>", "panels:<state>" in the order they happened.
    std::vector<QString> journal;
    // Runs inside present(), while the alert would be on screen.
    std::function<void()> duringAlert;

private:
    QMetaObject::Connection panelConnection_;
};

// Runs the event loop until `done()` holds or `timeoutMs` passes; returns `done()`. Waits for
// events, never spins.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs the event loop for `ms` milliseconds (for a length of real time a test must let pass).
void processEventsFor(int ms);

// Captured standard output as its lines; an unterminated last line is marked as such.
std::vector<std::string> splitLines(const std::string& text);
inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Readable values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << url.toString().toStdString();
}
