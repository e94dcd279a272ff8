#pragma once

#include "editor/highlighttip.h"

#include <QList>
#include <QSyntaxHighlighter>

class HighlightFinder;

// Asks its finders, block by block, for coloured runs and applies them as
// character and block formats; 100 ms after a highlight pass it reports where
// all runs lie as one list of tips. GUI thread only.
class CustomHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    // Installs itself on the parent's document when the parent is a QTextEdit.
    explicit CustomHighlighter(QObject *parent);
    explicit CustomHighlighter(QTextDocument *document);
    ~CustomHighlighter() override;

    // Ignores null and finders already present; keeps the list sorted by
    // ascending priority and re-highlights the whole document.
    void addFinder(HighlightFinder *finder);
    // Ignores null; removes the finder and re-highlights the whole document.
    void removeFinder(HighlightFinder *finder);
    QList<HighlightFinder *> finders() const;

    // The tips of all finders now. The document is laid out first, so lines
    // that Qt would lay out only later are counted too.
    QList<HighlightTip> buildTips() const;

public slots:
    // Starts the tip timer (unless it runs) without a highlight pass.
    void sendHighlight();

signals:
    void onHighlightTip(const QList<HighlightTip> &tips);

protected:
    void highlightBlock(const QString &text) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void startTipTimer();

    QList<HighlightFinder *> m_finders;
    int m_tipTimerId = -1;
};
