#pragma once

#include <QByteArrayView>

namespace Updates {

// Checks the detached Ed25519 signature of a feed (64 raw bytes over the file's exact bytes).
class FeedSignature {
public:
    // False for a wrong signature, a malformed one, or a public key that is not 32 bytes.
    static bool verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey);
};

} // namespace Updates
