#pragma once

#include "editor/highlightfinder.h"

#include <QList>

QT_BEGIN_NAMESPACE
class QTextDocument;
QT_END_NAMESPACE

// Colours every occurrence of a search text (case-sensitive, matches never
// overlap) and lists where they are.
class FindTextHighlightFinder : public HighlightFinder
{
public:
    FindTextHighlightFinder(QTextDocument *document, const QString &name, const QColor &color,
                            int priority);
    ~FindTextHighlightFinder() override;

    HighlightResult &result() override;
    HighlightResult &find(const QString &blockText, const QTextBlock &block) override;

    // Stores the text and discards every entry; the owner re-highlights.
    void setSearchText(const QString &text);
    QString getSearchText() const;
    // Document positions of the stored matches, ascending. Only positions
    // where the document still holds the search text are listed: an entry
    // of a paragraph that was deleted or edited since is never returned.
    QList<int> matchPositions() const;

private:
    QTextDocument *m_document = nullptr;
    HighlightResult m_result;
    QString m_searchText;
};
