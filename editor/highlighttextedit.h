#pragma once

#include "widgets/pasteguard.h"

#include <QList>
#include <QTextEdit>

class CustomHighlighter;
class HighlightFinder;
class HighlightTipWidget;

// A plain-text editor with its own highlighter, tip strip and the editor
// style of the settings. The finders stay owned by the caller.
class HighlightTextEdit : public PasteGuarded<QTextEdit>
{
    Q_OBJECT
public:
    explicit HighlightTextEdit(const QList<HighlightFinder *> &finders, QWidget *parent = nullptr);
    explicit HighlightTextEdit(QWidget *parent = nullptr);
    ~HighlightTextEdit() override;

    void addFinders(const QList<HighlightFinder *> &finders);
    void removeFinders(const QList<HighlightFinder *> &finders);
    CustomHighlighter *getHighlighter() const;
    HighlightTipWidget *getTipWidget() const;

    void rehighlight();
    // Font, colour, margin and line height from the "EditPage" settings.
    void applyStyle();
    // Index 0-6 selects 100, 125, 150, 175, 200, 250 or 300 %; anything else
    // 100 %. Leaves the caret and selection where they are, one edit block.
    void setLineHeight(int index);
    int lineHeightIndex() const;

    // The percentage of a line-height index.
    static int lineHeightPercent(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    HighlightTipWidget *m_tipWidget = nullptr;
    CustomHighlighter *m_highlighter = nullptr;
    int m_lineHeight = 0;
    bool m_isSetup = false;
};
