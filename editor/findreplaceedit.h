#pragma once

#include "editor/highlighttextedit.h"

#include <memory>

class FindTextHighlightFinder;

// A highlighting editor that answers find-and-replace requests; the chapter
// preview of the book-wide search. Its only finder marks the search text.
class FindReplaceEdit : public HighlightTextEdit
{
    Q_OBJECT
public:
    explicit FindReplaceEdit(QWidget *parent = nullptr);
    ~FindReplaceEdit() override;

    FindTextHighlightFinder *getFinder() const;

    // The wrap flag shared by every FindReplaceEdit of the process: set when
    // a search has just failed quietly at the end (or start) of a document.
    static bool wrapFlag();
    static void setWrapFlag(bool wrap);

signals:
    void onFindCount(int count);

public slots:
    void setSearchText(const QString &text);
    // Selects the next (or previous) match; the first time the end is
    // reached with several matches it fails quietly, the next time it wraps.
    bool searchText(bool up = false, bool includeCurrent = false);
    bool replaceText(const QString &text, bool all);

private:
    std::unique_ptr<FindTextHighlightFinder> m_finder;
};
