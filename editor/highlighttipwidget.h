#pragma once

#include "editor/highlighttip.h"

#include <QWidget>

// The 15-pixel strip beside an editor's scroll bar with one 2-pixel bar per
// coloured run. Mouse events pass through it to what lies below.
class HighlightTipWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HighlightTipWidget(QWidget *parent = nullptr);
    ~HighlightTipWidget() override;

    // The smallest tip position of the current tips, -1 when there are none.
    int firstTipPosition() const;
    QList<HighlightTip> tips() const;

public slots:
    void showHeightTip(const QList<HighlightTip> &tps);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int smallestPosition(const QList<HighlightTip> &tips);

    QList<HighlightTip> m_tips;
    int m_firstTipPosition = -1;
};
