/*
 * Loads the words of the switched-on groups from ssw.db on first use and searches texts for them.
 * instance() builds the shared manager over that file; findWord() goes through getAllWords(),
 * which fills the list once and afterwards returns it from memory. A change to the database is
 * therefore not seen by a manager that has already loaded.
 */
#include "db/sensitivewordmanager.h"

#include "core/pathutil.h"
#include "db/dbutil.h"
#include "db/sswgroupdao.h"
#include "db/sswworddao.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {
QMutex g_wordMutex;
std::atomic<SensitiveWordManager *> g_wordManager{nullptr};
} // namespace

SensitiveWordManager *SensitiveWordManager::instance()
{
    if (SensitiveWordManager *manager = g_wordManager.load())
        return manager;
    // The lock is taken only while no manager is visible yet; later calls return above without it.
    QMutexLocker locker(&g_wordMutex);
    // Checked again under the lock, as another thread may have built the manager while this one
    // waited.
    if (!g_wordManager.load()) {
        const QString dir = PathUtil::sswDbDir();
        QDir().mkpath(dir);
        g_wordManager.store(new SensitiveWordManager(dir + QStringLiteral("ssw.db")));
    }
    return g_wordManager.load();
}

SensitiveWordManager::SensitiveWordManager(const QString &dbPath, QObject *parent)
    : QObject(parent)
    , groupDao(new SswGroupDao(dbPath, this))
    , wordDao(new SswWordDao(dbPath, this))
{
    groupDao->checkTable();
    wordDao->checkTable();
}

SensitiveWordManager::~SensitiveWordManager() = default;

QStringList SensitiveWordManager::getAllWords()
{
    if (!loaded) {
        // Set first: a file that fails to load is not asked again for every block.
        loaded = true;
        QSqlQuery query(DBUtil::getDatabase(wordDao->dbPath));
        // The same word may stand in several groups, so distinct keeps it from being listed and
        // searched twice.
        if (!query.prepare(QStringLiteral("select distinct word from WORDS where groupId in "
                                          "(select id from GROUPS where used = 1)")) ||
            !query.exec()) {
            qCritical().noquote() << "SensitiveWordManager::getAllWords:"
                                  << query.lastError().text();
        } else {
            while (query.next())
                words << query.value(0).toString();
        }
    }
    return words;
}

QString SensitiveWordManager::findWord(const QString &text)
{
    for (const QString &word : getAllWords()) {
        // Every text contains the empty string, so an empty word would match at once and hide the
        // real ones.
        if (!word.isEmpty() && text.contains(word, Qt::CaseSensitive))
            return word;
    }
    return QString();
}
