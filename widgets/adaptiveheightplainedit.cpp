/*
 * Lays the text out a second time in a private QTextDocument and fixes the widget's height to the
 * result, clamped to the stored limits. Both constructors run setUp, which ties adaptHeight to
 * textChanged. The limit setters only store heights, so a new limit shows at the next text change.
 */
#include "widgets/adaptiveheightplainedit.h"

#include <QTextDocument>

AdaptiveHeightPlainEdit::AdaptiveHeightPlainEdit(const QString &text, QWidget *parent)
    : PasteGuarded(text, parent)
{
    setUp();
}

AdaptiveHeightPlainEdit::AdaptiveHeightPlainEdit(QWidget *parent)
    : PasteGuarded(parent)
{
    setUp();
}

void AdaptiveHeightPlainEdit::setUp()
{
    // Copied at the start, since setFixedHeight later overwrites QWidget's own limits with the
    // fitted height.
    minHeight = QWidget::minimumHeight();
    maxHeight = QWidget::maximumHeight();
    measureDocument = new QTextDocument(this);
    measureDocument->setDefaultFont(font());
    measureDocument->setTextWidth(contentsRect().width());
    measureDocument->setPlainText(toPlainText());
    connect(this, &QPlainTextEdit::textChanged, this, &AdaptiveHeightPlainEdit::adaptHeight);
}

void AdaptiveHeightPlainEdit::setMinimumHeight(int height)
{
    minHeight = height;
}

void AdaptiveHeightPlainEdit::setMaximumHeight(int height)
{
    maxHeight = height;
}

void AdaptiveHeightPlainEdit::setMinimumSize(const QSize &size)
{
    minHeight = size.height();
    QWidget::setMinimumWidth(size.width());
}

void AdaptiveHeightPlainEdit::setMaximumSize(const QSize &size)
{
    maxHeight = size.height();
    QWidget::setMaximumWidth(size.width());
}

void AdaptiveHeightPlainEdit::adaptHeight()
{
    // Measure at the current width, so a resized edit wraps as it shows.
    measureDocument->setDefaultFont(font());
    measureDocument->setTextWidth(viewport()->width());
    measureDocument->setPlainText(toPlainText());
    const QMargins m = contentsMargins();
    int h = int(measureDocument->size().height()) + m.top() + m.bottom();
    h = qMin(maxHeight, h);
    // The minimum is applied last and so wins over a smaller maximum: limits 100 and 60 give 100.
    h = qMax(minHeight, h);
    if (h != height())
        setFixedHeight(h);
}
