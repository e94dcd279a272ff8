/*
 * Paints today's word total and writing time as two figures inside rings. init() reads both in one
 * call, keeps them in members and asks for a repaint; paintEvent() draws from those members alone,
 * so repainting does not touch the database. A failed read is kept as a flag that replaces both
 * figures with a dash mark.
 */
#include "mainwindow/writehistorywidget.h"

#include "core/quiettext.h"
#include "db/writerecordmanager.h"
#include "net/cloudutil.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Shown in place of a figure that could not be read, so it never reads as zero.
const QString Unread = QStringLiteral("--");
} // namespace

WriteHistoryWidget::WriteHistoryWidget(QWidget *parent)
    : InitWidget(parent)
{
    setObjectName(QStringLiteral("WriteHistoryWidget"));
    resize(310, 180);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(180);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(10, 6, 10, 6);
    auto *title = new QLabel(QStringLiteral("今日创作"), this);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

WriteHistoryWidget::~WriteHistoryWidget() = default;

// Adding 59999 before the division rounds up: 1 ms and 60000 ms give 1, 60001 ms gives 2. Zero and
// negative times give 0.
qint64 WriteHistoryWidget::minutesCeil(qint64 ms)
{
    if (ms <= 0)
        return 0;
    return (ms + 59999) / 60000;
}

void WriteHistoryWidget::init()
{
    // Starts as false, so a read that does not report success counts as failed.
    bool ok = false;
    const auto today = WriteRecordManager::instance()->getTodayRecord(CloudUtil::getUserId(), &ok);
    m_readFailed = !ok;
    m_todayCount = today.first;
    m_todayUseTime = today.second;
    update();
}

void WriteHistoryWidget::showEvent(QShowEvent *event)
{
    // The numbers are read again on every show, not only the first.
    QFrame::showEvent(event);
    // Called by hand because the call above goes to QFrame and passes over InitWidget::showEvent.
    init();
}

void WriteHistoryWidget::paintEvent(QPaintEvent *event)
{
    InitWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPen pen = painter.pen();
    const QColor text = pen.color();
    pen.setWidth(5);
    painter.setPen(pen);
    // All positions are offsets from this point. The left ring, centred 60 px to the left with
    // radius 50, spans -110 to -10; its 80 px text boxes start at -100 and so share its centre.
    // The right side mirrors this.
    const QPoint c = contentsRect().center();
    const auto band = [&](int left, int top) { return QRect(left, top, 80, 40); };

    painter.setOpacity(0.1);
    painter.drawEllipse(QPoint(c.x() - 60, c.y() + 10), 50, 50);
    QuietText::apply(&painter, text);
    painter.setFont(font());
    painter.drawText(band(c.x() - 100, c.y() - 10), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("今日总字数"));
    QFont figures = font();
    figures.setPixelSize(16);
    // Painter state carries over between draws, so full opacity and the saved pen are put back
    // after the faint ring and title.
    painter.setOpacity(1);
    painter.setPen(pen);
    painter.setFont(figures);
    painter.drawText(QRect(c.x() - 100, c.y() + 10, 80, 20), Qt::AlignHCenter | Qt::AlignTop,
                     m_readFailed ? Unread : QString::number(m_todayCount));

    painter.setOpacity(0.1);
    painter.drawEllipse(QPoint(c.x() + 60, c.y() + 10), 50, 50);
    QuietText::apply(&painter, text);
    painter.setFont(QFont());
    painter.drawText(band(c.x() + 20, c.y() - 10), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("今日总用时"));
    painter.setOpacity(1);
    painter.setPen(pen);
    painter.setFont(figures);
    painter.drawText(QRect(c.x() + 20, c.y() + 10, 80, 20), Qt::AlignHCenter | Qt::AlignTop,
                     m_readFailed
                         ? Unread
                         : QString::number(minutesCeil(m_todayUseTime)) + QStringLiteral("分钟"));
}
