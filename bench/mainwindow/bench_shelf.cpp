// Figures of the book shelf: the load of a 100-book and a 1,000-book shelf (list, open
// and group the files behind the loading dialog until the grid shows) and a full
// rebuild (group bar, word and cloud recount of the shown group, sort, model, one
// paint). Prints medians in milliseconds, the 1,000 / 100 ratios and the load against a
// baseline measured in the same run: a bare SQLite open of every file plus one query.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/settingutil.h"
#include "mainwindow/booklistwidget.h"
#include "net/cloudutil.h"

#include <QApplication>
#include <QJsonObject>
#include <QListView>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

struct Figures
{
    double load = 0;
    double rebuild = 0;
    double bare = 0;
};

// The floor of any listing: open each file, ask it one question, close it.
double bareOpenAndQuery(const QStringList &paths)
{
    return bench::medianMs(5, [&] {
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
        bench::newBook(QStringLiteral("书%1").arg(i), userId);
    Figures figures;
    figures.bare = bareOpenAndQuery(BookManager::getBookFiles(userId));
    figures.load = bench::medianMs(5, [&] {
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
    figures.rebuild = bench::medianMs(7, [&] {
        shelf.rebuildShelf();
        shelf.getListView()->repaint();
    });
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::ProgramFolder world;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("PennoraBench"));
    SettingUtil::setCloseAutoCloud(true);

    const Figures small = measure(501, 100);
    const Figures large = measure(502, 1000);
    bench::setLabelWidth(44);
    bench::reportValue(QStringLiteral("shelf load, 100 books (aim < 1000)"), small.load);
    bench::reportValue(QStringLiteral("shelf rebuild, 100 books (aim < 150)"), small.rebuild);
    bench::reportValue(QStringLiteral("shelf load, 1000 books"), large.load);
    bench::reportValue(QStringLiteral("shelf rebuild, 1000 books"), large.rebuild);
    bench::reportValue(QStringLiteral("bare open + one query per file, 100 files"), small.bare);
    bench::reportValue(QStringLiteral("bare open + one query per file, 1000 files"), large.bare);
    // No aim at 100: the load also decodes and paints a screenful of covers (about 1.5 ms
    // a card), which a bare open does not, and at 100 books that is half the load.
    bench::reportRatio(QStringLiteral("load / bare, 100 books"), small.load / small.bare);
    bench::reportRatio(QStringLiteral("load / bare, 1000 books (aim <= 2)"),
                       large.load / large.bare);
    bench::reportRatio(QStringLiteral("load 1000 / 100 books (aim <= 11)"),
                       large.load / small.load);
    bench::reportRatio(QStringLiteral("rebuild 1000 / 100 books (aim <= 11)"),
                       large.rebuild / small.rebuild);
    return 0;
}
