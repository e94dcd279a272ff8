// The main window at its default size in the built-in skin: the controls of
// the home page and of a book's edit page show their whole text, and nothing
// empty takes room. PN_SCREENSHOT_DIR=<folder> keeps each view for a look by eye.
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpage.h"
#include "editpage/editpageform.h"
#include "editpage/morefunctionswidget.h"
#include "lock/lockutil.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/latewritewidget.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mywritewidget.h"
#include "mainwindow/writehistorywidget.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "widgets/customline.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

using namespace ShelfFixture;

class TestDefaultLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeTextShown_data();
    void wholeTextShown();
    void catalogueTabStandsOut_data();
    void catalogueTabStandsOut();
    void moreFunctionsHasNoDarkBar();
    void chapterListLiesOnTheGround_data();
    void chapterListLiesOnTheGround();
    void quietTextsRead_data();
    void quietTextsRead();

private:
    EditPage *bookPage() const { return m_bookPage; }
    void showPage(QWidget *page);

    std::unique_ptr<MainWindow> m_window;
    QPointer<EditPage> m_bookPage;
};

void TestDefaultLook::initTestCase()
{
    QVERIFY(DarkSkin::install());
    signIn();
    // A book on the shelf, so the home page shows a card.
    QVERIFY(makeBook(QStringLiteral("书架上的书")));
    SettingUtil::setCloseAutoCloud(true);
    MainPage::setPageFactory(MainPage::MyWrite,
                             [](QWidget *parent) { return new MyWriteWidget(parent); });
    MainWindow::setBookPageFactory([](const QSharedPointer<OneBook> &book, QWidget *parent) {
        return new EditPage(book, parent);
    });
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->size(), QSize(1200, 800));
    auto *shelf = m_window->findChild<BookListWidget *>();
    QVERIFY(shelf);
    QVERIFY(QTest::qWaitFor([&] { return !shelf->isLoading(); }, 10000));
    saveShot(m_window.get(), QStringLiteral("look-home"));

    QSharedPointer<OneBook> book = makeBook(QStringLiteral("默认大小"));
    QVERIFY(book);
    EventBus::post(BusEvent::openBook, &book);
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("mainStack"));
    m_bookPage = qobject_cast<EditPage *>(stack->currentWidget());
    QVERIFY(m_bookPage);
    QVERIFY(QTest::qWaitFor([&] { return bookPage()->catalogueWidget()->chapterModel(); }, 10000));
    // The style bar is open, as the author has it while choosing a colour.
    auto *fontStyle = bookPage()->findChild<QAbstractButton *>(QStringLiteral("fontStyle"));
    QVERIFY(fontStyle);
    if (!fontStyle->isChecked())
        fontStyle->click();
    QApplication::processEvents();
    saveShot(m_window.get(), QStringLiteral("look-book"));
}

void TestDefaultLook::cleanupTestCase()
{
    Utils::setExiting();
    m_window.reset();
    Utils::resetExiting();
}

void TestDefaultLook::showPage(QWidget *page)
{
    m_window->findChild<QStackedWidget *>(QStringLiteral("mainStack"))->setCurrentWidget(page);
}

void TestDefaultLook::wholeTextShown_data()
{
    QTest::addColumn<bool>("home");
    QTest::addColumn<QString>("name");
    QTest::newRow("码字记录: 本周") << true << "week";
    QTest::newRow("码字记录: 本月") << true << "month";
    QTest::newRow("新建章节") << false << "newChapter";
    QTest::newRow("新建分卷") << false << "newSubsection";
    QTest::newRow("style bar: 颜色") << false << "fontColor";
}

// What the style needs for the text, its padding and border fits the button's size.
void TestDefaultLook::wholeTextShown()
{
    QFETCH(bool, home);
    QFETCH(QString, name);
    QWidget *page = home ? static_cast<QWidget *>(m_window->getMainPage()) : bookPage();
    showPage(page);
    auto *button = page->findChild<QAbstractButton *>(name);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    const QSize needed = button->sizeHint();
    QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
             qPrintable(QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
                            .arg(button->text())
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(button->width())
                            .arg(button->height())));
}

void TestDefaultLook::catalogueTabStandsOut_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("other");
    QTest::newRow("章节") << "chapters"
                          << "outlines";
    QTest::newRow("大纲") << "outlines"
                          << "recycles";
    QTest::newRow("回收站") << "recycles"
                            << "chapters";
}

// The tab of the list the catalogue shows is told apart from the others at a glance.
void TestDefaultLook::catalogueTabStandsOut()
{
    QFETCH(QString, chosen);
    QFETCH(QString, other);
    showPage(bookPage());
    auto *catalogueButton = bookPage()->findChild<QAbstractButton *>(QStringLiteral("catalogue"));
    if (!catalogueButton->isChecked())
        catalogueButton->click();
    auto *chosenTab = bookPage()->catalogueWidget()->findChild<QAbstractButton *>(chosen);
    auto *otherTab = bookPage()->catalogueWidget()->findChild<QAbstractButton *>(other);
    QVERIFY(chosenTab && otherTab);
    QTest::mouseClick(chosenTab, Qt::LeftButton);
    QVERIFY(chosenTab->isChecked());
    QTest::mouseMove(m_window.get(), QPoint(600, 400));
    const QColor on = LookProbe::mainColor(LookProbe::shown(chosenTab));
    const QColor off = LookProbe::mainColor(LookProbe::shown(otherTab));
    QVERIFY2(LookProbe::distance(on, off) >= LookProbe::SeenDifference,
             qPrintable(on.name() + QStringLiteral(" beside ") + off.name()));
}

// The tool panel takes its skin, and below the switches shows the background, not a dark band.
void TestDefaultLook::moreFunctionsHasNoDarkBar()
{
    EditPage *page = bookPage();
    showPage(page);
    auto *functions = page->findChild<QAbstractButton *>(QStringLiteral("functions"));
    QVERIFY(functions);
    functions->click();
    MoreFunctionsWidget *panel = page->moreFunctionsWidget();
    QVERIFY(panel && panel->isVisible());
    // The function buttons join their flow once the event loop shows them.
    QTRY_VERIFY(panel->findChild<QAbstractButton *>(QStringLiteral("hideButton"))->isVisible());
    // Shown, they take their places once the panel's layouts have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveShot(m_window.get(), QStringLiteral("look-morefunctions"));
    const QImage shot = panel->grab().toImage();
    const QColor background = shot.pixelColor(shot.width() - 3, shot.height() - 3);
    // The panel is drawn by the skin's rules for it.
    QCOMPARE(background, SkinManager::getColor(QStringLiteral("background")));
    for (CustomLine *line : panel->findChildren<CustomLine *>()) {
        if (!line->isVisible())
            continue;
        const QImage drawn = line->grab().toImage();
        for (int y = 0; y < drawn.height(); ++y) {
            const QColor c = drawn.pixelColor(drawn.width() / 2, y);
            QVERIFY2(qAbs(qGray(c.rgb()) - qGray(background.rgb())) < 48,
                     qPrintable(QStringLiteral("%1 row %2 is %3 on %4")
                                    .arg(line->objectName())
                                    .arg(y)
                                    .arg(c.name(), background.name())));
        }
    }
}

void TestDefaultLook::chapterListLiesOnTheGround_data()
{
    DarkSkin::addSkinRows();
}

// The catalogue's chapter list lies on the skin's ground like the rest of the left
// panel, and its names read on it.
void TestDefaultLook::chapterListLiesOnTheGround()
{
    QFETCH(int, skin);
    const DarkSkin::Current current(skin, true);
    QVERIFY(current.ok());
    showPage(bookPage());
    auto *catalogueButton = bookPage()->findChild<QAbstractButton *>(QStringLiteral("catalogue"));
    if (!catalogueButton->isChecked())
        catalogueButton->click();
    QTest::mouseClick(
        bookPage()->catalogueWidget()->findChild<QAbstractButton *>(QStringLiteral("chapters")),
        Qt::LeftButton);
    auto *list = bookPage()->catalogueWidget()->findChild<QAbstractItemView *>(
        QStringLiteral("chapterListView"));
    QVERIFY(list && list->isVisible());
    QVERIFY(list->model() && list->model()->rowCount() > 0);
    // No row under the mouse: none shows its hover ground.
    QTest::mouseMove(m_window.get(), QPoint(600, 400));
    QTRY_VERIFY(!list->viewport()->underMouse());
    saveShot(m_window.get(), QStringLiteral("look-book-") + SkinManager::getCurrentSkin().getKey());
    const QColor expected = SkinManager::getColor(QStringLiteral("background"));
    const QColor ground = LookProbe::mainColor(LookProbe::shown(list->viewport()));
    const LookProbe::Reading names = LookProbe::reading(list->viewport());
    QVERIFY2(LookProbe::distance(ground, expected) <= 2,
             qPrintable(ground.name() + QStringLiteral(" instead of ") + expected.name()));
    QVERIFY2(names.contrast >= LookProbe::ReadableContrast, qPrintable(names.toString()));
}

void TestDefaultLook::quietTextsRead_data()
{
    // In the built-in skin these texts are the main text at half strength, as that
    // skin names them, and they stay so; the dark skin gives them a text colour of its
    // own.
    QTest::addColumn<QString>("what");
    QTest::newRow("dark: a book card's last chapter") << "card chapter";
    QTest::newRow("dark: 今日总字数") << "today words";
    QTest::newRow("dark: 今日总用时") << "today time";
    QTest::newRow("dark: 最近创作's 暂无记录") << "no recent book";
    QTest::newRow("dark: 码字锁定剩余's time") << "lock time";
}

// The texts the home page sets back behind its main ones still read on the dark ground.
void TestDefaultLook::quietTextsRead()
{
    QFETCH(QString, what);
    const DarkSkin::Current current(DarkSkin::Index, true);
    QVERIFY(current.ok());
    if (what == QLatin1String("lock time")) {
        // The edit page's status bar while a time lock runs: what is left, in the lock's red.
        showPage(bookPage());
        LockUtil::startLock(true, 30);
        const auto unlock = qScopeGuard([] { LockUtil::resetForTests(); });
        QLabel *left = bookPage()->form()->lockCount;
        QTRY_VERIFY(left->isVisible());
        QVERIFY(LookProbe::waitForStillPicture(left));
        saveShot(m_window.get(),
                 QStringLiteral("look-book-lock-") + SkinManager::getCurrentSkin().getKey());
        const LookProbe::Reading seen = LookProbe::reading(left);
        QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
        return;
    }
    showPage(m_window->getMainPage());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *writing = m_window->findChild<MyWriteWidget *>();
    QVERIFY(writing && writing->isVisible());
    // Shown again, the shelf loads its books anew and hides its cards meanwhile.
    BookListWidget *books = writing->getBookListWidget();
    QTRY_VERIFY(!books->isLoading());
    QListView *shelf = books->getListView();
    QVERIFY(shelf->isVisible());
    // The mouse away from the cards: none shows its hover look.
    QTest::mouseMove(m_window.get(), QPoint(m_window->width() / 2, 5));
    QTRY_VERIFY(!shelf->viewport()->underMouse());
    QImage text;
    if (what == QLatin1String("card chapter")) {
        QVERIFY(shelf->model());
        QTRY_VERIFY(shelf->model()->rowCount() > 0);
        // The card is read once the shelf has laid it out in view.
        QRect card;
        QTRY_VERIFY((card = shelf->visualRect(shelf->model()->index(0, 0)),
                     shelf->viewport()->rect().contains(card)));
        // The card writes its last chapter in the line below the title, under the cover.
        text = LookProbe::shown(shelf->viewport())
                   .copy(QRect(card.left() + 20, card.top() + 199, 120, 20));
    } else if (what == QLatin1String("no recent book")) {
        // Before any book was written in: the card says so where the book would be.
        auto *late = writing->findChild<LateWriteWidget *>();
        QVERIFY(late && late->isVisible());
        QSharedPointer<OneBook> latest = late->getBook();
        const auto restore = qScopeGuard(
            [&] { late->onEventBus(BusEvent::latestBookChanged, latest ? &latest : nullptr); });
        late->onEventBus(BusEvent::latestBookChanged, nullptr);
        QVERIFY(LookProbe::waitForStillPicture(late));
        // The note's line lies just below the card's middle, under the icon.
        const QRect r = late->contentsRect();
        text = LookProbe::shown(late).copy(QRect(r.right() / 2 - 40, r.bottom() / 2 + 1, 80, 20));
        saveShot(m_window.get(),
                 QStringLiteral("look-home-empty-") + SkinManager::getCurrentSkin().getKey());
    } else {
        WriteHistoryWidget *today = writing->getWriteHistoryWidget();
        QVERIFY(today->isVisible());
        // The titles stand above the figures, left the words and right the time.
        const QPoint c = today->contentsRect().center();
        const int left = what == QLatin1String("today words") ? c.x() - 100 : c.x() + 20;
        text = LookProbe::shown(today).copy(QRect(left, c.y() - 10, 80, 18));
    }
    saveShot(m_window.get(), QStringLiteral("look-home-") + SkinManager::getCurrentSkin().getKey());
    const LookProbe::Reading seen = LookProbe::reading(text);
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

PN_TEST_MAIN(TestDefaultLook)
#include "tst_defaultlook.moc"
