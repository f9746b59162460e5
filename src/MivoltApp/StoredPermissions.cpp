#include "MivoltApp/StoredPermissions.h"

#include "Platform/UserDefaults.h"

namespace MivoltApp {

void StoredPermissions::forget() {
    // The SDK keeps all it stores under its own group of the user defaults.
    UserDefaults::remove(QStringLiteral("Mivolt"));
}

} // namespace MivoltApp
