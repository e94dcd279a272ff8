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
        if (chapter && chapter->getBook().toStrongRef().data() == book)
            found << editor;
    }
    return found;
}

std::function<void()> OpenEditors::storeUnsavedText(const QSharedPointer<OneBook> &book)
{
    Q_ASSERT(onGuiThread());
    QList<std::function<void()>> waits;
    for (Editor *editor : of(book.data()))
        if (std::function<void()> wait = editor->storeUnsavedText())
            waits << std::move(wait);
    if (waits.isEmpty())
        return {};
    return [waits] {
        for (const auto &wait : waits)
            wait();
    };
}
