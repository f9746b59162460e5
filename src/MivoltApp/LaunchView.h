#pragma once

#include <QMainWindow>
#include <QString>

class QProcess;
class QPushButton;
class QToolButton;

namespace MivoltApp {

// The demo-style chooser: "Open Velnor Style" starts the auxiliary application, "More info:"
// links to the SDK's page, the gear menu resets the stored permissions. Opened only when the
// user asks for it (MivoltApp --chooser, or the desktop entry's action).
class LaunchView : public QMainWindow {
    Q_OBJECT

public:
    // `productPage` without a scheme ("mivolt.example.com"); `velnorExecutable` is what
    // "Open Velnor Style" starts.
    LaunchView(QString productPage, QString velnorExecutable, QWidget* parent = nullptr);

    QPushButton* openVelnorStyleButton() const { return openVelnor_; }
    QPushButton* openHalvexStyleButton() const { return openHalvex_; }
    QPushButton* moreInfoLink() const { return moreInfo_; }
    QToolButton* settingsMenuButton() const { return settings_; }

    // The child deletes itself once it is done (see AuxiliaryApplication::open).
    QProcess* openVelnorStyle();
    void openHalvexStyle() {}
    void openMoreInfo();
    // Asks first; forgets the stored permissions only when the user agrees.
    void resetPermissions();

private:
    QString productPage_;
    QString velnorExecutable_;
    QPushButton* openVelnor_;
    QPushButton* openHalvex_;
    QPushButton* moreInfo_;
    QToolButton* settings_;
};

} // namespace MivoltApp
