// The book-wide search dialog on real book files: the matching and context
// rules as the list shows them, typing while a search runs, editing the shown
// chapter, opening and renaming a hit, and closing in the middle of a search.
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "db/dbutil.h"
#include "editor/findreplaceedit.h"
#include "editpage/fulltextsearchdelegate.h"
#include "editpage/fulltextsearchjob.h"
#include "tests/editor/screenshot.h"
#include "tests/editpage/searchfixture.h"
#include "tests/support/shownplain.h"
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <memory>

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

// Text of chapter i of the book searched for "ab": 180 of its 300 chapters hold it twice.
QString abText(int i)
{
    return i % 5 < 3 ? QStringLiteral("第%1章里有ab，还有一个ab。").arg(i + 1)
                     : QStringLiteral("第%1章没有那两个字母。").arg(i + 1);
}

QSharedPointer<OneBook> makeAbBook()
{
    QList<Chapter> chapters;
    for (int i = 0; i < BigChapters; ++i)
        chapters.append({QStringLiteral("第%1章").arg(i + 1), abText(i)});
    return makeBook(chapters, QStringLiteral("字母书"));
}

// Holds the first search job that comes to the chapter at the given place in its list,
// before the job looks at its stop, until released; every other job and chapter passes.
// The search is still running then, whatever the machine's speed.
class SearchGate
{
public:
    explicit SearchGate(qsizetype at)
    {
        FullTextSearchJob::setBeforeChapter([state = m_state, at](qsizetype index) {
            qsizetype seen = state->furthest.load();
            while (index > seen && !state->furthest.compare_exchange_weak(seen, index)) {
            }
            if (index != at || state->used.exchange(true))
                return;
            QMutexLocker lock(&state->mutex);
            state->held = true;
            while (!state->open)
                state->opened.wait(&state->mutex);
        });
    }
    ~SearchGate()
    {
        release();
        FullTextSearchJob::setBeforeChapter(nullptr);
    }
    // A job waits at the gate.
    bool held() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->held;
    }
    void release()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->open = true;
        m_state->opened.wakeAll();
    }
    // The furthest chapter any search job came to.
    qsizetype furthest() const { return m_state->furthest.load(); }

private:
    struct State
    {
        std::atomic<bool> used{false};
        std::atomic<qsizetype> furthest{-1};
        QMutex mutex;
        QWaitCondition opened;
        bool held = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The texts of the toasts the dialog shows now.
QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent)) {
        if (!toast->isClosing())
            texts << toast->text();
    }
    return texts;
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
    void typedBackToTheSearchedText_data();
    void typedBackToTheSearchedText();
    void replaceAfterTypingBack_data();
    void replaceAfterTypingBack();
    void endMidSearch_data();
    void endMidSearch();
    void editingSavesTheChapter();
    void unreadableChapter();
    void renameStoresLegalName();
    void titleShowsNamesAsWritten();
    void hitShownWhole_data();
    void hitShownWhole();
    void enterInTheSearchField_data();
    void enterInTheSearchField();

private:
    // A shown dialog on the book with the text typed in; nullptr when it did not show.
    std::unique_ptr<BookFullTextSearchDialog> open(const QSharedPointer<OneBook> &book,
                                                   const QString &text, bool searchTitle = true);
    // Gives the search field the keyboard of its window.
    static bool focusFindEdit(BookFullTextSearchDialog *dialog);
    // Types "x" and BackSpace into the focused search field through the window, the event
    // loop running between them; or posts both keys and runs the loop once.
    static void typeXAndBack(BookFullTextSearchDialog *dialog, bool posted);
    template <typename T> T *child(BookFullTextSearchDialog *dialog, const char *name)
    {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }

    QSharedPointer<OneBook> m_small;
    QSharedPointer<OneBook> m_big;
    QSharedPointer<OneBook> m_typedInto;
    QSharedPointer<OneBook> m_ab;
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

    m_ab = makeAbBook();
    QVERIFY(m_ab);
}

void TestFullTextSearchDialog::cleanup()
{
    // No job of one test may run into the next.
    QVERIFY(FullTextSearchJob::pool()->waitForDone(10000));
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
    QTest::newRow("type and delete: the stopped search runs again, to its end")
        << "x\b" << 2 << "雪";
}

void TestFullTextSearchDialog::typingDuringSearch()
{
    QFETCH(QString, keys);
    QFETCH(int, searches);
    QFETCH(QString, finalText);

    DebugLines lines;
    // The first search waits before its second chapter until the keys are typed.
    SearchGate gate(1);
    const auto dialog = open(m_big, QStringLiteral("雪"));
    QVERIFY(dialog);
    QVERIFY(dialog->isSearching());
    QTRY_VERIFY(gate.held());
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
    gate.release();
    QVERIFY(waitIdle(dialog.get()));

    QCOMPARE(lines.count(QStringLiteral("BookFullTextSearchDialog::doSearch:")), searches);
    QCOMPARE(lines.lines().filter(QStringLiteral("doSearch:")).last(),
             QStringLiteral("BookFullTextSearchDialog::doSearch: ") + finalText);
    // The list and the count are those of a search of every chapter for the final text.
    int rows = 0;
    qsizetype total = 0;
    for (int i = 0; i < BigChapters; ++i) {
        rows += bigText(i).contains(finalText) ? 1 : 0;
        total += bigText(i).count(finalText);
    }
    QCOMPARE(dialog->model()->rowCount(), rows);
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("共在 %1 个章节中，找到 %2 处").arg(rows).arg(total));
}

void TestFullTextSearchDialog::keysReachTheFieldWhileSearching_data()
{
    QTest::addColumn<bool>("eventsBetween"); // the event loop runs from one key to the next
    QTest::newRow("back to back") << false;
    QTest::newRow("events run between keys") << true;
}

// The author types into the empty field through the window, as the keyboard gives the
// keys: the first key starts a search of every chapter, which waits at its tenth chapter
// until the last key is in, so each later key comes while a search runs. Every key is in
// the field, in order, and the search ends up for what the field holds.
void TestFullTextSearchDialog::keysReachTheFieldWhileSearching()
{
    QFETCH(bool, eventsBetween);
    DebugLines lines;
    SearchGate gate(10);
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
        // The first search has found what lies before the gate: nothing stops it before.
        if (i == 0)
            QTRY_VERIFY(gate.held());
    }
    QCOMPARE(findEdit->text(), keys);
    QCOMPARE(whileSearching, int(keys.size()) - 1);
    gate.release();
    QVERIFY(waitIdle(dialog.get(), 60000));
    QCOMPARE(findEdit->text(), keys);
    QCOMPARE(lines.lines().filter(QStringLiteral("doSearch:")).last(),
             QStringLiteral("BookFullTextSearchDialog::doSearch: snowf"));
    QCOMPARE(dialog->model()->rowCount(), BigChapters / 10);
    // 188 sentences of 32 characters make each of those chapters.
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("共在 30 个章节中，找到 %1 处").arg(30 * 188));
}

bool TestFullTextSearchDialog::focusFindEdit(BookFullTextSearchDialog *dialog)
{
    auto *findEdit = dialog->findChild<QLineEdit *>(QStringLiteral("findEdit"));
    dialog->activateWindow();
    findEdit->setFocus();
    findEdit->setCursorPosition(findEdit->text().size());
    return QTest::qWaitFor([findEdit] { return findEdit->hasFocus(); }) && dialog->windowHandle();
}

void TestFullTextSearchDialog::typeXAndBack(BookFullTextSearchDialog *dialog, bool posted)
{
    if (!posted) {
        QTest::keyClick(dialog->windowHandle(), Qt::Key_X);
        QCoreApplication::processEvents();
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Backspace);
        return;
    }
    QWidget *field = QApplication::focusWidget();
    for (const auto &[key, text] :
         {std::pair{Qt::Key_X, QStringLiteral("x")}, std::pair{Qt::Key_Backspace, QString()}}) {
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    QCoreApplication::processEvents();
}

void TestFullTextSearchDialog::typedBackToTheSearchedText_data()
{
    QTest::addColumn<int>("holdAt");  // the chapter the first search waits at
    QTest::addColumn<bool>("posted"); // both keys in one turn of the event loop
    QTest::newRow("keys through the window, some hits shown") << 100 << false;
    QTest::newRow("two keys in one turn, before any hit") << 0 << true;
}

// "x" and BackSpace typed while the search for "ab" runs leave the field at "ab": the
// stopped search is searched again, and the list and the count are those of every chapter.
void TestFullTextSearchDialog::typedBackToTheSearchedText()
{
    QFETCH(int, holdAt);
    QFETCH(bool, posted);
    DebugLines lines;
    SearchGate gate(holdAt);
    const auto dialog = open(m_ab, QStringLiteral("ab"));
    QVERIFY(dialog);
    QVERIFY(focusFindEdit(dialog.get()));
    QTRY_VERIFY(gate.held());
    int before = 0;
    for (int i = 0; i < holdAt; ++i)
        before += abText(i).contains(QStringLiteral("ab")) ? 1 : 0;
    QTRY_COMPARE(dialog->model()->rowCount(), before);
    QVERIFY(dialog->isSearching());

    typeXAndBack(dialog.get(), posted);
    auto *findEdit = child<QLineEdit>(dialog.get(), "findEdit");
    QCOMPARE(findEdit->text(), QStringLiteral("ab"));
    gate.release();
    QVERIFY(waitIdle(dialog.get()));

    QList<QSharedPointer<OneChapter>> holding;
    for (const auto &chapter : chapters(m_ab)) {
        if (chapter->getText().contains(QStringLiteral("ab")))
            holding << chapter;
    }
    QCOMPARE(holding.size(), 180);
    QList<QSharedPointer<OneChapter>> listed;
    for (const FullTextFindItem &item : std::as_const(dialog->model()->items))
        listed << item.chapter;
    QCOMPARE(listed, holding);
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("共在 180 个章节中，找到 360 处"));
    QCOMPARE(lines.lines().filter(QStringLiteral("doSearch:")),
             QStringList(2, QStringLiteral("BookFullTextSearchDialog::doSearch: ab")));
    // Nothing more follows.
    QTest::qWait(50);
    QVERIFY(!dialog->isSearching());
    QCOMPARE(dialog->model()->rowCount(), 180);
}

void TestFullTextSearchDialog::replaceAfterTypingBack_data()
{
    QTest::addColumn<bool>("whileSearching"); // pressed while the stopped search still runs
    QTest::addColumn<int>("spoilt");          // the chapter whose text cannot be read, or -1
    QTest::newRow("after the search settled") << false << -1;
    QTest::newRow("while the search runs") << true << -1;
    QTest::newRow("a chapter that cannot be read") << false << 7;
}

// 替换全部章节 after "x" and BackSpace typed into a running search for "ab": every chapter
// that holds "ab" is replaced in, and 全部替换完成 is said only when that is done.
void TestFullTextSearchDialog::replaceAfterTypingBack()
{
    QFETCH(bool, whileSearching);
    QFETCH(int, spoilt);
    const auto book = makeAbBook();
    QVERIFY(book);
    // The chapters made from abText, after the one every new book has.
    const QList<QSharedPointer<OneChapter>> every = chapters(book);
    QVERIFY(every.size() >= BigChapters);
    const QList<QSharedPointer<OneChapter>> all = every.mid(every.size() - BigChapters);
    QCOMPARE(all.last()->name(), QStringLiteral("第%1章").arg(BigChapters));
    QByteArray spoiltBlob;
    if (spoilt >= 0) {
        spoilText(book, all.at(spoilt));
        spoiltBlob = storedBlob(book, all.at(spoilt));
    }

    SearchGate gate(100);
    const auto dialog = open(book, QStringLiteral("ab"));
    QVERIFY(dialog);
    QVERIFY(focusFindEdit(dialog.get()));
    QTRY_VERIFY(gate.held());
    QTRY_VERIFY(dialog->model()->rowCount() > 0);
    typeXAndBack(dialog.get(), false);
    QCOMPARE(child<QLineEdit>(dialog.get(), "findEdit")->text(), QStringLiteral("ab"));
    if (!whileSearching) {
        gate.release();
        QVERIFY(waitIdle(dialog.get()));
    }
    QCOMPARE(dialog->isSearching(), whileSearching);

    QVERIFY(!replaceAllChapters(dialog.get(), QStringLiteral("Q")).isNull());
    gate.release();
    QVERIFY(waitIdle(dialog.get(), 60000));

    // In the book file: no chapter holds "ab" any more, each replaced where it held it.
    for (int i = 0; i < all.size(); ++i) {
        if (i == spoilt) {
            QCOMPARE(storedBlob(book, all.at(i)), spoiltBlob);
            continue;
        }
        QCOMPARE(all.at(i)->getText(),
                 abText(i).replace(QStringLiteral("ab"), QStringLiteral("Q")));
    }
    const QStringList toasts = toastTexts(dialog.get());
    if (spoilt < 0) {
        QVERIFY2(toasts.contains(QStringLiteral("全部替换完成")), qPrintable(toasts.join('|')));
    } else {
        // Whether it holds "ab" cannot be told: the replace is not done, and says which.
        QVERIFY2(!toasts.contains(QStringLiteral("全部替换完成")), qPrintable(toasts.join('|')));
        QVERIFY2(!toasts.filter(QStringLiteral("以下章节未能替换")).isEmpty(),
                 qPrintable(toasts.join('|')));
        QVERIFY2(!toasts.filter(QStringLiteral("【%1】").arg(all.at(spoilt)->name())).isEmpty(),
                 qPrintable(toasts.join('|')));
    }
    // The search after the replace finds nothing left.
    QCOMPARE(dialog->model()->rowCount(), 0);
    QCOMPARE(child<QLabel>(dialog.get(), "resultLabel")->text(),
             QStringLiteral("未找到包含指定文本的章节"));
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
    // The search waits at its tenth chapter, the first hits shown, until the dialog ends.
    SearchGate gate(10);
    auto dialog = open(m_big, QStringLiteral("雪"));
    QVERIFY(dialog);
    QTRY_VERIFY(gate.held());
    QTRY_VERIFY(dialog->model()->rowCount() > 0);
    QVERIFY(dialog->isSearching());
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
    // The job stops at its next check; nothing reaches the dialog afterwards.
    gate.release();
    QVERIFY(FullTextSearchJob::pool()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (dialog) {
        QCOMPARE(dialog->model()->rowCount(), rowsAtEnd);
        QVERIFY(!dialog->isSearching());
    }
    // The job went no further than the chapter it was held at, and no other one started.
    QCOMPARE(gate.furthest(), qsizetype(10));
    if (how == QLatin1String("open")) {
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(probe.openedChapters, QList<QSharedPointer<OneChapter>>{shown});
    } else {
        QVERIFY(probe.openedChapters.isEmpty());
    }
    dialog.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

void TestFullTextSearchDialog::enterInTheSearchField_data()
{
    QTest::addColumn<bool>("replaceOpen");
    QTest::newRow("replace area closed") << false;
    QTest::newRow("replace area open") << true;
}

// Enter typed into the search field, then a key: the shown chapter stays as it was, and the
// key goes to the search field, whatever the replace area shows.
void TestFullTextSearchDialog::enterInTheSearchField()
{
    QFETCH(bool, replaceOpen);
    const QString text = QStringLiteral("一二三一二三");
    const auto book = makeBook({{QStringLiteral("回车"), text}});
    QVERIFY(book);
    const auto chapter = chapterNamed(book, QStringLiteral("回车"));
    const auto dialog = open(book, QStringLiteral("二"));
    QVERIFY(dialog);
    QVERIFY(waitIdle(dialog.get()));
    QCOMPARE(dialog->model()->selectedRow, 0);
    if (replaceOpen)
        child<QPushButton>(dialog.get(), "openReplaceButton")->click();
    child<QLineEdit>(dialog.get(), "replaceEdit")->setText(QStringLiteral("Z"));
    QVERIFY(focusFindEdit(dialog.get()));

    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    QCOMPARE(child<FindReplaceEdit>(dialog.get(), "chapEdit")->toPlainText(), text);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_X);
    QVERIFY(waitIdle(dialog.get()));
    QCOMPARE(chapter->getText(), text);
    QCOMPARE(child<QLineEdit>(dialog.get(), "findEdit")->text(), QStringLiteral("二x"));
    QVERIFY(dialog->isVisible());
}

PN_TEST_MAIN(TestFullTextSearchDialog)
#include "tst_fulltextsearchdialog.moc"
