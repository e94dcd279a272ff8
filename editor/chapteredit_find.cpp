// Highlighting, the tip strip and the find bar's slots of the chapter editor.
#include "editor/chapteredit.h"

#include "core/settingutil.h"
#include "editor/chapterhistorydialog.h"
#include "editor/customhighlighter.h"
#include "editor/editorlog.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlighttipwidget.h"
#include "editor/sensitivefinder.h"
#include "ui/framework/dialogutil.h"

#include <QTextBlock>

namespace {
// One wrap flag for every chapter editor of the process: a search that has
// just failed at the end of the document once wraps the next time.
bool g_wrapFlag = false;
} // namespace

ChapterEdit::~ChapterEdit()
{
    OpenEditors::leave(this);
    // Taking the highlighter off rewrites the document's formats; that is no
    // change of the text and must not reach the editor (or those listening to
    // its status) while it goes.
    disconnect(document(), nullptr, this, nullptr);
    // The highlighter only points to the finders: take it away before them.
    delete m_highlighter;
    m_highlighter = nullptr;
    delete m_findFinder;
    delete m_sensitiveFinder;
}

bool ChapterEdit::wrapFlag()
{
    return g_wrapFlag;
}

void ChapterEdit::setWrapFlag(bool wrap)
{
    g_wrapFlag = wrap;
}

void ChapterEdit::setUpHighlighting()
{
    m_tipWidget = new HighlightTipWidget(this);
    m_highlighter = new CustomHighlighter(document());
    connect(m_highlighter, &CustomHighlighter::onHighlightTip, this, &ChapterEdit::onHighlightTip);
    // Every change in the number of paragraphs highlights the whole document again.
    connect(document(), &QTextDocument::blockCountChanged, m_highlighter,
            &CustomHighlighter::rehighlight);
    placeTipWidget();
}

void ChapterEdit::applySensitiveSetting()
{
    if (!m_highlighter)
        return;
    if (SettingUtil::getCheckSensitive()) {
        if (!m_sensitiveFinder)
            m_sensitiveFinder =
                new SensitiveFinder(QStringLiteral("sensitive"), QColor(255, 0, 0, 80), 0);
        m_highlighter->addFinder(m_sensitiveFinder);
    } else if (m_sensitiveFinder) {
        m_highlighter->removeFinder(m_sensitiveFinder);
    }
    m_highlighter->sendHighlight();
}

void ChapterEdit::placeTipWidget()
{
    if (!m_tipWidget)
        return;
    const QRect contents = contentsRect();
    m_tipWidget->setGeometry(width() - 15, contents.top(), 15, contents.height());
    m_tipWidget->show();
}

void ChapterEdit::onHighlightTip(const QList<HighlightTip> &tips)
{
    m_tipWidget->showHeightTip(tips);
    qlonglong found = 0;
    for (const HighlightTip &tip : tips)
        found += tip.name == QLatin1String("findAndReplace");
    Q_EMIT onFindText(found);
}

void ChapterEdit::setSearchText(const QString &text)
{
    if (isHidden() || !m_highlighter)
        return;
    if (!m_findFinder)
        m_findFinder = new FindTextHighlightFinder(document(), QStringLiteral("findAndReplace"),
                                                   QColor(0, 200, 0, 50), 99);
    m_findFinder->setSearchText(text);
    m_highlighter->addFinder(m_findFinder);
    m_highlighter->rehighlight();
}

bool ChapterEdit::searchText(bool up, bool includeCurrent)
{
    if (isHidden() || !m_findFinder || m_findFinder->getSearchText().isEmpty())
        return false;
    const QList<int> positions = m_findFinder->matchPositions();
    if (positions.isEmpty()) {
        DialogUtil::showToast(parentWidget() ? parentWidget() : this, QStringLiteral("无匹配文本"),
                              ToastType::Normal, ToastPos::TopCenter, 4000);
        return false;
    }
    const QTextCursor cursor = textCursor();
    const int reference = up ? (includeCurrent ? cursor.selectionEnd() : cursor.selectionStart())
                             : (includeCurrent ? cursor.selectionStart() : cursor.selectionEnd());
    int found = -1;
    if (up) {
        for (const int position : positions) {
            if (position < reference || (includeCurrent && position == reference))
                found = position;
        }
    } else {
        for (const int position : positions) {
            if (position >= reference) {
                found = position;
                break;
            }
        }
    }
    if (found >= 0) {
        QTextCursor select(document());
        select.setPosition(found);
        select.setPosition(found + int(m_findFinder->getSearchText().size()),
                           QTextCursor::KeepAnchor);
        setTextCursor(select);
        return true;
    }
    if (!g_wrapFlag && positions.size() > 1) {
        g_wrapFlag = true;
        return false;
    }
    g_wrapFlag = false;
    QTextCursor wrap(document());
    if (up) {
        const QTextBlock last = document()->lastBlock();
        wrap.setPosition(last.position() + last.length() - 1);
    }
    setTextCursor(wrap);
    return searchText(up, false);
}

bool ChapterEdit::replaceText(const QString &text, bool all)
{
    if (isHidden() || !takesText() || !m_findFinder || m_findFinder->getSearchText().isEmpty())
        return false;
    const QString search = m_findFinder->getSearchText();
    if (all) {
        if (m_findFinder->matchPositions().isEmpty())
            return false;
        setFocus(Qt::OtherFocusReason);
        QString replaced = toPlainText();
        replaced.replace(search, text, Qt::CaseSensitive);
        QTextCursor cursor(document());
        const QTextBlock last = document()->lastBlock();
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(replaced);
        setTextCursor(cursor);
        return true;
    }
    if (!searchText(false, true))
        return false;
    setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    cursor.setPosition(start);
    cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
}

void ChapterEdit::onFindAndReplaceHide()
{
    if (!m_tipWidget || !m_highlighter || !m_findFinder)
        return;
    m_highlighter->removeFinder(m_findFinder);
    m_highlighter->sendHighlight();
}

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
    if (!m_chapter)
        return;
    // Modal over the editor, destroyed when it closes.
    // The dialog sits on a mask of this window; the guard sees it if the
    // window goes while it runs.
    const QPointer<ChapterHistoryDialog> dialog = new ChapterHistoryDialog(m_chapter, this);
    dialog->exec();
    delete dialog.data();
}
