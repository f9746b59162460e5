#pragma once

#include "Platform/StatusAreaNotice.h"
#include "Platform/StatusBarButton.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;

// An item in the desktop's status area (the system tray), shown while its button has an image.
// A left click is a click on its button. Where no tray host runs yet, this is said once on
// standard error and, when none has come a moment later, in a small window that explains how to
// get one; the icon appears as soon as a host starts, and the window then goes.
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    StatusBarButton* button() const { return button_; }

    // Whether a tray host shows the icon now.
    bool isInStatusArea() const;

private:
    QSystemTrayIcon* icon_;
    StatusBarButton* button_;
    StatusAreaNotice* notice_;
};
