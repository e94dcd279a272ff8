// The writing settings page: each control writes its key at once, the
// volume only once the slider rests, and custom sounds above 200 KB are refused.
#include "account/settingpageindex.h"
#include "account/settingwindow.h"
#include "account/writesettingpage.h"
#include "core/busevent.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "tests/account/accountfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace AccountTest;

// Works the controls of WriteSettingPage and checks three things: the value SettingUtil then
// holds, the number of editBehaviorChanged events, and which rows are visible. init() writes a
// known value for the settings tested here before it builds the page. Tests that need a different
// start write it before they show the page, which must then display the stored state. The last
// test leaves m_page unshown and reaches the page through a SettingWindow instead, once for each
// skin row, to measure its colours.
class TestSettingsWrite : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void volumeIsStoredOnceTheSliderRests();
    void soundFileSizeBoundary_data();
    void soundFileSizeBoundary();
    void soundTypeShowsTheFileRow();
    void storedTypeOutOfRangeIsShownClamped();
    void switchesWriteTheirKeys();
    void pageCanBeReadInEverySkin_data();
    void pageCanBeReadInEverySkin();

private:
    // Gives null when no descendant of the page has both this type and this object name, so the
    // names here must follow the page's own.
    template <class T> T *child(const char *name)
    {
        return m_page->findChild<T *>(QLatin1String(name));
    }
    std::unique_ptr<WriteSettingPage> m_page;
};

void TestSettingsWrite::initTestCase()
{
    // Qt Test runs this before it calls any data function, so the dark pack is in place when the
    // skin rows are added.
    QVERIFY(DarkSkin::install());
}

void TestSettingsWrite::init()
{
    SettingUtil::setKeySoundEnable(true);
    // Type 1 is a choice that hides the sound file row. Tests that need the row switch to type 0.
    SettingUtil::setKeySoundType(1);
    SettingUtil::setKeySoundPlayType(0);
    // Shown on the slider as 50, the starting point of the volume test.
    SettingUtil::setKeySoundVolume(0.5f);
    SettingUtil::setKeySoundFile(QString());
    SettingUtil::setCloseAutoCloud(false);
    SettingUtil::setIdleCloud(true);
    m_page = std::make_unique<WriteSettingPage>();
    m_page->resize(500, 400);
}

void TestSettingsWrite::cleanup()
{
    m_page.reset();
}

void TestSettingsWrite::volumeIsStoredOnceTheSliderRests()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    auto *slider = child<QSlider>("volumeSlider");
    QCOMPARE(slider->value(), 50);
    BusSpy spy({BusEvent::editBehaviorChanged});
    // The burst never returns to the event loop, so no timer can fire in it. The stored volume
    // must therefore still be 0.5 right after it, with no event sent.
    for (int value = 51; value <= 80; ++value)
        slider->setValue(value);
    QCOMPARE(SettingUtil::getKeySoundVolume(), 0.5f);
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 0);
    // Polls until the delayed write has happened: slider value 80 is stored as 0.8.
    QTRY_COMPARE(SettingUtil::getKeySoundVolume(), 0.8f);
    // Leaves time for a surplus event to arrive before the count is taken.
    QTest::qWait(250);
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 1);
    QCOMPARE(slider->value(), 80);
}

void TestSettingsWrite::soundFileSizeBoundary_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // 200 KB is 200 * 1024 = 204800 bytes, and the limit itself is still accepted; 204801 is the
    // first size refused.
    QTest::newRow("exactly 200 KB") << qint64(204800) << true;
    QTest::newRow("one byte more") << qint64(204801) << false;
    QTest::newRow("small") << qint64(10) << true;
}

void TestSettingsWrite::soundFileSizeBoundary()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    // The page was already built in init(), so it has to take up this type no later than when it
    // is shown.
    SettingUtil::setKeySoundType(0);
    // Only a path to recognise later: the test creates no file there. A refused choice must leave
    // exactly this value stored.
    const QString before = TestWorld::instance()->path(QStringLiteral("before.wav"));
    SettingUtil::setKeySoundFile(before);
    // The size is part of the name, so each row works on a file of its own.
    const QString path = TestWorld::instance()->path(QStringLiteral("sound-%1.wav").arg(size));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes are plain 'x' and not audio, so whether a row is accepted depends on the size
    // alone.
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
    // Closing flushes the buffered bytes. The page could otherwise see a file shorter than the row
    // intends.
    file.close();

    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    BusSpy spy({BusEvent::editBehaviorChanged});
    // Set before the click, because the file dialog is opened and answered within it.
    answerFileDialog(path);
    child<QPushButton>("selectSoundFileButton")->click();
    if (accepted) {
        QCOMPARE(SettingUtil::getKeySoundFile(), path);
        QCOMPARE(child<QLineEdit>("soundFileEdit")->text(), path);
        QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 1);
        QVERIFY(toastTexts(m_page.get()).isEmpty());
    } else {
        // A refusal has no effect but the toast: the former path stays and the editors are not
        // told.
        QCOMPARE(SettingUtil::getKeySoundFile(), before);
        QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 0);
        QCOMPARE(toastTexts(m_page.get()),
                 QStringList{QStringLiteral("选择的音频文件太大， 请小于200KB")});
    }

    // Cancelling the dialog clears the custom sound and tells the editors.
    answerFileDialog(QString());
    child<QPushButton>("selectSoundFileButton")->click();
    QCOMPARE(SettingUtil::getKeySoundFile(), QString());
    // The spy keeps counting from the first choice: an accepted file gives 1 + 1 = 2 events, a
    // refused one 0 + 1 = 1.
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), accepted ? 2 : 1);
}

void TestSettingsWrite::soundTypeShowsTheFileRow()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    auto *type = child<QComboBox>("soundTypeBox");
    auto *fileRow = child<QWidget>("soundFileWidget");
    // init() stored type 1, and the file row belongs to type 0 alone among the types tried here.
    QVERIFY(!fileRow->isVisible());
    BusSpy spy({BusEvent::editBehaviorChanged});
    // A combo box signals only a real change of index. Going from 1 to 2 is one, so one event is
    // expected.
    type->setCurrentIndex(2);
    QCOMPARE(type->currentText(), QStringLiteral("音效2"));
    QCOMPARE(SettingUtil::getKeySoundType(), 2);
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 1);
    QVERIFY(!fileRow->isVisible());
    type->setCurrentIndex(0);
    QCOMPARE(SettingUtil::getKeySoundType(), 0);
    QVERIFY(fileRow->isVisible());

    // Sounds off: every sound control is hidden and the key is written.
    child<QCheckBox>("enableSoundCheckBox")->click();
    QCOMPARE(SettingUtil::getKeySoundEnable(), false);
    // Checks the container, since hiding it hides the widgets inside it as well.
    QVERIFY(!child<QWidget>("keySoundWidget")->isVisible());
}

void TestSettingsWrite::storedTypeOutOfRangeIsShownClamped()
{
    // Both values lie outside the lists, one on each side: 7 is shown as the last sound, 音效3, and
    // -3 as index 0.
    SettingUtil::setKeySoundType(7);
    SettingUtil::setKeySoundPlayType(-3);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QCOMPARE(child<QComboBox>("soundTypeBox")->currentText(), QStringLiteral("音效3"));
    QCOMPARE(child<QComboBox>("soundPlayType")->currentIndex(), 0);
    // The row follows the clamped type, which is not 0, so it stays hidden.
    QVERIFY(!child<QWidget>("soundFileWidget")->isVisible());
    // Shown clamped, not rewritten until the user changes the box.
    QCOMPARE(SettingUtil::getKeySoundType(), 7);
    QCOMPARE(SettingUtil::getKeySoundPlayType(), -3);
}

void TestSettingsWrite::switchesWriteTheirKeys()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    BusSpy spy({BusEvent::editBehaviorChanged});
    child<QCheckBox>("closeCloudCheckBox")->click();
    QCOMPARE(SettingUtil::getCloseAutoCloud(), true);
    // This switch writes its key without telling the editors, whereas the two controls below each
    // add one event. The count therefore goes 0, 1, 2.
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 0);
    // init() stored this setting as on, so the click turns it off.
    child<QCheckBox>("idleCloudCheckBox")->click();
    QCOMPARE(SettingUtil::getIdleCloud(), false);
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 1);
    child<QComboBox>("soundPlayType")->setCurrentIndex(1);
    QCOMPARE(SettingUtil::getKeySoundPlayType(), 1);
    QCOMPARE(spy.count(BusEvent::editBehaviorChanged), 2);
    // Without an audio device the preview stays silent and nothing breaks.
    child<QPushButton>("testPlayButton")->click();
}

void TestSettingsWrite::pageCanBeReadInEverySkin_data()
{
    // The rows have to supply the int column "skin" that the test fetches.
    DarkSkin::addSkinRows();
}

// Opened from the settings window, the page lies on the skin's own ground like the
// window's other pages, and its switches can be read on it.
void TestSettingsWrite::pageCanBeReadInEverySkin()
{
    QFETCH(int, skin);
    // Puts the former skin back at the end of the test. It stands before the widgets, so it
    // outlives them.
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // Opened from the main window, whose shared sheet it inherits.
    QWidget owner;
    Utils::loadQss(&owner, QStringLiteral("main.qss"));
    // Declared after its owner and so destroyed before it; the owner must not get to delete a
    // window that lives on the stack.
    SettingWindow window(&owner);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("writeTab")), Qt::LeftButton);
    // The page is made by the click on its tab, so it must be fetched after the click.
    QWidget *page = window.page(SettingPageIndex::Write);
    QVERIFY(page && page->isVisible());
    QVERIFY(LookProbe::waitForStillPicture(&window));
    saveShot(&window, QStringLiteral("settings-write-") + SkinManager::getCurrentSkin().getKey());

    const QColor ground = LookProbe::mainColor(LookProbe::shown(page));
    const QColor expected = SkinManager::getColor(QStringLiteral("background"));
    // The distance must be exactly 0: the page has to show the skin's own background colour, not
    // one close to it.
    QVERIFY2(LookProbe::distance(ground, expected) == 0,
             qPrintable(ground.name() + QStringLiteral(" instead of ") + expected.name()));
    for (const char *name : {"closeCloudCheckBox", "idleCloudCheckBox", "enableSoundCheckBox"}) {
        auto *box = page->findChild<QCheckBox *>(QLatin1String(name));
        // The text colour comes from the widget's palette, while the ground was measured from the
        // shown page.
        const QColor text = box->palette().color(box->foregroundRole());
        QVERIFY2(LookProbe::contrast(text, ground) >= LookProbe::ReadableContrast,
                 qPrintable(QStringLiteral("%1: %2 on %3")
                                .arg(QLatin1String(name), text.name(), ground.name())));
    }
    // The boxes of the sound row carry the same text colour on their own ground.
    for (const char *name : {"soundTypeBox", "soundPlayType"}) {
        auto *box = page->findChild<QComboBox *>(QLatin1String(name));
        // The sound controls are visible only because init() stored the sounds as enabled.
        QVERIFY(box->isVisible());
        const QColor text = box->palette().color(box->foregroundRole());
        // A combo box paints its own background, so its text is judged against that and not
        // against the page.
        const QColor own = LookProbe::mainColor(LookProbe::shown(box));
        QVERIFY2(
            LookProbe::contrast(text, own) >= LookProbe::ReadableContrast,
            qPrintable(
                QStringLiteral("%1: %2 on %3").arg(QLatin1String(name), text.name(), own.name())));
    }
}

PN_TEST_MAIN(TestSettingsWrite)
#include "tst_settingswrite.moc"
