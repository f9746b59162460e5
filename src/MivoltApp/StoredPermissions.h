#pragma once

namespace MivoltApp {

// What the application and the recorder SDK remember between runs about devices and grants:
// the preferred camera and microphone and any stored capture grant.
class StoredPermissions {
public:
    static void forget();
};

} // namespace MivoltApp
