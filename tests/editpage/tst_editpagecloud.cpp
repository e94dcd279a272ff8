// The edit page's cloud button against the real local service: the state it shows follows
// the current chapter after uploads started elsewhere and after conflict decisions.
#include "tests/editpage/editpagefixture.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "core/settingutil.h"
#include "editor/conflictdealdialog.h"
#include "editpage/editpageform.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "tests/support/servicefixture.h"
#include "widgets/svgtoolbutton.h"

using namespace EditorFixture;
using namespace EditPageFixture;

class TestEditPageCloud : public QObject
{
    Q_OBJECT

    ServiceFixture m_service;
    QSharedPointer<OneBook> m_book;

    static bool focus(ChapterEdit *editor)
    {
        editor->window()->activateWindow();
        editor->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000);
    }
    // A whole-book run as the catalogue or the shelf starts it; false when it failed.
    bool syncBook(bool pull, bool upload)
    {
        bool done = false;
        CloudManager::syncCloudBook(m_book, pull, upload, false,
                                    [&done](QSharedPointer<OneBook>, QList<ConflictItem>) {
                                        done = true;
                                    });
        return QTest::qWaitFor([&done] { return done; }, 30000) &&
               m_book->getSyncState().snapshot().message.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        CloudUtil::init(qApp);
        const QJsonObject user =
            m_service.createUser({{QStringLiteral("email"), QStringLiteral("page@pennora.test")},
                                  {QStringLiteral("password"), QStringLiteral("pw")},
                                  {QStringLiteral("login"), true}});
        CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), user);
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
        // No upload of the page's own while the test drives the book.
        SettingUtil::setIdleCloud(false);
    }
    void init()
    {
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
    }
    void cleanup() { m_book.clear(); }

    void buttonFollowsUploadsAndDecisions()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = chapterNamed(m_book, QStringLiteral("第1章"));
        page->openChapter(chapter);
        QVERIFY(focus(page->getEditWidgets().at(0)->currentEdit()));
        SvgToolButton *button = page->form()->cloudDownload;
        QCOMPARE(button->text(), QStringLiteral("待上传"));

        // The whole book goes up from elsewhere (the catalogue's or the shelf's upload).
        QVERIFY(syncBook(false, true));
        QCOMPARE(chapter->getCloudStatus(), int(CloudStatus::Synced));
        QTRY_COMPARE(button->text(), QStringLiteral("已同步"));

        // A pull saw a newer cloud text; the author keeps the local one in the dialog.
        const QDateTime cloudTime = chapter->textUpdatedAt().addSecs(60);
        chapter->setYunTextUpdatedAt(cloudTime);
        UploadChap cloud;
        cloud.setChapId(chapter->yunId().toLongLong());
        cloud.setChapName(chapter->name());
        cloud.setTextUpdatedAt(cloudTime);
        cloud.setUpdatedAt(cloudTime);
        cloud.setText(QStringLiteral(""));
        const QPointer<ConflictDealDialog> dialog =
            new ConflictDealDialog({ConflictItem{chapter, cloud}}, &host);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        dialog->dealConflict(ConflictChoice::ApplyLocal);
        QVERIFY(chapter->getCloudStatus() & CloudStatus::NeedUpload);
        QTRY_COMPARE(button->text(), QStringLiteral("待上传"));
        delete dialog.data();

        // The next upload, again from elsewhere, settles it.
        QVERIFY(syncBook(true, true));
        QTRY_COMPARE(button->text(), QStringLiteral("已同步"));
    }
};

PN_TEST_MAIN(TestEditPageCloud)
#include "tst_editpagecloud.moc"
