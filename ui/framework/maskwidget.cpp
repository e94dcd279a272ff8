#include "ui/framework/maskwidget.h"

#include "core/utils.h"
#include "ui/framework/pndialog.h"

#include <QMouseEvent>

MaskWidget::MaskWidget(QWidget *parent, bool showBackground)
    : QFrame(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    move(0, 0);
    if (parent)
        resize(parent->size());
    setBackgroundVisible(showBackground);
}

MaskWidget::~MaskWidget()
{
    // The host is going away. Its dialog forgets the mask; one whose caller
    // still blocks in it is handed back to that caller (who owns and deletes
    // it) instead of being deleted here a first time.
    for (QObject *child : children()) {
        if (auto *dialog = qobject_cast<PnDialog *>(child))
            dialog->hostDestroyed();
    }
}

void MaskWidget::setBackgroundVisible(bool visible)
{
    setStyleSheet(QStringLiteral("MaskWidget{background-color:%1;}")
                      .arg(visible ? QStringLiteral("rgba(0,0,0,100)") : QStringLiteral("none")));
}

void MaskWidget::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    if (!event->isAccepted() && (event->buttons() & Qt::LeftButton) &&
        !childAt(event->position().toPoint()))
        emit maskPress();
}

void MaskWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // The mask follows its host lazily, at its next repaint.
    if (parentWidget() && parentWidget()->size() != size())
        resize(parentWidget()->size());
}

void MaskWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QObjectList &kids = children();
    if (kids.isEmpty())
        return;
    if (auto *dialog = qobject_cast<PnDialog *>(kids.first()))
        dialog->move(Utils::clampPosition(dialog->pos(), dialog->size(), this));
}
