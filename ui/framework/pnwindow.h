#pragma once

#include "ui/framework/customeventfilter.h"
#include "widgets/initwidget.h"

class QLayout;
class TitleBar;

// Base of the program's ordinary top-level windows (login, settings, room
// chat, floating room window): a page that is its own frameless window, with
// the title bar its form puts at the top.
class PnWindow : public InitWidget
{
    Q_OBJECT
public:
    explicit PnWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~PnWindow() override;

    void setTitleBar(TitleBar *bar, QWidget *titleWidget);
    void setTitleBar(TitleBar *bar, QLayout *titleLayout);
    TitleBar *getTitleBar() const { return m_titleBar; }
    CustomEventFilter *getEventFilter() { return &m_eventFilter; }

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    CustomEventFilter m_eventFilter;
    TitleBar *m_titleBar = nullptr;
};
