#pragma once

#include <QMainWindow>

namespace MivoltApp {

// The window the application opens at launch: "Close this window", which it does itself as
// soon as it is shown, so that no launcher window stays open.
class CloseMeView : public QMainWindow {
    Q_OBJECT

public:
    explicit CloseMeView(QWidget* parent = nullptr);

signals:
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace MivoltApp
