#pragma once

#include <QFrame>
#include <QPoint>

class QHBoxLayout;
class QLayout;
class QSpacerItem;
class QVBoxLayout;
class SvgToolButton;

// The title row of frameless windows and dialogs: a title area handed over
// by the window, and minimise, maximise/restore and close buttons. Dragging
// it moves the window (a top-level window through the system's own move,
// an in-window dialog by hand inside its host); a double click maximises
// or restores.
class TitleBar : public QFrame
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);
    ~TitleBar() override;

    // Binds the bar to the window it moves, maximises, minimises and closes;
    // the window's flags decide which caption buttons it offers.
    void setWindow(QWidget *window);
    QWidget *getWindow() const { return m_window; }
    void setTitleWidget(QWidget *widget);
    void setTitleLayout(QLayout *layout);
    // [close, maximise, minimise]
    QList<QWidget *> getCaptionButtons() const { return m_buttons; }
    // Puts a widget left of the minimise button.
    void insertMenuButton(QWidget *widget);
    void setButtonsVisible(bool visible);

    SvgToolButton *minButton() const;
    SvgToolButton *maxButton() const;
    SvgToolButton *closeButton() const;

signals:
    // A receiver answering true takes the close over.
    bool requireClose();

public slots:
    void onMinButtonClicked();
    void onMaxButtonClicked();
    void onCloseButtonClicked();
    void onEventBus(int event, void *msg);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void removeTitleSpacer();

    struct Ui;
    Ui *ui;
    bool m_isPressed = false;
    QWidget *m_window = nullptr;
    bool m_movable = true;
    QList<QWidget *> m_buttons;
    QPoint m_pressGlobalPos;
    QPoint m_windowPosAtPress;
    // The platform runs no move loop of its own: the drag moves the window.
    bool m_moveByHand = false;
};
