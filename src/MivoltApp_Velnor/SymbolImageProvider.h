#pragma once

#include <QQuickImageProvider>

namespace MivoltApp_Velnor {

// Symbols as images, for places that take an image rather than an item (the icons of native
// menu items): "image://symbol/video" is the "video" symbol in the palette's text colour.
class SymbolImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "symbol";

    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace MivoltApp_Velnor
