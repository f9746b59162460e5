#include "ViewHarness.h"

#include "ModelEffects.h"

#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

#include <mutex>

namespace {

std::mutex warningsMutex;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        (text.contains(QLatin1String(".qml:")) || text.startsWith(QLatin1String("SymbolCatalog")) ||
         QLatin1String(context.category) == QLatin1String("qml"))) {
        std::lock_guard lock(warningsMutex);
        warnings << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

void collect(QObject* object, const QString& name, bool visibleOnly, QQuickItem*& found) {
    if (found || !object)
        return;
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        if (item->objectName() == name && (!visibleOnly || item->isVisible())) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            collect(child, name, visibleOnly, found);
    }
    for (QObject* child : object->children())
        collect(child, name, visibleOnly, found);
}

void texts(QQuickItem* item, QStringList& out) {
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty() && item->opacity() > 0)
            out << text;
    }
    for (QQuickItem* child : item->childItems())
        texts(child, out);
}

} // namespace

void ViewHarness::useScratchTemporaryDirectory() {
    static QTemporaryDir* scratch = [] {
        auto* dir = new QTemporaryDir; // removed at exit by nobody: tests run in a scratch TMPDIR
        qputenv("TMPDIR", QFile::encodeName(dir->path()));
        return dir;
    }();
    (void)scratch;
}

ViewHarness::ViewHarness(const QString& viewName, const QVariantMap& initialProperties) {
    {
        std::lock_guard lock(warningsMutex);
        warnings.clear();
    }
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(collectQmlWarnings);
        return true;
    }();
    (void)installed;
    panel_ = std::make_unique<MivoltApp_Velnor::FloatingPanel>(viewName, initialProperties);
    panel_->setPosition(100, 100);
    panel_->orderFront();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    settle();
}

ViewHarness::~ViewHarness() {
    panel_.reset();
}

QQuickItem* ViewHarness::findIn(QObject* within, const QString& objectName, bool visibleOnly) {
    QQuickItem* found = nullptr;
    collect(within, objectName, visibleOnly, found);
    return found;
}

QQuickItem* ViewHarness::find(const QString& objectName) const {
    return findIn(root(), objectName);
}

QQuickItem* ViewHarness::item(const QString& objectName) const {
    QQuickItem* found = find(objectName);
    EXPECT_NE(found, nullptr) << "no item " << objectName.toStdString();
    return found;
}

void ViewHarness::settle() {
    // Layouts arrange their items when polished, which happens before the next frame.
    EXPECT_TRUE(QQuickTest::qWaitForPolish(panel_.get(), 10000));
}

QPointF ViewHarness::centreOf(QQuickItem* item) {
    settle();
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

void ViewHarness::click(QQuickItem* item) {
    QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, centreOf(item).toPoint());
}

void ViewHarness::press(QQuickItem* item) {
    QTest::mousePress(panel_.get(), Qt::LeftButton, {}, centreOf(item).toPoint());
}

void ViewHarness::release(QQuickItem* item) {
    QTest::mouseRelease(panel_.get(), Qt::LeftButton, {}, centreOf(item).toPoint());
}

void ViewHarness::secondClickOfDoubleClick(QQuickItem* item) {
    const QPointF at = centreOf(item);
    const QPointF global = panel_->mapToGlobal(at);
    for (const QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, global, Qt::LeftButton, held, {});
        QCoreApplication::sendEvent(panel_.get(), &event);
    }
}

void ViewHarness::hover(QQuickItem* item) {
    QTest::mouseMove(panel_.get(), centreOf(item).toPoint());
}

void ViewHarness::leave() {
    QTest::mouseMove(panel_.get(), QPoint(-50, -50));
}

QStringList ViewHarness::visibleTexts(QQuickItem* item) {
    QStringList out;
    texts(item, out);
    return out;
}

QStringList ViewHarness::qmlWarnings() const {
    std::lock_guard lock(warningsMutex);
    return warnings;
}

double drawnOpacity(const QQuickItem* item) {
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}
