#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The rules of the chapter editor's typing aids as plain functions over text,
// so the editor only moves the cursor and the rules are tested on their own.
// Stateless; any thread.
class TypingAids
{
public:
    // The paired marks, opening mark first, in the order they are tried.
    static const QStringList &pairs();
    // What an input-method commit becomes with pairing on: the pair holding the
    // character (as its opening or closing mark), "：“”" for the full-width
    // colon, and a null string when the commit is left as it is.
    static QString completeCommit(const QString &commit);
    // A completed commit around a selection: the selection goes before the
    // closing mark ("《" + "甲乙" + "》").
    static QString wrapSelection(const QString &completed, const QString &selection);

    // Where Enter steps to when an opening mark lies at or before the caret and
    // a closing mark at or after it in the paragraph: the index just after that
    // closing mark; -1 when Enter should start a paragraph. p is the caret's
    // index in the paragraph.
    static int enterStepOut(const QString &paragraph, int p);
    // What Enter inserts for a new paragraph.
    static QString enterInsertion(bool typesetMoreLine, bool firstIndent);

    // A sensitive word made harmless: a dot between each two code points.
    static QString dotWord(const QString &word);
    // Replaces every occurrence of the given words (indexes into words, in list
    // order), searching each word backwards from the end and going on before
    // each occurrence it replaced. Returns the number of replacements.
    static int replaceSensitive(QString &text, const QStringList &words,
                                const QList<int> &candidates);
    // The words worth the search: those found in the text, and those holding a
    // dot, which an earlier replacement can create. The result of
    // replaceSensitive over them equals the one over the whole list.
    static QList<int> sensitiveCandidates(const QStringList &words, const QList<int> &found);

    // Whether a save pass should offer to continue in a new chapter.
    static bool splitDue(bool prompted, int limit, qint64 storedCount);
    // The rich text of that offer.
    static QString splitPromptText(int limit, const QString &newChapterName);
    // The link of the offer that creates the chapter.
    static QString splitLink();
};
