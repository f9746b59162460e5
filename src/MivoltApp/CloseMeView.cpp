#include "MivoltApp/CloseMeView.h"

#include "Platform/ApplicationMenu.h"

#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>

namespace MivoltApp {

CloseMeView::CloseMeView(QWidget* parent)
    : QMainWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* text = new QLabel(tr("Close this window"));
    text->setAlignment(Qt::AlignCenter);
    text->setFixedSize(320, 240);
    setCentralWidget(text);
    menuBar()->addMenu(&ApplicationMenu::shared());
}

void CloseMeView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit shown();
    // Closed on the next turn of the event loop, once the window system has it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace MivoltApp
