// The chat line list: the size of every kind of line, the round-result card's
// order, summary and rewards, the join button, and which lines may be rich
// text (only the service's own, loading no outside resource).
#include "core/busevent.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/onechat.h"
#include "db/userdatacache.h"
#include "net/pkroom.h"
#include "social/chatdialoglistdelegate.h"
#include "social/chatdialoglistmodel.h"
#include "social/messagelistdelegate.h"
#include "social/messagelistmodel.h"
#include "social/servicetextdocument.h"
#include "tests/editor/screenshot.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// The model gets kMe as the reader's id, so a line by kMe counts as own and one by kPeer as
// another's. Lines from the service are made with author 0, which matches neither.
const qint64 kMe = 501;
const qint64 kPeer = 502;

// initViewItemOption is protected in Qt's item views. The using declaration makes it public, so
// ChatList::option can start from the same font, palette and widget as the view does.
class ListView : public QListView
{
public:
    using QListView::initViewItemOption;
};

// The same time goes into both time arguments, so a line has one moment unless a test passes
// another. The shared pointer is what the model's list holds.
QSharedPointer<ChatContent> line(qint64 userId, int type, const QString &content,
                                 const QDateTime &time = QDateTime::currentDateTime())
{
    return QSharedPointer<ChatContent>::create(QVariant(), 1, userId, content, type, time, time);
}

// Builds the JSON text of a room line. The owner is kPeer and the owner's name carries markup on
// purpose, so any drawing of it as rich text shows up. Members keep the order they are passed in,
// which lets resultCard check the sorting.
QString roomJson(const QList<QPair<QString, int>> &members, const QJsonObject &extra = {})
{
    QJsonArray list;
    // Raised before use, so the first member gets 1001, the second 1002. They stay clear of kMe
    // and kPeer.
    qint64 id = 1000;
    for (const auto &[name, count] : members)
        list.append(QJsonObject{{QStringLiteral("id"), ++id},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("count"), count}});
    QJsonObject room{{QStringLiteral("id"), 123456},
                     {QStringLiteral("userId"), kPeer},
                     {QStringLiteral("userName"), QStringLiteral("<b>房主</b>")},
                     {QStringLiteral("pkMsg"), QStringLiteral("快来拼字呀，我手速贼溜！")},
                     {QStringLiteral("pkType"), 0},
                     {QStringLiteral("pkCount"), 2000},
                     {QStringLiteral("nowLen"), 3},
                     {QStringLiteral("maxLen"), 10},
                     {QStringLiteral("userList"), list}};
    // insert replaces the value of a key that is already there, so extra can both add fields such
    // as startTime and override the defaults above. It must therefore run last.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        room.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(room).toJson(QJsonDocument::Compact));
}

// A list view with the chat model and delegate, as the chat page builds it.
struct ChatList
{
    // Model and delegate below are children of this view and go with it. A ChatList must outlive
    // every document, room or index taken from it.
    ListView view;
    ChatDialogListModel *model = nullptr;
    ChatDialogListDelegate *delegate = nullptr;

    ChatList(const QList<QSharedPointer<ChatContent>> &lines, int mode, int width = 600)
    {
        // Sizes are compared in pixels, so the font is set in pixels too. Another size would move
        // the text heights.
        QFont font = view.font();
        font.setPixelSize(14);
        view.setFont(font);
        // Without a frame no border takes width from the viewport, which keeps the expected widths
        // simple fractions of the view width.
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Besides clicks, a change of the current row may open the editor. In this list the editor
        // is the label with selectable text, not an input field.
        view.setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::SelectedClicked);
        view.setMouseTracking(true);
        view.resize(width, 480);
        model = new ChatDialogListModel(kMe, lines, mode, &view);
        delegate = new ChatDialogListDelegate(&view);
        view.setItemDelegate(delegate);
        view.setModel(model);
        view.setWordWrap(true);
    }
    // The base option has no row geometry, so the rectangle is filled in from the view. It is only
    // right for the present layout: ask again after a resize or after showing the view.
    QStyleOptionViewItem option(int row)
    {
        QStyleOptionViewItem option;
        view.initViewItemOption(&option);
        option.rect = view.visualRect(model->index(row));
        return option;
    }
    // Asks the delegate directly rather than the view, so each call works out the size anew and no
    // size kept by the view's layout gets in between.
    QSize hint(int row) { return delegate->sizeHint(option(row), model->index(row)); }
};

// Stands in for the desktop when links are opened. QDesktopServices calls the slot by its name, so
// it must stay a slot named "open" that takes one QUrl, in a class with Q_OBJECT.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Qt Test runs the private slots in the order declared here, and pairs each test with the slot of
// the same name ending in _data, which supplies its rows. A renamed test needs its data slot
// renamed with it.
class TestChatList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sizeHints_data();
    void sizeHints();
    void textBubbleWrapsAtTwoThirds_data();
    void textBubbleWrapsAtTwoThirds();
    void bubbleOnceNarrowedStaysNarrowed();
    void systemMessageWidth_data();
    void systemMessageWidth();
    void resultCard_data();
    void resultCard();
    void resultSummary_data();
    void resultSummary();
    void joinButtonOnlyOnOthersInvitations_data();
    void joinButtonOnlyOnOthersInvitations();
    void modelBoundsEveryRow();
    void peerMarkupIsShownAsText_data();
    void peerMarkupIsShownAsText();
    void serviceMessageLoadsNoOutsideResource();
    void serviceLinksOpenOnlyWebAddresses();
    void overlayCoversTheTextAndHidesThePaintedOne();
    void screenshot();
    void dialogListNamesAndBounds();
    void unreadBadgeWidth_data();
    void unreadBadgeWidth();
    void selectedDialogRowCanBeRead_data();
    void selectedDialogRowCanBeRead();
};

void TestChatList::initTestCase()
{
    // If this check fails, Qt Test runs none of the tests below. The skin rows of
    // selectedDialogRowCanBeRead need the dark skin in place.
    QVERIFY(DarkSkin::install());
}

void TestChatList::sizeHints_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("own");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("size");
    // The list font is 14 px.
    const int room = ChatListMode::Room;
    const int priv = ChatListMode::Private;
    // The next three rows show the rule for the name: only another member's line in a room is 20
    // px taller, here 140 + 20 = 160. Own lines and private chats stay at 140.
    QTest::newRow("invitation, own") << 3 << true << room << QSize(380, 140);
    QTest::newRow("invitation, other, private") << 3 << false << priv << QSize(380, 140);
    QTest::newRow("invitation, other, room") << 3 << false << room << QSize(380, 160);
    QTest::newRow("divider") << -1 << false << room << QSize(100, 34);
    QTest::newRow("notice line") << -3 << false << room << QSize(100, 34);
    // A type the delegate doesn't know still gets a size, 100 by 50, and follows the same name
    // rule: 50 + 20 = 70 for another member in a room.
    QTest::newRow("unknown type, own") << 7 << true << room << QSize(100, 50);
    QTest::newRow("unknown type, other, room") << 7 << false << room << QSize(100, 70);
    QTest::newRow("unknown type, other, private") << 7 << false << priv << QSize(100, 50);
    QTest::newRow("negative unknown type") << -9 << false << priv << QSize(100, 50);
}

void TestChatList::sizeHints()
{
    QFETCH(int, type);
    QFETCH(bool, own);
    QFETCH(int, mode);
    QFETCH(QSize, size);
    // Each type gets the same content, a room without members. Own or other is decided purely by
    // the author id.
    ChatList list({line(own ? kMe : kPeer, type, roomJson({}))}, mode);
    QCOMPARE(list.hint(0), size);
}

void TestChatList::textBubbleWrapsAtTwoThirds_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("own");
    QTest::addColumn<int>("width");
    // Two thirds of 600 is 400. In the next row 150 is first raised to 200, and two thirds of
    // that, cut to whole pixels, is 133.
    QTest::newRow("wide view") << 600 << int(ChatListMode::Private) << true << 400;
    QTest::newRow("narrow view: 200 before the factor")
        << 150 << int(ChatListMode::Private) << true << 133;
    QTest::newRow("room, other") << 600 << int(ChatListMode::Room) << false << 400;
}

void TestChatList::textBubbleWrapsAtTwoThirds()
{
    QFETCH(int, viewWidth);
    QFETCH(int, mode);
    QFETCH(bool, own);
    QFETCH(int, width);
    // At 14 px this many full-width characters need far more than 400 px on one line, so the
    // bubble has to wrap and takes its full allowed width.
    const QString longText = QString(400, u'字');
    ChatList list({line(own ? kMe : kPeer, ChatContentType::Text, longText),
                   line(kMe, ChatContentType::Text, QStringLiteral("短"))},
                  mode, viewWidth);
    // The size is asked before the document is read: the height below is compared with the
    // document as this call left it, wrapped at the bubble's width.
    const QSize hint = list.hint(0);
    QCOMPARE(hint.width(), width);
    QTextDocument *document = list.model->getChatList().at(0)->getDocument(false);
    QVERIFY(document);
    // The height is the text's own plus 20 px around it, and 20 more where the sender's name
    // stands above. The second term follows the same condition as in sizeHints.
    const int nameRow = (mode == ChatListMode::Room && !own) ? 20 : 0;
    QCOMPARE(hint.height(), int(document->size().height()) + 20 + nameRow);
    // A short line keeps its own width.
    QVERIFY(list.hint(1).width() < width);
}

void TestChatList::bubbleOnceNarrowedStaysNarrowed()
{
    ChatList list({line(kPeer, ChatContentType::Text, QString(400, u'字'))}, ChatListMode::Private,
                  300);
    // Two thirds of 300 is 200. By the factor alone the view of 900 would allow 600, yet the same
    // line must still answer 200, so the narrower width sticks to the line once it has been
    // measured.
    QCOMPARE(list.hint(0).width(), 200);
    list.view.resize(900, 480);
    QCOMPARE(list.hint(0).width(), 200);
}

void TestChatList::systemMessageWidth_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<int>("width");
    // Three quarters of the view: 600 gives 450. For 900 the result would be 675 and is cut to
    // 500. A view of 100 counts as 200 and gives 150.
    QTest::newRow("three quarters") << 600 << 450;
    QTest::newRow("at most 500") << 900 << 500;
    QTest::newRow("at least 200 before the factor") << 100 << 150;
}

void TestChatList::systemMessageWidth()
{
    QFETCH(int, viewWidth);
    QFETCH(int, width);
    // Author 0 makes this the service's own message, so the paragraph tags are read as markup. The
    // same type from a peer is treated as plain text, see peerMarkupIsShownAsText.
    ChatList list({line(0, ChatContentType::SystemMessage, QStringLiteral("<p>系统维护</p>"))},
                  ChatListMode::Private, viewWidth);
    const QSize hint = list.hint(0);
    QCOMPARE(hint.width(), width);
    QTextDocument *document = list.model->getChatList().at(0)->getDocument(false);
    // The card adds 34 px to its text. The sum is cut to whole pixels only at the end, as the
    // document's height may be a fraction.
    QCOMPARE(hint.height(), int(document->size().height() + 14 + 20));
}

void TestChatList::resultCard_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("order"); // names by place
    QTest::addColumn<QStringList>("chips"); // "exp|coins|words" per place

    // The height is 60 plus 30 for each member, so one gives 90. The width fits a fifth of the
    // view in whole pixels, times four: 300 / 5 = 60, times 4 is 240.
    QTest::newRow("one member, narrow")
        << 300 << QList<int>{1200} << QSize(240, 90) << QStringList{QStringLiteral("m1")}
        << QStringList{QStringLiteral("经验+30|代币+1|1200字")};
    // The uneven width pins the rounding: 499 / 5 is 99 in whole numbers, times 4 is 396, while
    // multiplying first would give 399. The later member has more words and so moves to first
    // place.
    QTest::newRow("two members, 499 wide")
        << 499 << QList<int>{10, 900} << QSize(396, 120)
        << QStringList{QStringLiteral("m2"), QStringLiteral("m1")}
        << QStringList{QStringLiteral("经验+30|代币+1|900字"),
                       QStringLiteral("经验+20|代币+0|10字")};
    // A tie keeps the service's order: places and rewards agree everywhere.
    QTest::newRow("four with a tie, wide")
        << 500 << QList<int>{300, 500, 500, 100} << QSize(400, 180)
        << QStringList{QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m1"),
                       QStringLiteral("m4")}
        << QStringList{
               QStringLiteral("经验+50|代币+1|500字"), QStringLiteral("经验+30|代币+1|500字"),
               QStringLiteral("经验+20|代币+0|300字"), QStringLiteral("经验+20|代币+0|100字")};
    // The width stops at 400, though four fifths of 800 is 640. Rewards depend on the number of
    // members as well as the place: first of six earns 200, first of four 50, first of two 30.
    // From fourth place on it is 20 and no coins.
    QTest::newRow("six members")
        << 800 << QList<int>{6, 5, 4, 3, 2, 1} << QSize(400, 240)
        << QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"),
                       QStringLiteral("m4"), QStringLiteral("m5"), QStringLiteral("m6")}
        << QStringList{QStringLiteral("经验+200|代币+3|6字"), QStringLiteral("经验+100|代币+2|5字"),
                       QStringLiteral("经验+50|代币+1|4字"),  QStringLiteral("经验+20|代币+0|3字"),
                       QStringLiteral("经验+20|代币+0|2字"),  QStringLiteral("经验+20|代币+0|1字")};
    // The single count -1 is a marker for the test, not a member's count. It selects valid JSON
    // that is an array instead of an object, which must give an empty room and a card of just the
    // 60 px without member rows.
    QTest::newRow("not a room") << 600 << QList<int>{-1} << QSize(400, 60) << QStringList()
                                << QStringList();
}

void TestChatList::resultCard()
{
    QFETCH(int, viewWidth);
    QFETCH(QList<int>, counts);
    QFETCH(QSize, size);
    QFETCH(QStringList, order);
    QFETCH(QStringList, chips);
    QList<QPair<QString, int>> members;
    // Names are numbered by the order of input, so the expected names show directly how members
    // moved.
    for (int i = 0; i < counts.size(); ++i)
        members.append({QStringLiteral("m%1").arg(i + 1), counts.at(i)});
    const QString content = counts == QList<int>{-1} ? QStringLiteral("[1,2]") : roomJson(members);
    ChatList list({line(0, ChatContentType::PkResult, content)}, ChatListMode::Room, viewWidth);
    QCOMPARE(list.hint(0), size);

    // The order is read from the line's room itself, not from the drawing. Place i in this list is
    // also the place that decides the reward, so both must come from one list.
    PkRoom *room = list.model->getChatList().at(0)->getPkRoom();
    const QList<PkUser> &sorted = room->getUserList();
    QStringList names;
    QStringList rows;
    for (int i = 0; i < sorted.size(); ++i) {
        names << sorted.at(i).getName();
        // The chips take the place counted from 0, the number of members and the word count. They
        // are joined into one string so that a whole row compares at once.
        rows << ChatDialogListDelegate::resultChips(i, int(sorted.size()), sorted.at(i).getCount())
                    .join(u'|');
    }
    QCOMPARE(names, order);
    QCOMPARE(rows, chips);
}

void TestChatList::resultSummary_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("pkCount");
    QTest::addColumn<qint64>("afterStartMs");
    QTest::addColumn<QString>("summary");
    // Time is counted in whole minutes, rounded down: 125 s is 2 minutes and 59.999 s is 0. The
    // unit of the goal follows the type: words for 0 and 2, minutes for 1 and 3.
    QTest::newRow("125 s") << 0 << 2000 << qint64(125000)
                           << QStringLiteral("目标2000字   用时2分钟");
    QTest::newRow("59 s") << 2 << 500 << qint64(59999) << QStringLiteral("目标500字   用时0分钟");
    QTest::newRow("locked minutes")
        << 3 << 60 << qint64(3600000) << QStringLiteral("目标60分钟   用时60分钟");
    // Our clock behind the service's: never a negative time.
    QTest::newRow("end before start")
        << 1 << 30 << qint64(-185000) << QStringLiteral("目标30分钟   用时0分钟");
}

void TestChatList::resultSummary()
{
    QFETCH(int, pkType);
    QFETCH(int, pkCount);
    QFETCH(qint64, afterStartMs);
    QFETCH(QString, summary);
    // Start and end are both built from this one value, so the time zone of the machine has no
    // influence on the minutes.
    const qint64 start = QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch();
    // Only the three fields the summary needs are given. The end is passed in as an argument,
    // which keeps the result free of the running clock.
    const PkRoom room(QJsonObject{{QStringLiteral("pkType"), pkType},
                                  {QStringLiteral("pkCount"), pkCount},
                                  {QStringLiteral("startTime"), start}});
    QCOMPARE(ChatDialogListDelegate::resultSummary(
                 room, QDateTime::fromMSecsSinceEpoch(start + afterStartMs)),
             summary);
}

void TestChatList::joinButtonOnlyOnOthersInvitations_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("shown");
    // Both conditions are needed, the invitation type and another author. The content is a full
    // room in all four rows, so having a room is not enough to show the button.
    QTest::newRow("others' invitation") << 3 << false << true;
    QTest::newRow("own invitation") << 3 << true << false;
    QTest::newRow("text") << 0 << false << false;
    QTest::newRow("result card") << 100 << false << false;
}

void TestChatList::joinButtonOnlyOnOthersInvitations()
{
    QFETCH(int, type);
    QFETCH(bool, own);
    QFETCH(bool, shown);
    ChatList list({line(own ? kMe : kPeer, type, roomJson({{QStringLiteral("m1"), 1}}))},
                  ChatListMode::Private);
    // The click below goes to the real viewport, so the window must be shown and laid out first.
    // The option is taken after that, or its rectangle could be out of date.
    list.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    const QStyleOptionViewItem option = list.option(0);
    const InnerButtonInfo info = list.delegate->innerButtonInfo(0, option, list.model->index(0));
    QCOMPARE(info.visible, shown);
    // Visible and enabled go together for this button: no row expects one that is shown but can't
    // be pressed.
    QCOMPARE(info.enabled, shown);
    // At the card's lower right: x = 280, y = item height - 47.
    const QRect rect = InnerButtonItemDelegate::innerButtonRect(option, info);
    // The place is worked out even where the button is hidden, so each row clicks the same kind of
    // spot. For a private invitation of 140 px the top is at 140 - 47 = 93.
    QCOMPARE(rect,
             QRect(option.rect.topLeft() + QPoint(280, option.rect.height() - 47), QSize(80, 28)));
    // The spy is set up before the click. Where the button is hidden, a click on its place must
    // not send the signal at all.
    QSignalSpy clicked(list.delegate, &InnerButtonItemDelegate::onInnerButtonClicked);
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(clicked.size(), shown ? 1 : 0);
}

void TestChatList::modelBoundsEveryRow()
{
    ChatList list({line(kMe, 0, QStringLiteral("a")), line(kPeer, 0, QStringLiteral("b"))},
                  ChatListMode::Room);
    // Taken while row 1 still exists. Removing the line through the list reference gives the model
    // no notice, so this index still looks valid although its row is now past the end.
    const QModelIndex last = list.model->index(1);
    // The owner shortened the list and has not announced it yet.
    list.model->getChatList().removeLast();
    // Every read has to compare the row with the list's present length, not rely on the index. An
    // empty QVariant is the answer for a row that is gone.
    QVERIFY(!list.model->data(last, ChatRole::Item).isValid());
    QVERIFY(!list.model->data(last, ChatRole::IsSelf).isValid());
    // With no line to measure, the delegate falls back to 100 by 50. There is no name row on top
    // even in a room, as nothing about the line can be read.
    QCOMPARE(list.delegate->sizeHint(list.option(0), last), QSize(100, 50));
    QCOMPARE(list.model->data(list.model->index(0), ChatRole::IsSelf).toBool(), true);
    QCOMPARE(list.model->data(list.model->index(0), ChatRole::Mode).toInt(), 1);
    QVERIFY(!list.model->data(list.model->index(0), Qt::DisplayRole).isValid());
    // An index to nothing has no flags, while a real row must be editable: edit() refuses other
    // rows and the label for copying text would not open.
    QCOMPARE(list.model->flags(QModelIndex()), Qt::NoItemFlags);
    QVERIFY(list.model->flags(list.model->index(0)) & Qt::ItemIsEditable);
}

void TestChatList::peerMarkupIsShownAsText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("author");
    QTest::newRow("text") << int(ChatContentType::Text) << kPeer;
    // A system message that a peer got into the store (not the service's own).
    QTest::newRow("system message of a peer") << int(ChatContentType::SystemMessage) << kPeer;
}

void TestChatList::peerMarkupIsShownAsText()
{
    QFETCH(int, type);
    QFETCH(qint64, author);
    // Read as HTML this would become a link and a picture, and its plain text would no longer hold
    // the tags. Getting the string back unchanged is therefore proof that it was not parsed.
    const QString markup =
        QStringLiteral("<a href=\"file:///etc/passwd\">点我</a><img src=\"x.png\">");
    ChatList list({line(author, type, markup)}, ChatListMode::Private);
    list.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    // The result is dropped. The call makes sure the line has been measured before its document is
    // read.
    list.hint(0);
    QTextDocument *document = list.model->getChatList().at(0)->getDocument(false);
    QVERIFY(document);
    // The document class depends on the author as well as the type. In the second row the type is
    // a system message, but the author is a peer, so the service's document class must not be
    // used.
    QVERIFY(!qobject_cast<ServiceTextDocument *>(document));
    QCOMPARE(document->toPlainText(), markup);

    // Editing opens the label over the text, as a child of the viewport. It has a text format of
    // its own, so it needs the check separately from the painted document.
    list.view.edit(list.model->index(0));
    auto *label = list.view.viewport()->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), markup);
}

void TestChatList::serviceMessageLoadsNoOutsideResource()
{
    // A real picture that can be read on this machine. With a path that doesn't exist, a failed
    // load would prove nothing.
    QTemporaryFile secret;
    QVERIFY(secret.open());
    const QImage probe(4, 4, QImage::Format_ARGB32);
    // The format is named because a temporary file has no suffix from which Qt could tell it.
    QVERIFY(probe.save(secret.fileName(), "PNG"));
    const QString local = QUrl::fromLocalFile(secret.fileName()).toString();
    // Four ways to name a picture: a background in a style, a local file, a network share written
    // without a scheme, and a compiled-in resource. arg replaces both places of %1.
    const QString html = QStringLiteral("<p style=\"background-image:url('%1')\">维护通知"
                                        "<img src=\"%1\"><img src=\"//host/share/x.png\">"
                                        "<img src=\"qrc:/res/svg/ic_add.svg\"></p>")
                             .arg(local);

    // What a plain document does with it.
    QTextDocument plain;
    // The counter-check: Qt's own document does load the file. So where the service's document
    // gives nothing for the same address, that comes from its class.
    QVERIFY(plain.resource(QTextDocument::ImageResource, QUrl(local)).isValid());

    ChatList list({line(0, ChatContentType::SystemMessage, html)}, ChatListMode::Private);
    list.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    list.hint(0);
    auto *document =
        qobject_cast<ServiceTextDocument *>(list.model->getChatList().at(0)->getDocument(false));
    QVERIFY(document);
    QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl(local)).isValid());
    // The share address is asked in its file form with a host. A check for local paths alone would
    // not cover it.
    QVERIFY(!document
                 ->resource(QTextDocument::ImageResource,
                            QUrl(QStringLiteral("file://host/share/x.png")))
                 .isValid());
    // Blocking everything would pass the checks above, so this one makes sure that the program's
    // own pictures still load.
    QVERIFY(document
                ->resource(QTextDocument::ImageResource,
                           QUrl(QStringLiteral("qrc:/res/svg/ic_add.svg")))
                .isValid());
    // Only the compiled-in picture stays in the text, and no background names a file.
    QStringList images;
    // An inline picture is a fragment whose format is an image format, and its name is the
    // address. Walking all fragments finds pictures left in the text even if they would fail to
    // load.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                images << format.toImageFormat().name();
        }
    }
    QCOMPARE(images, QStringList{QStringLiteral("qrc:/res/svg/ic_add.svg")});
    // Written back as HTML, the document also shows addresses kept in styles, such as a block's
    // background, which the walk over the fragments does not see.
    const QString cleaned = document->toHtml();
    QVERIFY2(!cleaned.contains(secret.fileName()), qPrintable(cleaned));
    QVERIFY(!cleaned.contains(QLatin1String("host/share")));
    QVERIFY(document->toPlainText().contains(QStringLiteral("维护通知")));

    // The selectable label gets the cleaned text.
    list.view.edit(list.model->index(0));
    auto *label = list.view.viewport()->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::RichText);
    // A label with rich text builds its own document from the string and would load pictures by
    // Qt's usual rules. Refusing to load in ServiceTextDocument is not enough here, the address
    // itself has to be gone from the text.
    QVERIFY(!label->text().contains(secret.fileName()));
}

void TestChatList::serviceLinksOpenOnlyWebAddresses()
{
    UrlCatcher catcher;
    // Schemes that must be refused get a handler too. If one slipped through, it would land in the
    // catcher and fail the test, not start something on the machine.
    for (const char *scheme : {"http", "https", "file", "smb", "pennora"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    QVERIFY(!ServiceTextDocument::openLink(QStringLiteral("file:///C:/Windows/system32/calc.exe")));
    QVERIFY(!ServiceTextDocument::openLink(QStringLiteral("smb://host/share")));
    QVERIFY(!ServiceTextDocument::openLink(QStringLiteral("pennora://run")));
    // The scheme is allowed here, but the address has no host. Checking the scheme alone would let
    // it through.
    QVERIFY(!ServiceTextDocument::openLink(QStringLiteral("https:relative")));
    // A return value of false is not enough: nothing may have been passed on either.
    QVERIFY(catcher.opened.isEmpty());
    QVERIFY(ServiceTextDocument::openLink(QStringLiteral("https://pennora.example/notice")));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://pennora.example/notice"))});
    // Handlers are set for the whole process, so they are taken off again before the next test.
    for (const char *scheme : {"http", "https", "file", "smb", "pennora"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestChatList::overlayCoversTheTextAndHidesThePaintedOne()
{
    ChatList list({line(kPeer, ChatContentType::Text, QStringLiteral("可以复制的文字")),
                   line(kMe, ChatContentType::Text, QStringLiteral("我的"))},
                  ChatListMode::Room);
    list.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    // Place and size are taken before editing starts, so the label is compared with the line as it
    // was painted.
    const QRect item = list.view.visualRect(list.model->index(0));
    const QSize hint = list.hint(0);
    list.view.edit(list.model->index(0));
    auto *label = list.view.viewport()->findChild<QLabel *>();
    QVERIFY(label);
    // Another member's line in a room: below the name.
    QCOMPARE(label->pos(), item.topLeft() + QPoint(55, 26));
    // The 40 px are the two parts that textBubbleWrapsAtTwoThirds adds to the text height: 20
    // around the text and 20 for the name. What is left is the text alone, so the label covers it
    // exactly.
    QCOMPARE(label->size(), QSize(hint.width(), hint.height() - 40));
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The own line: at the right, left of the avatar.
    list.view.closePersistentEditor(list.model->index(0));
    // Without a current row, editing row 1 below starts afresh and not as a move away from row 0.
    list.view.setCurrentIndex(QModelIndex());
    // Runs the event loop for a moment, as a closed editor is deleted later and not at once.
    QTest::qWait(10);
    list.view.edit(list.model->index(1));
    QTRY_VERIFY(list.view.viewport()->findChildren<QLabel *>().size() >= 1);
    QLabel *own = nullptr;
    // The label of the first line may still be among the children, so the right one is picked by
    // its text, not by its position in the list.
    for (QLabel *candidate : list.view.viewport()->findChildren<QLabel *>()) {
        if (candidate->text() == QStringLiteral("我的"))
            own = candidate;
    }
    QVERIFY(own);
    const QRect ownItem = list.view.visualRect(list.model->index(1));
    const QSize ownHint = list.hint(1);
    // Measured from the right edge: the bubble's width and then 55 px. An own line has no name
    // above it, so the text starts at 10 px, not at 26.
    QCOMPARE(own->pos(), QPoint(ownItem.right() - ownHint.width() - 55, ownItem.top() + 10));
}

void TestChatList::screenshot()
{
    const QDateTime now = QDateTime::currentDateTime();
    // 1530 s are 25 and a half minutes, so the result card has a start that lies in the past.
    const qint64 start = now.addSecs(-1530).toMSecsSinceEpoch();
    // One list with several kinds of line. A text and a member's name contain tags, which should
    // appear in the picture as typed.
    QList<QSharedPointer<ChatContent>> lines = {
        line(kPeer, ChatContentType::TimeDivider, QString(), now.addSecs(-40)),
        line(kPeer, ChatContentType::Text, QStringLiteral("今天一起拼字吗？<b>不是粗体</b>")),
        line(kMe, ChatContentType::Text, QStringLiteral("好啊，开个房间。")),
        line(kPeer, ChatContentType::PkInvitation,
             roomJson({{QStringLiteral("m1"), 1}},
                      {{QStringLiteral("isLock"), true}, {QStringLiteral("equipmentLimit"), 2}})),
        line(kMe, ChatContentType::NoticeLine,
             QStringLiteral("发送失败，无法连接到服务器，或服务器维护中")),
        line(0, ChatContentType::PkResult,
             roomJson({{QStringLiteral("小林"), 2300},
                       {QStringLiteral("<i>阿梅</i>"), 2050},
                       {QStringLiteral("老周"), 900}},
                      {{QStringLiteral("startTime"), start}})),
    };
    ChatList list(lines, ChatListMode::Room, 520);
    // Taller than the constructor's 480 px, to give the six lines room in one picture.
    list.view.resize(520, 760);
    list.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    QTest::qWait(50);
    saveShot(&list.view, QStringLiteral("chat-conversation"));
}

void TestChatList::dialogListNamesAndBounds()
{
    // ChatManager is one object for the whole process, so this test uses ids that no other test
    // here uses.
    const qint64 owner = 7001;
    const qint64 cachedPeer = 7002;
    const qint64 unknownPeer = 7003;
    QList<QSharedPointer<OneChat>> chats = {
        ChatManager::instance()->appendChat(owner, cachedPeer, QString(), 0, QString()),
        ChatManager::instance()->appendChat(owner, unknownPeer, QString(), 0, QString()),
        ChatManager::instance()->appendChat(owner, 7004, QStringLiteral("存着的名字"), 3,
                                            QStringLiteral("<b>预览</b>")),
    };
    for (const auto &chat : chats)
        QVERIFY(chat);
    // The name enters the cache only after the chats were added with none. It can't have come in
    // through appendChat, so it must be looked up later.
    UserDataCache cached;
    cached.setId(cachedPeer);
    cached.setName(QStringLiteral("缓存里的名字"));
    CacheManager::instance()->saveUserCache(cached);

    QListView view;
    view.resize(300, 240);
    // The model gets a pointer to the list and not a copy, so the list must outlive it, and a
    // removal shows at once even without notice.
    MessageListModel model(&chats);
    view.setItemDelegate(new MessageListDelegate(&view));
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Grabbing paints the view right away. The checks on names below rely on the rows having been
    // drawn.
    view.grab();
    // A cached name is taken and stored; without one the id stands in, unstored.
    QCOMPARE(chats.at(0)->toUserName(), QStringLiteral("缓存里的名字"));
    // Null, not just empty: the id drawn as a substitute must not be written into the chat as if
    // it were a name.
    QVERIFY(chats.at(1)->toUserName().isNull());
    bool stored = false;
    // Looks through the list that the manager gives for this owner, so the name must be found
    // there and not only in the test's own list.
    for (const auto &chat : ChatManager::instance()->getChatList(owner))
        stored = stored || (chat->toUserId() == cachedPeer &&
                            chat->toUserName() == QStringLiteral("缓存里的名字"));
    QVERIFY(stored);

    QCOMPARE(model.rowCount(), 3);
    // One step past each end, and a second column that a list doesn't have. The model must not
    // hand out an index for these.
    QVERIFY(!model.index(3, 0).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QVERIFY(!model.index(0, 1).isValid());
    QCOMPARE(MessageListModel::chatAt(model.index(2, 0)), chats.at(2));
    QVERIFY(!model.data(model.index(2, 0), Qt::DisplayRole).isValid());
    // Rows the owner took away before announcing are never read.
    const QModelIndex last = model.index(2, 0);
    // As in modelBoundsEveryRow, the list gets shorter without notice and the old index must give
    // an empty value.
    chats.removeLast();
    QVERIFY(!model.data(last, MessageListModel::ItemRole).isValid());
    // The pointer type must be known to Qt by this exact name, and must convert to QObject* so
    // that code which only has a QVariant can reach the chat as an object.
    QVERIFY(QMetaType::fromName("QSharedPointer<OneChat>").isValid());
    QVERIFY(QMetaType::canConvert(QMetaType::fromType<QSharedPointer<OneChat>>(),
                                  QMetaType::fromType<QObject *>()));
}

void TestChatList::unreadBadgeWidth_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one digit: at least 16") << qint64(7) << QStringLiteral("7");
    QTest::newRow("five digits") << qint64(12345) << QStringLiteral("12345");
}

void TestChatList::unreadBadgeWidth()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // The badge is the text's width plus 10, but never under 16. A digit 5 px wide would give 15
    // and is raised to 16, while five digits go well past the limit.
    QCOMPARE(MessageListDelegate::badgeWidth(metrics, count),
             qMax(metrics.horizontalAdvance(text) + 10, 16));
    // States the lower limit without the formula, so it still holds if the formula on both sides
    // is changed together.
    QVERIFY(MessageListDelegate::badgeWidth(metrics, count) >= 16);
}

void TestChatList::selectedDialogRowCanBeRead_data()
{
    DarkSkin::addSkinRows();
}

// The quiet texts of the chosen dialog row (its time and its last line) read on the
// selection of the dark skin; the built-in skin keeps its half-faded text colour.
void TestChatList::selectedDialogRowCanBeRead()
{
    QFETCH(int, skin);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // The peer's id depends on the skin, so each skin's row works on a dialog of its own.
    const QSharedPointer<OneChat> chat = ChatManager::instance()->appendChat(
        7101, 7102 + skin, QStringLiteral("写手乙"), 0, QStringLiteral("明天见"));
    QVERIFY(chat);
    // The extra 10 s put the time inside the 29th minute instead of on its edge. The text then
    // stays the same for the next 50 s, while the window is shown and measured.
    chat->setUpdatedAt(QDateTime::currentDateTime().addSecs(-29 * 60 - 10));
    QList<QSharedPointer<OneChat>> chats{chat};

    // The message centre's list on the main window's ground, with their sheets.
    QMainWindow window;
    // The sheets go on the window before its children are made, and reach them from there. The
    // view's text colour, which is read further down, can depend on them.
    Utils::loadQssList(&window, {QStringLiteral("main.qss"),
                                 QStringLiteral("mainwindow/page/main/messagelist.qss")});
    auto *pages = new QWidget(&window);
    pages->setObjectName(QStringLiteral("leftStackedWidget"));
    auto *view = new QListView(pages);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(260, 200);
    MessageListModel model(&chats);
    view->setItemDelegate(new MessageListDelegate(view));
    view->setModel(&model);
    window.setCentralWidget(pages);
    window.resize(260, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->setCurrentIndex(model.index(0, 0));
    // A guard for the measurement: without the selection, the colours would be read from an
    // ordinary row and prove nothing about the chosen one.
    QVERIFY(view->selectionModel()->isSelected(model.index(0, 0)));
    saveShot(&window, QStringLiteral("chat-dialogs-") + SkinManager::getCurrentSkin().getKey());

    // Where the delegate writes them: the time at the top right, the line below the name.
    const QRect row = view->visualRect(model.index(0, 0));
    // These insets repeat the delegate's own layout and must change with it. For a row 260 px wide
    // starting at 0, the texts lie between x = 60 and x = 249.
    const QRect r = row.adjusted(60, 10, -10, -10);
    QFont small;
    // Must be the size in which the delegate writes the time, as the width of the measured area is
    // worked out from it.
    small.setPixelSize(10);
    // "29分钟前", or "昨天" in the first half hour of a day.
    const QString time = Utils::messageTimeText(chat->updatedAt());
    QVERIFY(!time.isEmpty());
    const int timeWidth = QFontMetrics(small).horizontalAdvance(time);
    // right() is the last pixel inside, hence the + 1. A time 40 px wide begins at 249 - 40 = 209
    // and needs 41 px to reach 249. Of the last line the first 60 px are enough for a reading.
    const struct
    {
        const char *what;
        QRect rect;
    } texts[] = {{"time", QRect(r.right() - timeWidth, r.top(), timeWidth + 1, 16)},
                 {"last line", QRect(r.left(), r.top() + 24, 60, r.height() - 24)}};
    // Taken from the viewport, whose coordinates visualRect uses, so the areas can be cut out
    // without shifting them.
    const QImage shown = LookProbe::shown(view->viewport());
    for (const auto &text : texts) {
        const LookProbe::Reading seen = LookProbe::reading(shown.copy(text.rect));
        const QString what = QLatin1String(text.what) + QStringLiteral(": ") + seen.toString();
        // The two skins keep different rules: the dark one must reach a contrast, the built-in one
        // must keep an exact colour. One limit for both would not describe the built-in look.
        if (SkinManager::isDark()) {
            QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(what));
        } else {
            const QColor ink = view->palette().color(QPalette::Text);
            // Half-faded text is the average of the text colour and the ground behind it, channel
            // by channel: 0 on 200 gives 100. The ground is the measured one, so the selection's
            // colour is included.
            const QColor half((ink.red() + seen.ground.red()) / 2,
                              (ink.green() + seen.ground.green()) / 2,
                              (ink.blue() + seen.ground.blue()) / 2);
            // A distance of 2 leaves room for rounding when the colours are blended.
            QVERIFY2(LookProbe::distance(seen.ink, half) <= 2, qPrintable(what));
        }
    }
}

// The moc output is included below because classes with Q_OBJECT are defined in this source file
// itself. It must come after them, as it refers to their full definitions.
PN_TEST_MAIN(TestChatList)
#include "tst_chatlist.moc"
