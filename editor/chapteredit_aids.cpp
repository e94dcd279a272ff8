// The typing aids of the chapter editor: paired punctuation, Enter, the input
// method's candidate window, sensitive words, typesetting and the split offer.
#include "editor/chapteredit.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/sensitivewordmanager.h"
#include "editor/chaptersavepass.h"
#include "editor/typingaids.h"
#include "editor/typingpause.h"
#include "editor/wordautomaton.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "ui/framework/toastdialog.h"

#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

// Sends every key but a plain Enter to QTextEdit, while Enter goes through TypingAids so that it
// can step out of paired punctuation or insert the configured paragraph break. The gate is asked
// first, because both paths can change the document.
void ChapterEdit::keyPressEvent(QKeyEvent *event)
{
    TypingPause::keyTyped();
    if (!takesText()) {
        // Not even the caret moves in a read-only chapter.
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier)
        m_typed = true;
    // Follows the insertion, so it tells whether the key was typed at the end.
    QTextCursor before = textCursor();
    // Return and the keypad's Enter count alike. The keypad key carries KeypadModifier, so that
    // flag is masked out below; with Shift, Ctrl or another modifier the key keeps its QTextEdit
    // behaviour.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QTextEdit::keyPressEvent(event);
    } else {
        QTextCursor cursor = textCursor();
        if (m_autoDialogComplete) {
            const QTextBlock block = cursor.block();
            // The result is an offset inside the block, or negative when there is nothing to step
            // out of. Adding the block's start makes it a document position: a block at 120 with
            // offset 8 puts the caret at 128. No text is inserted on this path.
            const int to = TypingAids::enterStepOut(block.text(), cursor.positionInBlock());
            if (to >= 0) {
                cursor.clearSelection();
                cursor.setPosition(block.position() + to);
                setTextCursor(cursor);
                return;
            }
        }
        cursor.beginEditBlock();
        // insertText also replaces a selection, so the edit block joins the removal and the new
        // paragraph into one undo step.
        cursor.insertText(TypingAids::enterInsertion(m_typesetMoreLine, m_firstIndent));
        cursor.endEditBlock();
        setTextCursor(cursor);
        event->accept();
    }
    if (before.atEnd())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChapterEdit::inputMethodEvent(QInputMethodEvent *event)
{
    TypingPause::keyTyped();
    if (!takesText()) {
        // As with keys: a read-only chapter takes no text from an input method either,
        // whether it comes from the input method or was held while the editor was busy.
        event->accept();
        return;
    }
    m_typed = true;
    // A null string means there is nothing to complete. The switched-off setting yields one too,
    // so both cases leave the event to QTextEdit unchanged.
    const QString completed =
        m_autoDialogComplete ? TypingAids::completeCommit(event->commitString()) : QString();
    if (completed.isNull()) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // Opened before the base class handles the event, so that its own edits nest in this block and
    // undo together.
    cursor.beginEditBlock();
    // With text selected, the marks go around it instead of replacing it. selectedText separates
    // paragraphs with U+2029, which must become line feeds before the text is inserted again.
    const QString commit =
        cursor.hasSelection()
            ? TypingAids::wrapSelection(
                  completed, cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'))
            : completed;
    // The commit string is swapped in a new event that keeps the preedit text, attributes and
    // replacement range, so the input method's own replacement still hits the characters it meant.
    QInputMethodEvent paired(event->preeditString(), event->attributes());
    paired.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QTextEdit::inputMethodEvent(&paired);
    // The caret stands before the closing mark; one undo removes the whole insertion.
    QTextCursor after = textCursor();
    after.movePosition(QTextCursor::PreviousCharacter);
    setTextCursor(after);
    cursor.endEditBlock();
    event->accept();
}

// Moves only the cursor rectangle, by one font height in pixels: with a 20-pixel font a rectangle
// whose top is at 100 is reported at 120. Other queries pass through unchanged.
QVariant ChapterEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant value = QTextEdit::inputMethodQuery(query);
    if (query != Qt::ImCursorRectangle)
        return value;
    // The candidate window opens a line lower, leaving the line being typed visible.
    const QFont font = document()->defaultFont();
    // pixelSize is -1 for a font set in points; QFontInfo then gives the size in real pixels.
    int pixels = font.pixelSize();
    if (pixels <= 0)
        pixels = QFontInfo(font).pixelSize();
    return value.toRectF().translated(0, pixels);
}

void ChapterEdit::replaceDocument(const QString &text)
{
    // Kept as a plain number, because a cursor would be carried along when the whole text is
    // replaced.
    const int caret = textCursor().position();
    // Editing through a cursor keeps the undo history, which setPlainText would clear.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    placeCaret(caret);
}

void ChapterEdit::dealSensitive()
{
    if (!takesText())
        return;
    // Matches name words by number, so the automaton and both helpers must be given this same
    // list.
    const QStringList words = SensitiveWordManager::instance()->getAllWords();
    QString text = toPlainText();
    // One automaton pass names the words present; only they (and words with a
    // dot, which a replacement can create) go through the exact search.
    QList<int> found;
    for (const WordAutomaton::Match &match : WordAutomaton::shared(words)->findAll(text))
        found.append(match.word);
    // Changes the local copy and returns the number of replacements. The document is written only
    // when that is above zero, so a search without hits adds no undo step.
    const int replaced =
        TypingAids::replaceSensitive(text, words, TypingAids::sensitiveCandidates(words, found));
    if (replaced > 0) {
        replaceDocument(text);
        DialogUtil::showToast(this, QStringLiteral("已成功为您处理%1个敏感词").arg(replaced),
                              ToastType::Success, ToastPos::TopCenter, 4000);
    } else {
        DialogUtil::showToast(this, QStringLiteral("当前章节未检查到敏感词"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
    }
}

// Uses the same indent and blank-line settings as Enter, so typeset text and newly typed
// paragraphs agree.
void ChapterEdit::typesetText()
{
    if (!takesText())
        return;
    replaceDocument(Utils::typesetText(toPlainText(), m_firstIndent, m_typesetMoreLine));
}

void ChapterEdit::checkAutoSplit()
{
    const QSharedPointer<OneBook> book = m_chapter ? m_chapter->getBook().toStrongRef() : nullptr;
    const int limit = book ? book->getAutoDivider() : 0;
    if (!TypingAids::splitDue(m_splitPrompted, limit, m_chapter->count().toLongLong()))
        return;
    const QSharedPointer<OneSubsection> volume = m_chapter->getSubsection().toStrongRef();
    if (!volume)
        return;
    // Set only once the volume is known, so a failed lookup does not use up the offer; splitDue
    // gets the flag on later calls.
    m_splitPrompted = true;
    // The toast may belong to the parent widget and outlive this editor, so its callback checks a
    // guarded pointer before using it.
    QPointer<ChapterEdit> self(this);
    DialogUtil::showToast(
        parentWidget() ? parentWidget() : this,
        TypingAids::splitPromptText(limit, book->getNewChapterName(volume.data())),
        ToastType::Success, ToastPos::BottomRight, 0,
        [self](ToastDialog *toast, const QString &link) {
            toast->closeToast();
            if (self && link == TypingAids::splitLink())
                self->createNewChapter();
        });
}

void ChapterEdit::createNewChapter()
{
    const QSharedPointer<OneBook> book = m_chapter->getBook().toStrongRef();
    const QSharedPointer<OneSubsection> volume = m_chapter->getSubsection().toStrongRef();
    if (!book || !volume)
        return;
    QWidget *target =
        parentWidget()
            ? (parentWidget()->parentWidget() ? parentWidget()->parentWidget() : parentWidget())
            : this;
    // Asked for again rather than taken from the toast, since chapters may have been added while
    // the offer stood.
    const QString name = book->getNewChapterName(volume.data());
    // The index of the last chapter: 11 for twelve chapters, -1 for an empty volume.
    const qint64 last = volume->loadChapters().size() - 1;
    QSharedPointer<OneChapter> created =
        volume->insertChapterToNext(last, name, 0, QString(), QDateTime(), QDateTime());
    if (!created) {
        PlainToast::show(target, QStringLiteral("自动创建新章节【%1】失败").arg(name),
                         ToastType::Error, ToastPos::TopCenter, 4000);
        return;
    }
    PlainToast::show(target, QStringLiteral("已为您自动创建章节【%1】").arg(created->name()),
                     ToastType::Success, ToastPos::TopCenter, 4000);
    // The event carries the address of a local shared pointer, which is valid only until this
    // function returns.
    EventBus::post(BusEvent::openChapter, &created);
    ChapterSavePass::rememberSelection(*book, *volume, created->id().toLongLong());
}
