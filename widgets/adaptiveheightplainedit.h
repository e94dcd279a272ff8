#pragma once

#include "widgets/pasteguard.h"
#include "widgets/pnwidgets_global.h"

#include <QPlainTextEdit>

class QTextDocument;

// A plain-text edit whose height follows its text between a minimum and a
// maximum height.
class PNWIDGETS_EXPORT AdaptiveHeightPlainEdit : public PasteGuarded<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit AdaptiveHeightPlainEdit(const QString &text, QWidget *parent = nullptr);
    explicit AdaptiveHeightPlainEdit(QWidget *parent = nullptr);

    // These set the limits the height adapts within; only widths reach QWidget.
    void setMinimumHeight(int height);
    void setMaximumHeight(int height);
    void setMinimumSize(const QSize &size);
    void setMaximumSize(const QSize &size);

protected:
    void adaptHeight();

private:
    void setUp();

    QTextDocument *measureDocument;
    int minHeight;
    int maxHeight;
};
