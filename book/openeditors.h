#pragma once

#include <QList>
#include <QSet>
#include <QSharedPointer>

#include <functional>

class OneBook;
class OneChapter;

// The chapter editors open on the books. An editor enters when it is made and leaves when
// it goes; whoever is about to decide on a book's stored texts (a cloud pull) asks that
// book's editors first, without knowing what kind of window holds them. GUI thread only.
class OpenEditors
{
public:
    // What the registry asks of an open editor.
    class Editor
    {
    public:
        virtual QSharedPointer<OneChapter> editedChapter() const = 0;
        // Starts storing the text not stored yet at once. Returns a wait for another
        // thread, which returns once that text is stored; empty when nothing waits.
        virtual std::function<void()> storeUnsavedText() = 0;
        // The editor holds typing the stored text does not have yet: waiting for its save,
        // or being saved.
        virtual bool holdsUnstoredText() const = 0;
        // The author marked the editor's tab 只读: the chapter stays as it is.
        virtual bool markedReadOnly() const { return false; }

    protected:
        ~Editor() = default;
    };

    static void enter(Editor *editor);
    static void leave(Editor *editor);
    // The open editors of the book, in the order they entered.
    static QList<Editor *> of(const OneBook *book);
    // Every open editor of the book starts storing its unsaved text; the answer (empty when
    // nothing waits) is run off the GUI thread and returns once all of it is stored.
    static std::function<void()> storeUnsavedText(const QSharedPointer<OneBook> &book);
    // An open editor of the chapter holds typing its stored text does not have: whatever was
    // decided on the stored text did not see it, so that typing is a change here.
    static bool holdsUnstoredText(const OneChapter *chapter);
    // The ids of the book's chapters whose open editor the author marked 只读. What changes
    // the stored texts of many chapters at once (the whole book's typesetting, its replace)
    // leaves these as they are.
    static QSet<qint64> markedReadOnly(const OneBook *book);
};
