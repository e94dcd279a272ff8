#include "core/skinmanager.h"
#include "core/utils.h"

#include "tests/support/testworld.h"
#include "widgets/svgpushbutton.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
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
        auto *edit = new QLineEdit(QStringLiteral("书名"), central);
        auto *text = new QTextEdit(central);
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
        layout->addLayout(buttons);
        setCentralWidget(central);
        resize(360, 260);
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
};

} // namespace

class TestSkinLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFollowsSkin_data();
    void windowFollowsSkin();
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

PN_TEST_MAIN(TestSkinLook)
#include "tst_skinlook.moc"
