#pragma once

#include "Platform/StatusBarButton.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;

// An item in the desktop's status area (the system tray), shown while its button has an image.
// A left click is a click on its button. Where no tray host runs yet, this is said once on
// standard error; the icon appears as soon as a host starts.
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    StatusBarButton* button() const { return button_; }

private:
    QSystemTrayIcon* icon_;
    StatusBarButton* button_;
};
