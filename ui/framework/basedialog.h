#pragma once

#include "ui/framework/pndialog.h"

// The stock in-window message, confirmation, input and progress dialog. A
// new one shows only its title and content; the setters (chainable) switch
// on the rest. The content may be markup (Qt's automatic format: rich text
// when its first line starts with a tag); setTextFormat(Qt::PlainText) shows
// it exactly as given. Callers escape names and server texts they put into
// markup (QString::toHtmlEscaped). The title is always plain text.
class BaseDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit BaseDialog(QWidget *parent);
    ~BaseDialog() override;

    QString getEditText() const;

public slots:
    BaseDialog *setTitle(const QString &title);
    BaseDialog *setProgressVisible(bool visible);
    BaseDialog *setProgress(float progress);
    BaseDialog *setContent(const QString &content);
    BaseDialog *setSureVisible(bool visible);
    BaseDialog *setCancelVisible(bool visible);
    BaseDialog *setEditVisible(bool visible);
    BaseDialog *setEditText(const QString &text);
    BaseDialog *setMinLen(int len);
    BaseDialog *setMaxLen(int len);
    BaseDialog *setTextFormat(Qt::TextFormat textFormat);

private:
    void onSureClicked();
    void onEditTextChanged(const QString &text);

    struct Ui;
    Ui *ui;
    int m_minLen = 1;
};
