#include "MivoltApp_Velnor/SymbolImageProvider.h"

#include "MivoltApp_Velnor/SymbolCatalog.h"

#include <QGuiApplication>
#include <QPalette>

namespace MivoltApp_Velnor {

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const int side =
        requestedSize.isValid() ? qMax(requestedSize.width(), requestedSize.height()) : 32;
    QImage image = SymbolCatalog::image(id, side, QGuiApplication::palette().color(QPalette::Text));
    if (size)
        *size = image.size();
    return image;
}

} // namespace MivoltApp_Velnor
