#pragma once

#include "widgets/initwidget.h"

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
QT_END_NAMESPACE
class SvgPushButton;
class SvgToolButton;

// The find bar: a search field, a replace field, buttons and the result
// count. It only emits requests; its owner wires it to the current editor.
class FindAndReplaceWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit FindAndReplaceWidget(QWidget *parent = nullptr);
    ~FindAndReplaceWidget() override;

    // Puts a text into the search field and asks for it to be searched
    // (an empty text while the bar is hidden).
    void setSearchText(const QString &text);
    // Shows "N 个结果".
    void setFindCount(int count);
    // The text of the search field.
    QString currentSearchText() const;
    // 替换 and 全部替换 offered only while the editor they act on takes text.
    void setReplaceEnabled(bool enabled);

    // Showing the bar asks for its search text, hiding it for an empty one
    // (which clears the editor's marks) and then emits onHide.
    void setVisible(bool visible) override;

signals:
    void onHide();
    void searchTextChanged(const QString &text);
    void searchText(bool up, bool includeCurrent);
    void replace(const QString &text, bool all);

protected:
    void init() override;

private:
    void setupForm();

    QSplitter *m_splitter = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QLineEdit *m_replaceEdit = nullptr;
    SvgPushButton *m_searchDown = nullptr;
    SvgPushButton *m_searchUp = nullptr;
    QLabel *m_searchCount = nullptr;
    SvgToolButton *m_close = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_replaceAll = nullptr;
};
