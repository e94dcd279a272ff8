/*
 * Runs the chapter history dialog on a chapter of a new book file. A test stores versions with
 * saveHistory(), opens the dialog, presses rows in the date list and compares the two sides: the
 * chosen version on the left, the chapter's current text on the right. The sides are filled after
 * a delay, so the tests wait for the left one, and where nothing may change they let some time
 * pass before they look. Some tests also change the chapter or the file behind the dialog to see
 * when it reads again.
 */
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "db/pntext.h"
#include "editor/chapterhistorydialog.h"
#include "editor/diffedit.h"
#include "editor/textcomparewidget.h"
#include "tests/book/bookfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/support/shownplain.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QLabel>
#include <QListView>
#include <QThread>
#include <QtTest>

using namespace BookFixture;

// The history dialog over a real book file.
class TestChapterHistory : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneChapter> m_chapter;
    QScopedPointer<QWidget> m_host;
    QScopedPointer<ChapterHistoryDialog> m_dialog;

    // Looked up at each call, because open() can replace the dialog within a test.
    QListView *list() const { return m_dialog->findChild<QListView *>("dateListView"); }
    QString labelText(const char *name) const
    {
        return m_dialog->findChild<QLabel *>(name)->text();
    }
    DiffEdit *left() const { return m_dialog->compareWidget()->leftEdit(); }
    DiffEdit *right() const { return m_dialog->compareWidget()->rightEdit(); }

    void open()
    {
        // The new dialog is built before reset() deletes the one from an earlier open(). Its
        // parent is m_host, which matters for the order in cleanup().
        m_dialog.reset(new ChapterHistoryDialog(m_chapter, m_host.data()));
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    }

    // Versions one second apart, so their listed times differ.
    void saveVersions(const QStringList &texts)
    {
        // Saves from oldest to newest, so the last text ends up in row 0. The list shows whole
        // seconds; a pause slightly over one second puts each version into a different one.
        for (int i = 0; i < texts.size(); ++i) {
            if (i > 0)
                QThread::msleep(1050);
            QVERIFY(m_chapter->saveHistory(texts[i]));
        }
    }

    // Clicks the viewport, where the rows are, at the middle of the row. The row has to exist and
    // be in view.
    void press(int row)
    {
        const QRect rect = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Goes through all widgets of the application, so a toast is found whatever its parent is.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *toast = qobject_cast<ToastDialog *>(w))
                texts << toast->text();
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_book = newBook();
        QVERIFY(m_book);
        // Takes the first chapter of the second subsection, so the new book must have at least
        // two.
        m_chapter = m_book->getSubsections(false).at(1)->getChapters(false).first();
        QVERIFY(m_chapter->setText(QStringLiteral("当前的正文")));
        m_host.reset(new QWidget);
        m_host->resize(400, 300);
        m_host->show();
    }

    void cleanup()
    {
        // The dialog is a child of m_host. If the host went first it would delete the dialog, and
        // m_dialog would then delete it a second time.
        m_dialog.reset();
        m_host.reset();
        m_chapter.reset();
        m_book.reset();
    }

    void form()
    {
        open();
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("章节历史"));
        QCOMPARE(m_dialog->minimumSize(), QSize(800, 600));
        QCOMPARE(list()->minimumWidth(), 150);
        QCOMPARE(list()->maximumWidth(), 200);
        QCOMPARE(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(m_dialog->styleSheet().contains(QStringLiteral("#dateListView")));
    }

    // Three versions, newest first, the newest compared with the current text.
    void listsVersionsNewestFirst()
    {
        saveVersions(
            {QStringLiteral("第一版"), QStringLiteral("第二版"), QStringLiteral("第三版")});
        open();
        const auto volume = m_chapter->getSubsection().toStrongRef();
        QCOMPARE(labelText("chapterNameLabel"),
                 QStringLiteral("【%1】%2").arg(volume->name(), m_chapter->name()));
        QCOMPARE(labelText("chapterDateLabel"),
                 QStringLiteral("最新版本：") +
                     m_chapter->textUpdatedAt().toString(DATE_TIME_FORMAT));

        QStringList dates;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            dates << list()->model()->index(r, 0).data().toString();
        QCOMPARE(dates.size(), 3);
        for (const QString &date : dates)
            QVERIFY(QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        // Year first and fixed width, so comparing the strings compares the times.
        QVERIFY(dates[0] > dates[1] && dates[1] > dates[2]);
        QCOMPARE(list()->currentIndex().row(), 0);

        // The left side is waited for; the right one is compared at once, as both are filled
        // together.
        QTRY_COMPARE(left()->toPlainText(), QStringLiteral("第三版"));
        QCOMPARE(right()->toPlainText(), QStringLiteral("当前的正文"));
        QCOMPARE(m_dialog->findChild<QLabel *>("leftTitleLabel")->text(), dates[0]);
        QCOMPARE(m_dialog->findChild<QLabel *>("rightTitleLabel")->text(),
                 QStringLiteral("本地版本"));
        QTest::qWait(300);
        saveShot(m_dialog.data(), QStringLiteral("chapterhistorydialog"));
    }

    // Names are shown as written, tags and all.
    void headerShowsNamesAsWritten()
    {
        const auto volume = m_chapter->getSubsection().toStrongRef();
        volume->setName(QStringLiteral("<b>上卷</b>"));
        open();
        QCOMPARE(ShownPlain::shown(m_dialog->findChild<QLabel *>("chapterNameLabel")),
                 QStringLiteral("【<b>上卷</b>】") + m_chapter->name());
        saveShot(m_dialog.data(), QStringLiteral("chapterhistory-markupname"));
    }

    void noVersions()
    {
        // With nothing to compare, the left side is empty, and the single line on the right counts
        // as one difference.
        open();
        QCOMPARE(list()->model()->rowCount(), 0);
        QTRY_COMPARE(right()->toPlainText(), QStringLiteral("当前的正文"));
        QCOMPARE(left()->toPlainText(), QString());
        QCOMPARE(m_dialog->findChild<QLabel *>("leftTitleLabel")->text(), QStringLiteral("暂无"));
        QCOMPARE(m_dialog->findChild<QLabel *>("diffCountLabel")->text(),
                 QStringLiteral("1 个差异"));
    }

    // Only a press on another row changes the comparison.
    void pressShowsAVersion()
    {
        saveVersions({QStringLiteral("第一版"), QStringLiteral("第二版")});
        open();
        QTRY_COMPARE(left()->toPlainText(), QStringLiteral("第二版"));

        // Serves as a marker: the right side shows this text only after the dialog has read the
        // chapter again, so the old text below proves that pressing row 0 loaded nothing.
        QVERIFY(m_chapter->setText(QStringLiteral("又改过的正文")));
        press(0);
        QTest::qWait(150);
        QCOMPARE(right()->toPlainText(), QStringLiteral("当前的正文"));

        // The arrow key makes row 1 current without showing it.
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(list()->currentIndex().row(), 1);
        QTest::qWait(150);
        QCOMPARE(left()->toPlainText(), QStringLiteral("第二版"));

        // Row 1 is current already, yet the press must load it: what decides is the row being
        // compared, not the current one. The load also reads the chapter's changed text for the
        // right side.
        press(1);
        QTRY_COMPARE(left()->toPlainText(), QStringLiteral("第一版"));
        QCOMPARE(right()->toPlainText(), QStringLiteral("又改过的正文"));
    }

    // A version whose blob no longer decrypts is named unreadable, never shown
    // as if it were an empty text, and the file keeps it untouched.
    void unreadableVersionIsReported()
    {
        saveVersions({QStringLiteral("第一版")});
        const QString path = pathOf(m_book);
        const QString versionId = m_chapter->getHistoryTexts().first()->id().toString();
        // Overwrites the blob in the file itself, before the dialog opens, with 16 bytes that do
        // not decrypt. The length at the end must still be 16.
        exec(path, QStringLiteral("update PnText set text = ? where id = ?"),
             {QByteArray::fromHex("00112233445566778899aabbccddeeff"), versionId});
        open();
        QTRY_VERIFY(m_dialog->findChild<QLabel *>("leftTitleLabel")
                        ->text()
                        .endsWith(QStringLiteral("（无法读取）")));
        QTRY_VERIFY(!toastTexts().isEmpty());
        QCOMPARE(scalar(path, QStringLiteral("select length(text) from PnText where id = ?"),
                        {versionId}),
                 16);
    }

    void skinChangeReloadsTheSheet()
    {
        open();
        // Emptied first, so the rule found afterwards can only come from the reload. There is no
        // wait after post(), so the dialog has to react within the call.
        m_dialog->setStyleSheet(QString());
        EventBus::post(BusEvent::skinChanged);
        QVERIFY(m_dialog->styleSheet().contains(QStringLiteral("#dateListView")));
    }

    void geometryIsKept()
    {
        open();
        // Larger than the minimum of 800 x 600, so the size is not clamped. Closing stores it, and
        // the second open() builds a new dialog that can know it only from the settings.
        m_dialog->resize(900, 650);
        QTRY_COMPARE(m_dialog->size(), QSize(900, 650));
        m_dialog->close();
        QVERIFY(!SettingUtil::value(QStringLiteral("ChapterHistoryDialog"),
                                    QStringLiteral("windowGeometry"), QVariant())
                     .toByteArray()
                     .isEmpty());
        open();
        QCOMPARE(m_dialog->size(), QSize(900, 650));
    }
};

PN_TEST_MAIN(TestChapterHistory)
#include "tst_chapterhistory.moc"
