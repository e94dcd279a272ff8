// Figures of the catalogue on big books: the first load and a full reload
// (open, sort, build the models, one page painted), and one drag-and-drop
// move in a 2,000-chapter volume. Prints medians in milliseconds and the
// 20,000 / 2,000 ratio of the first load.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/dbutil.h"
#include "editpage/cataloguewidget.h"
#include "editpage/chapterlistdelegate.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/outlinelistmodel.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QLoggingCategory>
#include <QMap>
#include <QMimeData>
#include <QSignalSpy>

namespace {

// A book of n chapters spread over `volumes` ordinary volumes, written straight into the file.
QString makeBook(int n, int volumes)
{
    auto book = bench::newBook();
    const QString path = book->getFile().fileName();
    QList<qint64> ids{book->getSubsections(false).at(1)->id().toLongLong()};
    for (int v = 1; v < volumes; ++v)
        ids << book->insertSubsectionToNext(v, QStringLiteral("第%1卷").arg(v + 1), 0, QDateTime())
                   ->id()
                   .toLongLong();
    book.reset();
    const int per = n / volumes;
    bench::writeBookFile(path, [&](const bench::BookFileWriter &file) {
        file.exec(QStringLiteral("delete from PnChapter where subId = ?"), {ids.first()});
        qint64 id = 100000;
        for (int v = 0; v < volumes; ++v) {
            for (int i = 0; i < per; ++i, ++id)
                file.insertChapter({id, ids.at(v), QStringLiteral("第%1章 风起").arg(i + 1),
                                    i + 1 < per ? id + 1 : -1, 1234});
        }
    });
    return path;
}

// The chapter list as the catalogue shows it, 260 x 800.
struct ChapterList
{
    explicit ChapterList(const QSharedPointer<OneBook> &book)
        : model(book, &view)
        , delegate(&view, 0)
    {
        view.setUniformItemSizes(true);
        view.resize(260, 800);
        view.setItemDelegate(&delegate);
        model.setReverse(false);
        view.setModel(&model);
    }
    ~ChapterList() { view.setModel(nullptr); }
    QListView view;
    ChapterListModel model;
    ChapterListDelegate delegate;
};

// Open, sort and build the models as the first load does; then paint one page.
double firstLoad(const QString &path)
{
    return bench::medianMs(5, [&] {
        auto book = BookManager::openOneBook(QFile(path));
        for (const auto &volume : book->getSubsections(false))
            volume->getChapters(false);
        book->getOutline()->getChapters(false);
        ChapterList list(book);
        list.model.setGroupExpend(1, true);
        OutlineListModel outline(book->getOutline(), &list.view);
        outline.setReverse(false);
        list.view.grab();
    });
}

// Opens the book and reads every chapter list, without any widget.
void openAndList(const QString &path)
{
    auto book = BookManager::openOneBook(QFile(path));
    for (const auto &volume : book->getSubsections(false))
        volume->getChapters(false);
    book->getOutline()->getChapters(false);
}

// Copies of the book whose chapter links were broken (every 50th chapter links one
// further on): the first load of each repairs its own copy.
QStringList brokenCopies(const QString &path, int runs)
{
    QStringList copies;
    for (int i = 0; i < runs; ++i) {
        const QString copy = path + QStringLiteral(".broken%1.pnb").arg(i);
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            qFatal("copy failed");
        bench::exec(DBUtil::getDatabase(copy),
                    QStringLiteral("update PnChapter set nextId = nextId + 1 where id % 50 = 0 "
                                   "and nextId > 0"));
        DBUtil::removeDatabase(copy);
        copies << copy;
    }
    return copies;
}

// The catalogue widget itself, from its first show to its lists.
double widgetLoad(const QString &path)
{
    return bench::medianMs(3, [&] {
        auto book = BookManager::openOneBook(QFile(path));
        CatalogueWidget catalogue(nullptr, book);
        QSignalSpy loaded(&catalogue, &CatalogueWidget::listsLoaded);
        catalogue.resize(260, 800);
        catalogue.show();
        if (!loaded.wait(60000))
            qFatal("the catalogue did not load");
        catalogue.grab();
    });
}

// What a sync's end does: re-sort the lists, reset the views with every volume open.
double fullReload(const QString &path)
{
    auto book = BookManager::openOneBook(QFile(path));
    ChapterList list(book);
    for (int v = 0; v < list.model.subsectionCount(); ++v)
        list.model.setGroupExpend(v, true);
    return bench::medianMs(5, [&] {
        list.model.reload(true);
        book->getOutline()->getChapters(true);
        list.view.scrollTo(list.model.index(list.model.rowCount() / 2));
        list.view.grab();
    });
}

void benchMove()
{
    const QString path = makeBook(2000, 1);
    auto book = BookManager::openOneBook(QFile(path));
    ChapterListModel model(book, nullptr);
    model.setReverse(false);
    model.setGroupExpend(1, true);
    const int header = model.rowOfPosition(1, -1);
    int round = 0;
    const double ms = bench::medianMs(21, [&] {
        // Alternately the first chapter to the middle and back to the top.
        const int from = round % 2 == 0 ? header + 1 : header + 1000;
        const int to = round % 2 == 0 ? header + 1001 : header + 1;
        ++round;
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(from)}));
        if (!model.dropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex()))
            qFatal("move refused");
    });
    bench::reportValue("drag-and-drop move in a 2000-chapter volume (one transaction)", ms);
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::ProgramFolder world;
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench::setLabelWidth(65);
    QMap<int, double> loads;
    for (int n : {2000, 20000}) {
        const QString path = makeBook(n, 10);
        loads[n] = firstLoad(path);
        bench::reportValue(
            QStringLiteral("first load, %1 chapters in 10 volumes (models + page)").arg(n),
            loads[n]);
        bench::reportValue(QStringLiteral("  catalogue widget, show to lists, %1 chapters").arg(n),
                           widgetLoad(path));
        bench::reportValue(QStringLiteral("  full reload, all volumes open, %1 chapters").arg(n),
                           fullReload(path));
    }
    {
        const QString path = makeBook(20000, 10);
        // In turn, so that a machine whose speed drifts does not tilt the ratio.
        const QStringList copies = brokenCopies(path, 5);
        const auto [intact, repaired] = bench::measureInTurn(
            5, [&](int) { openAndList(path); }, [&](int i) { openAndList(copies.at(i)); });
        bench::reportValue(QStringLiteral("open + list, 20000 chapters, intact"), intact.median);
        bench::reportValue(QStringLiteral("open + list + repair, 20000 chapters, 400 links broken"),
                           repaired.median);
        bench::reportRatio(QStringLiteral("repair / intact open, 20000 chapters (aim <= 2)"),
                           repaired.median / intact.median);
    }
    bench::reportRatio(QStringLiteral("first load 20000 / 2000 chapters (limit 15)"),
                       loads[20000] / loads[2000]);
    bench::out() << "first load, 2000 chapters: limit 300 ms\n";
    benchMove();
    return 0;
}
