// Highlighting, the tip strip and the find bar's slots of the chapter editor.
#include "editor/chapteredit.h"

#include "editor/editorlog.h"

ChapterEdit::~ChapterEdit() = default;

void ChapterEdit::applySensitiveSetting()
{}

void ChapterEdit::placeTipWidget()
{}

void ChapterEdit::onHighlightTip(const QList<HighlightTip> &tips)
{
    Q_UNUSED(tips);
}

void ChapterEdit::setSearchText(const QString &text)
{
    Q_UNUSED(text);
}

bool ChapterEdit::searchText(bool up, bool includeCurrent)
{
    Q_UNUSED(up);
    Q_UNUSED(includeCurrent);
    return false;
}

bool ChapterEdit::replaceText(const QString &text, bool all)
{
    Q_UNUSED(text);
    Q_UNUSED(all);
    return false;
}

void ChapterEdit::onFindAndReplaceHide()
{}

CustomHighlighter *ChapterEdit::getHighlighter() const
{
    return m_highlighter;
}

HighlightTipWidget *ChapterEdit::getTipWidget() const
{
    return m_tipWidget;
}

void ChapterEdit::showHistory()
{
    qCInfo(lcEditor) << "ChapterEdit::showHistory: the chapter history is not available yet";
}
