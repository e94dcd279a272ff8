#pragma once

#include "widgets/initwidget.h"

#include <QString>
#include <memory>

class DiffEdit;

// Two versions of a text side by side: the old one on the left with what the
// new one lacks marked as deletions, the new one on the right with its
// additions marked as insertions; a count of differences, word counts,
// scrolling that keeps both panes at the same relative place and buttons
// that copy either version.
class TextCompareWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit TextCompareWidget(QWidget *parent = nullptr);
    ~TextCompareWidget() override;

    void setCompareText(const QString &oldTitle, const QString &oldText, const QString &newTitle,
                        const QString &newText, int wordCountType);
    // Texts are kept without carriage returns; the counts are of the texts as
    // passed. The panes follow 50 ms later.
    void setTexts(const QString &oldText, const QString &newText, int wordCountType);
    void setTitles(const QString &oldTitle, const QString &newTitle);

    DiffEdit *leftEdit() const;
    DiffEdit *rightEdit() const;

private:
    void updateCompare();
    void scrollToFirstDiff();
    void followScroll(DiffEdit *from, DiffEdit *to, int value);
    void copyText(const QString &text, const QString &title);

    struct Ui;
    std::unique_ptr<Ui> ui;
    QString m_oldText;
    QString m_oldTitle;
    QString m_newText;
    QString m_newTitle;
};
