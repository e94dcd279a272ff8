// The whole book's typesetting on a book whose chapter texts never came to this computer,
// against the real local service, through the edit page's tool panel: the texts come from
// the cloud first and are typeset; where they cannot be had, the chapters left out are named
// with what helps, never typeset as if empty, and "全书排版完成" is not said alone.
#include "tests/editpage/editpagefixture.h"
#include "tests/editpage/searchfixture.h"
#include "tests/net/heldturn.h"
#include "tests/net/servicerequests.h"

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "editpage/fulltextsearchjob.h"
#include "editpage/morefunctionswidget.h"
#include "net/cloudjobs.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QNetworkReply>
#include <QTcpServer>

#include <optional>

using namespace EditorFixture;
using namespace EditPageFixture;

namespace {

// The chapters whose texts stay in the cloud, and the one written on this computer.
const QStringList kInCloud{QStringLiteral("云1"), QStringLiteral("云2"), QStringLiteral("云3"),
                           QStringLiteral("云4")};
const QString kLocal = QStringLiteral("本地");

// Texts as written, before typesetting.
QString cloudText(const QString &name)
{
    return QStringLiteral("  %1一段\n\n\n%1二段").arg(name);
}

QString typeset(const QString &text)
{
    return Utils::typesetText(text, true, true);
}

QStringList toastTexts(QWidget *widget)
{
    QStringList texts;
    for (ToastDialog *toast : widget->window()->findChildren<ToastDialog *>())
        if (!toast->isClosing())
            texts << toast->text();
    return texts;
}

} // namespace

class TestTypesetCloud : public QObject
{
    Q_OBJECT

    ServiceFixture m_service;
    QSharedPointer<OneBook> m_other;
    QSharedPointer<OneBook> m_here;
    int m_transferTimeout = 0;
    QString m_token;
    QJsonObject m_user;
    // Every chapter here whose text is in the cloud, in catalogue order: 云1-云4 and those
    // every new book has.
    QStringList m_inCloud;
    // The book's turn of cloud jobs, held while the texts are asked for.
    std::optional<HeldTurn> m_turn;

    static QString runSync(const QSharedPointer<OneBook> &book, bool pull, bool upload)
    {
        bool done = false;
        CloudManager::syncCloudBook(
            book, pull, upload, false,
            [&done](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        if (!QTest::qWaitFor([&done] { return done; }, 30000))
            return QStringLiteral("<timeout>");
        return book->getSyncState().snapshot().message;
    }
    // The other computer writes 云1-云4 and uploads them; this computer pulls the catalogue
    // only, so their texts stay in the cloud, and writes 本地 of its own.
    bool makeBooks()
    {
        QList<SearchFixture::Chapter> chapters;
        for (const QString &name : kInCloud)
            chapters.append({name, cloudText(name)});
        m_other = SearchFixture::makeBook(chapters, QStringLiteral("云端书"));
        if (!m_other || !runSync(m_other, false, true).isEmpty() || m_other->getYunId() < 1)
            return false;
        m_here = BookManager::creteOneBook(m_other->getBookName(), CloudUtil::getUserId(),
                                           QPixmap(), QString(), true, m_other->getYunId(),
                                           QString(), QString(), QString());
        if (!m_here || !runSync(m_here, true, false).isEmpty())
            return false;
        m_inCloud.clear();
        for (const FullTextSearchJob::Entry &entry : FullTextSearchJob::entries(m_here)) {
            if (entry.inCloud)
                m_inCloud << entry.name;
        }
        for (const QString &name : kInCloud) {
            if (!m_inCloud.contains(name))
                return false;
        }
        const QSharedPointer<OneSubsection> volume = m_here->getSubsections(false).last();
        const int n = int(volume->getChapters(false).size());
        const QSharedPointer<OneChapter> local =
            volume->insertChapterToNext(n - 1, kLocal, 0, QString(), QDateTime(), QDateTime());
        return local && local->setText(cloudText(kLocal));
    }
    // Sets what the service does to the texts asked for: refuses the first request, or is
    // not there at all (nothing listens where the client looks for it).
    bool fail(const QString &fault)
    {
        if (fault == QLatin1String("refused")) {
            return m_service
                .control(QStringLiteral("reply-once"),
                         {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")},
                          {QStringLiteral("status"), 503},
                          {QStringLiteral("body"), QStringLiteral("unavailable")}})
                .value(QStringLiteral("success"))
                .toBool();
        }
        if (fault == QLatin1String("service down")) {
            QTcpServer free;
            if (!free.listen(QHostAddress::LocalHost))
                return false;
            const quint16 port = free.serverPort();
            free.close();
            SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"),
                                  QStringLiteral("127.0.0.1:%1").arg(port));
            return true;
        }
        if (fault == QLatin1String("syncing")) {
            // A pull of the book, still running when the texts are asked for: it waits behind
            // the held turn until the typesetting has had its chance to ask.
            m_turn.emplace(m_here.data());
            CloudManager::syncCloudBook(m_here, true, false, false,
                                        [](QSharedPointer<OneBook>, QList<ConflictItem>) {});
            return true;
        }
        return fault.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SkinManager::loadSkins();
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        CloudUtil::init(qApp);
        m_user =
            m_service.createUser({{QStringLiteral("email"), QStringLiteral("typeset@pennora.test")},
                                  {QStringLiteral("password"), QStringLiteral("pw")},
                                  {QStringLiteral("login"), true}});
        m_token = m_user.value(QStringLiteral("token")).toString();
        CloudUtil::saveLogin(m_token, m_user);
        m_transferTimeout = HttpClient::transferTimeout();
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
        SettingUtil::setIdleCloud(false);
        SettingUtil::setFirstIndent(true);
        SettingUtil::setTypesetMoreLine(true);
    }
    void init()
    {
        // The page's own cloud calls (its uploads, the day's count) are recorded, not sent;
        // the texts come from the service.
        EditPageCloud::setInstance(std::make_shared<FakeCloud>());
        QVERIFY(makeBooks());
        m_service.clearRequests();
    }
    void cleanup()
    {
        m_turn.reset();
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"),
                              m_service.apiHost());
        HttpClient::setTransferTimeout(m_transferTimeout);
        // No request or job of one row may run into the next.
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 60000);
        QVERIFY(QTest::qWaitFor([] { return CloudJobs::pool()->activeThreadCount() == 0; }, 30000));
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        EditPageCloud::setInstance(nullptr);
        if (m_here)
            BookManager::closeBook(m_here);
        if (m_other)
            BookManager::closeBook(m_other);
    }

    // 全书排版 with 本地 open in a tab, over the chapters whose texts are in the cloud. The
    // texts come first and every chapter is typeset; where the first cannot be had (the
    // service refuses, or is down) the chapters left in the cloud are named with what helps
    // and stay in the cloud, and 本地 is typeset.
    void typesetsTheTextsInTheCloud_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("advice"); // empty when every text comes
        QTest::newRow("texts fetched") << QString() << QString();
        QTest::newRow("a sync of the book runs meanwhile")
            << QStringLiteral("syncing") << QString();
        QTest::newRow("fetch refused") << QStringLiteral("refused") << QStringLiteral("请稍后重试");
        QTest::newRow("service down")
            << QStringLiteral("service down") << QStringLiteral("请检查网络连接后重试");
    }
    void typesetsTheTextsInTheCloud()
    {
        QFETCH(QString, fault);
        QFETCH(QString, advice);
        const bool fetched = advice.isEmpty();
        const QSharedPointer<OneChapter> local = SearchFixture::chapterNamed(m_here, kLocal);
        QVERIFY(local);

        Host host(m_here);
        QVERIFY(host.open());
        host.page->openChapter(local);
        QVERIFY(!host.page->getEditWidgets().isEmpty());
        ChapterEdit *editor = host.page->getEditWidgets().first()->currentEdit();
        QVERIFY(editor);
        auto *functions = host.page->findChild<QAbstractButton *>(QStringLiteral("functions"));
        QVERIFY(functions);
        QTest::mouseClick(functions, Qt::LeftButton);
        MoreFunctionsWidget *panel = host.page->moreFunctionsWidget();
        QTRY_VERIFY(panel->typesetButton() && panel->typesetButton()->isVisible());
        panel->setConfirm([](const QString &, const QString &) { return true; });
        QSignalSpy finished(panel, &MoreFunctionsWidget::typesetFinished);

        QVERIFY(fail(fault));
        QTest::mouseClick(panel->typesetButton(), Qt::LeftButton);
        if (m_turn) {
            // Texts asked for out of turn have been sent once nothing but the held turn runs.
            QVERIFY(HeldTurn::othersEnded());
            m_turn.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QVERIFY(settle(editor));

        const QStringList toasts = toastTexts(host.page);
        if (fault == QLatin1String("syncing")) {
            // The texts were asked for in turn, once the sync of the book had sent its last
            // request: none of its requests comes after the first text request.
            const QStringList paths = requestPaths(m_service);
            const qsizetype first = paths.indexOf(QStringLiteral("cloud/action/getUserChapText"));
            QVERIFY2(first > 0, qPrintable(paths.join(QLatin1Char(' '))));
            QVERIFY2(paths.mid(first).count(paths.at(first)) == paths.size() - first,
                     qPrintable(paths.join(QLatin1Char(' '))));
        }
        QCOMPARE(local->getText(), typeset(cloudText(kLocal)));
        QCOMPARE(editor->toPlainText(), typeset(cloudText(kLocal)));
        if (fetched) {
            for (const QString &name : kInCloud) {
                const QSharedPointer<OneChapter> chapter =
                    SearchFixture::chapterNamed(m_here, name);
                QCOMPARE(chapter->getText(), typeset(cloudText(name)));
            }
            QVERIFY2(toasts.contains(QStringLiteral("全书排版完成")), qPrintable(toasts.join('|')));
            return;
        }
        // How many were typeset first; the chapters left named, the first three, with why.
        QString named;
        for (const QString &name : m_inCloud.mid(0, 3))
            named += QStringLiteral("【%1】").arg(name);
        if (m_inCloud.size() > 3)
            named += QStringLiteral("等");
        const qsizetype written = FullTextSearchJob::entries(m_here).size() - m_inCloud.size();
        QVERIFY(written > 0);
        QVERIFY2(toasts.contains(
                     QStringLiteral("全书排版：已排版%1章，%2章未排版：")
                         .arg(written)
                         .arg(m_inCloud.size()) +
                     QStringLiteral("内容未能从云端下载的章节未排版：%1，%2").arg(named, advice)),
                 qPrintable(toasts.join('|')));
        QVERIFY2(!toasts.contains(QStringLiteral("全书排版完成")), qPrintable(toasts.join('|')));
        // Nothing was typeset into them: still in the cloud, or the cloud's texts as written
        // where an answer on its way came after all.
        for (const QString &name : kInCloud) {
            const QSharedPointer<OneChapter> chapter = SearchFixture::chapterNamed(m_here, name);
            QVERIFY2(chapter->isTextOnlyInCloud() || chapter->getText() == cloudText(name),
                     qPrintable(chapter->getText()));
        }
    }
};

PN_EDITOR_TEST_MAIN(TestTypesetCloud)
#include "tst_typesetcloud.moc"
