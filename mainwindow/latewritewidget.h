#pragma once

#include "widgets/emptywidget.h"

#include <QSharedPointer>

#include <memory>

class OneBook;

// The "最近创作" card: the book changed last, with its word count, last chapter and
// how long ago it changed, and "继续创作" to open it. Follows the shelf's
// latest-book notice.
class LateWriteWidget : public EmptyWidget
{
    Q_OBJECT
public:
    explicit LateWriteWidget(QWidget *parent = nullptr);
    ~LateWriteWidget() override;

    const QSharedPointer<OneBook> &getBook() const { return m_book; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;
    void setEmptyTextPen(QPainter *painter) const override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    QSharedPointer<OneBook> m_book;
};
