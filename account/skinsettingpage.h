#pragma once

#include "widgets/initwidget.h"

#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QButtonGroup;
QT_END_NAMESPACE

// The "主题切换" page of the settings window: the skins as picture buttons
// and the main window's background picture (on or off, file, opacity of
// the interface over it, placement). A skin switch is announced at once
// (event 13); background edits are written at once and announced once the
// user has paused for 400 ms, since every window restyles on that event.
class SkinSettingPage : public InitWidget
{
    Q_OBJECT
public:
    static constexpr int SkinChangedDelayMs = 400;

    explicit SkinSettingPage(QWidget *parent = nullptr);
    ~SkinSettingPage() override;

    // Loads the background controls from the settings; with notify, (re)starts
    // the announcement timer.
    void setView(bool notify);
    // Takes a chosen background picture (empty: none).
    void setBackgroundFile(const QString &path);

protected:
    void init() override;
    void timerEvent(QTimerEvent *event) override;

private:
    void changeSkin(QAbstractButton *button, bool checked);
    void selectFile();

    struct Ui;
    std::unique_ptr<Ui> ui;
    QButtonGroup *m_skinGroup = nullptr;
    int m_skinChangedTimerId = -1;
};
