#include "Updater/ReleaseFeed.h"

#include "Platform/Translator.h"
// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <appstream.h>
#pragma pop_macro("signals")

#include <QCoreApplication>
#include <QTextDocumentFragment>

#include <memory>

namespace Updates {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct ArrayUnref {
    void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

constexpr Translator tr("Updates::ReleaseFeed");

QString fromUtf8(const gchar* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Only web addresses are offered to the user; anything else in a feed is dropped.
QUrl webLink(const gchar* text) {
    const QUrl url(fromUtf8(text));
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
               ? url
               : QUrl();
}

UpdateItem itemOf(AsRelease* release) {
    UpdateItem item;
    item.displayVersionString = fromUtf8(as_release_get_version(release));
    // The description is AppStream's small markup (<p>, <ul>, <li>, <em>, <code>).
    if (const gchar* description = as_release_get_description(release)) {
        // Plain text keeps the list items' bullets only when they are written out.
        QString html = QString::fromUtf8(description);
        html.replace(QLatin1String("<li>"), QStringLiteral("<p>\u2022 "))
            .replace(QLatin1String("</li>"), QLatin1String("</p>"));
        item.notes = QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
    }
    item.notesLink = webLink(as_release_get_url(release, AS_RELEASE_URL_KIND_DETAILS));
    GPtrArray* artifacts = as_release_get_artifacts(release);
    for (guint i = 0; artifacts && i < artifacts->len; ++i) {
        auto* artifact = static_cast<AsArtifact*>(g_ptr_array_index(artifacts, i));
        GPtrArray* locations = as_artifact_get_locations(artifact);
        if (!locations || locations->len == 0)
            continue;
        item.downloadLink = webLink(static_cast<const gchar*>(g_ptr_array_index(locations, 0)));
        if (AsChecksum* checksum = as_artifact_get_checksum(artifact, AS_CHECKSUM_KIND_SHA256))
            item.sha256 = fromUtf8(as_checksum_get_value(checksum));
        if (const guint64 size = as_artifact_get_size(artifact, AS_SIZE_KIND_DOWNLOAD))
            item.size = size;
        break;
    }
    return item;
}

} // namespace

ReleaseFeed::Parsed ReleaseFeed::parse(const QByteArray& data) {
    const std::unique_ptr<AsMetadata, ObjectUnref> metadata(as_metadata_new());
    const std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new(data.constData(), data.size()));
    GError* rawError = nullptr;
    const std::unique_ptr<GPtrArray, ArrayUnref> releases(
        as_metadata_parse_releases_bytes(metadata.get(), bytes.get(), &rawError));
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (!releases)
        return {std::nullopt,
                tr("The update feed could not be read: %1")
                    .arg(error ? QString::fromUtf8(error->message).trimmed() : tr("it is empty."))};
    // A feed of another kind (an RSS file, say) parses to no release at all.
    if (releases->len == 0)
        return {std::nullopt, tr("The update feed lists no release.")};

    // The file's order says nothing: the newest is the greatest version.
    AsRelease* newest = nullptr;
    for (guint i = 0; i < releases->len; ++i) {
        auto* release = static_cast<AsRelease*>(g_ptr_array_index(releases.get(), i));
        const gchar* version = as_release_get_version(release);
        if (!version || !*version)
            return {std::nullopt, tr("A release in the update feed has no version.")};
        if (as_release_get_kind(release) == AS_RELEASE_KIND_DEVELOPMENT)
            continue;
        if (!newest || as_vercmp_simple(version, as_release_get_version(newest)) > 0)
            newest = release;
    }
    if (!newest)
        return {};
    return {itemOf(newest), {}};
}

int ReleaseFeed::compareVersions(const QString& a, const QString& b) {
    return as_vercmp_simple(a.toUtf8().constData(), b.toUtf8().constData());
}

} // namespace Updates
