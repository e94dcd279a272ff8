// Figures of the book shelf: the load of a 100-book and a 1,000-book shelf (list, open
// and group the files behind the loading dialog until the grid shows) and a full
// rebuild (group bar, word and cloud recount of the shown group, sort, model, one
// paint). Prints medians in milliseconds, the 1,000 / 100 ratios and the load against a
// baseline measured in the same run: a bare SQLite open of every file plus one query.
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/settingutil.h"
#include "core/startup.h"
#include "mainwindow/booklistwidget.h"
#include "net/cloudutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QListView>
#include <QPixmap>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

double median(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Figures
{
    double load = 0;
    double rebuild = 0;
    double bare = 0;
};

// The floor of any listing: open each file, ask it one question, close it.
double bareOpenAndQuery(const QStringList &paths)
{
    return median(5, [&] {
        for (const QString &path : paths) {
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
                db.setDatabaseName(path);
                if (!db.open())
                    qFatal("bare open failed");
                QSqlQuery query(db);
                if (!query.exec(QStringLiteral("select value from PnBookMsg where name = "
                                               "'bookName'")) ||
                    !query.next())
                    qFatal("bare query failed");
            }
            QSqlDatabase::removeDatabase(QStringLiteral("bare"));
        }
    });
}

// One user's shelf of `count` books in one group, measured.
Figures measure(qint64 userId, int count)
{
    CloudUtil::saveLogin(QStringLiteral("token"), QJsonObject{{QStringLiteral("id"), userId}});
    for (int i = 0; i < count; ++i)
        BookManager::creteOneBook(QStringLiteral("书%1").arg(i), userId, QPixmap(), QString(),
                                  false, 0, QString(), QString(), QString());
    Figures figures;
    figures.bare = bareOpenAndQuery(BookManager::getBookFiles(userId));
    figures.load = median(5, [&] {
        // A fresh shelf each time: every file is opened by the load.
        BookListWidget shelf;
        QSignalSpy loaded(&shelf, &BookListWidget::booksLoaded);
        shelf.resize(900, 700);
        shelf.show();
        loaded.wait(120000);
        shelf.getListView()->repaint();
    });
    BookListWidget shelf;
    QSignalSpy loaded(&shelf, &BookListWidget::booksLoaded);
    shelf.resize(900, 700);
    shelf.show();
    loaded.wait(120000);
    figures.rebuild = median(7, [&] {
        shelf.rebuildShelf();
        shelf.getListView()->repaint();
    });
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does at start: the time zone from the system file, read once.
    Startup::useSystemTimeZoneFile();
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("PennoraBench"));
    SettingUtil::setCloseAutoCloud(true);

    const Figures small = measure(501, 100);
    const Figures large = measure(502, 1000);
    out << QStringLiteral("shelf load, 100 books: %1 ms (aim < 1000)\n").arg(small.load, 0, 'f', 1);
    out << QStringLiteral("shelf rebuild, 100 books: %1 ms (aim < 150)\n")
               .arg(small.rebuild, 0, 'f', 1);
    out << QStringLiteral("shelf load, 1000 books: %1 ms\n").arg(large.load, 0, 'f', 1);
    out << QStringLiteral("shelf rebuild, 1000 books: %1 ms\n").arg(large.rebuild, 0, 'f', 1);
    out << QStringLiteral("bare open + one query per file: 100 files %1 ms, 1000 files %2 ms\n")
               .arg(small.bare, 0, 'f', 1)
               .arg(large.bare, 0, 'f', 1);
    out << QStringLiteral("load / bare: 100 books %1, 1000 books %2 (aim <= 2)\n")
               .arg(small.load / small.bare, 0, 'f', 2)
               .arg(large.load / large.bare, 0, 'f', 2);
    out << QStringLiteral("ratio 1000/100: load %1, rebuild %2 (aim <= 11)\n")
               .arg(large.load / small.load, 0, 'f', 2)
               .arg(large.rebuild / small.rebuild, 0, 'f', 2);
    out.flush();
    return 0;
}
