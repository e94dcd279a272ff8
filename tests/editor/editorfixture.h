#pragma once

// Shared by the chapter-editor tests: a private HOME (backup files go to the
// documents folder, which the test mode of QStandardPaths does not move), real
// book files, an editor shown in a small window, and looks into the stored file
// through a second book object.

#include "tests/book/bookfixture.h"
#include "tests/support/testworld.h"

#include "book/wordcounter.h"
#include "editor/chapteredit.h"
#include "editor/chaptersavelane.h"
#include "editor/savestatus.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>

#define PN_EDITOR_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestWorld world;                                                                           \
        const QString home = world.path(QStringLiteral("home"));                                   \
        QDir().mkpath(home);                                                                       \
        qputenv("HOME", home.toUtf8());                                                            \
        qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

namespace EditorFixture {

inline QSharedPointer<OneChapter> firstChapter(const QSharedPointer<OneBook> &book)
{
    return book->getSubsections(false).at(1)->getChapters(false).first();
}

// The chapter's text as a second book object over the same file reads it.
inline QString storedText(const QSharedPointer<OneBook> &book, qint64 chapterId)
{
    const QSharedPointer<OneBook> other = BookFixture::reopen(book);
    if (!other)
        return QStringLiteral("<cannot reopen>");
    const QSharedPointer<OneChapter> chapter = other->getChapterById(chapterId);
    return chapter ? chapter->getText() : QStringLiteral("<no chapter>");
}

inline qint64 storedCount(const QSharedPointer<OneBook> &book, qint64 chapterId)
{
    return BookFixture::scalar(BookFixture::pathOf(book),
                               QStringLiteral("select count from PnChapter where id=?"),
                               {chapterId});
}

inline qint64 textRows(const QSharedPointer<OneBook> &book, qint64 chapterId)
{
    return BookFixture::scalar(BookFixture::pathOf(book),
                               QStringLiteral("select count(*) from PnText where chapId=?"),
                               {chapterId});
}

// An input-method commit, as a Chinese input method sends it.
inline void commit(QWidget *editor, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor, &event);
}

// A top-level window holding one editor over a chapter.
class Window : public QWidget
{
public:
    explicit Window(const QSharedPointer<OneChapter> &chapter)
    {
        resize(640, 480);
        auto *layout = new QVBoxLayout(this);
        editor = new ChapterEdit(chapter, this);
        layout->addWidget(editor);
    }
    bool open()
    {
        show();
        return QTest::qWaitForWindowExposed(this);
    }
    ChapterEdit *editor = nullptr;
};

// Every pass of the editor (and every pool job) finished.
inline bool settle(ChapterEdit *editor, int timeoutMs = 20000)
{
    const bool saved = QTest::qWaitFor(
        [editor] { return editor->getSaveStatus() == SaveStatus::Saved; }, timeoutMs);
    editor->saveLane()->waitIdle();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    return saved;
}

} // namespace EditorFixture
