// Figures of the book shelf: the load of a 100-book and a 1,000-book shelf (list, open
// and group the files behind the loading dialog until the grid shows) and a full
// rebuild (group bar, word and cloud recount of the shown group, sort, model, one
// paint). Prints medians in milliseconds and the 1,000 / 100 ratios.
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/settingutil.h"
#include "mainwindow/booklistwidget.h"
#include "net/cloudutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QListView>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Figures
{
    double load = 0;
    double rebuild = 0;
};

// One user's shelf of `count` books in one group, measured.
Figures measure(qint64 userId, int count)
{
    CloudUtil::saveLogin(QStringLiteral("token"), QJsonObject{{QStringLiteral("id"), userId}});
    for (int i = 0; i < count; ++i)
        BookManager::creteOneBook(QStringLiteral("书%1").arg(i), userId, QPixmap(), QString(),
                                  false, 0, QString(), QString(), QString());
    Figures figures;
    figures.load = bench::median(bench::timeRuns(5, [&] {
        // A fresh shelf each time: every file is opened by the load.
        BookListWidget shelf;
        QSignalSpy loaded(&shelf, &BookListWidget::booksLoaded);
        shelf.resize(900, 700);
        shelf.show();
        loaded.wait(120000);
        shelf.getListView()->repaint();
    }));
    BookListWidget shelf;
    QSignalSpy loaded(&shelf, &BookListWidget::booksLoaded);
    shelf.resize(900, 700);
    shelf.show();
    loaded.wait(120000);
    figures.rebuild = bench::median(bench::timeRuns(7, [&] {
        shelf.rebuildShelf();
        shelf.getListView()->repaint();
    }));
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("PennoraBench"));
    SettingUtil::setCloseAutoCloud(true);

    const Figures small = measure(501, 100);
    const Figures large = measure(502, 1000);
    bench::out()
        << QStringLiteral("shelf load, 100 books: %1 ms (aim < 1000)\n").arg(small.load, 0, 'f', 1);
    bench::out() << QStringLiteral("shelf rebuild, 100 books: %1 ms (aim < 150)\n")
                        .arg(small.rebuild, 0, 'f', 1);
    bench::out() << QStringLiteral("shelf load, 1000 books: %1 ms\n").arg(large.load, 0, 'f', 1);
    bench::out()
        << QStringLiteral("shelf rebuild, 1000 books: %1 ms\n").arg(large.rebuild, 0, 'f', 1);
    bench::out() << QStringLiteral("ratio 1000/100: load %1, rebuild %2 (aim < 12)\n")
                        .arg(large.load / small.load, 0, 'f', 2)
                        .arg(large.rebuild / small.rebuild, 0, 'f', 2);
    bench::out().flush();
    return 0;
}
