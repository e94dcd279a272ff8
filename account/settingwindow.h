#pragma once

#include "account/settingpageindex.h"
#include "ui/framework/pnwindow.h"

#include <QPointer>

#include <array>
#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractButton;
QT_END_NAMESPACE

// The application-modal settings window: a column of four tabs and a page
// stack. The account page is made on the first show, the others the first
// time their tab is chosen; each page reads and writes its own settings.
class SettingWindow : public PnWindow
{
    Q_OBJECT
public:
    explicit SettingWindow(QWidget *parent = nullptr);
    ~SettingWindow() override;

    // The page of that index, null until it was made.
    QWidget *page(int index) const;

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    void switchPage(QAbstractButton *button);
    QWidget *createPage(int index);
    void loadStyle();

    struct Ui;
    std::unique_ptr<Ui> ui;
    std::array<QPointer<QWidget>, SettingPageIndex::Count> m_pages;
};
