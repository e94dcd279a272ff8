#include "tests/support/testworld.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
TestWorld *g_world = nullptr;
}

TestWorld::TestWorld()
{
    Q_ASSERT(m_dir.isValid());
    g_world = this;
    qputenv("PENNORA_APP_DIR", m_dir.path().toUtf8());
    const QString settingsDir = m_dir.filePath(QStringLiteral("user-settings"));
    QDir().mkpath(settingsDir);
    qputenv("XDG_CONFIG_HOME", settingsDir.toUtf8());
    // The author's folders (Documents, where chapter backups go) lie under the home folder:
    // a home of its own keeps every file the test writes in its temporary folder.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    // Caches and data of the libraries below Qt (fonts, shaders) follow the home folder
    // only when these are unset; a developer's own values would lead them out of the world.
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
    // Temporary files, this process's and every child's: a killed child cannot remove its own
    // temporary folders, but inside the world they go when the world does.
    const QString temp = m_dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    qputenv("TMPDIR", temp.toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
}

TestWorld::~TestWorld()
{
    g_world = nullptr;
}

QString TestWorld::appDir() const
{
    return m_dir.path();
}

QString TestWorld::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

TestWorld *TestWorld::instance()
{
    return g_world;
}
