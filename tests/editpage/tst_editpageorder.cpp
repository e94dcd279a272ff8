// The edit page's uploads keep the book's order: the author makes chapters and volumes in the
// catalogue, types in the editor and goes back to mend earlier chapters, and the page sends
// each changed chapter after the pause; the cloud, the other computer after its pull and
// the author's own book after its pull list what the author has. Real service, real editor.
#include "tests/editpage/editpagefixture.h"

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "core/settingutil.h"
#include "editpage/chapterlistmodel.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "tests/support/booklayout.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>

using namespace EditorFixture;
using namespace EditPageFixture;

namespace {

// What the author does in the page: a new chapter after the last one of a volume, a new
// volume after the last one, or more text in an earlier chapter.
struct Action
{
    enum Kind
    {
        NewChapter,
        NewVolume,
        Mend,
    };
    Kind kind;
    QString name; // the volume of a new chapter; the chapter to mend
};
using Actions = QList<Action>;

} // namespace

Q_DECLARE_METATYPE(Actions)

class TestEditPageOrder : public QObject
{
    Q_OBJECT

    ServiceFixture m_service;
    qint64 m_userId = 0;
    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneBook> m_other;

    // A whole-book run; the book's message after it ("<timeout>" when it did not end).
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
    QString cloudLayout(const QSharedPointer<OneBook> &book)
    {
        return BookLayout::cloud(m_service, m_userId, book);
    }
    static QListView *chapterList(EditPage *page)
    {
        return page->catalogueWidget()->findChild<QListView *>(QStringLiteral("chapterListView"));
    }
    // Selects the row of that chapter or volume in the catalogue, every volume unfolded.
    static bool selectRow(EditPage *page, const QString &name)
    {
        ChapterListModel *model = page->catalogueWidget()->chapterModel();
        QListView *view = chapterList(page);
        if (!model || !view)
            return false;
        for (int volume = 0; volume < model->subsectionCount(); ++volume)
            model->setGroupExpend(volume, true);
        const int row = CatalogueFixture::rowNamed(*model, name);
        if (row < 0)
            return false;
        const QModelIndex index = model->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return view->selectionModel()->isSelected(index);
    }
    // Takes the name the catalogue offers in its row editor.
    static bool acceptName(EditPage *page)
    {
        QLineEdit *editor = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (editor = chapterList(page)->viewport()->findChild<QLineEdit *>()); },
                5000))
            return false;
        QTest::keyClick(editor, Qt::Key_Return);
        return QTest::qWaitFor(
            [page] { return !chapterList(page)->viewport()->findChild<QLineEdit *>(); }, 5000);
    }
    // The editor of the current tab, focused, once it shows that chapter.
    static ChapterEdit *editorOf(EditPage *page, const QSharedPointer<OneChapter> &chapter)
    {
        ChapterEdit *editor = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                editor = page->getEditWidgets().isEmpty()
                             ? nullptr
                             : page->getEditWidgets().at(0)->currentEdit();
                return editor && editor->getOneChapter() == chapter;
            },
            5000);
        return shown && focusEditor(editor) ? editor : nullptr;
    }
    // Types at the end of the chapter's editor and waits for the save.
    static bool type(ChapterEdit *editor, const QString &text)
    {
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
        return QTest::qWaitFor(
            [editor] { return editor->getSaveStatus() == int(SaveStatus::Saved); }, 5000);
    }
    bool act(EditPage *page, const Action &action)
    {
        QSharedPointer<OneChapter> chapter;
        switch (action.kind) {
        case Action::NewVolume:
            page->catalogueWidget()
                ->findChild<QPushButton *>(QStringLiteral("newSubsection"))
                ->click();
            return acceptName(page);
        case Action::NewChapter: {
            const auto volume = [&]() -> QSharedPointer<OneSubsection> {
                for (const auto &v : m_book->getSubsections(false))
                    if (v->name() == action.name)
                        return v;
                return {};
            }();
            if (!volume || !selectRow(page, action.name))
                return false;
            page->catalogueWidget()
                ->findChild<QPushButton *>(QStringLiteral("newChapter"))
                ->click();
            if (!acceptName(page) || volume->getChapters(false).isEmpty())
                return false;
            chapter = volume->getChapters(false).last();
            break;
        }
        case Action::Mend:
            chapter = EditPageFixture::chapterNamed(m_book, action.name);
            if (!chapter || !selectRow(page, action.name))
                return false;
            page->openChapter(chapter);
            break;
        }
        ChapterEdit *editor = editorOf(page, chapter);
        return editor && type(editor, QStringLiteral("text")) && uploadPage(page) &&
               !(chapter->getCloudStatus() & CloudStatus::NeedUpload);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        CloudUtil::init(qApp);
        const QJsonObject user =
            m_service.createUser({{QStringLiteral("email"), QStringLiteral("order@pennora.test")},
                                  {QStringLiteral("password"), QStringLiteral("pw")},
                                  {QStringLiteral("login"), true}});
        CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), user);
        m_userId = user.value(QStringLiteral("id")).toInteger();
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
        // The test says when the page uploads.
        SettingUtil::setIdleCloud(false);
    }
    void cleanup()
    {
        if (m_other)
            BookManager::closeBook(m_other);
        m_other.clear();
        m_book.clear();
    }

    void uploadsAfterTypingKeepTheOrder_data()
    {
        QTest::addColumn<Actions>("actions");
        // "第1卷" holds 序章 and 第1章 to 第4章; "第2卷" is empty.
        QTest::newRow("chapters: written on, earlier ones mended") << Actions{
            {Action::NewChapter, QStringLiteral("第1卷")}, {Action::Mend, QStringLiteral("第2章")},
            {Action::NewChapter, QStringLiteral("第1卷")}, {Action::Mend, QStringLiteral("序章")},
            {Action::NewChapter, QStringLiteral("第1卷")}, {Action::Mend, QStringLiteral("第1章")},
            {Action::NewChapter, QStringLiteral("第1卷")}};
        QTest::newRow("volumes: written on, earlier chapters mended")
            << Actions{{Action::NewVolume, {}},
                       {Action::NewChapter, QStringLiteral("第3卷")},
                       {Action::Mend, QStringLiteral("第1章")},
                       {Action::NewVolume, {}},
                       {Action::NewChapter, QStringLiteral("第4卷")},
                       {Action::Mend, QStringLiteral("序章")},
                       {Action::NewVolume, {}},
                       {Action::NewChapter, QStringLiteral("第5卷")},
                       {Action::Mend, QStringLiteral("第2章")},
                       {Action::NewChapter, QStringLiteral("第2卷")}};
    }
    void uploadsAfterTypingKeepTheOrder()
    {
        QFETCH(Actions, actions);
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
        QCOMPARE(runSync(m_book, false, true), QString());
        m_other =
            BookManager::creteOneBook(m_book->getBookName(), m_userId, QPixmap(), QString(), true,
                                      m_book->getYunId(), QString(), QString(), QString());
        QVERIFY(m_other);
        QCOMPARE(runSync(m_other, true, false), QString());
        QCOMPARE(BookLayout::of(m_other), BookLayout::of(m_book));

        {
            WritingPage host(m_book);
            QVERIFY(host.open());
            for (qsizetype i = 0; i < actions.size(); ++i)
                QVERIFY2(act(host.page, actions.at(i)),
                         qPrintable(QStringLiteral("action %1").arg(i)));
            const QString authors = BookLayout::of(m_book);
            QCOMPARE(cloudLayout(m_book), authors);
            QCOMPARE(runSync(m_other, true, false), QString());
            QCOMPARE(BookLayout::of(m_other), authors);
            QCOMPARE(runSync(m_book, true, false), QString());
            QCOMPARE(BookLayout::of(m_book), authors);
            // Leaving the page sends the day's count; the test ends once it is answered.
            host.hide();
            QTRY_VERIFY_WITH_TIMEOUT(!host.page->isDayCountUploading(), 30000);
        }
    }
};

PN_TEST_MAIN(TestEditPageOrder)
#include "tst_editpageorder.moc"
