#pragma once

#include <QString>

class QGuiApplication;

// What an application tells the code that drives it: that launching has finished, and that the
// user started it again while it runs ("reopen").
class ApplicationDelegate {
public:
    struct Notification {
        QString name;
        QGuiApplication* application = nullptr;
    };

    virtual ~ApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching(const Notification& notification) = 0;
    // Whether the application should do its default reopen handling.
    virtual bool applicationShouldHandleReopen(QGuiApplication* sender, bool hasVisibleWindows) = 0;
};
