#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace MivoltApp_Velnor {

// A tool-tip in a window of its own (QToolTip), so it is not clipped to the small panel it
// belongs to. It shows `text` near the pointer once `active` has been true for a moment, and
// hides when `active` turns false. In QML:
//   NativeToolTip { text: qsTr("Pause recording"); active: hover.hovered }
class NativeToolTip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit NativeToolTip(QObject* parent = nullptr);
    ~NativeToolTip() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    bool active() const { return active_; }
    void setActive(bool active);
    // This tool-tip is the one on screen.
    bool shown() const { return shown_; }

signals:
    void textChanged();
    void activeChanged();
    void shownChanged();

private:
    void show();
    void hide();

    QString text_;
    bool active_ = false;
    bool shown_ = false;
    QTimer delay_;
};

} // namespace MivoltApp_Velnor
