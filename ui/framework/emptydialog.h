#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// An empty-state panel (icon and text) centred on a list or page. It is a
// child of that page and dies with it.
class EmptyDialog : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyDialog(QWidget *parent);
    ~EmptyDialog() override;

    static EmptyDialog *showEmpty(QWidget *parent, const QString &text, bool showBackground);

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QColor m_pixmapColor;
    QString m_text;
};
