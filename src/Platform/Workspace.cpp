#include "Platform/Workspace.h"

#include <QDesktopServices>

namespace {
Workspace::Opener& opener() {
    static Workspace::Opener o;
    return o;
}
} // namespace

bool Workspace::open(const QUrl& url) {
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void Workspace::setOpener(Opener o) {
    opener() = std::move(o);
}
