#pragma once

#include "widgets/initwidget.h"

#include <QPointer>

#include <memory>

QT_BEGIN_NAMESPACE
class QAudioOutput;
class QMediaPlayer;
QT_END_NAMESPACE

// The "码字设置" page of the settings window: automatic cloud upload and the
// typing sounds. Each control writes its setting the moment it changes; the
// page then reloads its controls and tells the editors (event 6). The
// chosen sound can be played once as a preview.
class WriteSettingPage : public InitWidget
{
    Q_OBJECT
public:
    // Custom sounds larger than this are refused.
    static constexpr qint64 MaxSoundFileBytes = 200 * 1024;
    // The volume is stored this long after the slider stops moving.
    static constexpr int VolumeSaveDelayMs = 100;

    explicit WriteSettingPage(QWidget *parent = nullptr);
    ~WriteSettingPage() override;

    // Loads every control from the settings; with notify, posts event 6.
    void setView(bool notify);
    // Takes a chosen custom sound file (empty: none, which clears the setting).
    void setSoundFile(const QString &path);

protected:
    void init() override;
    void timerEvent(QTimerEvent *event) override;

private:
    void selectSoundFile();
    void testPlay();
    void releasePlayer();

    struct Ui;
    std::unique_ptr<Ui> ui;
    int m_volumeTimerId = -1;
    QPointer<QMediaPlayer> m_player;
    QPointer<QAudioOutput> m_output;
};
