// The user defaults hold grants (the screen-cast restore token among them): nobody else may read
// them, whatever the umask.
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

TEST(UserDefaultsTest, TheSettingsFileAndTheFoldersMadeForItArePrivate) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const mode_t saved = ::umask(022); // the usual umask, which would make them readable
    QCoreApplication::setOrganizationName(QStringLiteral("Mivolt"));
    QCoreApplication::setApplicationName(QStringLiteral("UserDefaultsTest"));
    UserDefaults::setValue(QStringLiteral("screenCast/restoreToken"), QStringLiteral("secret"));
    ::umask(saved);

    const QString file = QSettings().fileName();
    ASSERT_TRUE(file.startsWith(config)) << file.toStdString();
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(config + QStringLiteral("/Mivolt")), 0700u);
    EXPECT_EQ(modeOf(config), 0700u);
    EXPECT_EQ(UserDefaults::value(QStringLiteral("screenCast/restoreToken")).toString(), "secret");
    // A later write keeps the file private.
    UserDefaults::remove(QStringLiteral("screenCast/restoreToken"));
    EXPECT_EQ(modeOf(file), 0600u);
    qunsetenv("XDG_CONFIG_HOME");
}
