/*
 * Keeps one process-wide list of editor pointers and answers questions about a book by asking the
 * editors at call time. The list has no lock, so every entry point asserts the GUI thread. It does
 * not own the editors: one must leave before it is destroyed, or later walks use a dangling
 * pointer.
 */
#include "book/openeditors.h"

#include "book/onechapter.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QList<OpenEditors::Editor *> &editors()
{
    static QList<OpenEditors::Editor *> open;
    return open;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no thread to compare with, so the check passes.
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void OpenEditors::enter(Editor *editor)
{
    Q_ASSERT(onGuiThread());
    if (editor && !editors().contains(editor))
        editors().append(editor);
}

void OpenEditors::leave(Editor *editor)
{
    Q_ASSERT(onGuiThread());
    editors().removeAll(editor);
}

QList<OpenEditors::Editor *> OpenEditors::of(const OneBook *book)
{
    Q_ASSERT(onGuiThread());
    QList<Editor *> found;
    if (!book)
        return found;
    // Asked of the chapter each time: an editor's book is the one its chapter belongs to.
    for (Editor *editor : std::as_const(editors())) {
        const QSharedPointer<OneChapter> chapter = editor->editedChapter();
        // A closed book gives null here, which cannot match because book is not null.
        if (chapter && chapter->getBook().toStrongRef().data() == book)
            found << editor;
    }
    return found;
}

std::function<void()> OpenEditors::storeUnsavedText(const QSharedPointer<OneBook> &book)
{
    Q_ASSERT(onGuiThread());
    QList<std::function<void()>> waits;
    // All editors start storing before anyone waits; the returned function then waits for them one
    // after another.
    for (Editor *editor : of(book.data()))
        if (std::function<void()> wait = editor->storeUnsavedText())
            waits << std::move(wait);
    if (waits.isEmpty())
        return {};
    // The waits are captured by value, so the function can run after this call has returned.
    return [waits] {
        for (const auto &wait : waits)
            wait();
    };
}

bool OpenEditors::holdsUnstoredText(const OneChapter *chapter)
{
    Q_ASSERT(onGuiThread());
    if (!chapter)
        return false;
    const qint64 id = chapter->id().toLongLong();
    const auto book = chapter->getBook().toStrongRef();
    for (const Editor *editor : std::as_const(editors())) {
        const QSharedPointer<OneChapter> edited = editor->editedChapter();
        if (!edited || !editor->holdsUnstoredText())
            continue;
        // The same chapter, whether or not the book handed out the same object.
        if (edited.data() == chapter ||
            (edited->id().toLongLong() == id && edited->getBook().toStrongRef() == book))
            return true;
    }
    return false;
}

QSet<qint64> OpenEditors::markedReadOnly(const OneBook *book)
{
    Q_ASSERT(onGuiThread());
    QSet<qint64> marked;
    for (const Editor *editor : of(book))
        if (editor->markedReadOnly())
            marked.insert(editor->editedChapter()->id().toLongLong());
    return marked;
}
