// The skin settings page: switching a skin is announced at once, background
// edits are written at once and announced once the user pauses for 400 ms.
#include "account/skinsettingpage.h"
#include "core/busevent.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "tests/account/accountfixture.h"
#include "tests/support/darkskin.h"
#include "tests/support/testworld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace AccountTest;

// Drives a real SkinSettingPage through its child widgets and checks what SkinManager and
// SettingUtil hold afterwards, what the page shows, and how many skinChanged events a BusSpy has
// counted. The settings outlive the page, so init() writes a known background before it builds a
// fresh page, and cleanup() destroys that page again. A test that needs other background values
// writes them before showPage(), which the page has to pick up although it was built earlier. The
// skin files and the picture are prepared once in initTestCase() and shared from then on.
class TestSettingsSkin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opacityDragIsAnnouncedOnce();
    void backgroundWithoutPicture();
    void backgroundOffKeepsItsSettings();
    void cancelledPictureDialogClearsTheFile();
    void switchingSkins();
    void unusableSkinIsRefused();

private:
    // Finds a descendant of the page by type and object name together, and gives null when either
    // does not match. A widget renamed in the page must be renamed in these tests too.
    template <class T> T *child(const QString &name) { return m_page->findChild<T *>(name); }
    void showPage();
    // Built in init() and reset in cleanup(), so it is null between tests.
    std::unique_ptr<SkinSettingPage> m_page;
    // Path of the image written once in initTestCase(); init() stores it as the background file
    // again before each test.
    QString m_picture;
};

void TestSettingsSkin::initTestCase()
{
    // The shipped dark pack, and a copy whose file goes away after listing.
    QDir().mkpath(PathUtil::skinsDir());
    const QString shipped = QStringLiteral(PN_SHIPPED_SKIN_DIR "/dark.rcc");
    // QFile::copy() does not overwrite and returns false when the target exists, so the skins
    // directory must start without these two files. The file name is appended directly, so
    // skinsDir() has to end with a separator.
    QVERIFY(QFile::copy(shipped, PathUtil::skinsDir() + QStringLiteral("dark.rcc")));
    QVERIFY(QFile::copy(QStringLiteral(PN_TEST_SKIN_DIR "/gone.rcc"),
                        PathUtil::skinsDir() + QStringLiteral("gone.rcc")));
    SkinManager::loadSkins();
    // The file is removed only after loadSkins() has listed it. That leaves an entry with no file
    // behind it, which unusableSkinIsRefused() needs.
    QVERIFY(QFile::remove(PathUtil::skinsDir() + QStringLiteral("gone.rcc")));
    // The built-in skin, dark and gone make three; the removed file does not shorten a list that
    // is already loaded.
    QCOMPARE(SkinManager::getSkinList().size(), 3);

    // A real image is needed, because the tests check that the preview holds a pixmap that is not
    // null.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    m_picture = TestWorld::instance()->path(QStringLiteral("back.png"));
    QVERIFY(image.save(m_picture));
}

void TestSettingsSkin::init()
{
    SkinManager::setBackgroundEnable(true);
    SkinManager::setBackgroundFile(m_picture);
    // opacityDragIsAnnouncedOnce() expects the slider at this 30, and
    // backgroundOffKeepsItsSettings() expects 30 and mode 1 to survive.
    SkinManager::setBackgroundOpacity(30);
    SkinManager::setBackgroundMode(1);
    m_page = std::make_unique<SkinSettingPage>();
    m_page->resize(560, 520);
}

void TestSettingsSkin::cleanup()
{
    // Qt Test calls this after a failed test as well, so the next init() never meets an old page.
    m_page.reset();
}

void TestSettingsSkin::showPage()
{
    m_page->show();
    // A failed QVERIFY leaves only this helper: the running test is marked as failed, but its
    // remaining lines still run.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void TestSettingsSkin::opacityDragIsAnnouncedOnce()
{
    showPage();
    auto *slider = child<QSlider>(QStringLiteral("opacitySlider"));
    QCOMPARE(slider->value(), 30);
    QCOMPARE(child<QComboBox>(QStringLiteral("backgroundMode"))->currentText(),
             QStringLiteral("缩放"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("fileEdit"))->text(), m_picture);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(
        child<QLabel>(QStringLiteral("previewLabel"))->graphicsEffect());
    QVERIFY(effect);
    // A stored opacity of 30 is shown as 0.85. Both sides are compared as float, because a double
    // would not match the rounded 0.85f.
    QCOMPARE(float(effect->opacity()), 0.85f);

    BusSpy spy({BusEvent::skinChanged});
    // Thirty changes in one burst, 31 to 60. The loop never returns to the event loop, so no timer
    // can fire between two steps.
    for (int value = 31; value <= 60; ++value) {
        slider->setValue(value);
        // Each value is written at once and the preview follows at once.
        QCOMPARE(SkinManager::getBackgroundOpacity(), value);
    }
    QCOMPARE(effect->opacity(), 1.0);
    QCOMPARE(spy.count(BusEvent::skinChanged), 0);
    // 200 ms is still inside the 400 ms pause, so nothing may be announced yet.
    QTest::qWait(200);
    QCOMPARE(spy.count(BusEvent::skinChanged), 0);
    QTRY_COMPARE(spy.count(BusEvent::skinChanged), 1);
    // QTRY_COMPARE has just seen the first event. Waiting 500 ms more, longer than a whole pause,
    // would bring out a second one.
    QTest::qWait(500);
    QCOMPARE(spy.count(BusEvent::skinChanged), 1);
}

void TestSettingsSkin::backgroundWithoutPicture()
{
    // Overrides what init() stored. The page already exists, so it has to take these values up no
    // later than when it is shown.
    SkinManager::setBackgroundFile(QString());
    SkinManager::setBackgroundEnable(false);
    showPage();
    QVERIFY(!child<QWidget>(QStringLiteral("setBackgroundtWidget"))->isVisible());
    child<QCheckBox>(QStringLiteral("enableBackgroundBox"))->click();
    QVERIFY(SkinManager::getBackgroundEnable());
    QVERIFY(child<QWidget>(QStringLiteral("setBackgroundtWidget"))->isVisible());
    auto *preview = child<QLabel>(QStringLiteral("previewLabel"));
    QCOMPARE(preview->text(), QStringLiteral("请选择图片"));
    // Without a picture the label carries the prompt text, and no opacity effect may fade it.
    QVERIFY(!preview->graphicsEffect());
}

void TestSettingsSkin::backgroundOffKeepsItsSettings()
{
    showPage();
    BusSpy spy({BusEvent::skinChanged});
    // init() stored the background as enabled, so this click switches it off.
    child<QCheckBox>(QStringLiteral("enableBackgroundBox"))->click();
    QVERIFY(!SkinManager::getBackgroundEnable());
    QVERIFY(!child<QWidget>(QStringLiteral("setBackgroundtWidget"))->isVisible());
    // The preview drops its picture at once, while the stored file, opacity and mode stay for the
    // next time the background is enabled.
    QVERIFY(child<QWidget>(QStringLiteral("previewWidget"))
                ->property("backgroundImage")
                .value<QPixmap>()
                .isNull());
    QTRY_COMPARE(spy.count(BusEvent::skinChanged), 1);
    QCOMPARE(SkinManager::getBackgroundFile(), m_picture);
    QCOMPARE(SkinManager::getBackgroundOpacity(), 30);
    QCOMPARE(SkinManager::getBackgroundMode(), 1);
}

void TestSettingsSkin::cancelledPictureDialogClearsTheFile()
{
    showPage();
    // The answer has to be in place before the click, because the dialog is opened from within it.
    // An empty path plays the user's cancel.
    answerFileDialog(QString());
    child<QPushButton>(QStringLiteral("selectFileButton"))->click();
    QCOMPARE(SkinManager::getBackgroundFile(), QString());
    QCOMPARE(child<QLabel>(QStringLiteral("previewLabel"))->text(), QStringLiteral("请选择图片"));

    // Choosing the picture again after the cancel must restore both the stored path and the
    // preview.
    answerFileDialog(m_picture);
    child<QPushButton>(QStringLiteral("selectFileButton"))->click();
    QCOMPARE(SkinManager::getBackgroundFile(), m_picture);
    QVERIFY(!child<QWidget>(QStringLiteral("previewWidget"))
                 ->property("backgroundImage")
                 .value<QPixmap>()
                 .isNull());
}

void TestSettingsSkin::switchingSkins()
{
    // The built-in skin is current now and comes back however the test ends.
    const DarkSkin::Current current(0);
    QVERIFY(current.ok());
    showPage();
    const QList<SkinItem> skins = SkinManager::getSkinList();
    auto *builtIn = child<QToolButton>(QStringLiteral("skin_skin"));
    auto *dark = child<QToolButton>(QStringLiteral("skin_dark"));
    QVERIFY(builtIn && dark);
    QVERIFY(builtIn->isChecked());
    // Stores a font colour of the user's own, so that the switch below has something to remove.
    SettingUtil::setFontColor(QColor(Qt::red));
    BusSpy spy({BusEvent::skinChanged});

    // The current skin's button: already checked, nothing happens.
    builtIn->click();
    QCOMPARE(spy.count(BusEvent::skinChanged), 0);

    dark->click();
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("dark"));
    // Counted straight after the click with no waiting: a skin switch is announced before click()
    // returns, unlike a background edit.
    QCOMPARE(spy.count(BusEvent::skinChanged), 1);
    // The successful switch has dropped the user's font colour, so the key holds no value any
    // more.
    QVERIFY(!SettingUtil::value(QStringLiteral("EditPage"), QStringLiteral("fontColor")).isValid());
    QCOMPARE(toastTexts(m_page.get()).last(), QStringLiteral("修改%1皮肤成功").arg(dark->text()));
    // A switch starts no background announcement.
    QTest::qWait(600);
    // The 600 ms wait outlasts the 400 ms pause, so a delayed second event would have been counted
    // here.
    QCOMPARE(spy.count(BusEvent::skinChanged), 1);

    builtIn->click();
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
}

void TestSettingsSkin::unusableSkinIsRefused()
{
    showPage();
    SettingUtil::setFontColor(QColor(Qt::red));
    BusSpy spy({BusEvent::skinChanged});
    auto *gone = child<QToolButton>(QStringLiteral("skin_gone"));
    // The button still exists because the skin list was loaded before the file was removed.
    QVERIFY(gone);
    gone->click();
    QCOMPARE(SkinManager::getCurrentSkin().getKey(), QStringLiteral("skin"));
    QCOMPARE(toastTexts(m_page.get()).last(), QStringLiteral("修改%1皮肤失败").arg(gone->text()));
    QCOMPARE(spy.count(BusEvent::skinChanged), 0);
    // A refused switch leaves everything as it was, including the font colour that a successful
    // switch would have cleared.
    QCOMPARE(SettingUtil::getFontColor(), QColor(Qt::red).name());
}

// The test class is declared in this .cpp with Q_OBJECT, so the .moc file has to be included below
// for its meta-object code to be built.
PN_TEST_MAIN(TestSettingsSkin)
#include "tst_settingsskin.moc"
