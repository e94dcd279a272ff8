// The cloud-capacity card of the home page: bar, colour and label from the
// stored user record, and its refresh on a changed record.
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "mainwindow/usercapacitywidget.h"
#include "net/cloudutil.h"
#include "tests/editor/screenshot.h"
#include "tests/support/testworld.h"

#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The constants are 64-bit so that products such as 10 * GiB (10737418240) do not overflow int.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// Replaces the stored login record. The id stays 7 throughout, so successive calls change the
// capacity of one user rather than switching users.
void storeUser(qint64 max, qint64 used)
{
    CloudUtil::saveLogin(QStringLiteral("token"),
                         QJsonObject{{QStringLiteral("id"), 7},
                                     {QStringLiteral("maxCapacity"), max},
                                     {QStringLiteral("usedCapacity"), used}});
}

// Filled share of the bar, 0.0 to 1.0, independent of the range the bar uses. Half of 2 GiB + 1
// gives 0.5 whether the bar counts bytes or a scaled value. The range must not be empty, which
// capacity() checks before calling this.
double fill(const QProgressBar *bar)
{
    return double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
}

// The card inside a host that carries the home page's style sheet, as on the home page.
struct Host
{
    Host()
    {
        widget.resize(269, 108);
        auto *layout = new QVBoxLayout(&widget);
        // Without margins the card gets the full 269 x 108 of the host.
        layout->setContentsMargins(0, 0, 0, 0);
        card = new UserCapacityWidget(&widget);
        layout->addWidget(card);
        Utils::loadQss(&widget, QStringLiteral("mainwindow/page/main/mainpage.qss"));
    }
    bool show()
    {
        widget.show();
        // False if the window is not exposed in time, so callers wrap this in QVERIFY before they
        // grab pixels.
        return QTest::qWaitForWindowExposed(&widget);
    }
    QWidget widget;
    // Owned by the host widget as its child; do not delete it here.
    UserCapacityWidget *card = nullptr;
};
} // namespace

// capacity() covers the arithmetic and label on a bare card, while the other two tests use Host,
// because colours need the style sheet and refreshes are checked on a shown card.
class TestCapacityCard : public QObject
{
    Q_OBJECT
private slots:
    void capacity_data();
    void capacity();
    void barColourFollowsTheProperty();
    void changedRecordRefreshesOnEvent20Only();
};

void TestCapacityCard::capacity_data()
{
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("fill");
    QTest::addColumn<bool>("red");

    QTest::newRow("1 % of 10 MiB")
        << 10 * MiB << 100 * KiB << QStringLiteral("100.0KB/10.0M") << 100.0 / 10240 << false;
    // 85 % of 102400 is 87040, so this is one byte short. The label already rounds to 85.0KB, yet
    // the bar is not red: the colour goes by the bytes, not by the rounded text.
    QTest::newRow("just under 85 %")
        << 100 * KiB << qint64(87039) << QStringLiteral("85.0KB/100.0KB") << 87039.0 / 102400
        << false;
    // 8912896 is exactly 0.85 * 10485760, so the limit itself counts as red.
    QTest::newRow("85 %") << 10 * MiB << qint64(8912896) << QStringLiteral("8.5M/10.0M") << 0.85
                          << true;
    QTest::newRow("over the limit")
        << 10 * MiB << 25 * MiB << QStringLiteral("25.0M/10.0M") << 1.0 << true;
    // Without a limit the bar is measured against 10 MiB, hence 100 / 10240 in KiB.
    QTest::newRow("unlimited") << qint64(0) << 100 * KiB << QStringLiteral("100.0KB/无限制")
                               << 100.0 / 10240 << false;
    // The bar stops at full, but without a limit there is nothing to exceed and it never turns
    // red.
    QTest::newRow("unlimited, past 10 MiB")
        << qint64(0) << 3 * GiB << QStringLiteral("3.0G/无限制") << 1.0 << false;
    QTest::newRow("negative limit is unlimited")
        << qint64(-1) << 0ll << QStringLiteral("0.0B/无限制") << 0.0 << false;
    // A unit is left only when the value is above 1024 of it, not at 1024. The 1 GiB row below
    // shows the same as 1024.0M.
    QTest::newRow("1024 bytes stay bytes")
        << 10 * MiB << KiB << QStringLiteral("1024.0B/10.0M") << 1.0 / 10240 << false;
    QTest::newRow("over 2^31: 10 GiB, 9 GiB used")
        << 10 * GiB << 9 * GiB << QStringLiteral("9.0G/10.0G") << 0.9 << true;
    // 2147483649 does not fit the int range of QProgressBar, so the bar has to scale it down.
    QTest::newRow("over 2^31: 2 GiB + 1, half used")
        << 2 * GiB + 1 << GiB << QStringLiteral("1024.0M/2.0G") << 0.5 << false;
    QTest::newRow("4 TiB, a little used")
        << 4096 * GiB << 40 * GiB << QStringLiteral("40.0G/4.0T") << 40.0 / 4096 << false;
    // The label shows the stored number as it is, while the bar stays at its minimum.
    QTest::newRow("damaged negative use")
        << 10 * MiB << qint64(-5) << QStringLiteral("-5.0B/10.0M") << 0.0 << false;
}

void TestCapacityCard::capacity()
{
    QFETCH(qint64, max);
    QFETCH(qint64, used);
    QFETCH(QString, label);
    QFETCH(double, fill);
    QFETCH(bool, red);

    storeUser(max, used);
    UserCapacityWidget card;
    card.updateCapacity();
    const QProgressBar *bar = card.progressBar();
    QCOMPARE(card.capacityLabel()->text(), label);
    QCOMPARE(bar->minimum(), 0);
    QVERIFY2(bar->maximum() > 0, qPrintable(QString::number(bar->maximum())));
    // The local column value hides the function of the same name, hence the ::. The tolerance
    // leaves room for the rounding of scaled ranges.
    QVERIFY2(qAbs(::fill(bar) - fill) < 1e-4,
             qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    QCOMPARE(bar->property("red").toBool(), red);
    // Within int range the bar counts bytes, as the record does.
    if (max > 0 && max <= std::numeric_limits<int>::max())
        QCOMPARE(qint64(bar->maximum()), max);
    if (max <= 0)
        QCOMPARE(bar->maximum(), 10485760);
}

void TestCapacityCard::barColourFollowsTheProperty()
{
    Host host;
    storeUser(10 * MiB, 9 * MiB);
    QVERIFY(host.show());
    QProgressBar *bar = host.card->progressBar();
    QVERIFY(bar->property("red").toBool());
    saveShot(&host.widget, QStringLiteral("capacity-card-red"));
    QImage image = bar->grab().toImage();
    // At 9 of 10 MiB the chunk covers nine tenths of the width, so a quarter of the way in lies
    // well inside it.
    QColor chunk = image.pixelColor(image.width() / 4, image.height() / 2);
    QVERIFY2(chunk.red() > chunk.green() + 60, qPrintable(chunk.name()));

    storeUser(10 * MiB, 1 * MiB);
    EventBus::post(BusEvent::userInfoChanged);
    // Polled, so the test passes whether the card handles the event at once or from the event
    // loop.
    QTRY_VERIFY(!bar->property("red").toBool());
    image = bar->grab().toImage();
    // Now only a tenth is filled, and the earlier sample point would hit the empty part, so the
    // pixel is taken near the left edge.
    chunk = image.pixelColor(2, image.height() / 2);
    QVERIFY2(chunk.green() > chunk.red() + 60, qPrintable(chunk.name()));
}

void TestCapacityCard::changedRecordRefreshesOnEvent20Only()
{
    Host host;
    storeUser(10 * MiB, 100 * KiB);
    QVERIFY(host.show());
    QLabel *label = host.card->capacityLabel();
    QCOMPARE(label->text(), QStringLiteral("100.0KB/10.0M"));

    storeUser(20 * MiB, 10 * MiB);
    EventBus::post(BusEvent::skinChanged);
    // Gives a wrongly triggered refresh time to arrive. Without the wait, the unchanged label
    // would prove little.
    QTest::qWait(50);
    QCOMPARE(label->text(), QStringLiteral("100.0KB/10.0M"));

    EventBus::post(BusEvent::userInfoChanged);
    QTRY_COMPARE(label->text(), QStringLiteral("10.0M/20.0M"));
    // 20 MiB is 20971520, well within int, so range and value are plain byte counts here.
    QCOMPARE(host.card->progressBar()->maximum(), int(20 * MiB));
    QCOMPARE(host.card->progressBar()->value(), int(10 * MiB));
}

PN_TEST_MAIN(TestCapacityCard)
#include "tst_capacitycard.moc"
