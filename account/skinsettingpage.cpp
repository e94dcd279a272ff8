/*
 * Lets the user choose a skin and set up the background picture. SkinManager holds the state: each
 * control writes its value there first, then setView() reads everything back into the controls and
 * the preview. Background changes are announced with skinChanged after a short delay that each
 * further change restarts, while a change of skin posts the event at once. init() fills in the
 * controls before it connects them, so showing the current state changes nothing.
 */
#include "account/skinsettingpage.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "ui/framework/dialogutil.h"
#include "widgets/flowlayout.h"
#include "widgets/imagebackgroundwidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

// Gives access to the widgets without owning them; they are deleted through their Qt parents.
struct SkinSettingPage::Ui
{
    QVBoxLayout *pageLayout = nullptr;
    QScrollArea *mainScrollArea = nullptr;
    QWidget *mainContents = nullptr;
    QVBoxLayout *contentsLayout = nullptr;
    QLabel *changeSkinTitleLabel = nullptr;
    QWidget *skinsWidget = nullptr;
    QLabel *backgrounTitleLabel = nullptr;
    QVBoxLayout *backgroundLayout = nullptr;
    QCheckBox *enableBackgroundBox = nullptr;
    QWidget *setBackgroundtWidget = nullptr;
    QLabel *fileLabel = nullptr;
    QLineEdit *fileEdit = nullptr;
    QPushButton *selectFileButton = nullptr;
    ImageBackgroundWidget *previewWidget = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *opacityTitleLabel = nullptr;
    QSlider *opacitySlider = nullptr;
    QLabel *opacityTitleLabel_2 = nullptr;
    QComboBox *backgroundMode = nullptr;

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("SkinSettingPage"));
        pageLayout = new QVBoxLayout(form);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        mainScrollArea = new QScrollArea(form);
        mainScrollArea->setObjectName(QStringLiteral("mainScrollArea"));
        mainScrollArea->setFrameShape(QFrame::NoFrame);
        // Lets the contents follow the width of the scroll area, so the skin buttons can wrap to
        // it.
        mainScrollArea->setWidgetResizable(true);
        // Made without a parent; setWidget() below hands it to the scroll area, which then owns
        // it.
        mainContents = new QWidget();
        mainContents->setObjectName(QStringLiteral("mainContents"));
        contentsLayout = new QVBoxLayout(mainContents);
        contentsLayout->setContentsMargins(20, 20, 20, 20);

        changeSkinTitleLabel = new QLabel(QStringLiteral("选择主题"), mainContents);
        changeSkinTitleLabel->setObjectName(QStringLiteral("changeSkinTitleLabel"));
        // A disabled label merely takes the disabled look, here for a section title.
        changeSkinTitleLabel->setEnabled(false);
        contentsLayout->addWidget(changeSkinTitleLabel);
        // Has no layout yet: init() installs the flow layout and adds the skin buttons.
        skinsWidget = new QWidget(mainContents);
        skinsWidget->setObjectName(QStringLiteral("skinsWidget"));
        contentsLayout->addWidget(skinsWidget);
        backgrounTitleLabel = new QLabel(QStringLiteral("背景设置"), mainContents);
        backgrounTitleLabel->setObjectName(QStringLiteral("backgrounTitleLabel"));
        backgrounTitleLabel->setEnabled(false);
        contentsLayout->addWidget(backgrounTitleLabel);

        backgroundLayout = new QVBoxLayout();
        backgroundLayout->setObjectName(QStringLiteral("backgroundLayout"));
        backgroundLayout->setContentsMargins(10, 10, 10, 10);
        enableBackgroundBox = new QCheckBox(QStringLiteral("开启透明背景"), mainContents);
        enableBackgroundBox->setObjectName(QStringLiteral("enableBackgroundBox"));
        backgroundLayout->addWidget(enableBackgroundBox);

        // Holds all the controls that matter when the background is on, so setView() can show or
        // hide them with one call.
        setBackgroundtWidget = new QWidget(mainContents);
        setBackgroundtWidget->setObjectName(QStringLiteral("setBackgroundtWidget"));
        auto *setLayout = new QVBoxLayout(setBackgroundtWidget);
        setLayout->setContentsMargins(0, 0, 0, 0);
        auto *fileRow = new QHBoxLayout();
        fileLabel = new QLabel(QStringLiteral("背景文件："), setBackgroundtWidget);
        fileLabel->setObjectName(QStringLiteral("fileLabel"));
        fileEdit = new QLineEdit(setBackgroundtWidget);
        fileEdit->setObjectName(QStringLiteral("fileEdit"));
        // The path is changed through the file dialog, not by typing.
        fileEdit->setReadOnly(true);
        fileEdit->setPlaceholderText(QStringLiteral("请选择背景图片文件"));
        selectFileButton = new QPushButton(QStringLiteral("选择文件"), setBackgroundtWidget);
        selectFileButton->setObjectName(QStringLiteral("selectFileButton"));
        selectFileButton->setToolTip(QStringLiteral("选择文件"));
        selectFileButton->setMaximumHeight(24);
        fileRow->addWidget(fileLabel);
        fileRow->addWidget(fileEdit, 1);
        fileRow->addWidget(selectFileButton);
        setLayout->addLayout(fileRow);

        // The label lies over the preview picture in the same grid cell.
        auto *previewCell = new QGridLayout();
        previewWidget = new ImageBackgroundWidget(setBackgroundtWidget);
        previewWidget->setObjectName(QStringLiteral("previewWidget"));
        previewWidget->setFixedSize(240, 162);
        // Created after previewWidget under the same parent, so it is stacked above it. Both have
        // the same fixed size, which makes the label cover the picture exactly.
        previewLabel = new QLabel(setBackgroundtWidget);
        previewLabel->setObjectName(QStringLiteral("previewLabel"));
        previewLabel->setFixedSize(240, 162);
        previewLabel->setFrameShape(QFrame::Box);
        // Stretches the skin thumbnail to the whole label.
        previewLabel->setScaledContents(true);
        previewLabel->setAlignment(Qt::AlignCenter);
        previewCell->addWidget(previewWidget, 0, 0);
        previewCell->addWidget(previewLabel, 0, 0);
        auto *previewRow = new QHBoxLayout();
        previewRow->addLayout(previewCell);
        previewRow->addStretch(1);
        setLayout->addLayout(previewRow);

        auto *opacityRow = new QHBoxLayout();
        opacityTitleLabel = new QLabel(QStringLiteral("不透明度："), setBackgroundtWidget);
        opacityTitleLabel->setObjectName(QStringLiteral("opacityTitleLabel"));
        opacitySlider = new QSlider(Qt::Horizontal, setBackgroundtWidget);
        opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
        // The slider clamps what it is given: a value of 80 from SkinManager would stand at 60.
        opacitySlider->setRange(0, 60);
        opacitySlider->setPageStep(1);
        opacityTitleLabel_2 = new QLabel(QStringLiteral("图片样式："), setBackgroundtWidget);
        opacityTitleLabel_2->setObjectName(QStringLiteral("opacityTitleLabel_2"));
        backgroundMode = new QComboBox(setBackgroundtWidget);
        backgroundMode->setObjectName(QStringLiteral("backgroundMode"));
        backgroundMode->setMinimumWidth(70);
        // The position of an entry is the mode number handed to SkinManager and to the preview, so
        // reordering the entries or inserting one changes what an existing number means.
        backgroundMode->addItems({QStringLiteral("平铺"), QStringLiteral("缩放"),
                                  QStringLiteral("居中"), QStringLiteral("左上"),
                                  QStringLiteral("左下"), QStringLiteral("右上"),
                                  QStringLiteral("右下")});
        opacityRow->addWidget(opacityTitleLabel);
        opacityRow->addWidget(opacitySlider, 1);
        opacityRow->addWidget(opacityTitleLabel_2);
        opacityRow->addWidget(backgroundMode);
        setLayout->addLayout(opacityRow);
        backgroundLayout->addWidget(setBackgroundtWidget);
        contentsLayout->addLayout(backgroundLayout);
        contentsLayout->addStretch(1);

        mainScrollArea->setWidget(mainContents);
        pageLayout->addWidget(mainScrollArea);
    }
};

SkinSettingPage::SkinSettingPage(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
}

SkinSettingPage::~SkinSettingPage() = default;

// Fills the page in three steps whose order matters: skin buttons, then setView(), then the
// connections. Connected earlier, checking the current skin's button would run changeSkin() and
// apply that skin again.
void SkinSettingPage::init()
{
    auto *flow = new FlowLayout(ui->skinsWidget, 10, 10, 10);
    m_skinGroup = new QButtonGroup(this);
    m_skinGroup->setExclusive(true);
    const QList<SkinItem> skins = SkinManager::getSkinList();
    const QString current = SkinManager::getCurrentSkin().getKey();
    for (int i = 0; i < skins.size(); ++i) {
        const SkinItem &skin = skins.at(i);
        auto *button = new QToolButton(ui->skinsWidget);
        button->setObjectName(QStringLiteral("skin_") + skin.getKey());
        button->setCheckable(true);
        button->setFixedSize(120, 90);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        const QPixmap thumbnail = skin.getThumbnail();
        // A skin without a thumbnail gets a button with its name alone.
        if (!thumbnail.isNull()) {
            button->setIcon(QIcon(thumbnail));
            button->setIconSize(QSize(80, 54));
        }
        button->setText(skin.getName());
        flow->addWidget(button);
        // The id is the skin's position in getSkinList(); changeSkin() hands it to SkinManager to
        // name the chosen skin.
        m_skinGroup->addButton(button, i);
        if (skin.getKey() == current)
            button->setChecked(true);
    }
    // Nothing was changed, so no skinChanged event is scheduled.
    setView(false);

    connect(m_skinGroup, &QButtonGroup::buttonToggled, this, &SkinSettingPage::changeSkin);
    // This handler and the ones for the slider and the mode box store the value before calling
    // setView(), which would otherwise put the old value back into the control.
    connect(ui->enableBackgroundBox, &QCheckBox::toggled, this, [this](bool checked) {
        SkinManager::setBackgroundEnable(checked);
        setView(true);
    });
    connect(ui->selectFileButton, &QPushButton::clicked, this, &SkinSettingPage::selectFile);
    connect(ui->opacitySlider, &QSlider::valueChanged, this, [this](int value) {
        SkinManager::setBackgroundOpacity(value);
        setView(true);
    });
    connect(ui->backgroundMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        SkinManager::setBackgroundMode(index);
        setView(true);
    });
}

// Brings the controls and the preview in line with SkinManager. With notify set it also schedules
// the skinChanged event; callers pass false when nothing changed or the event was already posted.
void SkinSettingPage::setView(bool notify)
{
    // The blockers last until the function returns. Without them the setters below would run the
    // handlers connected in init(), which write to SkinManager and call setView(true) again.
    const QSignalBlocker b1(ui->enableBackgroundBox);
    const QSignalBlocker b2(ui->opacitySlider);
    const QSignalBlocker b3(ui->backgroundMode);
    const bool enabled = SkinManager::getBackgroundEnable();
    ui->enableBackgroundBox->setChecked(enabled);
    ui->setBackgroundtWidget->setVisible(enabled);
    // With the signals blocked, a value clamped by the slider is not written back to SkinManager.
    ui->opacitySlider->setValue(SkinManager::getBackgroundOpacity());
    const int mode = SkinManager::getBackgroundMode();
    ui->backgroundMode->setCurrentIndex(mode);
    if (enabled) {
        const QString file = SkinManager::getBackgroundFile();
        ui->fileEdit->setText(file);
        // An empty path gives a null pixmap, which takes the previous picture out of the preview.
        ui->previewWidget->setBackgroundImage(file.isEmpty() ? QPixmap() : QPixmap(file));
        ui->previewWidget->setDisplayMode(mode);
        if (!file.isEmpty()) {
            ui->previewLabel->setText(QString());
            // The skin's thumbnail lies over the picture and is made translucent below, so the
            // preview shows both blended at the chosen opacity.
            ui->previewLabel->setPixmap(SkinManager::getCurrentSkin().getThumbnail());
            auto *effect =
                qobject_cast<QGraphicsOpacityEffect *>(ui->previewLabel->graphicsEffect());
            // One effect is made and then reused; the label owns it.
            if (!effect) {
                effect = new QGraphicsOpacityEffect(ui->previewLabel);
                ui->previewLabel->setGraphicsEffect(effect);
            }
            effect->setOpacity(SkinManager::getBackgroundOpacityF());
        } else {
            // Removes and deletes the effect, so the prompt is drawn at full strength. Setting the
            // text also clears the thumbnail, as a label holds one or the other.
            ui->previewLabel->setGraphicsEffect(nullptr);
            ui->previewLabel->setText(QStringLiteral("请选择图片"));
        }
        ui->opacitySlider->setValue(SkinManager::getBackgroundOpacity());
    } else {
        // The group is hidden, so its picture is dropped; it is set again when the background is
        // switched on.
        ui->previewWidget->setBackgroundImage(QPixmap());
    }
    // Each change cancels the pending timer and starts a new one. Dragging the slider over ten
    // values in quick succession thus posts one event, SkinChangedDelayMs after the last step,
    // instead of ten restyles.
    if (notify) {
        if (m_skinChangedTimerId > 0)
            killTimer(m_skinChangedTimerId);
        m_skinChangedTimerId = startTimer(SkinChangedDelayMs, Qt::CoarseTimer);
    }
}

void SkinSettingPage::timerEvent(QTimerEvent *event)
{
    // Timers with another id are ignored.
    if (event->timerId() != m_skinChangedTimerId)
        return;
    // startTimer() repeats until it is killed, so this makes it fire once.
    killTimer(m_skinChangedTimerId);
    // Forgets the id, or the next setView(true) would kill a timer that no longer exists or whose
    // id is in use again.
    m_skinChangedTimerId = -1;
    // Listeners read the settings when the event reaches them, so they find the last values
    // chosen.
    EventBus::post(BusEvent::skinChanged);
}

void SkinSettingPage::changeSkin(QAbstractButton *button, bool checked)
{
    // A change of skin arrives as two signals, one for the button losing its check and one for the
    // button gaining it; the first is dropped.
    if (!checked)
        return;
    // Skin names come from the packs: shown as text, never as markup.
    const QString name = button->text().toHtmlEscaped();
    if (SkinManager::ChangeSkin(m_skinGroup->id(button))) {
        // The editors take the new skin's text colour.
        SettingUtil::setFontColor(QColor());
        // Posted after the font colour is reset, so listeners see the new skin and the cleared
        // colour together. A single click needs no delay, unlike the slider.
        EventBus::post(BusEvent::skinChanged);
        DialogUtil::showToast(this, QStringLiteral("修改%1皮肤成功").arg(name), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
    } else {
        DialogUtil::showToast(this, QStringLiteral("修改%1皮肤失败").arg(name), ToastType::Error,
                              ToastPos::TopCenter, 4000);
    }
    // The preview uses the current skin's thumbnail and has to be refreshed. The event was posted
    // above if the skin changed, so none is scheduled here.
    setView(false);
}

// The dialog's answer is passed on as it is, an empty path included.
void SkinSettingPage::selectFile()
{
    setBackgroundFile(
        DialogUtil::getOpenFileName(this, QStringLiteral("选择图片"), QString(),
                                    QStringLiteral("图片文件(*.jpg;*.png;*.bmp;*.gif;)")));
}

void SkinSettingPage::setBackgroundFile(const QString &path)
{
    // A cancelled choice clears the picture.
    SkinManager::setBackgroundFile(path);
    // Reads the path back from SkinManager. An empty one leads to the prompt in the preview, and
    // listeners are told in either case.
    setView(true);
}
