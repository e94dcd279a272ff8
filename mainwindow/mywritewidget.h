#pragma once

#include "widgets/initwidget.h"

#include <QPointer>

class BookListWidget;
class LateWriteWidget;
class WriteHistoryWidget;
class WriteTrendWidget;
QT_BEGIN_NAMESPACE
class QScrollArea;
class QVBoxLayout;
QT_END_NAMESPACE

// The "我的创作" page: the book shelf on the left; on the right a scrolling column
// with the recent-writing card, today's card, the word chart and, while the writing
// lock runs, its status card.
class MyWriteWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit MyWriteWidget(QWidget *parent = nullptr);
    ~MyWriteWidget() override;

    BookListWidget *getBookListWidget() const { return m_bookListWidget; }
    LateWriteWidget *getLateWriteWidget() const { return m_lateWriteWidget; }
    WriteHistoryWidget *getWriteHistoryWidget() const { return m_writeHistoryWidget; }
    WriteTrendWidget *getWriteTrendWidget() const { return m_writeTrendWidget; }
    QWidget *getLockCard() const { return m_lockCard; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    BookListWidget *m_bookListWidget = nullptr;
    QScrollArea *m_rightScrollArea = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    LateWriteWidget *m_lateWriteWidget = nullptr;
    WriteHistoryWidget *m_writeHistoryWidget = nullptr;
    WriteTrendWidget *m_writeTrendWidget = nullptr;
    QPointer<QWidget> m_lockCard;
};
