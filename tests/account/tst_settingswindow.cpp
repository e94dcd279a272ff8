// The settings window makes its pages lazily, once each; the about page
// shows the program's constants; the coin card follows the stored user.
#include "account/aboutpage.h"
#include "account/coincountwidget.h"
#include "account/settingpageindex.h"
#include "account/settingwindow.h"
#include "account/skinsettingpage.h"
#include "account/usersettingpage.h"
#include "account/writesettingpage.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "net/cloudutil.h"
#include "tests/editor/screenshot.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Opens the settings window, the about page and the coin card and checks them through their named
// child widgets: which pages exist, how the tabs look, whether the text can be read and which
// numbers are shown. init() stores the same small user record before each test, and the dark pack
// is installed once beforehand for the test that selects it. Tests with a _data function run once
// per row. The colour checks measure the shown window, so they first move the mouse off the widget
// they measure. Events posted on EventBus are expected to take effect before post() returns.
class TestSettingsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstShowMakesOnlyTheAccountPage();
    void everyTabMakesItsPageOnce_data();
    void everyTabMakesItsPageOnce();
    void currentTabStandsOut_data();
    void currentTabStandsOut();
    void skinChangeReloadsTheSheet();
    void accountPageCanBeRead_data();
    void accountPageCanBeRead();
    void aboutPageShowsTheVersion();
    void coinCardFollowsTheStoredUser();
};

namespace {
// Looks a tab button up by object name and gives null when there is none. It takes a plain C
// string, so the tests can pass literals or the data of a QByteArray column.
QPushButton *tab(SettingWindow &window, const char *name)
{
    return window.findChild<QPushButton *>(QLatin1String(name));
}
} // namespace

void TestSettingsWindow::initTestCase()
{
    QVERIFY(DarkSkin::install()); // the built-in skin's colours, the dark pack listed
}

void TestSettingsWindow::init()
{
    // The record has an id and a name but no other field. accountPageCanBeRead() relies on that:
    // qqEdit stays empty and shows its hint.
    CloudUtil::saveLogin(QStringLiteral("t"), {{QStringLiteral("id"), 41},
                                               {QStringLiteral("name"), QStringLiteral("作者")}});
}

void TestSettingsWindow::firstShowMakesOnlyTheAccountPage()
{
    SettingWindow window;
    // Constructing the window makes no page yet, and page() answers null for a page that has not
    // been made. Showing the window is what creates the account page.
    QVERIFY(!window.page(SettingPageIndex::User));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(qobject_cast<UserSettingPage *>(window.page(SettingPageIndex::User)));
    QVERIFY(!window.page(SettingPageIndex::Skin));
    QVERIFY(!window.page(SettingPageIndex::Write));
    QVERIFY(!window.page(SettingPageIndex::About));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentWidget(), window.page(SettingPageIndex::User));
    QVERIFY(tab(window, "userTab")->isChecked());
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
    QCOMPARE(window.windowTitle(), QStringLiteral("设置"));
}

// The account tab has no row here: its page is made on show, so clicking it would leave one page
// in the stack where the test expects two.
void TestSettingsWindow::everyTabMakesItsPageOnce_data()
{
    // The column names must match the QFETCH names. The tab name is a QByteArray so that
    // constData() can be handed to tab().
    QTest::addColumn<QByteArray>("tabName");
    QTest::addColumn<int>("index");
    QTest::newRow("skins") << QByteArray("skinTab") << int(SettingPageIndex::Skin);
    QTest::newRow("writing") << QByteArray("writeTab") << int(SettingPageIndex::Write);
    QTest::newRow("about") << QByteArray("aboutTab") << int(SettingPageIndex::About);
}

void TestSettingsWindow::everyTabMakesItsPageOnce()
{
    QFETCH(QByteArray, tabName);
    QFETCH(int, index);
    SettingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));

    QTest::mouseClick(tab(window, tabName.constData()), Qt::LeftButton);
    // A QPointer turns null when its object is deleted. If the window rebuilt the page on the way
    // back, the comparison below would see null against the new page and fail.
    QPointer<QWidget> page = window.page(index);
    QVERIFY(page);
    QCOMPARE(stack->currentWidget(), page.data());

    // Away and back: the same page, and the stack holds each page once.
    QTest::mouseClick(tab(window, "userTab"), Qt::LeftButton);
    QCOMPARE(stack->currentWidget(), window.page(SettingPageIndex::User));
    QTest::mouseClick(tab(window, tabName.constData()), Qt::LeftButton);
    QCOMPARE(window.page(index), page.data());
    QCOMPARE(stack->currentWidget(), page.data());
    // Two pages: the account page made on show and the one made by the first click. A page added
    // again on return would make it three.
    QCOMPARE(stack->count(), 2);
    // Clicking the current tab again changes nothing.
    QTest::mouseClick(tab(window, tabName.constData()), Qt::LeftButton);
    QCOMPARE(stack->currentWidget(), page.data());
    QCOMPARE(stack->count(), 2);
}

void TestSettingsWindow::currentTabStandsOut_data()
{
    QTest::addColumn<QByteArray>("tabName");
    // Unlike the test above, this one includes the account tab, since only the look of the tabs
    // matters here.
    QTest::newRow("账号信息") << QByteArray("userTab");
    QTest::newRow("主题切换") << QByteArray("skinTab");
    QTest::newRow("码字设置") << QByteArray("writeTab");
    QTest::newRow("关于") << QByteArray("aboutTab");
}

// At its default size in the built-in skin, the current tab's background is
// told apart from every other tab's at a glance.
void TestSettingsWindow::currentTabStandsOut()
{
    QFETCH(QByteArray, tabName);
    SettingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *current = tab(window, tabName.constData());
    QTest::mouseClick(current, Qt::LeftButton);
    QVERIFY(current->isChecked());
    // Takes the pointer off the tab just clicked, so that a hover look does not end up in the
    // measured colours.
    QTest::mouseMove(window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget")));
    saveShot(&window, QStringLiteral("settings-") + QString::fromLatin1(tabName));
    // The colour is taken from the tab as it is shown, not from the style sheet, so it is what the
    // user would see.
    const QColor checked = LookProbe::mainColor(LookProbe::shown(current));
    for (const char *other : {"userTab", "skinTab", "writeTab", "aboutTab"}) {
        // QByteArray compares its characters with the C string, not the addresses. The current tab
        // is skipped, which leaves three comparisons in each row.
        if (tabName == other)
            continue;
        const QColor unchecked = LookProbe::mainColor(LookProbe::shown(tab(window, other)));
        // On failure the message names both tabs with their colours, which tells more than the
        // bare comparison.
        QVERIFY2(LookProbe::distance(checked, unchecked) >= LookProbe::SeenDifference,
                 qPrintable(QStringLiteral("%1 %2 beside %3 %4")
                                .arg(QString::fromLatin1(tabName), checked.name(),
                                     QString::fromLatin1(other), unchecked.name())));
    }
}

void TestSettingsWindow::skinChangeReloadsTheSheet()
{
    SettingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.styleSheet().contains(QStringLiteral("#tabWidget QPushButton")));
    // Emptying the sheet first means the next check can pass only if the event makes the window
    // load it again.
    window.setStyleSheet(QString());
    EventBus::post(BusEvent::skinChanged);
    // The sheet carries the pages' rules too, so pages that do not listen follow.
    QVERIFY(window.styleSheet().contains(QStringLiteral("#buttonWidget QPushButton")));
    QVERIFY(!window.styleSheet().contains(u'@'));
    QCOMPARE(window.property("showBorder").toBool(), false);
}

void TestSettingsWindow::accountPageCanBeRead_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("part");
    // Qt Test turns a C string literal into a QString here, which matches the type of the "part"
    // column.
    QTest::newRow("dark: 退出登录") << DarkSkin::Index << "logoutButton";
    // The hint of a field the user left empty.
    QTest::newRow("dark: 无") << DarkSkin::Index << "qqEdit";
}

// In the dark skin the account page reads: the red "退出登录" on its red tint, and the
// "无" of the empty fields on the page's ground.
void TestSettingsWindow::accountPageCanBeRead()
{
    QFETCH(int, skin);
    QFETCH(QString, part);
    // This object puts the former skin back when it goes out of scope. It is declared before the
    // widgets, so they are destroyed while the tested skin is still current.
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // Opened from the main window, whose shared sheet it inherits.
    QWidget owner;
    Utils::loadQss(&owner, QStringLiteral("main.qss"));
    // The owner is declared first, so this window is destroyed first. In the other order the owner
    // would delete a child that lives on the stack.
    SettingWindow window(&owner);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *shown = window.findChild<QWidget *>(part);
    QVERIFY(shown && shown->isVisible());
    // Parks the pointer in the corner, so the logout button is not measured in a hover state.
    QTest::mouseMove(&window, QPoint(1, 1));
    QVERIFY(LookProbe::waitForStillPicture(&window));
    saveShot(&window, QStringLiteral("settings-user-") + SkinManager::getCurrentSkin().getKey());
    LookProbe::Reading seen;
    // A line edit is measured with its placeholder colour, because the hint is the text in
    // question. Any other widget is measured without naming a colour.
    if (auto *edit = qobject_cast<QLineEdit *>(shown)) {
        // The hint is painted only while the field is empty; with text in it the reading would be
        // about something else.
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(edit->placeholderText(), QStringLiteral("无"));
        seen = LookProbe::reading(edit, edit->palette().color(QPalette::PlaceholderText));
    } else {
        seen = LookProbe::reading(shown);
    }
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

void TestSettingsWindow::aboutPageShowsTheVersion()
{
    // The page is tested on its own, outside the settings window.
    AboutPage page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("appNameLabel"))->text(),
             QStringLiteral("Pennora"));
    // This text and the code 11100 below are fixed literals, so a new program version means
    // changing both here.
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("appVersionLabel"))->text(),
             QStringLiteral("V1.1.1"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("appVersionCodeLabel"))->text(),
             QStringLiteral("版本号 11100"));
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("copyrightLabel"))->text().isEmpty());
    // These buttons only have to exist; the test does not click them.
    for (const char *name :
         {"feedbackButton", "userProtocolButton", "privacyPolicyButton", "joinQQGroupButton"})
        QVERIFY(page.findChild<QPushButton *>(QLatin1String(name)));
}

void TestSettingsWindow::coinCardFollowsTheStoredUser()
{
    // No token count stored: 0 tokens.
    CloudUtil::setUserMsg(
        QJsonObject{{QStringLiteral("id"), 41}, {QStringLiteral("coinCount"), 12}});
    // The user record is stored before the card is made, because the card must show it without any
    // event.
    CoinCountWidget card;
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto *coins = card.findChild<QLabel *>(QStringLiteral("coinLabel"));
    auto *tokens = card.findChild<QLabel *>(QStringLiteral("tokenCoinLabel"));
    QCOMPARE(coins->text(), QStringLiteral("12"));
    QCOMPARE(tokens->text(), QStringLiteral("0"));

    // A changed record shows only once announced, even while the card is hidden.
    card.hide();
    // 5000000000 is more than a signed 32-bit integer can hold (2147483647), so this also checks
    // that the count is not cut down on its way to the label.
    CloudUtil::setUserMsg(QJsonObject{{QStringLiteral("id"), 41},
                                      {QStringLiteral("coinCount"), qint64(5000000000)},
                                      {QStringLiteral("tokenCoinCount"), 3}});
    QCOMPARE(coins->text(), QStringLiteral("12"));
    // The card is still hidden here, so it must go on listening while it cannot be seen.
    EventBus::post(BusEvent::userInfoChanged);
    QCOMPARE(coins->text(), QStringLiteral("5000000000"));
    QCOMPARE(tokens->text(), QStringLiteral("3"));
}

PN_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
