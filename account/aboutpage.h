#pragma once

#include "widgets/initwidget.h"

#include <memory>

// The "关于" page of the settings window: the program's name and version,
// a manual update check and links to the service's web pages.
class AboutPage : public InitWidget
{
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);
    ~AboutPage() override;

protected:
    void init() override;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
