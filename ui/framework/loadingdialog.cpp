#include "ui/framework/loadingdialog.h"

#include "core/utils.h"

#include <QPainter>
#include <QStyleOption>
#include <QTimerEvent>
#include <cstdlib>
#include <ctime>

namespace {
void centreOnParent(QWidget *widget)
{
    if (QWidget *parent = widget->parentWidget())
        widget->move(parent->width() / 2 - widget->width() / 2,
                     parent->height() / 2 - widget->height() / 2);
}
} // namespace

LoadingDialog::LoadingDialog(QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
{
    // Never shown again once closed: nothing of it stays on the host.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    // The mask keeps the mouse off the host while the work runs, but the author's typing
    // goes on where it was: keys given to the indicator would be lost.
    setTakesKeyboard(false);
    setMinimumSize(42, 70);
    std::srand(unsigned(std::time(nullptr)));
    centreOnParent(this);
}

LoadingDialog::~LoadingDialog() = default;

LoadingDialog *LoadingDialog::showLoading(QWidget *parent, const QString &text)
{
    auto *dialog = new LoadingDialog(parent);
    dialog->m_text = text;
    dialog->setMaskBackgroundVisible(false);
    dialog->showWithMask();
    return dialog;
}

void LoadingDialog::setText(const QString &text)
{
    m_text = text;
}

double LoadingDialog::nextAngle(double angle)
{
    const double next = angle + 10;
    return next > 360 ? 0 : next;
}

void LoadingDialog::showEvent(QShowEvent *event)
{
    PnDialog::showEvent(event);
    if (m_timerId == -1) {
        m_angle = std::rand() % 360;
        m_timerId = startTimer(20, Qt::CoarseTimer);
        update();
    }
}

void LoadingDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        PnDialog::timerEvent(event);
        return;
    }
    m_angle = nextAngle(m_angle);
    update();
}

void LoadingDialog::closeEvent(QCloseEvent *event)
{
    PnDialog::closeEvent(event);
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void LoadingDialog::paintEvent(QPaintEvent *event)
{
    PnDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QColor color = palette().color(QPalette::Text);
    if (color != m_pixmapColor) {
        m_pixmapColor = color;
        m_pixmap = Utils::loadSvg(QStringLiteral(":res/svg/ic_loading.svg"), color, QSize(32, 32),
                                  QStringLiteral("#333333"));
    }
    painter.setOpacity(0.5);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);

    const QFontMetrics metrics(font);
    resize(qMin(maximumWidth(), metrics.horizontalAdvance(m_text) + 30),
           qMin(maximumHeight(), m_pixmap.height() + 14 + 30));

    if (m_timerId != -1) {
        const QRect cr = contentsRect();
        const QString elided = metrics.elidedText(m_text, Qt::ElideRight, width() - 20);
        painter.drawText(cr.right() / 2 - metrics.horizontalAdvance(elided) / 2,
                         cr.bottom() / 2 + 24, elided);
        const QSize iconSize = m_pixmap.deviceIndependentSize().toSize();
        painter.translate(cr.right() / 2, cr.bottom() / 2 - 8);
        painter.rotate(m_angle);
        painter.drawPixmap(-iconSize.width() / 2, -iconSize.height() / 2, m_pixmap);
    }
    centreOnParent(this);
}
