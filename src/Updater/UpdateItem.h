#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Updates {

// The newest release a feed offers, as read from its <release> entry.
struct UpdateItem {
    QString displayVersionString;
    // Release notes as plain text (the feed's <description> without its markup).
    QString notes;
    // The page with the release's details (<url type="details">).
    QUrl notesLink;
    // The artifact to download (<artifact><location>), with its size and SHA-256 when given.
    QUrl downloadLink;
    std::optional<quint64> size;
    QString sha256;

    // Where the "Download" button leads: the artifact, else the release's page.
    QUrl downloadPage() const { return downloadLink.isValid() ? downloadLink : notesLink; }
};

} // namespace Updates
