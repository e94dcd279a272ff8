#pragma once

#include "widgets/pnwidgets_global.h"

#include <QFrame>

// Base of the program's pages and windows: the heavy set-up of a page runs
// once, on its first show, so building a window full of pages stays cheap.
class PNWIDGETS_EXPORT InitWidget : public QFrame
{
    Q_OBJECT
public:
    explicit InitWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~InitWidget() override;

    // Asked before the window closes or the user logs out; a page with
    // unsaved work answers false.
    virtual bool requireClose();

protected:
    // One-time set-up of a subclass (loading data, wiring signals).
    virtual void init();

    bool getIsInit() const;
    void showEvent(QShowEvent *event) override;

private:
    bool isInit = false;
};
