// The book-wide search dialog on real book files: the matching and context
// rules as the list shows them, typing while a search runs, editing the shown
// chapter, opening and renaming a hit, and closing in the middle of a search.
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "db/dbutil.h"
#include "editor/findreplaceedit.h"
#include "editpage/fulltextsearchdelegate.h"
#include "tests/editor/screenshot.h"
#include "tests/editpage/searchfixture.h"
#include "tests/support/shownplain.h"
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace SearchFixture;
using IntList = QList<int>;

namespace {

constexpr int BigChapters = 300;

// Text of chapter i of the big book: about 3,000 characters with "雪" in
// every sentence, and "雪花飘落" in every tenth chapter.
QString bigText(int i)
{
    QString text;
    const QString sentence = i % 10 == 0 ? QStringLiteral("窗外雪花飘落，屋里很暖和。")
                                         : QStringLiteral("山上的雪还没有化，路很难走。");
    while (text.size() < 3000)
        text += sentence;
    return text;
}

// Text of chapter i of the book typed into: about 6,000 characters with "snow" in every
// sentence, and "snowfall" in every tenth chapter.
QString typedText(int i)
{
    QString text;
    const QString sentence = i % 10 == 0 ? QStringLiteral("The snowfall went on all night. ")
                                         : QStringLiteral("The snow lay on the hills for weeks. ");
    while (text.size() < 6000)
        text += sentence;
    return text;
}

} // namespace

class TestFullTextSearchDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void edgeTable_data();
    void edgeTable();
    void firstHitShownWhileSearching();
    void typingDuringSearch_data();
    void typingDuringSearch();
    void keysReachTheFieldWhileSearching_data();
    void keysReachTheFieldWhileSearching();
    void endMidSearch_data();
    void endMidSearch();
    void editingSavesTheChapter();
    void unreadableChapter();
    void renameStoresLegalName();
    void titleShowsNamesAsWritten();
    void hitShownWhole_data();
    void hitShownWhole();

private:
    // A shown dialog on the book with the text typed in; nullptr when it did not show.
    std::unique_ptr<BookFullTextSearchDialog> open(const QSharedPointer<OneBook> &book,
                                                   const QString &text, bool searchTitle = true);
    template <typename T> T *child(BookFullTextSearchDialog *dialog, const char *name)
    {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }

    QSharedPointer<OneBook> m_small;
    QSharedPointer<OneBook> m_big;
    QSharedPointer<OneBook> m_typedInto;
};

void TestFullTextSearchDialog::initTestCase()
{
    SkinManager::loadSkins(); // the built-in skin's colours
    const QString b50(50, QLatin1Char('b'));
    const QString c150(150, QLatin1Char('c'));
    m_small = makeBook({
        {QStringLiteral("aaa"), QStringLiteral("aaa")},
        {QStringLiteral("雪夜"), QStringLiteral("没有这个字")},
        {QStringLiteral("Apple"), QStringLiteral("apple pie")},
        {QStringLiteral("ctx"), QStringLiteral("第一句。abcdefghijXY后文。尾巴")},
        {QStringLiteral("ctx2"), QStringLiteral("开头") + b50 + QStringLiteral("XY") + c150},
        {QStringLiteral("lines"), QStringLiteral("第一行\nQZ在第二行\n第三行")},
        {QStringLiteral("end"), QStringLiteral("尾部QW")},
        {QStringLiteral("many"),
         QStringLiteral("MN。") + QString(200, QLatin1Char('d')) + QStringLiteral("MN后MN")},
    });
    QVERIFY(m_small);

    QList<Chapter> big;
    for (int i = 0; i < BigChapters; ++i)
        big.append({QStringLiteral("第%1章").arg(i + 1), bigText(i)});
    m_big = makeBook(big, QStringLiteral("大书"));
    QVERIFY(m_big);

    QList<Chapter> typed;
    for (int i = 0; i < BigChapters; ++i)
        typed.append({QStringLiteral("第%1章").arg(i + 1), typedText(i)});
    m_typedInto = makeBook(typed, QStringLiteral("雪书"));
    QVERIFY(m_typedInto);
}

void TestFullTextSearchDialog::cleanup()
{
    // No job of one test may run into the next.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QApplication::processEvents();
}

std::unique_ptr<BookFullTextSearchDialog>
TestFullTextSearchDialog::open(const QSharedPointer<OneBook> &book, const QString &text,
                               bool searchTitle)
{
    auto dialog = std::make_unique<BookFullTextSearchDialog>(book, text, nullptr);
    child<QCheckBox>(dialog.get(), "searchTitle")->setChecked(searchTitle);
    dialog->show();
    if (!dialog->model())
        return nullptr;
    return dialog;
}

void TestFullTextSearchDialog::edgeTable_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<bool>("searchTitle");
    // "name|count|context" per row, in list order.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<IntList>("firstTitleIndexes");
    QTest::addColumn<QString>("label");

    const QString b30(30, QLatin1Char('b'));
    const QString c98(98, QLatin1Char('c'));
    QTest::newRow("overlapping title, one text match")
        << "aa" << true << QStringList{"aaa|1|aaa"} << IntList{0, 1}
        << "共在 1 个章节中，找到 1 处";
    QTest::newRow("title-only hit counts nothing")
        << "雪" << true << QStringList{"雪夜|0|"} << IntList{0} << "共在 1 个章节中，找到 0 处";
    QTest::newRow("title-only hit needs the title option")
        << "雪" << false << QStringList{} << IntList{} << "未找到包含指定文本的章节";
    QTest::newRow("upper case finds no lower case")
        << "A" << true << QStringList{"Apple|0|"} << IntList{0} << "共在 1 个章节中，找到 0 处";
    QTest::newRow("lower case finds no upper case")
        << "pp" << false << QStringList{"Apple|1|apple ..."} << IntList{}
        << "共在 1 个章节中，找到 1 处";
    QTest::newRow("context after a full stop, to the next one, cut")
        << "XY" << true
        << QStringList{"ctx|1|abcdefghijXY后文。...", "ctx2|1|" + b30 + "XY" + c98 + "..."}
        << IntList{} << "共在 2 个章节中，找到 2 处";
    QTest::newRow("line feed ends the context")
        << "QZ" << true << QStringList{"lines|1|QZ在第二行..."} << IntList{}
        << "共在 1 个章节中，找到 1 处";
    QTest::newRow("context reaching the end")
        << "QW" << true << QStringList{"end|1|尾部QW"} << IntList{} << "共在 1 个章节中，找到 1 处";
    QTest::newRow("several matches, places past the context")
        << "MN" << false << QStringList{"many|3|MN。..."} << IntList{}
        << "共在 1 个章节中，找到 3 处";
}

void TestFullTextSearchDialog::edgeTable()
{
    QFETCH(QString, find);
    QFETCH(bool, searchTitle);
    QFETCH(QStringList, rows);
    QFETCH(IntList, firstTitleIndexes);
    QFETCH(QString, label);

    const auto dialog = open(m_small, find, searchTitle);
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));

    QStringList shown;
    for (const FullTextFindItem &item : std::as_const(dialog->model()->items))
        shown << QStringLiteral("%1|%2|%3")
                     .arg(item.chapter->name(), QString::number(item.contextIndexes.size()),
                          item.contextText);
    QCOMPARE(shown, rows);
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(), label);
    if (!rows.isEmpty()) {
        const FullTextFindItem &first = dialog->model()->items.first();
        QCOMPARE(first.titleIndexes, firstTitleIndexes);
        // The first hit is shown in the editor, titled with volume, name and count.
        QCOMPARE(dialog->model()->selectedRow, 0);
        QCOMPARE(child<QLabel>(dialog.get(), "chapTitleLabel")->text(),
                 FullTextSearchDelegate::titleText(QStringLiteral("第1卷"), first.chapter->name(),
                                                   int(first.contextIndexes.size())));
        QCOMPARE(child<FindReplaceEdit>(dialog.get(), "chapEdit")->toPlainText(),
                 first.chapter->getText());
    }
    if (find == QLatin1String("MN")) {
        // Positions relative to the context start, also beyond its end.
        QCOMPARE(dialog->model()->items.first().contextIndexes, (IntList{0, 203, 206}));
    }
}

void TestFullTextSearchDialog::firstHitShownWhileSearching()
{
    DebugLines lines;
    auto dialog = std::make_unique<BookFullTextSearchDialog>(m_big, QStringLiteral("雪"), nullptr);
    bool searchingAtFirstSelection = false;
    int firstSelectionRows = -1;
    // The editor is filled by the selection of row 0: note the dialog's state then.
    dialog->show();
    QVERIFY(dialog->model());
    connect(child<FindReplaceEdit>(dialog.get(), "chapEdit")->document(),
            &QTextDocument::contentsChanged, this, [&] {
                if (firstSelectionRows < 0 && dialog->model()->rowCount() > 0) {
                    firstSelectionRows = dialog->model()->rowCount();
                    searchingAtFirstSelection = dialog->isSearching();
                }
            });
    QVERIFY(waitIdle(dialog.get()));
    QCOMPARE(firstSelectionRows, 1);
    QVERIFY(searchingAtFirstSelection);
    QCOMPARE(dialog->model()->rowCount(), BigChapters);
    QCOMPARE(lines.count(QStringLiteral("BookFullTextSearchDialog::doSearch:")), 1);
}

void TestFullTextSearchDialog::typingDuringSearch_data()
{
    QTest::addColumn<QString>("keys"); // "\b" is a backspace
    QTest::addColumn<int>("searches");
    QTest::addColumn<QString>("finalText");
    QTest::newRow("three characters: one more search, for the final text")
        << "花飘落" << 2 << "雪花飘落";
    QTest::newRow("type and delete: the search stops, none follows") << "x\b" << 1 << "雪";
}

void TestFullTextSearchDialog::typingDuringSearch()
{
    QFETCH(QString, keys);
    QFETCH(int, searches);
    QFETCH(QString, finalText);

    DebugLines lines;
    const auto dialog = open(m_big, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(dialog->isSearching());
    // Typed at once, while the first search runs.
    auto *findEdit = child<QLineEdit>(dialog.get(), "findEdit");
    findEdit->setFocus();
    findEdit->setCursorPosition(findEdit->text().size());
    for (const QChar key : keys) {
        if (key == QLatin1Char('\b'))
            QTest::keyClick(findEdit, Qt::Key_Backspace);
        else
            findEdit->insert(key);
    }
    QCOMPARE(findEdit->text(), finalText);
    QVERIFY(waitIdle(dialog.get()));

    QCOMPARE(lines.count(QStringLiteral("BookFullTextSearchDialog::doSearch:")), searches);
    const QString label = child<QLabel>(dialog.get(), "resultLabel")->text();
    if (searches == 2) {
        QCOMPARE(lines.lines().filter(QStringLiteral("doSearch:")).last(),
                 QStringLiteral("BookFullTextSearchDialog::doSearch: 雪花飘落"));
        QCOMPARE(dialog->model()->rowCount(), BigChapters / 10);
        // 231 sentences of 13 characters make each of those chapters.
        QCOMPARE(label, QStringLiteral("共在 30 个章节中，找到 %1 处").arg(30 * 231));
    } else {
        // Stopped early: the hits found so far stay, and the last progress text.
        QVERIFY2(dialog->model()->rowCount() < BigChapters,
                 qPrintable(QString::number(dialog->model()->rowCount())));
        const int rows = dialog->model()->rowCount();
        if (rows == 0)
            QCOMPARE(label, QStringLiteral("未找到包含指定文本的章节"));
        else
            QVERIFY2(label.startsWith(QStringLiteral("共在 %1 个章节中").arg(rows)),
                     qPrintable(label));
    }
}

void TestFullTextSearchDialog::keysReachTheFieldWhileSearching_data()
{
    QTest::addColumn<bool>("eventsBetween"); // the event loop runs from one key to the next
    QTest::newRow("back to back") << false;
    QTest::newRow("events run between keys") << true;
}

// The author types into the empty field through the window, as the keyboard gives the
// keys: the first key starts a search of every chapter, and each later one comes while a
// search runs. Every key is in the field, in order, and the search ends up for what the
// field holds.
void TestFullTextSearchDialog::keysReachTheFieldWhileSearching()
{
    QFETCH(bool, eventsBetween);
    DebugLines lines;
    const auto dialog = open(m_typedInto, QString());
    QVERIFY(dialog);
    QVERIFY(!dialog->isSearching());
    auto *findEdit = child<QLineEdit>(dialog.get(), "findEdit");
    dialog->activateWindow();
    findEdit->setFocus();
    QTRY_VERIFY(findEdit->hasFocus());
    QWindow *window = dialog->windowHandle();
    QVERIFY(window);

    const QString keys = QStringLiteral("snowf");
    int whileSearching = 0;
    for (int i = 0; i < keys.size(); ++i) {
        // The running search's busy indicator is up and its answers come in meanwhile.
        if (i > 0 && eventsBetween)
            QCoreApplication::processEvents();
        whileSearching += dialog->isSearching() ? 1 : 0;
        // Through the window, to whatever holds the keyboard.
        QTest::keyClick(window, keys.at(i).toLatin1());
    }
    QCOMPARE(findEdit->text(), keys);
    QVERIFY2(whileSearching > 0, "every search ended before the next key");
    QVERIFY(waitIdle(dialog.get(), 60000));
    QCOMPARE(findEdit->text(), keys);
    QCOMPARE(lines.lines().filter(QStringLiteral("doSearch:")).last(),
             QStringLiteral("BookFullTextSearchDialog::doSearch: snowf"));
    QCOMPARE(dialog->model()->rowCount(), BigChapters / 10);
    // 188 sentences of 32 characters make each of those chapters.
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("共在 30 个章节中，找到 %1 处").arg(30 * 188));
}

void TestFullTextSearchDialog::endMidSearch_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed") << "close";
    QTest::newRow("accepted by opening the chapter") << "open";
    QTest::newRow("destroyed without closing") << "destroy";
}

void TestFullTextSearchDialog::endMidSearch()
{
    QFETCH(QString, how);
    SettingUtil::remove(QStringLiteral("BookFullTextSearchDialog"),
                        QStringLiteral("windowGeometry"));
    BusProbe probe(BusEvent::openChapter);
    auto dialog = open(m_big, QStringLiteral("雪"));
    QVERIFY(dialog);
    // Let the first hits arrive, the search still running.
    QElapsedTimer waited;
    waited.start();
    while (dialog->model()->rowCount() == 0 && waited.elapsed() < 5000)
        QApplication::processEvents();
    QVERIFY(dialog->model()->rowCount() > 0);
    QSharedPointer<OneChapter> shown;
    if (how == QLatin1String("open")) {
        shown = dialog->model()->items.at(dialog->model()->selectedRow).chapter;
        child<QPushButton>(dialog.get(), "openChapButton")->click();
    } else if (how == QLatin1String("close")) {
        dialog->close();
    } else {
        dialog.reset();
    }

    int rowsAtEnd = dialog ? dialog->model()->rowCount() : 0;
    if (dialog) {
        QVERIFY(!dialog->isVisible());
        QVERIFY(SettingUtil::value(QStringLiteral("BookFullTextSearchDialog"),
                                   QStringLiteral("windowGeometry"), QVariant())
                    .isValid());
    }
    // The job stops at once; nothing reaches the dialog afterwards.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(2000));
    QTest::qWait(500);
    if (dialog) {
        QVERIFY(dialog->model()->rowCount() <= rowsAtEnd + 1);
        rowsAtEnd = dialog->model()->rowCount();
        QVERIFY(!dialog->isSearching());
        QVERIFY(rowsAtEnd < BigChapters);
    }
    if (how == QLatin1String("open")) {
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(probe.openedChapters, QList<QSharedPointer<OneChapter>>{shown});
    } else {
        QVERIFY(probe.openedChapters.isEmpty());
    }
    dialog.reset();
    QTest::qWait(50);
}

void TestFullTextSearchDialog::editingSavesTheChapter()
{
    const auto book = makeBook({{QStringLiteral("编辑"), QStringLiteral("旧的雪")}});
    QVERIFY(book);
    const auto chapter = chapterNamed(book, QStringLiteral("编辑"));
    const qint64 rows = textRows(book, chapter);
    BusProbe probe(BusEvent::chapterTextChanged);
    const auto dialog = open(book, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    auto *edit = child<FindReplaceEdit>(dialog.get(), "chapEdit");
    QVERIFY(edit->isEnabled());
    QVERIFY(probe.textChanged.isEmpty());

    // Highlighting again changes no text: nothing is stored.
    const QDateTime before = chapter->textUpdatedAt();
    edit->setSearchText(QStringLiteral("旧"));
    edit->setSearchText(QStringLiteral("雪"));
    QVERIFY(probe.textChanged.isEmpty());
    QCOMPARE(chapter->textUpdatedAt(), before);
    // Replacing the text by itself edits the document but leaves the text: nothing is stored.
    child<QLineEdit>(dialog.get(), "replaceEdit")->setText(QStringLiteral("雪"));
    child<QPushButton>(dialog.get(), "replaceAllButton")->click();
    QVERIFY(probe.textChanged.isEmpty());
    QCOMPARE(chapter->textUpdatedAt(), before);

    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(chapter->getText(), QStringLiteral("旧的雪x"));
    QCOMPARE(probe.textChanged, QList<OneChapter *>{chapter.data()});
    // The caret is remembered; edits keep no versions.
    QCOMPARE(chapter->selection().toInt(), 4);
    QCOMPARE(textRows(book, chapter), rows);

    // Undo is saved as well.
    child<QPushButton>(dialog.get(), "undo")->click();
    QCOMPARE(chapter->getText(), QStringLiteral("旧的雪"));
    QCOMPARE(probe.textChanged.size(), 2);
}

void TestFullTextSearchDialog::unreadableChapter()
{
    const auto book = makeBook({{QStringLiteral("雪一"), QStringLiteral("雪在文中")},
                                {QStringLiteral("雪二"), QStringLiteral("雪也在文中")}});
    QVERIFY(book);
    const auto spoilt = chapterNamed(book, QStringLiteral("雪一"));
    spoilText(book, spoilt);
    const QByteArray blob = storedBlob(book, spoilt);
    BusProbe probe(BusEvent::chapterTextChanged);

    const auto dialog = open(book, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    // Still found by its name, with no text match; the other by its text.
    QCOMPARE(dialog->model()->rowCount(), 2);
    QCOMPARE(dialog->model()->items.at(0).chapter, spoilt);
    QVERIFY(dialog->model()->items.at(0).contextIndexes.isEmpty());
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("共在 2 个章节中，找到 1 处"));

    // Shown, but never editable: nothing is saved over the stored text.
    auto *edit = child<FindReplaceEdit>(dialog.get(), "chapEdit");
    QCOMPARE(dialog->model()->selectedRow, 0);
    QVERIFY(!edit->isEnabled());
    edit->insertPlainText(QStringLiteral("新"));
    QCOMPARE(storedBlob(book, spoilt), blob);
    QVERIFY(probe.textChanged.isEmpty());

    // Without the title option it is no hit at all.
    child<QCheckBox>(dialog.get(), "searchTitle")->setChecked(false);
    auto *findEdit = child<QLineEdit>(dialog.get(), "findEdit");
    findEdit->setText(QString());
    findEdit->setText(QStringLiteral("雪"));
    QVERIFY(waitIdle(dialog.get()));
    QCOMPARE(dialog->model()->rowCount(), 1);
    QCOMPARE(dialog->model()->items.at(0).chapter->name(), QStringLiteral("雪二"));
}

void TestFullTextSearchDialog::renameStoresLegalName()
{
    const auto book = makeBook({{QStringLiteral("雪夜"), QStringLiteral("一场雪")}});
    QVERIFY(book);
    const auto dialog = open(book, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    bool asked = false;
    QTimer::singleShot(0, this, [&] {
        auto *confirm = dialog->findChild<BaseDialog *>();
        if (!confirm)
            return;
        asked = true;
        confirm->findChild<QLineEdit *>()->setText(QStringLiteral("雪:晨?"));
        confirm->accept();
    });
    child<QPushButton>(dialog.get(), "editTitle")->click();
    QVERIFY(asked);
    const auto chapter = chapterNamed(book, QStringLiteral("雪晨"));
    QVERIFY(chapter);
    QCOMPARE(BookFixture::column(BookFixture::pathOf(book),
                                 QStringLiteral("select name from PnChapter where id = ?"),
                                 {chapter->id()}),
             QStringList{"雪晨"});
    // The title line shows the stored name and the editor's match count.
    QCOMPARE(child<QLabel>(dialog.get(), "chapTitleLabel")->text(),
             QStringLiteral("【第1卷】雪晨 - (1)"));
}

// A volume name with tags reads as written in the title line.
void TestFullTextSearchDialog::titleShowsNamesAsWritten()
{
    const auto book = makeBook({{QStringLiteral("雪夜"), QStringLiteral("一场雪")}});
    QVERIFY(book);
    book->getSubsections(false).last()->setName(QStringLiteral("<b>上卷</b>"));
    const auto dialog = open(book, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    QTRY_COMPARE(ShownPlain::shown(child<QLabel>(dialog.get(), "chapTitleLabel")),
                 QStringLiteral("【<b>上卷</b>】雪夜 - (1)"));
    saveShot(dialog.get(), QStringLiteral("fulltextsearch-markupname"));
}

void TestFullTextSearchDialog::hitShownWhole_data()
{
    QTest::addColumn<QString>("find");
    QTest::newRow("ideographs") << "在第二";
    QTest::newRow("letters reaching below the line") << "pp";
    QTest::newRow("letters and ideographs") << "XY";
}

// A row of the hit list at the dialog's default size draws its title and
// snippet whole: the same ink as when the row had room to spare.
void TestFullTextSearchDialog::hitShownWhole()
{
    QFETCH(QString, find);
    const auto dialog = open(m_small, find);
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    QCOMPARE(dialog->size(), QSize(550, 750));
    saveShot(dialog.get(), QStringLiteral("fulltextsearch-") + QTest::currentDataTag());
    auto *list = child<QListView>(dialog.get(), "findResultListView");
    QAbstractItemDelegate *delegate = list->itemDelegate();
    const QModelIndex index = dialog->model()->index(0, 0);
    QVERIFY(index.isValid());
    dialog->model()->selectedRow = -1; // no selection panel under the text
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    const int width = list->viewport()->width();
    option.rect = QRect(0, 0, width, 0);
    const int rowHeight = delegate->sizeHint(option, index).height();
    // The dark pixels of the row painted `height` pixels high.
    auto ink = [&](int height) {
        QImage image(width, rowHeight + 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(list->font());
        painter.setPen(Qt::black);
        option.rect = QRect(0, 0, width, height);
        delegate->paint(&painter, option, index);
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        return count;
    };
    QCOMPARE(ink(rowHeight), ink(rowHeight + 60));
}

PN_TEST_MAIN(TestFullTextSearchDialog)
#include "tst_fulltextsearchdialog.moc"
