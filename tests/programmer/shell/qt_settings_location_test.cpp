/*
 * Checks that the settings folder does not depend on which program asks for it. The test points
 * the configuration root at a temporary folder, asks Qt for the main program's location, then
 * calls UserSettingsFolder() under two application names and compares. The environment and the
 * name are shared by the whole process, so both are put back before the checks.
 */
#include "qt_settings_location.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// marlisk-cli has a name of its own, yet must look where Marlisk saves.
TEST(UserSettingsFolder, IsMarlisksAppConfigLocationForEitherProgram)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString oldName = QCoreApplication::applicationName();

    QCoreApplication::setApplicationName(QStringLiteral("Marlisk"));
    const std::string marlisk = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
    const std::string asMarlisk = UserSettingsFolder();
    QCoreApplication::setApplicationName(QStringLiteral("marlisk-cli"));
    const std::string asCli = UserSettingsFolder();

    QCoreApplication::setApplicationName(oldName);
    // A null value means the variable was not set, which differs from set but empty, so it is
    // removed again and not set to nothing.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

#ifndef _WIN32
    // Windows does not take its configuration folder from this variable, so the exact path is
    // checked elsewhere.
    EXPECT_EQ(marlisk, home.path().toStdString() + "/Marlisk");
#endif
    EXPECT_EQ(asMarlisk, marlisk);
    EXPECT_EQ(asCli, marlisk);
}

}  // namespace
