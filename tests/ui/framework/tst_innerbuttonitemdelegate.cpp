/*
 * Tests a delegate that draws no real child widgets into its items but places buttons by rect and
 * alignment and works out hover and clicks from mouse events. The tests skip the view's event
 * dispatch: send() builds an event and passes it to editorEvent(), whose return value says whether
 * the delegate consumed it. The Delegate subclass answers innerButtonInfo() from a list that each
 * test fills, and a spy on onInnerButtonClicked records the clicks.
 */
#include "tests/support/testworld.h"
#include "ui/framework/innerbuttonitemdelegate.h"

#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {
// Two buttons; their infos are set by the test.
class Delegate : public InnerButtonItemDelegate
{
public:
    using InnerButtonItemDelegate::InnerButtonItemDelegate;
    void initInnerButtonOption(int, QStyleOptionButton *, const QStyleOptionViewItem &,
                               const QModelIndex &) const override
    {}
    // value() gives a default-constructed info for a number past the end of the list, so a test
    // may set fewer infos than there are buttons.
    InnerButtonInfo innerButtonInfo(int i, const QStyleOptionViewItem &,
                                    const QModelIndex &) const override
    {
        return infos.value(i);
    }
    QList<InnerButtonInfo> infos;
};

// Describes the item that the expected positions are worked out from. Its top is at 40, not 0, so
// a result that forgets to add the item's own offset shows up.
QStyleOptionViewItem itemOption(QWidget *view)
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 40, 300, 40);
    option.widget = view;
    return option;
}
} // namespace

class TestInnerButtonItemDelegate : public QObject
{
    Q_OBJECT
private slots:
    void innerButtonRect_data();
    void innerButtonRect();
    void mouseOverButtons_data();
    void mouseOverButtons();
    void hoverEndsOnlyOffEveryButton();

private:
    // The one point serves as both local and global position, as the tests depend on the place
    // within the view alone. For an invalid index model() is null, so the delegate then receives a
    // null model as well.
    bool send(Delegate &d, QEvent::Type type, QPoint pos, Qt::MouseButton button,
              Qt::MouseButtons buttons, const QModelIndex &index)
    {
        QMouseEvent event(type, pos, pos, button, buttons, Qt::NoModifier);
        QStyleOptionViewItem option = itemOption(&m_view);
        return d.editorEvent(&event, const_cast<QAbstractItemModel *>(index.model()), option,
                             index);
    }
    // Never shown and given no model: it serves as the option's widget and as a parent for
    // delegates and buttons.
    QListView m_view;
};

void TestInnerButtonItemDelegate::innerButtonRect_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QRect>("expected");

    // Item at (0, 40), 300 x 40.
    QTest::newRow("left top") << QRect(5, 6, 60, 28) << int(Qt::AlignLeft) << QRect(5, 46, 60, 28);
    // The offset runs leftwards from the right edge: 300 + 1 - 60 - 4 = 237, so the button covers
    // columns 237 to 296 of an item that spans 0 to 299.
    QTest::newRow("right: x counts to the last column")
        << QRect(4, 0, 60, 28) << int(Qt::AlignRight) << QRect(237, 40, 60, 28);
    // Without an offset the same sum gives 241, which puts the button's last column at 300 while
    // the item's is 299.
    QTest::newRow("right with x 0 reaches one past the item")
        << QRect(0, 0, 60, 28) << int(Qt::AlignRight) << QRect(241, 40, 60, 28);
    // Half pixels go up: (300 - 61) / 2 = 119.5 becomes 120, and 40 + (40 - 27) / 2 = 46.5 becomes
    // 47.
    QTest::newRow("centred both ways")
        << QRect(0, 0, 61, 27) << int(Qt::AlignHCenter | Qt::AlignVCenter)
        << QRect(120, 47, 61, 27);
    // The same sum as for the right edge: 40 + 40 + 1 - 28 - 2 = 51.
    QTest::newRow("bottom") << QRect(0, 2, 60, 28) << int(Qt::AlignBottom) << QRect(0, 51, 60, 28);
}

void TestInnerButtonItemDelegate::innerButtonRect()
{
    QFETCH(QRect, rect);
    QFETCH(int, alignment);
    QFETCH(QRect, expected);
    InnerButtonInfo info;
    info.rect = rect;
    info.alignment = alignment;
    QCOMPARE(InnerButtonItemDelegate::innerButtonRect(itemOption(&m_view), info), expected);
}

void TestInnerButtonItemDelegate::mouseOverButtons_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("clicks");

    QTest::newRow("visible, left click") << true << true << Qt::LeftButton << true << 1;
    // The hidden button is still hit because it is enabled; the last row switches that off too,
    // and then nothing is hit.
    QTest::newRow("invisible but enabled still clicks")
        << false << true << Qt::LeftButton << true << 1;
    QTest::newRow("right release: consumed, no click")
        << true << true << Qt::RightButton << true << 0;
    // A release is consumed even off every button (it ends a press).
    QTest::newRow("invisible and disabled: not a button")
        << false << false << Qt::LeftButton << true << 0;
}

void TestInnerButtonItemDelegate::mouseOverButtons()
{
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, consumed);
    QFETCH(int, clicks);

    QStandardItemModel model(3, 1);
    Delegate delegate(&m_view);
    // A null button still takes up number 0, so the delegate has one button to ask
    // innerButtonInfo() about.
    delegate.addInnerButton(nullptr);
    InnerButtonInfo info;
    info.visible = visible;
    info.enabled = enabled;
    delegate.infos = {info};
    QSignalSpy spy(&delegate, &InnerButtonItemDelegate::onInnerButtonClicked);

    const QModelIndex index = model.index(1, 0);
    // Lies inside the button that the default rect gives, 60 x 28 at (0, 40), the same rect the
    // signal reports below.
    const QPoint onButton(10, 50);
    const bool pressConsumed =
        send(delegate, QEvent::MouseButtonPress, onButton, button, button, index);
    // A press is consumed when it hits a button, whichever mouse button is used, so it is compared
    // with enabled and not with the consumed column, which describes the release.
    QCOMPARE(pressConsumed, enabled);
    QCOMPARE(send(delegate, QEvent::MouseButtonRelease, onButton, button, Qt::NoButton, index),
             consumed);
    QCOMPARE(spy.count(), clicks);
    if (clicks) {
        // The signal carries the item's index, the button's number and the button's rect in view
        // coordinates, not relative to the item.
        QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), index);
        QCOMPARE(spy.at(0).at(1).value<qsizetype>(), qsizetype(0));
        QCOMPARE(spy.at(0).at(2).toRect(), QRect(0, 40, 60, 28));
    }
}

void TestInnerButtonItemDelegate::hoverEndsOnlyOffEveryButton()
{
    QStandardItemModel model(1, 1);
    Delegate delegate(&m_view);
    delegate.addInnerButton(new QPushButton(QStringLiteral("a"), &m_view));
    delegate.addInnerButton(nullptr);
    InnerButtonInfo first;
    InnerButtonInfo second;
    // Covers x 100 to 159, clear of the first button at 0 to 59. Both lie at the same height, so
    // at y 50 the x alone decides which one is hit.
    second.rect = QRect(100, 0, 60, 28);
    delegate.infos = {first, second};
    const QModelIndex index = model.index(0, 0);
    QSignalSpy spy(&delegate, &InnerButtonItemDelegate::onInnerButtonClicked);

    // Onto the second button: consumed, hovered.
    QVERIFY(send(delegate, QEvent::MouseMove, {110, 50}, Qt::NoButton, Qt::NoButton, index));
    // Moving within it while the first button is elsewhere keeps the hover
    // instead of reading as leaving the first button.
    QVERIFY(send(delegate, QEvent::MouseMove, {120, 50}, Qt::NoButton, Qt::NoButton, index));
    QVERIFY(send(delegate, QEvent::MouseMove, {130, 50}, Qt::NoButton, Qt::NoButton, index));
    // Off every button: consumed once (the hover ends), then left alone.
    QVERIFY(send(delegate, QEvent::MouseMove, {250, 50}, Qt::NoButton, Qt::NoButton, index));
    QVERIFY(!send(delegate, QEvent::MouseMove, {260, 50}, Qt::NoButton, Qt::NoButton, index));
    // A press outside and a release inside still clicks (the release decides).
    QVERIFY(!send(delegate, QEvent::MouseButtonPress, {250, 50}, Qt::LeftButton, Qt::LeftButton,
                  index));
    QVERIFY(
        send(delegate, QEvent::MouseButtonRelease, {110, 50}, Qt::LeftButton, Qt::NoButton, index));
    // The whole sequence gives one click, and its number 1 ties it to the second button, where the
    // release happened.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).value<qsizetype>(), qsizetype(1));
    // An invalid index tests no button; other events pass.
    QVERIFY(!send(delegate, QEvent::MouseMove, {10, 50}, Qt::NoButton, Qt::NoButton, {}));
}

PN_TEST_MAIN(TestInnerButtonItemDelegate)
#include "tst_innerbuttonitemdelegate.moc"
