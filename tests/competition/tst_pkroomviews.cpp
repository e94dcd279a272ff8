// The room views without a channel: the settings form and its ranges, the
// member list's roles and row buttons, the room card's icons, the chat
// window's controls and save checks, the create dialog's checks, and the
// room list page's join checks (against the real service where a request
// is sent).

#include "competition/createpkroomdialog.h"
#include "competition/pkconnectionwidget.h"
#include "competition/pkroomchatwindow.h"
#include "competition/pkroomlistdelegate.h"
#include "competition/pkroomlistmodel.h"
#include "competition/pkroommessagewidget.h"
#include "competition/pkroommsgmodifywidget.h"
#include "competition/pkroomtext.h"
#include "competition/pkroomtype.h"
#include "competition/pkroomuserlistdelegate.h"
#include "competition/pkroomuserlistmodel.h"
#include "competition/pkroomwidget.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "db/chatcontenttype.h"
#include "social/chatdialoglistmodel.h"
#include "tests/competition/pktestkit.h"
#include "tests/editor/screenshot.h"
#include "tests/net/netwait.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/paintedtext.h"
#include "tests/support/testworld.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/emptydialog.h"
#include "ui/framework/loadingdialog.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPainter>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionSpinBox>
#include <QToolButton>

using namespace PkTest;

namespace {

// The reading of several widgets that reads worst.
LookProbe::Reading worst(const QList<QWidget *> &widgets)
{
    LookProbe::Reading least;
    // The scale of the WCAG contrast ratio ends at 21, so 22 lies above it and the first widget
    // read replaces this start value. An empty list would come back with 22 and pass the check for
    // contrast, which is why the callers check the size of their list before they pass it here.
    least.contrast = 22;
    for (QWidget *widget : widgets) {
        // A segment holds only its text inside its frame. Its colour comes from a rule
        // of its checked and disabled state, which its palette does not carry, so the
        // ink is the pixel that stands out most there.
        const QRect inside = widget->rect().adjusted(3, 3, -3, -3);
        const LookProbe::Reading seen = LookProbe::reading(LookProbe::shown(widget).copy(inside));
        if (seen.contrast < least.contrast)
            least = seen;
    }
    return least;
}

// The form's segment buttons shown, chosen or not.
QList<QWidget *> segments(QWidget *form, bool chosen)
{
    QList<QWidget *> found;
    for (QPushButton *button : form->findChildren<QPushButton *>()) {
        // A button counts as a segment when it is checkable, which leaves plain push buttons out.
        // Visibility depends on the window too: before the form's window is shown, isVisible() is
        // false and the list stays empty.
        if (button->isCheckable() && button->isVisible() && button->isChecked() == chosen)
            found << button;
    }
    return found;
}

} // namespace

// Runs the room's widgets, models and delegates against one service and one registered user,
// shared by the whole run. The room manager is reached through static calls, so what a test puts
// there outlives its widgets until cleanup(). Tests that build a room from the small ids 1 and 2
// log in as user 1 and switch back with use(m_me) at their end. A failed check returns before that
// line, so the tests that create a room call use(m_me) themselves first.
class TestPkRoomViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Qt Test runs these slots in the order they stand here. A slot ending in _data fills the
    // table for the slot of the same name, which then runs once for each row.
    void freshFormHoldsTheDefaults();
    void typeSwitchMovesTheTarget();
    void privateRoomShowsThePassword();
    void shownRoomWithoutButtonKeepsItsValue();
    void checkedChoiceStandsOut_data();
    void checkedChoiceStandsOut();
    void memberRoles_data();
    void memberRoles();
    void memberDataIsBoundsChecked();
    void memberButtons_data();
    void memberButtons();
    void cardTagsArePaintedWhole_data();
    void cardTagsArePaintedWhole();
    void cardIcons_data();
    void cardIcons();
    void elapsedMinutes_data();
    void elapsedMinutes();
    void chatWindowControls_data();
    void chatWindowControls();
    void roomViewsCanBeRead_data();
    void roomViewsCanBeRead();
    void saveRefusals_data();
    void saveRefusals();
    void createRefusals_data();
    void createRefusals();
    void createSendsTheForm();
    void secondPressCreatesOneRoom();
    void createdRoomShowsOnTheCard();
    void joinRefusals_data();
    void joinRefusals();
    void invitationWhileInARoomIsRefused_data();
    void invitationWhileInARoomIsRefused();

private:
    // Builds a room locally, without asking the service. The tests pass its address to models and
    // windows, so the returned copy has to outlive them.
    static PkRoom room(qint64 owner, bool started, const QJsonArray &members);

    ServiceFixture m_service;
    Session m_me;
};

// Runs once, before the first test. The service has to be up before newUser() can register the
// viewer with it, and the login that use() sets is the one later tests return to. A check that
// fails here makes Qt Test skip the test functions.
void TestPkRoomViews::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    QVERIFY(DarkSkin::install()); // the built-in skin's colours, the dark pack listed
    m_me = newUser(m_service, QStringLiteral("viewer"));
    use(m_me);
}

// Runs after each data row, not just after each test function. Some rows set a current room or
// append a chat line in the room manager; without this the next row would start out already in a
// room, and the join and invitation tests depend on that state.
void TestPkRoomViews::cleanup()
{
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
}

// The count nowLen follows the member array, so two members give 2 and an empty array gives 0.
// There is no pkType, pkCount, isLock or startTime in it: a test that depends on one of them
// inserts it before the widget is built. The owner's name is "o" whoever the owner is, and the
// window title check relies on that.
PkRoom TestPkRoomViews::room(qint64 owner, bool started, const QJsonArray &members)
{
    return PkRoom(QJsonObject{{"id", 100001},
                              {"userId", owner},
                              {"userName", "o"},
                              {"isStart", started},
                              {"pkMsg", "m"},
                              {"nowLen", members.size()},
                              {"maxLen", 10},
                              {"userList", members}});
}

void TestPkRoomViews::freshFormHoldsTheDefaults()
{
    PkRoomMsgModifyWidget form;
    form.show();
    const PkRoom room = form.getRoom();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also shows that a fresh form adds nothing else, such as an id or an owner.
    QCOMPARE(room.getJson().keys(), (QStringList{"canChat", "equipmentLimit", "isLock", "maxLen",
                                                 "password", "pkCount", "pkMsg", "pkType"}));
    QCOMPARE(room.getPkType(), 0);
    QCOMPARE(room.getPkCount(), 2000);
    QCOMPARE(room.getEquipmentLimit(), 0);
    QCOMPARE(room.getMaxLen(), 10);
    QVERIFY(room.canChat());
    QVERIFY(!room.isLock());
    QVERIFY(room.getPassword().isEmpty());
    // The message is one out of a list of slogans, so the test asks whether it belongs to the list
    // instead of expecting a fixed text.
    QVERIFY(PkRoomMsgModifyWidget::slogans().contains(room.getPkMsg()));
    auto *target = form.findChild<QSpinBox *>("targetSpinBox");
    QCOMPARE(target->value(), 2000);
    QCOMPARE(target->suffix(), QStringLiteral(" 字"));
    QVERIFY(!form.findChild<QWidget *>("passwordWidget")->isVisible());
    QCOMPARE(form.findChild<QLineEdit *>("msgLineEdit")->maxLength(), 30);
    QCOMPARE(form.findChild<QLineEdit *>("passwrodLineEdit")->maxLength(), 6);
}

// Follows one number through three clicks: 2000 words becomes 120 minutes, stays 120 for the other
// minute type, and becomes 500 on the way back to words. The earlier 2000 is not remembered; each
// switch fits the number at hand into the new type's range.
void TestPkRoomViews::typeSwitchMovesTheTarget()
{
    PkRoomMsgModifyWidget form;
    form.show();
    auto *target = form.findChild<QSpinBox *>("targetSpinBox");
    QTest::mouseClick(form.findChild<QPushButton *>("roomTypeLockTimeButton"), Qt::LeftButton);
    QCOMPARE(form.getRoom().getPkType(), 3);
    QCOMPARE(form.getRoom().getPkCount(), 120);
    QCOMPARE(target->suffix(), QStringLiteral(" 分钟"));
    QCOMPARE(target->minimum(), 10);
    QTest::mouseClick(form.findChild<QPushButton *>("roomTypeTimeButton"), Qt::LeftButton);
    // Both minute types accept 120, so moving between them leaves the target alone.
    QCOMPARE(form.getRoom().getPkCount(), 120);
    QTest::mouseClick(form.findChild<QPushButton *>("roomTypeWordButton"), Qt::LeftButton);
    QCOMPARE(form.getRoom().getPkType(), 0);
    QCOMPARE(form.getRoom().getPkCount(), 500);
    QCOMPARE(target->suffix(), QStringLiteral(" 字"));
}

void TestPkRoomViews::privateRoomShowsThePassword()
{
    PkRoomMsgModifyWidget form;
    form.show();
    QTest::mouseClick(form.findChild<QPushButton *>("privateRoomButton"), Qt::LeftButton);
    QVERIFY(form.getRoom().isLock());
    QVERIFY(form.findChild<QWidget *>("passwordWidget")->isVisible());
    // Eight characters are typed into a field that holds six, so the last two are dropped.
    QTest::keyClicks(form.findChild<QLineEdit *>("passwrodLineEdit"), QStringLiteral("12345678"));
    QCOMPARE(form.getRoom().getPassword(), QStringLiteral("123456"));
    QTest::mouseClick(form.findChild<QPushButton *>("publicRoomButton"), Qt::LeftButton);
    QVERIFY(!form.getRoom().isLock());
    QVERIFY(!form.findChild<QWidget *>("passwordWidget")->isVisible());
    // Going back to public hides the field but keeps its text, so getRoom() still carries a
    // password while isLock() is false. Code that reads the room has to look at the lock first.
    QCOMPARE(form.getRoom().getPassword(), QStringLiteral("123456"));
}

// A room can hold a value that no button stands for. With 3 places the button for 10 stays checked
// from the defaults, yet getRoom() must return 3, so the value cannot simply be read off the
// checked button. The target is treated differently: 200 minutes is above the range and comes back
// as 120.
void TestPkRoomViews::shownRoomWithoutButtonKeepsItsValue()
{
    PkRoomMsgModifyWidget form;
    form.show();
    PkRoom shown = form.getRoom();
    shown.setMaxLen(3);
    shown.setPkType(1);
    shown.setPkCount(200);
    form.setRoom(shown);
    QVERIFY(form.findChild<QPushButton *>("maxUserCount10Button")->isChecked());
    QCOMPARE(form.getRoom().getMaxLen(), 3);
    QCOMPARE(form.findChild<QSpinBox *>("targetSpinBox")->value(), 120);
    QCOMPARE(form.getRoom().getPkCount(), 120);
    // A second time room out of range, while the box already shows 120.
    shown.setPkCount(500);
    // The box goes from 120 to 120 here, and a QSpinBox sends no change signal when its value
    // stays the same. A form that corrected the count only on that signal would give back 500.
    form.setRoom(shown);
    QCOMPARE(form.getRoom().getPkCount(), 120);
}

void TestPkRoomViews::checkedChoiceStandsOut_data()
{
    // Where the form is: "room" (the room window, read only), "room editing"
    // (after "编辑") or "create" (the create dialog).
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("chosen"); // clicked first where the form takes input
    QTest::addColumn<QString>("other");
    // The rows of the read-only window click nothing, so they name the buttons that the room from
    // room() checks by itself: no pkType counts as type 0, maxLen is 10, and no isLock means
    // public.
    QTest::newRow("room: 字数") << "room"
                                << "roomTypeWordButton"
                                << "roomTypeLockWordButton";
    QTest::newRow("room: 10 people") << "room"
                                     << "maxUserCount10Button"
                                     << "maxUserCount20Button";
    QTest::newRow("room: 公开房间") << "room"
                                    << "publicRoomButton"
                                    << "privateRoomButton";
    QTest::newRow("room editing: 锁定字数") << "room editing"
                                            << "roomTypeLockWordButton"
                                            << "roomTypeWordButton";
    QTest::newRow("room editing: 锁定时间") << "room editing"
                                            << "roomTypeLockTimeButton"
                                            << "roomTypeTimeButton";
    QTest::newRow("room editing: 仅电脑") << "room editing"
                                          << "equipmentOnlyPcButton"
                                          << "equipmentNoLimitButton";
    QTest::newRow("create: 时间") << "create"
                                  << "roomTypeTimeButton"
                                  << "roomTypeLockTimeButton";
    QTest::newRow("create: 2 people") << "create"
                                      << "maxUserCount2Button"
                                      << "maxUserCount5Button";
    QTest::newRow("create: 不允许") << "create"
                                    << "pkAllowChatNoButton"
                                    << "pkAllowChatYesButton";
}

// At the windows' default sizes in the built-in skin, a chosen segment's
// background is told apart from its neighbour's at a glance, also while the
// form only shows the room.
void TestPkRoomViews::checkedChoiceStandsOut()
{
    QFETCH(QString, place);
    QFETCH(QString, chosen);
    QFETCH(QString, other);
    // The token stays the real one while the id becomes 1, which makes the viewer the owner of the
    // room built below and so lets the edit button work.
    CloudUtil::saveLogin(m_me.token, QJsonObject{{"id", 1}});
    PkRoom shownRoom = room(1, false, {member(1, "me"), member(2, "o")});
    QWidget host;
    host.resize(600, 500);
    // Declared after the room and the host, so both are destroyed before them. The window holds
    // the address of shownRoom, and the dialog is a child of host: if host went first it would
    // delete the dialog, and the pointer here would delete it a second time.
    std::unique_ptr<PkRoomChatWindow> window;
    std::unique_ptr<CreatePkRoomDialog> dialog;
    QWidget *form = nullptr;
    if (place == QLatin1String("create")) {
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        dialog = std::make_unique<CreatePkRoomDialog>(&host);
        dialog->showWithMask();
        form = dialog->form();
    } else {
        window = std::make_unique<PkRoomChatWindow>(&shownRoom);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (place == QLatin1String("room editing"))
            QTest::mouseClick(window->findChild<QPushButton *>("editButton"), Qt::LeftButton);
        form = window->findChild<PkRoomMsgModifyWidget *>();
    }
    QVERIFY(form);
    // In the room window the form is disabled until the edit button is pressed; the create
    // dialog's form takes input at once.
    QCOMPARE(form->isEnabled(), place != QLatin1String("room"));
    auto *chosenButton = form->findChild<QPushButton *>(chosen);
    auto *otherButton = form->findChild<QPushButton *>(other);
    if (form->isEnabled())
        QTest::mouseClick(chosenButton, Qt::LeftButton);
    QVERIFY(chosenButton->isChecked());
    QVERIFY(!otherButton->isChecked());
    // A hovered button may be drawn in another colour, and the click above left the pointer on the
    // chosen one. It moves to the window's corner, and the test waits until neither button is
    // under it before any colour is read.
    QTest::mouseMove(form->window(), QPoint(1, 1));
    QTRY_VERIFY(!chosenButton->underMouse() && !otherButton->underMouse());
    QVERIFY(LookProbe::waitForStillPicture(form->window()));
    saveShot(form->window(), QStringLiteral("pkroom-%1-%2").arg(place, chosen));
    const QColor on = LookProbe::mainColor(LookProbe::shown(chosenButton));
    const QColor off = LookProbe::mainColor(LookProbe::shown(otherButton));
    QVERIFY2(LookProbe::distance(on, off) >= LookProbe::SeenDifference,
             qPrintable(on.name() + QStringLiteral(" beside ") + off.name()));
    // Back to the viewer's own id, since the tests that follow share this login.
    use(m_me);
}

void TestPkRoomViews::memberRoles_data()
{
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("meOwner");
    QTest::addColumn<bool>("kickable");
    QTest::addColumn<bool>("isMe");
    // Members: row 0 is user 1 (me), row 1 is user 2.
    QTest::newRow("I own, waiting, other") << qint64(1) << false << 1 << true << true << false;
    QTest::newRow("I own, waiting, me") << qint64(1) << false << 0 << true << false << true;
    QTest::newRow("I own, running, other") << qint64(1) << true << 1 << true << false << false;
    QTest::newRow("other owns, waiting") << qint64(2) << false << 1 << false << false << false;
    QTest::newRow("other owns, me") << qint64(2) << false << 0 << false << false << true;
}

void TestPkRoomViews::memberRoles()
{
    QFETCH(qint64, owner);
    QFETCH(bool, started);
    QFETCH(int, row);
    PkRoom shown = room(owner, started, {member(1, "me"), member(2, "other")});
    // The first argument is the viewer's own user id, so row 0 is "me" here whoever is logged in.
    PkRoomUserListModel model(1, &shown);
    const QModelIndex index = model.index(row);
    QCOMPARE(index.data(PkRoomUserListModel::OwnerIdRole).toLongLong(), owner);
    QCOMPARE(index.data(PkRoomUserListModel::StartedRole).toBool(), started);
    QTEST(index.data(PkRoomUserListModel::MeOwnerRole).toBool(), "meOwner");
    QTEST(index.data(PkRoomUserListModel::KickableRole).toBool(), "kickable");
    QTEST(index.data(PkRoomUserListModel::IsMeRole).toBool(), "isMe");
    // Ids 1 and 2 sit in rows 0 and 1, hence row + 1. The user travels under Qt::UserRole, while
    // the display role stays empty.
    QCOMPARE(index.data(Qt::UserRole).value<PkUser>().getId(), qint64(row + 1));
    QVERIFY(!index.data(Qt::DisplayRole).isValid());
}

void TestPkRoomViews::memberDataIsBoundsChecked()
{
    PkRoom shown = room(1, false, {member(1, "me"), member(2, "other")});
    PkRoomUserListModel model(1, &shown);
    // Taken while the list still has two rows. Shrinking the list below sends no signal to the
    // model, so this index stays valid as an object and still says row 1; data() itself has to
    // notice that the row is gone.
    const QModelIndex last = model.index(1);
    // Someone else shrinks the shared room behind the model's back.
    shown.getUserList().removeLast();
    QVERIFY(!last.data(Qt::UserRole).isValid());
    QVERIFY(!last.data(PkRoomUserListModel::KickableRole).isValid());
    QVERIFY(!model.index(1).isValid());
    // The model works on the caller's room and not on a copy: setRoom() with three members also
    // makes shown three members long, and removeRows() below shortens it in the same way.
    model.setRoom(room(1, false, {member(1, "me"), member(3, "x"), member(4, "y")}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(shown.getUserList().size(), 3);
    // Takes rows 1 and 2 out of three, leaving row 0. The same start row is then past the end, so
    // the last call must return false instead of touching the list.
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(shown.getUserList().size(), 1);
    QVERIFY(!model.removeRows(1, 1));
}

void TestPkRoomViews::memberButtons_data()
{
    QTest::addColumn<bool>("showButtons");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("kick");
    // The kick button covers x 5 to 65, so the profile button starts at 65 when the hovered row
    // can be kicked, and at 5 otherwise. The floating window's row expects 65 although both
    // buttons are hidden: the place does not depend on showButtons.
    QTest::addColumn<int>("profileX");
    QTest::newRow("owner hovers member") << true << true << qint64(1) << 1 << true << true << 65;
    QTest::newRow("owner hovers self") << true << true << qint64(1) << 0 << false << false << 5;
    QTest::newRow("not hovered") << true << false << qint64(1) << 1 << false << false << 5;
    QTest::newRow("member hovers other") << true << true << qint64(2) << 1 << true << false << 5;
    QTest::newRow("floating window") << false << true << qint64(1) << 1 << false << false << 65;
}

void TestPkRoomViews::memberButtons()
{
    QFETCH(bool, showButtons);
    QFETCH(bool, hovered);
    QFETCH(qint64, owner);
    QFETCH(int, row);
    PkRoom shown = room(owner, false, {member(1, "me"), member(2, "other")});
    // Declared before the delegate, which has it as parent. The delegate is thus destroyed first
    // and takes itself off the view; in the other order the view would try to delete an object on
    // the stack.
    QListView view;
    PkRoomUserListModel model(1, &shown);
    PkRoomUserListDelegate delegate(showButtons, &view);
    // Filled by hand instead of by a view, so hovering is just a state flag and the expected
    // rectangles follow from a row of 300 x 40 at the origin.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 40);
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    // The first argument picks the button: 0 is the profile, 1 is the kick button.
    const InnerButtonInfo profile = delegate.innerButtonInfo(0, option, model.index(row));
    const InnerButtonInfo kick = delegate.innerButtonInfo(1, option, model.index(row));
    QTEST(profile.visible, "profile");
    QTEST(kick.visible, "kick");
    QTEST(profile.rect.x(), "profileX");
    // The same rectangle in each row, also where the button is hidden; whoever handles a click has
    // to look at visible as well.
    QCOMPARE(kick.rect, QRect(5, 5, 60, 28));
    QCOMPARE(profile.alignment, int(Qt::AlignRight));
    QCOMPARE(delegate.sizeHint(option, model.index(row)), QSize(100, 40));
}

void TestPkRoomViews::cardTagsArePaintedWhole_data()
{
    QTest::addColumn<QJsonObject>("shown");
    QTest::addColumn<QString>("tags");
    // The expected text is the row's four tags joined without a separator: number, type, target
    // and state. The second row changes each of them, with a ten-digit number and a target in
    // minutes.
    QTest::newRow("words, waiting")
        << QJsonObject{{"id", 100000}, {"pkType", 0}, {"pkCount", 2000}, {"isStart", false}}
        << QStringLiteral("房间号：100000字数房目标2000字等待中");
    QTest::newRow("locked minutes, running")
        << QJsonObject{{"id", 1234567890}, {"pkType", 3}, {"pkCount", 120}, {"isStart", true}}
        << QStringLiteral("房间号：1234567890锁定时间房目标120分钟拼字中");
}

void TestPkRoomViews::cardTagsArePaintedWhole()
{
    // A tag's text is as wide as its box: it must stay on the tag row, not
    // break after "：" (or before "字") onto a line the card never shows.
    QFETCH(QJsonObject, shown);
    // The table holds just the fields the tags depend on. The rest is the same for each row and is
    // added here.
    shown.insert("userId", m_me.id);
    shown.insert("userName", m_me.name);
    shown.insert("pkMsg", QStringLiteral("一起来拼字"));
    shown.insert("nowLen", 1);
    shown.insert("maxLen", 10);
    // The model receives the address of this list, so the list is declared first and outlives it.
    QList<PkRoom> rooms{PkRoom(shown)};
    QListView view;
    PkRoomListModel model(&rooms);
    PkRoomListDelegate delegate(&view);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 420, 100);
    // This device records the text runs painted on it. It has the size of the cell and the view's
    // resolution, so a font given in points takes the same width as in the view.
    PaintedText card(420, 100, view.logicalDpiY());
    {
        QPainter painter(&card);
        // A view hands its delegate a painter that already has the view's font. This painter
        // starts with the device's font, so the font is set by hand or the widths would be
        // measured for another one. The enclosing braces end the painting before the runs are
        // read.
        painter.setFont(view.font());
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // The tag row runs from y 65 to the inner bottom (84).
    QTEST(card.textIn(QRectF(0, 65, 420, 20)), "tags");
    // Looks at the runs of the whole card, not just the tag row: text that broke onto a further
    // line would have its baseline at 85 or below, outside the strip checked above.
    for (const PaintedText::Run &run : card.runs())
        QVERIFY2(run.baseline.y() < 85, qPrintable(run.text));
}

void TestPkRoomViews::cardIcons_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("equipment");
    QTest::addColumn<QRect>("lock");
    QTest::addColumn<QRect>("phone");
    QTest::addColumn<QRect>("computer");
    // A 420 x 100 cell: the inner rectangle ends at x 404, y 84.
    QTest::newRow("locked, phones")
        << true << 1 << QRect(384, 65, 18, 18) << QRect(364, 64, 20, 20) << QRect();
    // Icons fill the row from the right in steps of 20. With no lock the computer takes the
    // corner, 404 - 20 = 384 and 84 - 20 = 64. In the row above the lock has that place and the
    // phone moves one step further, to 364. An empty rectangle stands for an icon the card does
    // not have.
    QTest::newRow("open, computers") << false << 2 << QRect() << QRect() << QRect(384, 64, 20, 20);
    QTest::newRow("open, any") << false << 0 << QRect() << QRect() << QRect();
}

void TestPkRoomViews::cardIcons()
{
    QFETCH(bool, locked);
    QFETCH(int, equipment);
    PkRoom card = room(1, false, {});
    card.setIsLock(locked);
    card.setEquipmentLimit(equipment);
    const PkRoomListDelegate::IconPlaces places =
        PkRoomListDelegate::iconPlaces(card, QSize(420, 100));
    QTEST(places.lock, "lock");
    QTEST(places.phone, "phone");
    QTEST(places.computer, "computer");
}

void TestPkRoomViews::elapsedMinutes_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<bool>("started");
    QTest::addColumn<qint64>("minutes");
    // Minutes are cut off, not rounded: 59 seconds give 0 and 60 give 1. In the last row the start
    // lies ten minutes back, but a room that is not running still counts 0.
    QTest::newRow("59 s") << qint64(59) << true << qint64(0);
    QTest::newRow("60 s") << qint64(60) << true << qint64(1);
    QTest::newRow("1 h") << qint64(3600) << true << qint64(60);
    QTest::newRow("not started") << qint64(600) << false << qint64(0);
}

void TestPkRoomViews::elapsedMinutes()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(bool, started);
    // A fixed time is passed in instead of the clock's, so the 59 and 60 second rows land exactly
    // on their side of the minute.
    const qint64 now = 1'700'000'000'000;
    PkRoom shown(QJsonObject{{"isStart", started}, {"startTime", now - secondsAgo * 1000}});
    QTEST(PkRoomText::elapsedMinutes(shown, now), "minutes");
}

void TestPkRoomViews::chatWindowControls_data()
{
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("meReady");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("cancelReady");
    QTest::addColumn<bool>("editEnabled");
    QTest::addColumn<bool>("timeShown");
    // A waiting room offers one of three buttons: start for the owner, ready for a member who is
    // not ready, cancel for one who is. A running room offers none of them and shows the elapsed
    // time instead. The edit button works just for the owner of a waiting room.
    QTest::newRow("owner") << qint64(1) << false << false << true << false << false << true
                           << false;
    QTest::newRow("member not ready")
        << qint64(2) << false << false << false << true << false << false << false;
    QTest::newRow("member ready") << qint64(2) << false << true << false << false << true << false
                                  << false;
    QTest::newRow("running, owner")
        << qint64(1) << true << false << false << false << false << false << true;
    QTest::newRow("running, member")
        << qint64(2) << true << true << false << false << false << false << true;
}

void TestPkRoomViews::chatWindowControls()
{
    QFETCH(qint64, owner);
    QFETCH(bool, started);
    QFETCH(bool, meReady);
    CloudUtil::saveLogin(m_me.token, QJsonObject{{"id", 1}});
    PkRoom shown = room(owner, started, {member(1, "me", 0, meReady), member(2, "o")});
    // 125 seconds ago is two full minutes, with 55 seconds to spare before the label would say 3.
    // The value goes in before the window is built, and in the waiting rows as well, where the
    // label must stay hidden despite it.
    shown.getJson().insert("startTime", QDateTime::currentMSecsSinceEpoch() - 125000);
    PkRoomChatWindow window(&shown);
    window.show();
    auto visible = [&](const char *name) {
        // isVisibleTo() tells whether the button would show along with the window, so the answer
        // does not depend on the window being on screen yet.
        return window.findChild<QPushButton *>(name)->isVisibleTo(&window);
    };
    QTEST(visible("startButton"), "start");
    QTEST(visible("readyButton"), "ready");
    QTEST(visible("cancelReadyButton"), "cancelReady");
    // The edit button is there in each row; what changes is whether it is enabled.
    QVERIFY(visible("editButton"));
    QTEST(window.findChild<QPushButton *>("editButton")->isEnabled(), "editEnabled");
    QTEST(window.findChild<QLabel *>("startTimeLabel")->isVisibleTo(&window), "timeShown");
    if (started)
        QCOMPARE(window.findChild<QLabel *>("startTimeLabel")->text(),
                 QStringLiteral("拼字已进行 2 分钟"));
    QCOMPARE(window.windowTitle(), QStringLiteral("o的拼字房间"));
    use(m_me);
}

void TestPkRoomViews::roomViewsCanBeRead_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("needed"); // text 4.5, a picture 3
    // The Parts' own colour the text keeps (its hue in degrees), where the skin
    // keeps it instead of the contrast; -1 for none.
    QTest::addColumn<int>("hue");
    const double text = LookProbe::ReadableContrast;
    // Four rows for each skin, checked by contrast alone. The rows below are tied to a single
    // skin.
    for (const auto &skin : DarkSkin::Skins) {
        QTest::addRow("%s: 已连接", skin.name) << skin.index << "connected" << text << -1;
        QTest::addRow("%s: 准备", skin.name) << skin.index << "ready icon" << 3.0 << -1;
        QTest::addRow("%s: floating panel's button", skin.name)
            << skin.index << "collapse" << 3.0 << -1;
        QTest::addRow("%s: 目标 steps", skin.name) << skin.index << "target steps" << 3.0 << -1;
    }
    // The room list's state and count of a waiting room: the Parts' green (red for a
    // full room) in the built-in skin, the skin's text in the dark one.
    const int green = 120;
    const int red = 0;
    // Rows with a hue ask for a contrast of 0.0, which any reading meets, so the hue check near
    // the end of the test decides them.
    QTest::newRow("built-in: room list 等待中") << 0 << "waiting" << 0.0 << green;
    QTest::newRow("built-in: room list count") << 0 << "count" << 0.0 << green;
    QTest::newRow("built-in: room list full count") << 0 << "full count" << 0.0 << red;
    QTest::newRow("dark: room list 等待中") << DarkSkin::Index << "waiting" << text << -1;
    QTest::newRow("dark: room list count") << DarkSkin::Index << "count" << text << -1;
    QTest::newRow("dark: room list full count") << DarkSkin::Index << "full count" << text << -1;
    QTest::newRow("dark: 无房间列表") << DarkSkin::Index << "no rooms" << text << -1;
    // The built-in skin's greys are the Parts' own.
    QTest::newRow("dark: settings a member sees")
        << DarkSkin::Index << "member settings" << text << -1;
    QTest::newRow("dark: room window's chosen settings")
        << DarkSkin::Index << "chosen settings" << text << -1;
    QTest::newRow("dark: room window's chat time") << DarkSkin::Index << "chat time" << text << -1;
    QTest::newRow("dark: create room's other choices")
        << DarkSkin::Index << "create choices" << text << -1;
    QTest::newRow("dark: create room's 取消") << DarkSkin::Index << "create cancel" << text << -1;
}

// The room page, the room window, its floating panel and the create dialog read in
// both skins: the text (or the picture) stands out from what it is painted on.
void TestPkRoomViews::roomViewsCanBeRead()
{
    QFETCH(int, skin);
    QFETCH(QString, what);
    QFETCH(double, needed);
    QFETCH(int, hue);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // Part of each picture's file name, so the shots of one skin do not overwrite those of the
    // other.
    const QString key = SkinManager::getCurrentSkin().getKey();
    CloudUtil::saveLogin(m_me.token, QJsonObject{{"id", 1}});
    QList<PkRoom> rooms{room(1, false, {member(1, "me")})}; // outlives the room list below
    // The main window's shared sheet and the room page's own, as the page has them.
    QMainWindow host;
    Utils::loadQssList(
        &host, {QStringLiteral("main.qss"), QStringLiteral("mainwindow/page/main/pkroom.qss")});
    host.resize(900, 600);
    auto *page = new QWidget(&host);
    host.setCentralWidget(page);
    LookProbe::Reading seen;
    if (what == QLatin1String("connected")) {
        auto *panel = new PkConnectionWidget(page);
        // Style rules can select a widget by its object name. It is set before the host is shown,
        // so the name is in place when the sheet is first applied to the panel.
        panel->setObjectName(QStringLiteral("PkConnectionWidget"));
        panel->resize(300, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Sets the state directly, so the label can be read without a channel. The label's type
        // property is checked along with its text because a style rule can select its colour by
        // that property.
        panel->setConnectState(1);
        auto *label = panel->findChild<QLabel *>(QStringLiteral("connetStatusLabel"));
        QCOMPARE(label->text(), QStringLiteral("● 已连接"));
        QCOMPARE(label->property("type").toInt(), 1);
        QVERIFY(LookProbe::waitForStillPicture(label));
        seen = LookProbe::reading(label);
        saveShot(&host, QStringLiteral("pkroom-connection-") + key);
        PkRoomManager::destroyClient();
    } else if (what == QLatin1String("waiting") || what.endsWith(QLatin1String("count"))) {
        // The room from room() has no target. The full room below is made by lowering the limit to
        // 1, which its single member already fills.
        rooms[0].getJson().insert("pkCount", 2000);
        if (what == QLatin1String("full count"))
            rooms[0].setMaxLen(1);
        auto *view = new QListView(page);
        view->setObjectName(QStringLiteral("roomListView"));
        view->setFrameShape(QFrame::NoFrame);
        view->setViewMode(QListView::IconMode); // cards on a grid, as the page has them
        view->setGeometry(0, 0, 440, 120);
        // Created on the heap with the view as parent, because the view is not destroyed until
        // host is, long after this block has ended.
        auto &model = *new PkRoomListModel(&rooms, view);
        auto &delegate = *new PkRoomListDelegate(view);
        view->setModel(&model);
        view->setItemDelegate(&delegate);
        view->setGridSize(QSize(420, 100));
        view->setUniformItemSizes(true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QRect cell = view->visualRect(model.index(0));
        // The delegate is painted a second time below into a cell of this size. If the view laid
        // the card out differently, the place found there would not match the view's pixels.
        QCOMPARE(cell.size(), QSize(420, 100));
        // Where the delegate puts the run, then the view's own pixels there.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = QRect(QPoint(0, 0), cell.size());
        PaintedText card(cell.width(), cell.height(), view->logicalDpiY());
        {
            QPainter painter(&card);
            painter.setFont(view->font());
            delegate.paint(&painter, option, model.index(0));
        }
        const QString wanted = what == QLatin1String("waiting") ? QStringLiteral("等待中")
                                                                : PkRoomText::countText(rooms[0]);
        // The state in 10 px, the count in 18 px.
        const int size = what == QLatin1String("waiting") ? 14 : 20;
        // A run tells its baseline and width but not its height, so the box is made from the size
        // above: it starts that far over the baseline and ends 2 pixels under it. For the state, a
        // baseline at y 80 gives a box from 66 to 82. One pixel is added to the width for the
        // fraction the cast cuts off.
        QRect run;
        for (const PaintedText::Run &r : card.runs()) {
            if (r.text.contains(wanted))
                run = QRect(int(r.baseline.x()), int(r.baseline.y()) - size, int(r.width) + 1,
                            size + 2);
        }
        QVERIFY2(!run.isNull(), qPrintable(wanted));
        // The recorded card starts at 0, 0 while the view's cell may not, so the box moves to the
        // cell's place in the viewport before it is cut out of the picture.
        run.translate(cell.topLeft());
        QVERIFY(LookProbe::waitForStillPicture(view->viewport()));
        seen = LookProbe::reading(LookProbe::shown(view->viewport()).copy(run));
        saveShot(&host, QStringLiteral("pkroom-list-%1-%2").arg(what, key));
    } else if (what == QLatin1String("no rooms")) {
        // The note the page puts over its room list when the service has no room.
        auto *list = new QWidget(page);
        list->setObjectName(QStringLiteral("leftWidget"));
        list->setGeometry(0, 0, 440, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        EmptyDialog *note = DialogUtil::showEmpty(list, QStringLiteral("无房间列表"), false);
        QVERIFY(LookProbe::waitForStillPicture(note));
        // The text stands below the icon, in the lowest 28 pixels.
        const QImage shown = LookProbe::shown(note);
        seen = LookProbe::reading(shown.copy(0, shown.height() - 28, shown.width(), 28));
        saveShot(&host, QStringLiteral("pkroom-no-rooms-") + key);
    } else if (what == QLatin1String("collapse")) {
        PkRoom shown = room(1, false, {member(1, "me")});
        // The panel's constructor takes no room, so the current room is set in the manager before
        // the panel is built.
        PkRoomManager::setCurrentRoom(shown);
        PkRoomMessageWidget panel(nullptr);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *button = panel.findChild<QToolButton *>(QStringLiteral("openPkRoomWindowButton"));
        QVERIFY(button && button->isVisible());
        QTest::mouseMove(&panel, QPoint(1, 1));
        QTRY_VERIFY(!button->underMouse());
        QVERIFY(LookProbe::waitForStillPicture(button));
        // The panel is see-through: the editor lies below it, light or dark.
        seen = LookProbe::reading(button);
        saveShot(&panel, QStringLiteral("pkroom-floating-") + key);
    } else if (what.startsWith(QLatin1String("create"))) {
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        CreatePkRoomDialog dialog(&host);
        dialog.showWithMask();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseMove(&dialog, QPoint(1, 1));
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"));
        QVERIFY(cancel && cancel->isVisible());
        // The button is read in its resting look, so the pointer has to have left it first.
        QTRY_VERIFY(!cancel->underMouse());
        QVERIFY(LookProbe::waitForStillPicture(&dialog));
        saveShot(&dialog, QStringLiteral("pkroom-create-") + key);
        if (what == QLatin1String("create cancel")) {
            seen = LookProbe::reading(cancel);
        } else {
            const QList<QWidget *> others = segments(dialog.form(), false);
            // Guards the reading: worst() returns a passing value for an empty list, so a form
            // whose buttons were not found would otherwise go through unnoticed.
            QVERIFY(others.size() >= 8);
            seen = worst(others);
        }
    } else {
        // The room window as a member who has not got ready sees it; its owner edits it.
        const qint64 owner = what == QLatin1String("target steps") ? 1 : 2;
        PkRoom shown = room(owner, false, {member(1, "me"), member(2, "o")});
        if (what == QLatin1String("chat time"))
            PkRoomManager::appendChat(ChatContentType::Text, 2, QStringLiteral("一起来拼字"));
        PkRoomChatWindow window(&shown);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(&window, QPoint(1, 1));
        auto *editButton = window.findChild<QPushButton *>("editButton");
        QTRY_VERIFY(!editButton->underMouse());
        QVERIFY(LookProbe::waitForStillPicture(&window));
        saveShot(&window, QStringLiteral("pkroom-window-%1-%2").arg(what, key).replace(' ', '-'));
        if (what == QLatin1String("ready icon")) {
            auto *ready = window.findChild<QPushButton *>(QStringLiteral("readyButton"));
            QVERIFY(ready->isVisible());
            const QSize size = ready->iconSize();
            QVERIFY(!ready->icon().isNull());
            // The icon's square, where the style puts it: left of the text, centred.
            QImage picture = LookProbe::shown(ready);
            // The background is taken from the whole button and passed along. In the small cut-out
            // below, the icon may cover more than what lies behind it, and its own colour could
            // then be mistaken for the ground.
            const QColor ground = LookProbe::mainColor(picture);
            const QRect icon(8, (ready->height() - size.height()) / 2, size.width() + 4,
                             size.height());
            seen = LookProbe::reading(picture.copy(icon), ground);
        } else if (what == QLatin1String("target steps")) {
            auto *spin = window.findChild<QSpinBox *>(QStringLiteral("targetSpinBox"));
            QVERIFY(spin);
            QTest::mouseClick(editButton, Qt::LeftButton);
            QVERIFY(spin->isEnabled());
            QVERIFY(LookProbe::waitForStillPicture(spin));
            // QSpinBox fills its style option in a protected method, so the test sets the fields
            // that the style needs to place the up button.
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_All;
            option.buttonSymbols = spin->buttonSymbols();
            option.frame = spin->hasFrame();
            const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                           QStyle::SC_SpinBoxUp, spin);
            QVERIFY(up.width() >= 8);
            QWidget *w = spin->window();
            // The grab is made from the window and not from the box, so whatever lies behind a
            // see-through part of the button is in the picture too. The rectangle is therefore
            // mapped to the window's coordinates.
            seen = LookProbe::reading(
                w->grab(QRect(spin->mapTo(w, up.topLeft()), up.size())).toImage());
        } else if (what == QLatin1String("chat time")) {
            auto *chat = window.findChild<QListView *>(QStringLiteral("chatListView"));
            QVERIFY(chat && chat->model());
            // One message was appended, yet there are two rows: the time divider stands before it,
            // at row 0.
            QCOMPARE(chat->model()->rowCount(), 2);
            const QModelIndex divider = chat->model()->index(0, 0);
            const auto line = ChatDialogListModel::lineAt(divider);
            QVERIFY(line && line->type() == ChatContentType::TimeDivider);
            const QRect row = chat->visualRect(divider);
            QVERIFY(!row.isEmpty());
            seen = LookProbe::reading(LookProbe::shown(chat->viewport()).copy(row));
        } else {
            // The form only shows the room while it is not edited: the segments are
            // greyed, not hidden, the chosen ones as readable as the others.
            auto *form = window.findChild<PkRoomMsgModifyWidget *>();
            QVERIFY(form && !form->isEnabled());
            // The same branch serves both rows: the flag picks the checked segments for "chosen
            // settings" and the unchecked ones for "member settings".
            const QList<QWidget *> chosen =
                segments(form, what == QLatin1String("chosen settings"));
            QVERIFY(chosen.size() >= 4);
            seen = worst(chosen);
        }
    }
    if (hue >= 0) {
        // Hue is an angle, so the distance is taken the short way round: for red at 0, an ink of
        // hue 350 is off by 350, and 360 - 350 = 10 passes. The saturation check is needed as
        // well, because Qt gives a grey the hue -1, which would otherwise count as 1 degree away
        // from red.
        const int off = qAbs(seen.ink.hsvHue() - hue);
        QVERIFY2(seen.ink.hsvSaturation() >= 64 && qMin(off, 360 - off) <= 20,
                 qPrintable(seen.toString()));
    }
    QVERIFY2(seen.contrast >= needed, qPrintable(seen.toString()));
    use(m_me);
}

void TestPkRoomViews::saveRefusals_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toast");
    // Each row breaks a single rule: this one has a valid message and no lock, so nothing but the
    // running room can be the reason for the refusal.
    QTest::newRow("running") << true << "m" << false << ""
                             << "拼字中，无法更变";
    QTest::newRow("no message") << false << "" << false << ""
                                << "请输入附加信息";
    QTest::newRow("short password") << false << "m" << true << "12345"
                                    << "请输入6位密码";
}

void TestPkRoomViews::saveRefusals()
{
    QFETCH(bool, started);
    QFETCH(QString, message);
    QFETCH(bool, locked);
    QFETCH(QString, password);
    CloudUtil::saveLogin(m_me.token, QJsonObject{{"id", 1}});
    // Built as waiting, even for the running row, because the edit button is disabled in a running
    // room and editing could not begin.
    PkRoom shown = room(1, false, {member(1, "me"), member(2, "o")});
    PkRoomChatWindow window(&shown);
    window.show();
    QTest::mouseClick(window.findChild<QPushButton *>("editButton"), Qt::LeftButton);
    QVERIFY(window.isEditing());
    QVERIFY(window.findChild<QPushButton *>("saveButton")->isVisibleTo(&window));
    auto *form = window.findChild<PkRoomMsgModifyWidget *>();
    // The values go in through setRoom() and not through the fields, on top of what the form
    // already holds, so the rest of the room stays valid.
    PkRoom edited = form->getRoom();
    edited.setPkMsg(message);
    edited.setIsLock(locked);
    edited.setPassword(password);
    form->setRoom(edited);
    // The room starts while it is being edited. The window has the address of this room, so the
    // change reaches it without a signal, and saving has to look at the state again.
    shown.setIsStart(started);
    m_service.clearRequests();
    QTest::mouseClick(window.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    // A refused save still ends the editing, in each of the three rows.
    QVERIFY(!window.isEditing());
    QFETCH(QString, toast);
    QVERIFY2(toastWith(window.findChild<QWidget *>("msgWidget"), toast),
             qPrintable(toastTexts(window.findChild<QWidget *>("msgWidget")).join('|')));
    // Gives a request that was sent in spite of the refusal time to reach the service, so that the
    // loop below would find it. Other requests are allowed; the check is about updatePkRoom.
    QTest::qWait(50);
    for (const QJsonValue &request : m_service.requests())
        QVERIFY(!request.toObject().value("path").toString().contains("updatePkRoom"));
    use(m_me);
}

void TestPkRoomViews::createRefusals_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no message") << "" << false << ""
                                << "请输入附加信息";
    QTest::newRow("5-character password") << "m" << true << "12345"
                                          << "请输入6位密码";
    // A locked room with an empty password gets the same message as one with five characters, so a
    // missing password is not taken as "no password wanted".
    QTest::newRow("no password") << "m" << true << ""
                                 << "请输入6位密码";
}

void TestPkRoomViews::createRefusals()
{
    QFETCH(QString, message);
    QFETCH(bool, locked);
    QFETCH(QString, password);
    QWidget host;
    host.resize(600, 500);
    host.show();
    CreatePkRoomDialog dialog(&host);
    dialog.showWithMask();
    PkRoom edited = dialog.form()->getRoom();
    edited.setPkMsg(message);
    edited.setIsLock(locked);
    edited.setPassword(password);
    dialog.form()->setRoom(edited);
    m_service.clearRequests();
    dialog.createRoom();
    QFETCH(QString, toast);
    QVERIFY(toastWith(&dialog, toast));
    // Unlike the room window, which leaves its editing mode, the dialog stays open after a
    // refusal.
    QVERIFY(dialog.isVisible());
    QTest::qWait(50);
    // Stricter than the check for saving: a refused creation sends no request whatever.
    QVERIFY(m_service.requests().isEmpty());
    clearToasts(&dialog);
}

void TestPkRoomViews::createSendsTheForm()
{
    use(m_me);
    QWidget host;
    host.resize(600, 500);
    host.show();
    // Has to exist before createRoom() is called, since it can record just the events posted
    // during its lifetime.
    BusRecorder bus;
    CreatePkRoomDialog dialog(&host);
    dialog.showWithMask();
    m_service.clearRequests();
    dialog.createRoom();
    QVERIFY(QTest::qWaitFor([&] { return !bus.events.isEmpty(); }, 15000));
    // The wait above ends as soon as one event is there, so this comparison also shows that both
    // are posted together, the joined room first.
    QCOMPARE(bus.events, (QList<int>{BusEvent::pkRoomJoined, BusEvent::reloadUserInfo}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QJsonObject sent;
    for (const QJsonValue &request : m_service.requests()) {
        if (request.toObject().value("path").toString().endsWith("createPkRoom"))
            sent = request.toObject();
    }
    QVERIFY(!sent.isEmpty());
    // The whole recorded request is turned into text and searched for the field names, so the
    // check does not depend on where in the record the body sits.
    const QString body = QJsonDocument(sent).toJson(QJsonDocument::Compact);
    for (const char *key : {"pkType", "pkCount", "equipmentLimit", "maxLen", "pkMsg", "canChat",
                            "isLock", "password"})
        QVERIFY2(body.contains(QLatin1String(key)), key);
    // Out of the room again for the tests that follow.
    bool left = false;
    // The service still counts the viewer as a member, and cleanup() resets just the client's
    // side. A viewer left in this room would enter the next creating test as a member already.
    CloudUtil::leavePkRoom([&](bool, const QString &) { left = true; });
    // The callback writes to a local variable through a reference, so the function must not return
    // before the answer has come.
    QVERIFY(QTest::qWaitFor([&] { return left; }, 15000));
}

// The dialog's own guard, with nothing to take the second press from it: both go straight to
// the button, where the busy indicator over the dialog would have caught the second, and
// before the event loop runs again, so the first request is surely out. One room is asked
// for and announced, and no refusal of a second follows the success.
void TestPkRoomViews::secondPressCreatesOneRoom()
{
    use(m_me);
    QWidget host;
    host.resize(600, 500);
    host.show();
    BusRecorder bus;
    CreatePkRoomDialog dialog(&host);
    dialog.showWithMask();
    m_service.clearRequests();
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("createRoomButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // One busy indicator after two presses, seen before the event loop has run: the second press
    // did not start a creation of its own.
    QCOMPARE(dialog.findChildren<LoadingDialog *>().size(), 1);

    QVERIFY(QTest::qWaitFor([&] { return !bus.events.isEmpty(); }, 15000));
    // The first event alone does not show that everything has arrived. The counts are taken after
    // this wait, so a second request or a late refusal would show up in them.
    QVERIFY(waitForCloudWorkTold());
    int asked = 0;
    for (const QJsonValue &request : m_service.requests())
        asked += request.toObject().value("path").toString().endsWith("createPkRoom");
    QCOMPARE(asked, 1);
    QCOMPARE(bus.events, (QList<int>{BusEvent::pkRoomJoined, BusEvent::reloadUserInfo}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(toastTexts(&dialog), QStringList());
    bool left = false;
    CloudUtil::leavePkRoom([&](bool, const QString &) { left = true; });
    QVERIFY(QTest::qWaitFor([&] { return left; }, 15000));
}

void TestPkRoomViews::createdRoomShowsOnTheCard()
{
    use(m_me);
    QWidget host;
    host.resize(1000, 600);
    auto *page = new PkRoomWidget(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *panel = page->findChild<PkConnectionWidget *>();
    QVERIFY(panel);
    auto *status = panel->findChild<QLabel *>(QStringLiteral("connetStatusLabel"));
    // The page's own connection has to stand first. Otherwise the same wait further down, after
    // the room is created, could be met by this first connection and not by the room's.
    QVERIFY(QTest::qWaitFor([&] { return status->text() == QStringLiteral("● 已连接"); }, 15000));

    CreatePkRoomDialog dialog(&host);
    dialog.showWithMask();
    dialog.createRoom();
    QVERIFY(QTest::qWaitFor([&] { return PkRoomManager::isInRoom(); }, 15000));
    const qint64 id = PkRoomManager::getCurrentRoom().getId();
    QVERIFY(id >= 100000);
    // The card, also once the new channel has reported the room itself.
    QVERIFY(QTest::qWaitFor([&] { return status->text() == QStringLiteral("● 已连接"); }, 15000));
    auto *number = panel->findChild<QLabel *>(QStringLiteral("roomNoLabel"));
    QTRY_COMPARE(
        panel->findChild<QStackedWidget *>(QStringLiteral("mainStackedWidget"))->currentIndex(), 1);
    QTRY_COMPARE(number->text(), QStringLiteral("房间号：%1").arg(id));
    QVERIFY(number->isVisible());
    QVERIFY(LookProbe::waitForStillPicture(&host));
    // A label narrower than its size hint would cut the number off, although text() would still
    // return it in full.
    QVERIFY2(
        number->width() >= number->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2").arg(number->width()).arg(number->sizeHint().width())));
    saveShot(&host, QStringLiteral("pkroom-created"));

    // Left on purpose: no channel, and the panel says so without an alarm.
    answerDialog(QStringLiteral("离开拼字房间"), true);
    panel->leaveRoom();
    QVERIFY(QTest::qWaitFor([&] { return !PkRoomManager::isInRoom(); }, 15000));
    QCOMPARE(status->text(), QStringLiteral("● 未连接"));
    // The label says there is no connection, but its type must differ from that of a lost one,
    // since the user left by choice. The refresh button stays usable for the same reason.
    QVERIFY(status->property("type").toInt() != PkConnectState::Disconnected);
    QVERIFY(panel->findChild<QToolButton *>(QStringLiteral("refreshConnect"))->isEnabled());
    saveShot(&host, QStringLiteral("pkroom-left"));
    clearToasts(&host);
    clearToasts(panel);
}

void TestPkRoomViews::joinRefusals_data()
{
    QTest::addColumn<bool>("inRoom");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("toast");
    // No number here: the refusal has to come before the question for one, so no answer is set up
    // for this row. The other two have the right length of six and fail on their content.
    QTest::newRow("already in a room") << true << ""
                                       << "您已加入拼字房间，不能重复加入";
    QTest::newRow("six zeros") << false << "000000"
                               << "请输入正确的房间号";
    QTest::newRow("letters") << false << "abcdef"
                             << "请输入正确的房间号";
}

void TestPkRoomViews::joinRefusals()
{
    QFETCH(bool, inRoom);
    QFETCH(QString, number);
    QWidget host;
    host.resize(1000, 600);
    auto *page = new PkRoomWidget(&host);
    host.show();
    // Set after the page is built, so the page has to ask the manager when joining is tried and
    // cannot rely on what it saw at the start.
    if (inRoom)
        PkRoomManager::setCurrentRoom(room(5, false, {}));
    // Prepared before showJoinDialog(), which puts up the dialog that takes the number.
    if (!number.isEmpty())
        answerDialogs(QStringLiteral("加入拼字房间"), {{true, number}});
    m_service.clearRequests();
    page->showJoinDialog(0, false);
    QFETCH(QString, toast);
    QVERIFY2(toastWith(&host, toast), qPrintable(toastTexts(&host).join('|')));
    QTest::qWait(50);
    for (const QJsonValue &request : m_service.requests())
        QVERIFY(!request.toObject().value("path").toString().contains("enterPkRoom"));
    clearToasts(&host);
}

void TestPkRoomViews::invitationWhileInARoomIsRefused_data()
{
    QTest::addColumn<bool>("locked");
    // Both kinds of room must be refused with the same message, so the check for the viewer's
    // current room comes before anything that depends on the lock.
    QTest::newRow("locked room") << true;
    QTest::newRow("open room") << false;
}

void TestPkRoomViews::invitationWhileInARoomIsRefused()
{
    QFETCH(bool, locked);
    QWidget host;
    host.resize(1000, 600);
    // No pointer is kept because the host owns the page. The page is needed all the same: it is
    // what answers the event posted below.
    new PkRoomWidget(&host);
    host.show();
    PkRoomManager::setCurrentRoom(room(5, false, {}));
    // The invitation brings its password along, so being in a room already is what is left to stop
    // the join. The event carries the address of this room, which stays alive until the test ends.
    PkRoom invited(QJsonObject{{"id", 100777}, {"isLock", locked}, {"password", "123456"}});
    m_service.clearRequests();
    EventBus::post(BusEvent::joinPkRoom, &invited);
    QVERIFY(toastWith(&host, QStringLiteral("您已加入拼字房间，不能重复加入")));
    QTest::qWait(50);
    for (const QJsonValue &request : m_service.requests())
        QVERIFY(!request.toObject().value("path").toString().contains("enterPkRoom"));
    clearToasts(&host);
}

// The test class with its Q_OBJECT is declared in a source file and not in a header, so the
// generated moc code has to be included after it, as the last line does.
PN_TEST_MAIN(TestPkRoomViews)
#include "tst_pkroomviews.moc"
