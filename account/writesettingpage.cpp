/*
 * Builds a settings page and keeps its controls in step with the values held by SettingUtil. The
 * constructor creates the widgets; init() loads them first and connects their signals afterwards.
 * Most handlers store the new value and call setView(true), which reads all the values back and
 * posts the event; the volume goes through a delay in timerEvent() first. The preview keeps a
 * player and an audio output in m_player and m_output, and whatever changes the sound's source
 * must drop them through releasePlayer().
 */
#include "account/writesettingpage.h"

#include "account/accountlog.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "ui/framework/dialogutil.h"
#include "widgets/svgpushbutton.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

// Plain pointers to widgets that belong to their Qt parents: destroying this struct deletes none
// of them. They are null until setupUi() has run.
struct WriteSettingPage::Ui
{
    QVBoxLayout *pageLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *contentsLayout = nullptr;
    QLabel *cloudTitle = nullptr;
    QCheckBox *closeCloudCheckBox = nullptr;
    QLabel *tip_2 = nullptr;
    QCheckBox *idleCloudCheckBox = nullptr;
    QLabel *keySoundTitle = nullptr;
    QCheckBox *enableSoundCheckBox = nullptr;
    QWidget *keySoundWidget = nullptr;
    QComboBox *soundTypeBox = nullptr;
    QComboBox *soundPlayType = nullptr;
    QLabel *volumeTitle = nullptr;
    QSlider *volumeSlider = nullptr;
    SvgPushButton *testPlayButton = nullptr;
    QWidget *soundFileWidget = nullptr;
    QLineEdit *soundFileEdit = nullptr;
    QPushButton *selectSoundFileButton = nullptr;
    QLabel *tip = nullptr;

    // Disabling the label draws it in the muted colours of the palette; wrap lets a long text
    // break into lines instead of widening the page.
    static QLabel *note(QWidget *parent, const char *name, const QString &text, bool wrap)
    {
        auto *label = new QLabel(text, parent);
        label->setObjectName(QLatin1String(name));
        label->setEnabled(false);
        label->setWordWrap(wrap);
        return label;
    }

    static QCheckBox *check(QWidget *parent, const char *name, const QString &text)
    {
        auto *box = new QCheckBox(text, parent);
        box->setObjectName(QLatin1String(name));
        return box;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("WriteSettingPage"));
        pageLayout = new QVBoxLayout(form);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        scrollArea = new QScrollArea(form);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        scrollArea->setFrameShape(QFrame::NoFrame);
        // Lets the contents follow the viewport's width, and change height when setView() shows or
        // hides the sound rows.
        scrollArea->setWidgetResizable(true);
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        QWidget *c = scrollAreaWidgetContents;
        contentsLayout = new QVBoxLayout(c);
        contentsLayout->setContentsMargins(20, 20, 20, 20);

        cloudTitle = note(c, "cloudTitle", QStringLiteral("云端设置"), false);
        closeCloudCheckBox = check(c, "closeCloudCheckBox", QStringLiteral("关闭自动云端上传"));
        tip_2 = note(c, "tip_2",
                     QStringLiteral("启动和退出应用时自动拉取和上传，如果关闭自动同步云端，用户可"
                                    "手动上传和拉取。为防止数据同步不及时，建议开启自动上传。"),
                     true);
        idleCloudCheckBox = check(c, "idleCloudCheckBox", QStringLiteral("闲置时自动上传"));
        keySoundTitle = note(c, "keySoundTitle", QStringLiteral("按键音效"), false);
        enableSoundCheckBox = check(c, "enableSoundCheckBox", QStringLiteral("开启打字音效"));
        contentsLayout->addWidget(cloudTitle);
        contentsLayout->addWidget(closeCloudCheckBox);
        contentsLayout->addWidget(tip_2);
        contentsLayout->addWidget(idleCloudCheckBox);
        contentsLayout->addWidget(keySoundTitle);
        contentsLayout->addWidget(enableSoundCheckBox);

        keySoundWidget = new QWidget(c);
        keySoundWidget->setObjectName(QStringLiteral("keySoundWidget"));
        auto *soundLayout = new QVBoxLayout(keySoundWidget);
        soundLayout->setContentsMargins(0, 0, 0, 0);
        auto *rowLayout = new QHBoxLayout();
        soundTypeBox = new QComboBox(keySoundWidget);
        soundTypeBox->setObjectName(QStringLiteral("soundTypeBox"));
        soundTypeBox->setMinimumWidth(80);
        // The index of an entry is what the settings store: 0 is the custom file, 1 to 3 the
        // listed sounds. setView() tests for 0, so reordering the entries would change the meaning
        // of stored values.
        soundTypeBox->addItems({QStringLiteral("自定义"), QStringLiteral("音效1"),
                                QStringLiteral("音效2"), QStringLiteral("音效3")});
        soundPlayType = new QComboBox(keySoundWidget);
        soundPlayType->setObjectName(QStringLiteral("soundPlayType"));
        soundPlayType->setMinimumWidth(50);
        // Stored by index as well: with 0 testPlay() restarts the one kept player, with 1 each
        // preview plays to its end.
        soundPlayType->addItems({QStringLiteral("重置"), QStringLiteral("完整")});
        volumeTitle = note(keySoundWidget, "volumeTitle", QStringLiteral("音量"), false);
        volumeSlider = new QSlider(Qt::Horizontal, keySoundWidget);
        volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
        // Whole percent, while the setting holds a fraction: a slider value of 50 is stored as
        // 0.5.
        volumeSlider->setRange(0, 100);
        volumeSlider->setTickPosition(QSlider::TicksBelow);
        testPlayButton = new SvgPushButton(keySoundWidget);
        testPlayButton->setObjectName(QStringLiteral("testPlayButton"));
        testPlayButton->setText(QStringLiteral("测试播放"));
        testPlayButton->setSvgFile(QStringLiteral(":/res/svg/ic_start.svg"));
        rowLayout->addWidget(soundTypeBox);
        rowLayout->addWidget(soundPlayType);
        rowLayout->addWidget(volumeTitle);
        rowLayout->addWidget(volumeSlider, 1);
        rowLayout->addWidget(testPlayButton);
        soundLayout->addLayout(rowLayout);

        // A child of keySoundWidget, so switching the sounds off hides this part too, whatever its
        // own visibility.
        soundFileWidget = new QWidget(keySoundWidget);
        soundFileWidget->setObjectName(QStringLiteral("soundFileWidget"));
        auto *fileLayout = new QVBoxLayout(soundFileWidget);
        fileLayout->setContentsMargins(0, 0, 0, 0);
        auto *fileRow = new QHBoxLayout();
        soundFileEdit = new QLineEdit(soundFileWidget);
        soundFileEdit->setObjectName(QStringLiteral("soundFileEdit"));
        // The user can change the path only through the file dialog, and so only past the size
        // check in setSoundFile().
        soundFileEdit->setReadOnly(true);
        soundFileEdit->setPlaceholderText(QStringLiteral("选择音频文件"));
        selectSoundFileButton = new QPushButton(QStringLiteral("..."), soundFileWidget);
        selectSoundFileButton->setObjectName(QStringLiteral("selectSoundFileButton"));
        selectSoundFileButton->setMaximumSize(26, 24);
        fileRow->addWidget(soundFileEdit, 1);
        fileRow->addWidget(selectSoundFileButton);
        fileLayout->addLayout(fileRow);
        tip =
            note(soundFileWidget, "tip",
                 QStringLiteral("【注】自定义的音频请尽可能的短和小，避免播放重叠、卡顿影响体验。"),
                 true);
        fileLayout->addWidget(tip);
        soundLayout->addWidget(soundFileWidget);
        contentsLayout->addWidget(keySoundWidget);
        // Takes the spare height, so the rows stay together at the top when the sound part is
        // hidden.
        contentsLayout->addStretch(1);

        // Done once the contents have their layout. The scroll area takes ownership of the widget,
        // which was created without a parent.
        scrollArea->setWidget(scrollAreaWidgetContents);
        pageLayout->addWidget(scrollArea);
    }
};

namespace {
QUrl soundUrl(const QString &source)
{
    // Built-in sounds are resources ("qrc:"); a custom sound is a local file.
    if (source.startsWith(QLatin1String("qrc:")))
        return QUrl(source);
    // A path must not be parsed as a URL: in "/a/b#1.wav" the part after "#" would become a
    // fragment and the file would not be found.
    return QUrl::fromLocalFile(source);
}
} // namespace

WriteSettingPage::WriteSettingPage(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
WriteSettingPage::~WriteSettingPage() = default;

void WriteSettingPage::init()
{
    // Loads without the event, as nothing has changed yet.
    setView(false);
    // This handler only stores; unlike the others it neither reloads the page nor posts the event.
    connect(ui->closeCloudCheckBox, &QCheckBox::toggled, this,
            [](bool checked) { SettingUtil::setCloseAutoCloud(checked); });
    connect(ui->idleCloudCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        SettingUtil::setIdleCloud(checked);
        setView(true);
    });
    connect(ui->enableSoundCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        SettingUtil::setKeySoundEnable(checked);
        // The reload also shows or hides keySoundWidget to match the new state.
        setView(true);
    });
    connect(ui->soundTypeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        SettingUtil::setKeySoundType(index);
        // A kept player still has the previous sound as its source; dropping it makes the next
        // preview build one for the new type.
        releasePlayer();
        setView(true);
    });
    connect(ui->soundPlayType, &QComboBox::currentIndexChanged, this, [this](int index) {
        SettingUtil::setKeySoundPlayType(index);
        setView(true);
    });
    connect(ui->volumeSlider, &QSlider::valueChanged, this, [this] {
        // Earlier timers run out on their own; only the latest one stores.
        m_volumeTimerId = startTimer(VolumeSaveDelayMs, Qt::CoarseTimer);
    });
    connect(ui->selectSoundFileButton, &QPushButton::clicked, this,
            &WriteSettingPage::selectSoundFile);
    connect(ui->testPlayButton, &QPushButton::clicked, this, &WriteSettingPage::testPlay);
}

void WriteSettingPage::setView(bool notify)
{
    qCDebug(lcAccount) << "WriteSettingPage::setView";
    // Loading the controls is no user change: their signals stay quiet.
    const QSignalBlocker b1(ui->closeCloudCheckBox);
    // The blockers last until the function returns. Without them, a loaded value that differs from
    // the control would run its handler, which writes the setting back and may post the event even
    // when notify is false.
    const QSignalBlocker b2(ui->idleCloudCheckBox);
    const QSignalBlocker b3(ui->enableSoundCheckBox);
    const QSignalBlocker b4(ui->volumeSlider);
    const QSignalBlocker b5(ui->soundTypeBox);
    const QSignalBlocker b6(ui->soundPlayType);
    ui->closeCloudCheckBox->setChecked(SettingUtil::getCloseAutoCloud());
    ui->idleCloudCheckBox->setChecked(SettingUtil::getIdleCloud());
    const bool enabled = SettingUtil::getKeySoundEnable();
    ui->enableSoundCheckBox->setChecked(enabled);
    ui->keySoundWidget->setVisible(enabled);
    ui->volumeSlider->setValue(int(SettingUtil::getKeySoundVolume() * 100));
    const int type = SettingUtil::getKeySoundType();
    // A stored index outside the list still selects an entry: with four entries, 7 becomes 3 and
    // -1 becomes 0.
    ui->soundTypeBox->setCurrentIndex(qBound(0, type, ui->soundTypeBox->count() - 1));
    ui->soundPlayType->setCurrentIndex(
        qBound(0, SettingUtil::getKeySoundPlayType(), ui->soundPlayType->count() - 1));
    // The file row matters only for the custom sound, entry 0.
    ui->soundFileWidget->setVisible(type == 0);
    ui->soundFileEdit->setText(SettingUtil::getKeySoundFile());
    if (notify)
        EventBus::post(BusEvent::editBehaviorChanged);
}

void WriteSettingPage::timerEvent(QTimerEvent *event)
{
    // A timer from startTimer() repeats until it is killed. This happens before the id check, so
    // outdated timers end too; any other timer started on this object would also stop at its first
    // tick.
    killTimer(event->timerId());
    // With slider changes at 0, 40 and 80 ms, the timers that fire at about 100 and 140 ms return
    // here, and the one at about 180 ms stores the value.
    if (event->timerId() != m_volumeTimerId)
        return;
    m_volumeTimerId = -1;
    SettingUtil::setKeySoundVolume(float(ui->volumeSlider->value()) / 100.0f);
    setView(true);
}

void WriteSettingPage::selectSoundFile()
{
    setSoundFile(DialogUtil::getOpenFileName(this, QStringLiteral("选择音频文件"), QString(),
                                             QStringLiteral("音频文件(*.wav;*.mp3)")));
}

void WriteSettingPage::setSoundFile(const QString &path)
{
    if (!path.isEmpty()) {
        const qint64 size = QFileInfo(path).size();
        qCDebug(lcAccount) << "QFile(filename).size()" << size;
        // The limit is 204800 bytes: a file of exactly that size is accepted, one byte more is
        // refused. A refusal returns before anything is stored, so the previous sound and its
        // player stay in use.
        if (size > MaxSoundFileBytes) {
            DialogUtil::showToast(this, QStringLiteral("选择的音频文件太大， 请小于200KB"),
                                  ToastType::Error, ToastPos::TopCenter, 4000);
            return;
        }
    }
    // A cancelled choice clears the custom sound.
    SettingUtil::setKeySoundFile(path);
    // The kept player was built for the previous file and would go on playing it.
    releasePlayer();
    setView(true);
}

void WriteSettingPage::testPlay()
{
    // Without an audio device there is nothing to hear, and the media
    // backends of Qt 6.4 crash writing a sound to the missing device.
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    // The source is set only when a player is built. Later clicks reuse the player, so a change of
    // type or file has to go through releasePlayer() to be heard.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_player->setLoops(1);
        m_player->setSource(soundUrl(
            PathUtil::keySoundUrl(ui->soundTypeBox->currentIndex(), ui->soundFileEdit->text())));
    }
    if (!m_output)
        m_output = new QAudioOutput(this);
    // Read from the slider, not from the setting, so a preview within the save delay already has
    // the new volume. It is set on each click because the output may be reused.
    m_output->setVolume(float(ui->volumeSlider->value()) / 100.0f);
    m_player->setAudioOutput(m_output);
    // Rewinds the kept player, so a click during playback starts the sound again; play() alone
    // would leave it running on.
    if (ui->soundPlayType->currentIndex() == 0) {
        m_player->stop();
        m_player->setPosition(0);
    }
    m_player->play();
    if (ui->soundPlayType->currentIndex() == 1) {
        // This sound plays to its end and releases itself; the next preview
        // builds a new player, so previews overlap.
        QMediaPlayer *player = m_player;
        // The members are cleared below, so the lambda needs its own copies of both pointers.
        QAudioOutput *output = m_output;
        connect(player, &QMediaPlayer::playbackStateChanged, player,
                [player, output](QMediaPlayer::PlaybackState state) {
                    // A backend may report "playing" after play() returned.
                    if (state != QMediaPlayer::StoppedState)
                        return;
                    // Deletion is deferred because this runs inside a signal of the player itself.
                    // Both objects also remain children of the page, which deletes them if it goes
                    // first.
                    player->deleteLater();
                    output->deleteLater();
                });
        // From here the lambda owns the release: releasePlayer() no longer reaches this pair, so
        // changing the sound does not cut the preview off.
        m_player = nullptr;
        m_output = nullptr;
    }
}

void WriteSettingPage::releasePlayer()
{
    if (m_player)
        m_player->deleteLater();
    if (m_output)
        m_output->deleteLater();
    // The objects live on until the event loop deletes them, and a QPointer turns null only then.
    // Clearing now keeps testPlay() from picking up a player that is about to go.
    m_player = nullptr;
    m_output = nullptr;
}
