#include "Platform/ApplicationMenu.h"

#include <QGuiApplication>

namespace {
// Lives until the process ends, like the tray icon and the windows that show it.
QMenu* instance = nullptr;
} // namespace

QMenu& ApplicationMenu::shared() {
    if (!instance)
        instance = new QMenu(QGuiApplication::applicationDisplayName());
    return *instance;
}

bool ApplicationMenu::hasCommands() {
    return instance && !instance->actions().isEmpty();
}
