/*
 * Runs searches and replacements over the matches that the finder recorded when blocks were last
 * highlighted. A new search text goes to the finder, a highlight pass fills in the matches, and
 * searchText then selects one of them; replaceText uses the same list to decide whether there is
 * anything to replace. The tip list the highlighter sends is passed on as a count. A hidden editor
 * refuses searches and replacements.
 */
#include "editor/findreplaceedit.h"

#include "editor/customhighlighter.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlightkind.h"
#include "ui/framework/dialogutil.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {
bool s_wrapFlag = false;

int documentEnd(const QTextDocument *document)
{
    const QTextBlock last = document->lastBlock();
    // length() counts the block's closing separator, so one is taken off: a last block at 10
    // holding "abc" has length 4, and the end is 13.
    return last.position() + last.length() - 1;
}
} // namespace

FindReplaceEdit::FindReplaceEdit(QWidget *parent)
    : HighlightTextEdit(parent)
    , m_finder(std::make_unique<FindTextHighlightFinder>(
          document(), HighlightKind::findAndReplace(), QColor(0, 200, 0, 50), 0))
{
    getHighlighter()->addFinder(m_finder.get());
    connect(getHighlighter(), &CustomHighlighter::onHighlightTip, this,
            [this](const QList<HighlightTip> &tips) { emit onFindCount(int(tips.size())); });
}

FindReplaceEdit::~FindReplaceEdit()
{
    // The highlighter (a child) outlives the finder member; detached from
    // the document it never asks the finder again.
    getHighlighter()->setDocument(nullptr);
}

FindTextHighlightFinder *FindReplaceEdit::getFinder() const
{
    return m_finder.get();
}

bool FindReplaceEdit::wrapFlag()
{
    return s_wrapFlag;
}

void FindReplaceEdit::setWrapFlag(bool wrap)
{
    s_wrapFlag = wrap;
}

void FindReplaceEdit::setSearchText(const QString &text)
{
    applyStyle();
    if (isHidden())
        return;
    m_finder->setSearchText(text);
    // The pass must come before searchText: setSearchText emptied the entries, and matchPositions
    // would otherwise list nothing.
    rehighlight();
    searchText(false, false);
}

bool FindReplaceEdit::searchText(bool up, bool includeCurrent)
{
    const QString search = m_finder->getSearchText();
    if (isHidden() || search.isEmpty())
        return false;
    const QList<int> positions = m_finder->matchPositions();
    if (positions.isEmpty()) {
        DialogUtil::showToast(parentWidget(), QStringLiteral("无匹配文本"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
        return false;
    }

    const QTextCursor current = textCursor();
    int reference;
    // With 4 to 7 selected, a downward search starts at 7, or at 4 when the current match counts
    // too.
    if (!up)
        reference = includeCurrent ? current.selectionStart() : current.selectionEnd();
    else
        reference = includeCurrent ? current.selectionEnd() : current.selectionStart();

    int found = -1;
    if (!up) {
        for (int position : positions) {
            if (position >= reference) {
                found = position;
                break;
            }
        }
    } else {
        for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
            if (*it < reference || (includeCurrent && *it == reference)) {
                found = *it;
                break;
            }
        }
    }

    if (found >= 0) {
        QTextCursor cursor(document());
        cursor.setPosition(found);
        cursor.setPosition(found + int(search.size()), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return true;
    }

    // The first miss with several matches only sets the flag; with a single match the search wraps
    // at once.
    if (!s_wrapFlag && positions.size() > 1) {
        s_wrapFlag = true;
        return false;
    }
    s_wrapFlag = false;
    QTextCursor cursor(document());
    cursor.setPosition(up ? documentEnd(document()) : 0);
    setTextCursor(cursor);
    // The list is not empty and the cursor now stands at the far edge, so the second call finds a
    // match and the recursion ends there.
    return searchText(up, false);
}

bool FindReplaceEdit::replaceText(const QString &text, bool all)
{
    const QString search = m_finder->getSearchText();
    // A read-only text takes no replacement, as it takes no keys.
    if (isHidden() || isReadOnly() || search.isEmpty())
        return false;

    if (all) {
        if (m_finder->matchPositions().isEmpty())
            return false;
        setFocus(Qt::OtherFocusReason);
        // The replacement is made on a copy of the text and written back as one edit, so undo
        // takes it back in one step.
        QString replaced = toPlainText();
        replaced.replace(search, text, Qt::CaseSensitive);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(0);
        cursor.setPosition(documentEnd(document()), QTextCursor::KeepAnchor);
        cursor.insertText(replaced);
        cursor.endEditBlock();
        setTextCursor(cursor);
        return true;
    }

    // includeCurrent keeps an already selected match as the target; a quiet stop at the end of the
    // document replaces nothing.
    if (!searchText(false, true))
        return false;
    QTextCursor cursor = textCursor();
    // matchPositions checks the document; this is the last guard before
    // text is overwritten.
    if (cursor.selectedText() != search)
        return false;
    setFocus(Qt::OtherFocusReason);
    // Taken before insertText, which drops the selection. The new text is then selected: start 4
    // and "abcd" select 4 to 8.
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    cursor.setPosition(start);
    cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
}
