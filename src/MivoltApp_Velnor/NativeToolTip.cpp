#include "MivoltApp_Velnor/NativeToolTip.h"

#include <QApplication>
#include <QCursor>
#include <QTextDocument>
#include <QToolTip>

namespace MivoltApp_Velnor {

namespace {
constexpr int showDelayMs = 700;
} // namespace

NativeToolTip::NativeToolTip(QObject* parent)
    : QObject(parent) {
    delay_.setSingleShot(true);
    delay_.setInterval(showDelayMs);
    connect(&delay_, &QTimer::timeout, this, &NativeToolTip::show);
}

NativeToolTip::~NativeToolTip() {
    if (shown_ && QToolTip::text() == text_)
        QToolTip::hideText();
}

void NativeToolTip::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
    if (shown_)
        show();
}

void NativeToolTip::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged();
    if (active_)
        delay_.start();
    else
        hide();
}

void NativeToolTip::show() {
    // QToolTip is a widget: without a QApplication there is nothing to show it in.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || text_.isEmpty())
        return;
    // QToolTip guesses rich text; device names are shown as they are. Escaped inside an element,
    // the text is read as rich text and shows every character as written.
    const QString shown = Qt::mightBeRichText(text_)
                              ? QStringLiteral("<span>%1</span>").arg(text_.toHtmlEscaped())
                              : text_;
    QToolTip::showText(QCursor::pos(), shown);
    if (!shown_) {
        shown_ = true;
        emit shownChanged();
    }
}

void NativeToolTip::hide() {
    delay_.stop();
    if (!shown_)
        return;
    if (QToolTip::text() == text_)
        QToolTip::hideText();
    shown_ = false;
    emit shownChanged();
}

} // namespace MivoltApp_Velnor
