// The book-wide search and replace on a book whose chapter texts never came to this
// computer, against the real local service: the texts come from the cloud first, and where
// they cannot be had, the chapters left out are named and counted; "not found" and "all
// replaced" are said only when they are true.
#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "editpage/fulltextsearchjob.h"
#include "net/cloudjobs.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "net/user.h"
#include "tests/editpage/searchfixture.h"
#include "tests/net/heldturn.h"
#include "tests/net/servicerequests.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace SearchFixture;

namespace {

// The chapters whose texts stay in the cloud, and the one written on this computer.
const QStringList kInCloud{QStringLiteral("云1"), QStringLiteral("云2"), QStringLiteral("云3"),
                           QStringLiteral("云4")};
const QString kLocal = QStringLiteral("本地");

QString cloudText(const QString &name)
{
    return name + QStringLiteral("里有雪。");
}

QString localText()
{
    return QStringLiteral("本地也有雪。");
}

QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent)) {
        if (!toast->isClosing())
            texts << toast->text();
    }
    return texts;
}

QStringList names(const FullTextSearchModel *model)
{
    QStringList result;
    for (const FullTextFindItem &item : model->items)
        result << item.chapter->name();
    return result;
}

} // namespace

class TestFullTextSearchCloud : public QObject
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

    static QString runSync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full)
    {
        bool done = false;
        CloudManager::syncCloudBook(
            book, pull, upload, full,
            [&done](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        if (!QTest::qWaitFor([&done] { return done; }, 30000))
            return QStringLiteral("<timeout>");
        return book->getSyncState().snapshot().message;
    }
    // The other computer writes 云1-云4 and uploads them; this computer pulls the catalogue
    // only, so their texts stay in the cloud, and writes 本地 of its own.
    bool makeBooks()
    {
        QList<Chapter> chapters;
        for (const QString &name : kInCloud)
            chapters.append({name, cloudText(name)});
        m_other = makeBook(chapters, QStringLiteral("云端书"));
        if (!m_other || !runSync(m_other, false, true, false).isEmpty() || m_other->getYunId() < 1)
            return false;
        m_here = BookManager::creteOneBook(m_other->getBookName(), CloudUtil::getUserId(),
                                           QPixmap(), QString(), true, m_other->getYunId(),
                                           QString(), QString(), QString());
        if (!m_here || !runSync(m_here, true, false, false).isEmpty())
            return false;
        for (const QString &name : kInCloud) {
            const QSharedPointer<OneChapter> chapter = chapterNamed(m_here, name);
            if (!chapter || !chapter->isTextOnlyInCloud())
                return false;
        }
        // In catalogue order: the volumes, then the outline.
        m_inCloud.clear();
        QList<QSharedPointer<OneChapter>> every = SearchFixture::chapters(m_here);
        every += m_here->getOutline()->getChapters(false);
        for (const QSharedPointer<OneChapter> &chapter : std::as_const(every)) {
            if (chapter->isTextOnlyInCloud())
                m_inCloud << chapter->name();
        }
        const QSharedPointer<OneSubsection> volume = m_here->getSubsections(false).last();
        const int n = int(volume->getChapters(false).size());
        const QSharedPointer<OneChapter> local =
            volume->insertChapterToNext(n - 1, kLocal, 0, QString(), QDateTime(), QDateTime());
        return local && local->setText(localText());
    }
    // A shown dialog searching the book for the text.
    static std::unique_ptr<BookFullTextSearchDialog> open(const QSharedPointer<OneBook> &book,
                                                          const QString &text)
    {
        auto dialog = std::make_unique<BookFullTextSearchDialog>(book, text, nullptr);
        dialog->show();
        if (!dialog->model())
            return nullptr;
        return dialog;
    }
    // Sets the service's answer to the next chapter text request: a refusal, none at all
    // (the client gives up), or the session gone.
    bool fail(const QString &fault)
    {
        const QJsonObject path{
            {QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")}};
        if (fault == QLatin1String("refused")) {
            QJsonObject fields = path;
            fields.insert(QStringLiteral("status"), 503);
            fields.insert(QStringLiteral("body"), QStringLiteral("unavailable"));
            return m_service.control(QStringLiteral("reply-once"), fields)
                .value(QStringLiteral("success"))
                .toBool();
        }
        if (fault == QLatin1String("unanswered")) {
            HttpClient::setTransferTimeout(1000);
            return m_service.control(QStringLiteral("stall-once"), path)
                .value(QStringLiteral("success"))
                .toBool();
        }
        if (fault == QLatin1String("signed out")) {
            CloudUtil::saveLogin(QStringLiteral("expired-session"), m_user);
            return true;
        }
        return fault.isEmpty() || fault == QLatin1String("syncing");
    }
private Q_SLOTS:
    void initTestCase()
    {
        SkinManager::loadSkins();
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        CloudUtil::init(qApp);
        m_user =
            m_service.createUser({{QStringLiteral("email"), QStringLiteral("find@pennora.test")},
                                  {QStringLiteral("password"), QStringLiteral("pw")},
                                  {QStringLiteral("login"), true}});
        m_token = m_user.value(QStringLiteral("token")).toString();
        CloudUtil::saveLogin(m_token, m_user);
        m_transferTimeout = HttpClient::transferTimeout();
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
        SettingUtil::setIdleCloud(false);
    }
    void init()
    {
        QVERIFY(makeBooks());
        m_service.clearRequests();
    }
    void cleanup()
    {
        HttpClient::setTransferTimeout(m_transferTimeout);
        CloudUtil::saveLogin(m_token, m_user);
        // No request, fetch or job of one row may run into the next.
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 60000);
        QVERIFY(QTest::qWaitFor([] { return CloudJobs::pool()->activeThreadCount() == 0; }, 30000));
        QVERIFY(FullTextSearchJob::pool()->waitForDone(10000));
        QApplication::processEvents();
        if (m_here)
            BookManager::closeBook(m_here);
        if (m_other)
            BookManager::closeBook(m_other);
    }

    // The search for 雪 over 本地 and the four chapters whose texts are in the cloud, and the
    // replace of 雪 by 冰 in every chapter. The texts come first; where the first cannot be
    // had (the service refuses, never answers, or takes the session no more) the chapters
    // left in the cloud are named and counted, with what helps, and neither searched as if
    // empty nor written. Before a replace the search has met a refusal, so the replace
    // brings the texts itself.
    void everyChapterSearched_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("find"); // 雪 is also in 本地; 里有 only in the cloud
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("advice"); // empty when every text comes
        const QString snow = QStringLiteral("雪");
        for (const bool replace : {false, true}) {
            const char *what = replace ? "replace" : "search";
            QTest::addRow("%s: texts fetched", what) << replace << snow << QString() << QString();
            QTest::addRow("%s: a sync of the book runs meanwhile", what)
                << replace << snow << QStringLiteral("syncing") << QString();
            QTest::addRow("%s: fetch refused", what)
                << replace << snow << QStringLiteral("refused") << QStringLiteral("请稍后重试");
            QTest::addRow("%s: fetch unanswered", what)
                << replace << snow << QStringLiteral("unanswered")
                << QStringLiteral("请检查网络连接后重试");
            QTest::addRow("%s: signed out", what) << replace << snow << QStringLiteral("signed out")
                                                  << QStringLiteral("请登录后重试");
        }
        QTest::newRow("search, text only in the cloud: texts fetched")
            << false << QStringLiteral("里有") << QString() << QString();
        QTest::newRow("search, text only in the cloud: fetch refused")
            << false << QStringLiteral("里有") << QStringLiteral("refused")
            << QStringLiteral("请稍后重试");
    }
    void everyChapterSearched()
    {
        QFETCH(bool, replace);
        QFETCH(QString, find);
        QFETCH(QString, fault);
        QFETCH(QString, advice);
        const bool fetched = advice.isEmpty();
        const bool inLocal = localText().contains(find);
        // The first three named, the rest counted.
        QString inCloud;
        for (const QString &name : m_inCloud.mid(0, 3))
            inCloud += QStringLiteral("【%1】").arg(name);
        if (m_inCloud.size() > 3)
            inCloud += QStringLiteral("等");
        const QString count = QString::number(m_inCloud.size());
        // Every chapter whose text stays in the cloud, more than the notice names.
        for (const QString &name : kInCloud)
            QVERIFY2(m_inCloud.contains(name), qPrintable(name));
        QVERIFY(m_inCloud.size() > 3);
        // The book's turn of cloud jobs, taken while the texts are asked for: the sync waits
        // behind it until the dialog has had its chance to ask.
        std::optional<HeldTurn> turn;
        const auto startFault = [&] {
            if (fault == QLatin1String("syncing")) {
                // A pull of the book, still running when the texts are asked for.
                turn.emplace(m_here.data());
                CloudManager::syncCloudBook(m_here, true, false, false,
                                            [](QSharedPointer<OneBook>, QList<ConflictItem>) {});
            }
            return fail(fault);
        };
        // Texts asked for out of turn have been sent once nothing but the held turn runs.
        const auto syncGoesOn = [&] {
            if (!turn)
                return true;
            const bool othersEnded = HeldTurn::othersEnded();
            turn.reset();
            return othersEnded;
        };

        if (!replace)
            QVERIFY(startFault());
        else
            QVERIFY(fail(QStringLiteral("refused")));
        const auto dialog = open(m_here, find);
        QVERIFY(dialog);
        if (!replace)
            QVERIFY(syncGoesOn());
        QVERIFY(waitIdle(dialog.get(), 30000));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("resultLabel"));
        if (replace) {
            QCOMPARE(names(dialog->model()), QStringList{kLocal});
            for (const QString &name : kInCloud)
                QVERIFY(chapterNamed(m_here, name)->isTextOnlyInCloud());
            for (ToastDialog *toast : ToastDialog::toastsOf(dialog.get()))
                toast->close();
            m_service.clearRequests();
            QVERIFY(startFault());
            QVERIFY(!replaceAllChapters(dialog.get(), QStringLiteral("冰")).isNull());
            QVERIFY(syncGoesOn());
            QVERIFY(waitIdle(dialog.get(), 30000));
        }
        const QStringList toasts = toastTexts(dialog.get());
        if (fault == QLatin1String("syncing")) {
            // The texts were asked for in turn, once the sync of the book had sent its last
            // request: none of its requests comes after the first text request.
            QStringList paths;
            for (const QJsonValue &entry : m_service.requests())
                paths << entry[QStringLiteral("path")].toString();
            const QString text = QStringLiteral("cloud/action/getUserChapText");
            const qsizetype first = paths.indexOf(text);
            QVERIFY2(first > 0, qPrintable(paths.join(QLatin1Char(' '))));
            QVERIFY2(paths.mid(first).count(text) == paths.size() - first,
                     qPrintable(paths.join(QLatin1Char(' '))));
        }

        if (!replace) {
            const QStringList local = inLocal ? QStringList{kLocal} : QStringList();
            QCOMPARE(names(dialog->model()), fetched ? kInCloud + local : local);
            if (fetched) {
                const int hits = int(kInCloud.size() + local.size());
                QCOMPARE(label->text(), QStringLiteral("共在 %1 个章节中，找到 %1 处").arg(hits));
                QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join('|')));
            } else {
                // Never "not found" for chapters that were not looked into.
                QCOMPARE(
                    label->text(),
                    inLocal
                        ? QStringLiteral("共在 1 个章节中，找到 1 处，另有 %1 个章节未搜索")
                              .arg(count)
                        : QStringLiteral("已搜索的章节中未找到，另有 %1 个章节未搜索").arg(count));
                QVERIFY2(toasts.contains(
                             QStringLiteral("以下 %1 个章节的内容未能从云端下载，未搜索：%2，%3")
                                 .arg(count, inCloud, advice)),
                         qPrintable(toasts.join('|')));
                for (const QString &name : kInCloud)
                    QVERIFY(chapterNamed(m_here, name)->isTextOnlyInCloud());
            }
            return;
        }
        QCOMPARE(chapterNamed(m_here, kLocal)->getText(), QStringLiteral("本地也有冰。"));
        if (fetched) {
            for (const QString &name : kInCloud)
                QCOMPARE(chapterNamed(m_here, name)->getText(), name + QStringLiteral("里有冰。"));
            QVERIFY2(toasts.contains(QStringLiteral("全部替换完成")), qPrintable(toasts.join('|')));
            QCOMPARE(dialog->model()->rowCount(), 0);
            QCOMPARE(label->text(), QStringLiteral("未找到包含指定文本的章节"));
            return;
        }
        QVERIFY2(!toasts.contains(QStringLiteral("全部替换完成")), qPrintable(toasts.join('|')));
        QVERIFY2(
            toasts.contains(QStringLiteral("以下 %1 个章节的内容未能从云端下载，未替换：%2，%3")
                                .arg(count, inCloud, advice)),
            qPrintable(toasts.join('|')));
        // Nothing was written into them: still in the cloud, or, where the search after the
        // replace brought them, the cloud's texts.
        for (const QString &name : kInCloud) {
            const QSharedPointer<OneChapter> chapter = chapterNamed(m_here, name);
            QVERIFY2(chapter->isTextOnlyInCloud() || chapter->getText() == cloudText(name),
                     qPrintable(chapter->getText()));
        }
    }

    // The texts cannot be had (the session is gone) while the author types in the search
    // field: every key searches again and fails the same way. The failure is told once while
    // it lasts, and never over the fields the author types in.
    void aFailureIsToldOncePerNeed()
    {
        QVERIFY(fail(QStringLiteral("signed out")));
        const auto dialog = open(m_here, QStringLiteral("雪"));
        QVERIFY(dialog);
        QVERIFY(waitIdle(dialog.get(), 30000));
        const auto told = [&dialog] {
            return int(toastTexts(dialog.get()).filter(QStringLiteral("未能从云端下载")).size());
        };
        QCOMPARE(told(), 1);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("findEdit"));
        dialog->findChild<QPushButton *>(QStringLiteral("openReplaceButton"))->click();
        auto *replacement = dialog->findChild<QLineEdit *>(QStringLiteral("replaceEdit"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("resultLabel"));
        for (int round = 0; round < 2; ++round) {
            for (const auto key : {Qt::Key_X, Qt::Key_Backspace}) {
                label->clear();
                QTest::keyClick(field, key);
                QVERIFY(waitIdle(dialog.get(), 30000));
                // Every key searched again, and the search said what it could not search.
                QVERIFY2(label->text().contains(QStringLiteral("个章节未搜索")),
                         qPrintable(label->text()));
            }
        }
        QCOMPARE(field->text(), QStringLiteral("雪"));
        QCOMPARE(told(), 1);
        const auto rectIn = [&dialog](QWidget *widget) {
            return QRect(widget->mapTo(dialog.get(), QPoint()), widget->size());
        };
        for (ToastDialog *toast : ToastDialog::toastsOf(dialog.get())) {
            QVERIFY(!rectIn(toast).intersects(rectIn(field)));
            QVERIFY(!rectIn(toast).intersects(rectIn(replacement)));
        }
    }

    // 301 chapters whose texts cannot be had (the session is gone): the notice counts them
    // and names the first few, and stands inside the dialog, where the author sees it.
    void manyUnsearchedToldInsideTheDialog()
    {
        const QSharedPointer<OneSubsection> volume = m_here->getSubsections(false).last();
        for (int i = 1; m_inCloud.size() < 301; ++i) {
            const int n = int(volume->getChapters(false).size());
            // A record from the cloud whose text never came.
            const QDateTime cloudTime = QDateTime::currentDateTime();
            const QSharedPointer<OneChapter> chapter =
                volume->insertChapterToNext(n - 1, QStringLiteral("云外%1").arg(i), 900000 + i,
                                            QString(), cloudTime, cloudTime);
            QVERIFY(chapter && chapter->isTextOnlyInCloud());
            m_inCloud << chapter->name();
        }
        QVERIFY(fail(QStringLiteral("signed out")));
        const auto dialog = open(m_here, QStringLiteral("雪"));
        QVERIFY(dialog);
        QVERIFY(waitIdle(dialog.get(), 30000));
        QString named;
        for (const QString &name : m_inCloud.mid(0, 3))
            named += QStringLiteral("【%1】").arg(name);
        const QString told =
            QStringLiteral("以下 301 个章节的内容未能从云端下载，未搜索：%1等，请登录后重试")
                .arg(named);
        ToastDialog *notice = nullptr;
        for (ToastDialog *toast : ToastDialog::toastsOf(dialog.get())) {
            if (toast->text() == told)
                notice = toast;
        }
        QVERIFY2(notice, qPrintable(toastTexts(dialog.get()).join(u'|')));
        QTRY_COMPARE(notice->pos(), notice->targetPos());
        QVERIFY(notice->isVisible());
        QVERIFY2(dialog->rect().contains(notice->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(notice->x())
                                .arg(notice->y())
                                .arg(notice->width())
                                .arg(notice->height())
                                .arg(dialog->width())
                                .arg(dialog->height())));
    }

    // The service holds the first text request; meanwhile the author types in the field,
    // closes the dialog and opens it again, or presses 替换全部章节. The fetch ends at once
    // (the held request is not waited for) and what follows searches, or replaces in, every
    // chapter; a closed dialog asks for nothing more.
    void endWhileTextsCome_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typing") << QStringLiteral("type");
        QTest::newRow("closed, then opened again") << QStringLiteral("reopen");
        QTest::newRow("替换全部章节") << QStringLiteral("replace");
    }
    void endWhileTextsCome()
    {
        QFETCH(QString, how);
        HttpClient::setTransferTimeout(20000);
        QVERIFY(
            m_service
                .control(QStringLiteral("stall-once"),
                         {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")}})
                .value(QStringLiteral("success"))
                .toBool());
        auto dialog = open(m_here, QStringLiteral("雪"));
        QVERIFY(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(textRequests(m_service), 1, 10000);
        QVERIFY(dialog->isSearching());
        QCOMPARE(dialog->model()->rowCount(), 0);

        if (how == QLatin1String("type")) {
            dialog->findChild<QLineEdit *>(QStringLiteral("findEdit"))
                ->insert(QStringLiteral("。"));
            QVERIFY(waitIdle(dialog.get(), 10000));
            QCOMPARE(names(dialog->model()), kInCloud + QStringList{kLocal});
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("resultLabel"))->text(),
                     QStringLiteral("共在 5 个章节中，找到 5 处"));
        } else if (how == QLatin1String("reopen")) {
            dialog->close();
            QVERIFY(!dialog->isSearching());
            dialog.reset();
            // The fetch's job ends without waiting for the held request; nothing more was
            // asked for, and nothing came.
            QVERIFY(
                QTest::qWaitFor([] { return CloudJobs::pool()->activeThreadCount() == 0; }, 10000));
            QCOMPARE(textRequests(m_service), 1);
            for (const QString &name : kInCloud)
                QVERIFY(chapterNamed(m_here, name)->isTextOnlyInCloud());
            dialog = open(m_here, QStringLiteral("雪"));
            QVERIFY(dialog);
            QVERIFY(waitIdle(dialog.get(), 10000));
            QCOMPARE(names(dialog->model()), kInCloud + QStringList{kLocal});
        } else {
            QVERIFY(!replaceAllChapters(dialog.get(), QStringLiteral("冰")).isNull());
            QVERIFY(waitIdle(dialog.get(), 10000));
            for (const QString &name : kInCloud)
                QCOMPARE(chapterNamed(m_here, name)->getText(), name + QStringLiteral("里有冰。"));
            QCOMPARE(chapterNamed(m_here, kLocal)->getText(), QStringLiteral("本地也有冰。"));
            const QStringList toasts = toastTexts(dialog.get());
            QVERIFY2(toasts.contains(QStringLiteral("全部替换完成")), qPrintable(toasts.join('|')));
        }
        QVERIFY2(toastTexts(dialog.get()).filter(QStringLiteral("云端")).isEmpty(),
                 qPrintable(toastTexts(dialog.get()).join('|')));
        // The held request was not waited for.
        QVERIFY(repliesOpen() > 0);
    }
};

PN_TEST_MAIN(TestFullTextSearchCloud)
#include "tst_fulltextsearchcloud.moc"
