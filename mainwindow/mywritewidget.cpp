/*
 * Lays out a page with the book list on the left and a scrolling column of cards on the right,
 * then adds or removes one more card as the writing lock changes. The constructor builds the fixed
 * widgets; init subscribes to the bus, and only from then on can onEventBus change the column.
 */
#include "mainwindow/mywritewidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "lock/lockmsgwidget.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/latewritewidget.h"
#include "mainwindow/writehistorywidget.h"
#include "mainwindow/writetrendwidget.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

MyWriteWidget::MyWriteWidget(QWidget *parent)
    : InitWidget(parent)
{
    setObjectName(QStringLiteral("MyWriteWidget"));
    resize(743, 658);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_bookListWidget = new BookListWidget(this);
    m_bookListWidget->setMinimumWidth(400);
    layout->addWidget(m_bookListWidget, 1);

    m_rightScrollArea = new QScrollArea(this);
    m_rightScrollArea->setObjectName(QStringLiteral("rightScrollArea"));
    m_rightScrollArea->setMinimumWidth(320);
    m_rightScrollArea->setFrameShape(QFrame::NoFrame);
    m_rightScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rightScrollArea->setWidgetResizable(true);
    // Needs no parent here, since setWidget below hands it to the scroll area.
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 320, 656);
    m_columnLayout = new QVBoxLayout(contents);
    m_columnLayout->setObjectName(QStringLiteral("scrollAreaWidgetContentsLayout"));
    m_columnLayout->setSpacing(6);
    m_columnLayout->setContentsMargins(0, 0, 0, 10);
    m_lateWriteWidget = new LateWriteWidget(contents);
    m_lateWriteWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_lateWriteWidget->setMinimumSize(320, 180);
    m_columnLayout->addWidget(m_lateWriteWidget);
    m_writeHistoryWidget = new WriteHistoryWidget(contents);
    m_writeHistoryWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_writeHistoryWidget->setMinimumHeight(180);
    m_columnLayout->addWidget(m_writeHistoryWidget);
    m_writeTrendWidget = new WriteTrendWidget(contents);
    m_writeTrendWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_writeTrendWidget->setMinimumHeight(180);
    m_columnLayout->addWidget(m_writeTrendWidget);
    // Takes up spare height so the cards stay together at the top. The lock card is added after it
    // and so sits at the column's lower end.
    m_columnLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_rightScrollArea->setWidget(contents);
    layout->addWidget(m_rightScrollArea);
}

MyWriteWidget::~MyWriteWidget()
{
    EventBus::unsubscribe(this);
}

void MyWriteWidget::init()
{
    EventBus::subscribe(this, {BusEvent::writingLockChanged});
}

void MyWriteWidget::onEventBus(int event, void *msg)
{
    if (event != BusEvent::writingLockChanged)
        return;
    if (msg && !m_lockCard) {
        // Starts without a parent; addWidget gives it to the column's contents widget.
        m_lockCard = new LockMsgWidget(nullptr);
        m_columnLayout->addWidget(m_lockCard);
    } else if (!msg && m_lockCard) {
        // Closing hides the card at once, while deletion waits for the event loop. The QPointer
        // turns null by itself then, which lets a later lock create a new card.
        m_lockCard->close();
        m_lockCard->deleteLater();
    }
}
