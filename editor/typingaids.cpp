/*
 * Helpers for typing and checking text: completing and wrapping paired marks, choosing what Enter
 * inserts or where it steps to, breaking up listed words with dots, and prompting for a new
 * chapter. They keep no state between calls. The mark table drives both completion and stepping
 * out, and the indices gathered by sensitiveCandidates are in the form replaceSensitive takes.
 */
#include "editor/typingaids.h"

#include <algorithm>

namespace {
const QChar kFullColon(0xFF1A);
const QString kColonCompletion = QStringLiteral("\uFF1A\u201C\u201D");
} // namespace

const QStringList &TypingAids::pairs()
{
    // Each entry is exactly two UTF-16 units, opening mark first, because enterStepOut reads them
    // by index. It also tries pairs in this order.
    static const QStringList list = {
        QStringLiteral("\u201C\u201D"), QStringLiteral("\u2018\u2019"),
        QStringLiteral("\u301D\u301E"), QStringLiteral("\uFF08\uFF09"),
        QStringLiteral("\u3010\u3011"), QStringLiteral("\u300A\u300B"),
        QStringLiteral("\uFF1C\uFF1E"), QStringLiteral("\uFE5D\uFE5E"),
        QStringLiteral("\u3008\u3009"), QStringLiteral("\u300C\u300D"),
        QStringLiteral("\uFF5B\uFF5D"), QStringLiteral("\u3016\u3017"),
        QStringLiteral("\u300E\u300F"),
    };
    return list;
}

QString TypingAids::completeCommit(const QString &commit)
{
    if (commit.size() != 1)
        return QString();
    const QChar c = commit.at(0);
    if (c == kFullColon)
        return kColonCompletion;
    // A closing mark yields the whole pair too; a null result means nothing to complete.
    for (const QString &pair : pairs()) {
        if (pair.contains(c))
            return pair;
    }
    return QString();
}

QString TypingAids::wrapSelection(const QString &completed, const QString &selection)
{
    if (completed.isEmpty())
        return completed;
    // Only the last unit goes after the selection, so the colon completion also puts the selection
    // between its quotes.
    return completed.left(completed.size() - 1) + selection + completed.right(1);
}

// Looks for an opening mark at or before p and its closing mark at or after p, and returns the
// position past the latter. With “ab” and p = 2 the closing mark is at 3, so the result is 4. The
// first matching pair in table order wins, not the nearest; -1 means none.
int TypingAids::enterStepOut(const QString &paragraph, int p)
{
    p = std::clamp(p, 0, int(paragraph.size()));
    for (const QString &pair : pairs()) {
        if (paragraph.lastIndexOf(pair.at(0), p) < 0)
            continue;
        const int close = int(paragraph.indexOf(pair.at(1), p));
        if (close >= 0)
            return close + 1;
    }
    return -1;
}

QString TypingAids::enterInsertion(bool typesetMoreLine, bool firstIndent)
{
    QString text = QStringLiteral("\n");
    if (typesetMoreLine)
        text += QLatin1Char('\n');
    if (firstIndent)
        text += QStringLiteral("\u3000\u3000");
    return text;
}

QString TypingAids::dotWord(const QString &word)
{
    QString dotted;
    dotted.reserve(word.size() * 2);
    for (qsizetype i = 0; i < word.size(); ++i) {
        // A dot between code points, never inside a surrogate pair.
        if (i > 0 && !word.at(i).isLowSurrogate())
            dotted += QLatin1Char('.');
        dotted += word.at(i);
    }
    return dotted;
}

int TypingAids::replaceSensitive(QString &text, const QStringList &words,
                                 const QList<int> &candidates)
{
    int replaced = 0;
    for (const int index : candidates) {
        const QString &word = words.at(index);
        if (word.isEmpty())
            continue;
        const QString dotted = dotWord(word);
        // Working from the end keeps the positions still to be searched valid while the text
        // grows.
        qsizetype from = text.size();
        while (from >= 0) {
            const qsizetype at = text.lastIndexOf(word, from);
            if (at < 0)
                break;
            text.replace(at, word.size(), dotted);
            ++replaced;
            // lastIndexOf reads -1 as "from the end": an occurrence at the start
            // ends the search instead of beginning it again.
            if (at == 0)
                break;
            from = at - 1;
        }
    }
    return replaced;
}

QList<int> TypingAids::sensitiveCandidates(const QStringList &words, const QList<int> &found)
{
    QList<int> candidates = found;
    for (int i = 0; i < words.size(); ++i) {
        // Dotting an earlier word can create a dotted one: "ab" becomes "a.b", which may itself be
        // listed.
        if (words.at(i).contains(QLatin1Char('.')))
            candidates.append(i);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

bool TypingAids::splitDue(bool prompted, int limit, qint64 storedCount)
{
    return !prompted && limit >= 1 && storedCount > limit;
}

QString TypingAids::splitPromptText(int limit, const QString &newChapterName)
{
    // The name is substituted last, so a percent sequence in it is not taken for a placeholder.
    return QStringLiteral(
               "<h4>分章提示</h4>当前章节字数已经超过%1字，是否允许为您创建新章节【%2】?")
               .arg(limit)
               .arg(newChapterName.toHtmlEscaped()) +
           QStringLiteral("<br/><br/>") +
           QStringLiteral("<a href=\"%1\" style=\"color:rgb(0,128,255);\">创建新章</a>")
               .arg(splitLink());
}

QString TypingAids::splitLink()
{
    return QStringLiteral("createNewChapter");
}
