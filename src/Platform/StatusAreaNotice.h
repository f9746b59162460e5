#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;

// A small window saying that the desktop has no system tray to show the application's icon in,
// how to get one, and how to reach the application without it. It closes itself once the icon
// is shown in a tray after all.
class StatusAreaNotice : public QObject {
    Q_OBJECT

public:
    explicit StatusAreaNotice(QObject* parent = nullptr);
    ~StatusAreaNotice() override;

    void show();
    void close();
    bool isShown() const;

private:
    QPointer<QMessageBox> box_;
};
