#include "core/skinmanager.h"
#include "core/utils.h"

#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "widgets/svgpushbutton.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window with a bit of everything the shared sheet styles.
class Gallery : public QMainWindow
{
public:
    Gallery()
    {
        auto *central = new QWidget(this);
        auto *layout = new QVBoxLayout(central);
        layout->setContentsMargins(20, 20, 20, 20);
        auto *title = new QLabel(QStringLiteral("第一章　风起"), central);
        auto *badges = new QHBoxLayout;
        auto *name = new QLabel(QStringLiteral("作者甲"), central);
        name->setProperty("vip", true);
        vip = new QLabel(central);
        svip = new QLabel(central);
        badges->addWidget(name);
        badges->addWidget(vip);
        badges->addWidget(svip);
        badges->addStretch();
        edit = new QLineEdit(QStringLiteral("书名　夜行记"), central);
        text = new QTextEdit(central);
        size = new QSpinBox(central);
        size->setRange(12, 60);
        size->setValue(16);
        text->setPlainText(QStringLiteral("\u3000\u3000夜色渐深，街灯一盏盏亮起。"));
        auto *buttons = new QHBoxLayout;
        auto *icon = new SvgPushButton(central);
        icon->setSvgFile(QStringLiteral(":/res/svg/ic_empty.svg"));
        icon->setIconSize(QSize(20, 20));
        buttons->addWidget(icon);
        buttons->addStretch();
        buttons->addWidget(new QPushButton(QStringLiteral("确定"), central));
        layout->addWidget(title);
        layout->addLayout(badges);
        layout->addWidget(edit);
        layout->addWidget(text);
        layout->addWidget(size);
        layout->addLayout(buttons);
        setCentralWidget(central);
        resize(360, 300);
    }

    void restyle()
    {
        Utils::loadQss(this, QStringLiteral("main.qss"));
        Utils::setHideBorder(this, false);
        Utils::setVipLabel(vip, true, false);
        Utils::setVipLabel(svip, true, true);
        Utils::repolish(this);
    }

    QLabel *vip = nullptr;
    QLabel *svip = nullptr;
    QLineEdit *edit = nullptr;
    QTextEdit *text = nullptr;
    QSpinBox *size = nullptr;
};

// The pixels that differ between two pictures of one widget.
QList<QColor> changedPixels(const QImage &before, const QImage &after)
{
    QList<QColor> changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed.append(after.pixelColor(x, y));
    return changed;
}

} // namespace

class TestSkinLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFollowsSkin_data();
    void windowFollowsSkin();
    void selectedTextIsReadable_data();
    void selectedTextIsReadable();
};

void TestSkinLook::initTestCase()
{
    const QString folder = TestWorld::instance()->path(QStringLiteral("res/skins"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(PN_SHIPPED_SKIN_DIR "/dark.rcc"), folder + "/dark.rcc"));
    SkinManager::loadSkins();
    QCOMPARE(SkinManager::getSkinList().size(), 2);
}

void TestSkinLook::windowFollowsSkin_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("built-in") << 0;
    QTest::newRow("dark") << 1;
}

void TestSkinLook::windowFollowsSkin()
{
    QFETCH(int, index);
    QVERIFY(SkinManager::ChangeSkin(index));
    Gallery window;
    window.restyle();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage image = window.grab().toImage();
    const QString shots = qEnvironmentVariable("PN_SKIN_SHOTS");
    if (!shots.isEmpty())
        image.save(
            QStringLiteral("%1/skin-%2.png").arg(shots, SkinManager::getCurrentSkin().getKey()));

    QCOMPARE(image.pixelColor(0, 0), SkinManager::getColor(QStringLiteral("background3")));
    QCOMPARE(image.pixelColor(5, 5), SkinManager::getColor(QStringLiteral("background2")));
    const QImage svip = window.svip->grab().toImage();
    QCOMPARE(svip.pixelColor(svip.width() / 2, 1), QColor(Qt::yellow));
}

void TestSkinLook::selectedTextIsReadable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("widget");
    for (const auto &[index, skin] : {std::pair{0, "built-in"}, std::pair{1, "dark"}}) {
        // The editor, an inline rename and the font-size box of the edit page.
        for (const char *widget : {"text", "line", "spin"})
            QTest::addRow("%s %s", skin, widget) << index << QString::fromLatin1(widget);
    }
}

// Selected text stands out from the selection's tint: ink and tint are as far apart
// as ordinary text on its ground must be.
void TestSkinLook::selectedTextIsReadable()
{
    QFETCH(int, index);
    QFETCH(QString, widget);
    QVERIFY(SkinManager::ChangeSkin(index));
    Gallery window;
    window.restyle();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QApplication::setCursorFlashTime(0); // a caret that does not blink between pictures

    QWidget *target = window.text;
    std::function<void()> selectAll = [&window] { window.text->selectAll(); };
    if (widget == QLatin1String("line")) {
        target = window.edit;
        selectAll = [&window] { window.edit->selectAll(); };
    } else if (widget == QLatin1String("spin")) {
        target = window.size;
        selectAll = [&window] { window.size->selectAll(); };
    }
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->deselect();
    window.text->moveCursor(QTextCursor::End);
    if (widget == QLatin1String("spin"))
        window.size->findChild<QLineEdit *>()->deselect();
    QTest::qWait(50);
    const QImage before = target->grab().toImage();
    selectAll();
    QTest::qWait(50);
    const QImage after = target->grab().toImage();
    const QString shots = qEnvironmentVariable("PN_SKIN_SHOTS");
    if (!shots.isEmpty())
        window.grab().save(QStringLiteral("%1/selection-%2-%3.png")
                               .arg(shots, SkinManager::getCurrentSkin().getKey(), widget));

    const QList<QColor> changed = changedPixels(before, after);
    QVERIFY2(changed.size() > 50, qPrintable(QString::number(changed.size())));
    QHash<QRgb, int> counts;
    for (const QColor &color : changed)
        ++counts[color.rgb()];
    QRgb tint = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!counts.contains(tint) || it.value() > counts.value(tint))
            tint = it.key();
    // The pixel of the selected glyphs farthest from the tint.
    double best = 1;
    QColor ink;
    for (const QColor &color : changed) {
        const double c = LookProbe::contrast(color, QColor::fromRgb(tint));
        if (c > best) {
            best = c;
            ink = color;
        }
    }
    QVERIFY2(best >= LookProbe::ReadableContrast,
             qPrintable(QStringLiteral("%1 on %2: %3")
                            .arg(ink.name(), QColor::fromRgb(tint).name())
                            .arg(best, 0, 'f', 2)));
}

PN_TEST_MAIN(TestSkinLook)
#include "tst_skinlook.moc"
