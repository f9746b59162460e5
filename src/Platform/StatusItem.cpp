#include "Platform/StatusItem.h"

#include "Platform/ApplicationMenu.h"

#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int noticeDelayMs = 3000;

void reportMissingTrayHostOnce() {
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    std::fputs("No system tray host is running; the tray icon will appear when one starts.\n",
               stderr);
    std::fflush(stderr);
}

} // namespace

StatusItem::StatusItem(QObject* parent)
    : QObject(parent)
    , icon_(new QSystemTrayIcon(this))
    , button_(new StatusBarButton(icon_, this))
    , notice_(new StatusAreaNotice(this)) {
    connect(icon_, &QSystemTrayIcon::activated, button_,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Each click of a double click is a click of its own.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    button_->performClick();
            });
    // The application's own commands, on a right click.
    if (ApplicationMenu::hasCommands())
        icon_->setContextMenu(&ApplicationMenu::shared());
    // Without a host, Qt watches for one to appear and embeds the icon then.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        reportMissingTrayHostOnce();
        // A host that starts with the session may come a moment after us: only then tell.
        QTimer::singleShot(noticeDelayMs, notice_, [this] {
            if (!isInStatusArea())
                notice_->show();
        });
    }
    connect(button_, &StatusBarButton::shownInStatusArea, notice_, &StatusAreaNotice::close);
}

bool StatusItem::isInStatusArea() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

StatusItem::~StatusItem() = default;
