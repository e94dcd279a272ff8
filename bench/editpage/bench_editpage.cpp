// Time to first paint of a book's edit page: the page built, N chapter tabs
// restored into it (as a book tab reopens them), the window shown, until the
// current chapter editor has painted once. Prints medians in milliseconds for
// 0 and 20 tabs and their ratio.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editor/chapteredit.h"
#include "editpage/editpage.h"
#include "editpage/editwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Watches the whole application for the first paint of the widget the page
// shows in front: the current chapter editor's viewport, or the page itself
// without tabs. The target is looked up at each paint, since the page picks
// its current tab only when it is first shown.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(EditPage *page)
        : m_page(page)
    {}
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && watched == target())
            painted = true;
        return false;
    }

private:
    QObject *target() const
    {
        const QList<EditWidget *> pages = m_page->getEditWidgets();
        if (pages.isEmpty())
            return m_page;
        ChapterEdit *editor = pages.first()->currentEdit();
        return editor ? editor->viewport() : nullptr;
    }
    EditPage *m_page;
};

QSharedPointer<OneBook> makeBook(int chapters)
{
    auto book = bench::newBook();
    const auto volume = book->getSubsections(false).at(1);
    QString text;
    for (int p = 0; p < 40; ++p)
        text += QStringLiteral("　　这是基准章节的一段文字，用来填满编辑器的第一屏。") +
                QLatin1Char('\n');
    for (int i = 0; i < chapters; ++i) {
        const int n = int(volume->getChapters(false).size());
        auto chapter = volume->insertChapterToNext(n - 1, QStringLiteral("第%1章").arg(i + 1), 0,
                                                   QString(), QDateTime(), QDateTime());
        chapter->setText(text);
    }
    return book;
}

double openOnce(const QSharedPointer<OneBook> &book, int tabs)
{
    QElapsedTimer timer;
    timer.start();
    QWidget host;
    host.resize(1100, 640);
    auto *layout = new QVBoxLayout(&host);
    auto *page = new EditPage(book, &host);
    layout->addWidget(page);
    const auto chapters = book->getSubsections(false).at(1)->getChapters(false);
    for (int i = 0; i < tabs && i < chapters.size(); ++i)
        page->openChapter(chapters.at(i));
    PaintProbe probe(page);
    QCoreApplication::instance()->installEventFilter(&probe);
    host.show();
    while (!probe.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = timer.nsecsElapsed() / 1e6;
    QCoreApplication::instance()->removeEventFilter(&probe);
    page->close();
    return ms;
}

double median(const QSharedPointer<OneBook> &book, int tabs, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        ms.push_back(openOnce(book, tabs));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    return bench::median(ms);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    qputenv("HOME", world.path().toUtf8());
    QApplication app(argc, argv);
    const auto book = makeBook(20);
    openOnce(book, 1); // warm-up: fonts, icons, style
    const double empty = median(book, 0, 7);
    const double twenty = median(book, 20, 7);
    bench::reportValue(QStringLiteral("edit page, no tabs, to first paint"), empty);
    bench::reportValue(QStringLiteral("edit page, 20 chapter tabs restored, to first paint"),
                       twenty);
    bench::reportRatio(QStringLiteral("ratio 20 tabs / no tabs"), twenty / empty);
    return 0;
}
