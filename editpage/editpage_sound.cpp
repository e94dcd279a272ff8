// Typing sounds of the visible edit page.
#include "editpage/editpage.h"

#include "core/pathutil.h"
#include "core/settingutil.h"
#include "editor/chapteredit.h"
#include "editpage/editpagelog.h"
#include "ui/framework/customeventfilter.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace {

// A detached key-sound player is released this long after it started at the latest.
constexpr int KeySoundLongestMs = 5000;

QUrl soundUrl(const QString &source)
{
    // Built-in sounds are resources ("qrc:"); a custom sound is a local file.
    if (source.startsWith(QLatin1String("qrc:")))
        return QUrl(source);
    return QUrl::fromLocalFile(source);
}

} // namespace

void EditPage::setKeyDownSource(CustomEventFilter *filter)
{
    if (m_keyDownSource)
        disconnect(m_keyDownSource, nullptr, this, nullptr);
    m_keyDownSource = filter;
    if (filter) {
        disconnect(filter, nullptr, this, nullptr);
        connect(filter, &CustomEventFilter::onKeyDown, this, &EditPage::playKeySound);
    }
}

void EditPage::reloadKeySound()
{
    m_keySoundEnable = SettingUtil::getKeySoundEnable();
    if (m_keySoundEnable) {
        m_keySoundType = SettingUtil::getKeySoundType();
        m_keySoundPlayType = SettingUtil::getKeySoundPlayType();
        m_keySoundUrl = PathUtil::keySoundUrl(m_keySoundType, SettingUtil::getKeySoundFile());
        m_keySoundVolume = qBound(0.0f, SettingUtil::getKeySoundVolume(), 1.0f);
    }
    if (m_keySoundPlayer) {
        m_keySoundPlayer->stop();
        m_keySoundPlayer->deleteLater();
    }
    if (m_keySoundOutput)
        m_keySoundOutput->deleteLater();
    m_keySoundPlayer = nullptr;
    m_keySoundOutput = nullptr;
}

void EditPage::playKeySound(bool repeat)
{
    if (!isVisible())
        return;
    auto *edit = qobject_cast<ChapterEdit *>(focusWidget());
    if (!edit)
        return;
    edit->setKeyRepeat(repeat);
    qCDebug(lcEditPage) << "repeat" << repeat;
    if (!m_keySoundEnable || repeat)
        return;
    // Without an audio device there is nothing to hear, and the media backends of
    // Qt 6.4 crash writing a sound to the missing device.
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    qCDebug(lcEditPage) << "playKeySound";
    if (!m_keySoundPlayer) {
        m_keySoundPlayer = new QMediaPlayer(this);
        m_keySoundPlayer->setSource(soundUrl(m_keySoundUrl));
        m_keySoundPlayer->setLoops(1);
    }
    if (!m_keySoundOutput)
        m_keySoundOutput = new QAudioOutput(this);
    m_keySoundOutput->setVolume(m_keySoundVolume);
    m_keySoundPlayer->setAudioOutput(m_keySoundOutput);
    if (m_keySoundPlayType == 0) {
        m_keySoundPlayer->stop();
        m_keySoundPlayer->setPosition(0);
    }
    // A source that cannot be opened says so at once; playing it would only
    // leave a player that never ends.
    const bool failed = m_keySoundPlayer->error() != QMediaPlayer::NoError;
    if (!failed)
        m_keySoundPlayer->play();
    if (m_keySoundPlayType != 1)
        return;

    // Play to the end: this pair is released once its sound has ended, on an
    // error, or at the latest after a few seconds (a sound with no audio device
    // never reports its end), so no player outlives its sound for long.
    QPointer<QMediaPlayer> player = m_keySoundPlayer;
    QPointer<QAudioOutput> output = m_keySoundOutput;
    m_keySoundPlayer = nullptr;
    m_keySoundOutput = nullptr;
    auto release = [player, output] {
        if (player)
            player->deleteLater();
        if (output)
            output->deleteLater();
    };
    if (failed) {
        release();
        return;
    }
    connect(player, &QMediaPlayer::playbackStateChanged, player,
            [release](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::StoppedState)
                    release();
            });
    connect(player, &QMediaPlayer::errorOccurred, player, [release] { release(); });
    connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [release](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                    release();
            });
    QTimer::singleShot(KeySoundLongestMs, player, release);
}

QMediaPlayer *EditPage::keySoundPlayer() const
{
    return m_keySoundPlayer;
}
