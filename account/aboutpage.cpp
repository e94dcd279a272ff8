#include "account/aboutpage.h"

#include "core/constants.h"
#include "core/utils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

// Holds plain pointers to the page's widgets and layouts. Ui deletes none of them: they belong to
// the page through Qt's parent tree, so dropping the Ui object frees just the pointers.
struct AboutPage::Ui
{
    QVBoxLayout *aboutLayout = nullptr;
    QLabel *iconLabel = nullptr;
    QLabel *appNameLabel = nullptr;
    QLabel *appVersionLabel = nullptr;
    QLabel *appVersionCodeLabel = nullptr;
    QPushButton *checkUpdateButton = nullptr;
    QLabel *appVersionCodeLabel_2 = nullptr;
    QWidget *buttonWidget = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    QLabel *copyrightLabel = nullptr;
    QPushButton *feedbackButton = nullptr;
    QPushButton *userProtocolButton = nullptr;
    QPushButton *privacyPolicyButton = nullptr;
    QPushButton *joinQQGroupButton = nullptr;

    // Returns a label that has a parent but no place in a layout yet; the caller must add it, and
    // the order of those calls sets the order on the page.
    static QLabel *centred(QWidget *form, const char *name)
    {
        auto *label = new QLabel(form);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }

    // Appends the button to buttonLayout itself, so the call order is the order from left to
    // right. buttonWidget and buttonLayout must exist before the first call.
    QPushButton *link(const char *name, const QString &text)
    {
        auto *button = new QPushButton(text, buttonWidget);
        button->setObjectName(QLatin1String(name));
        QFont font = button->font();
        font.setPointSize(8);
        font.setUnderline(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        buttonLayout->addWidget(button);
        return button;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("AboutPage"));
        form->resize(393, 260);
        QFont font = form->font();
        font.setPointSize(8);
        form->setFont(font);
        aboutLayout = new QVBoxLayout(form);
        aboutLayout->setObjectName(QStringLiteral("aboutLayout"));
        aboutLayout->setSpacing(6);
        aboutLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        iconLabel = new QLabel(form);
        iconLabel->setObjectName(QStringLiteral("iconLabel"));
        iconLabel->setFixedSize(40, 40);
        iconLabel->setScaledContents(true);
        aboutLayout->addWidget(iconLabel, 0, Qt::AlignHCenter);

        appNameLabel = centred(form, "appNameLabel");
        QFont nameFont = appNameLabel->font();
        nameFont.setPointSize(12);
        appNameLabel->setFont(nameFont);
        aboutLayout->addWidget(appNameLabel);
        appVersionLabel = centred(form, "appVersionLabel");
        aboutLayout->addWidget(appVersionLabel);
        appVersionCodeLabel = centred(form, "appVersionCodeLabel");
        aboutLayout->addWidget(appVersionCodeLabel);

        checkUpdateButton = new QPushButton(QStringLiteral("检查更新"), form);
        checkUpdateButton->setObjectName(QStringLiteral("checkUpdateButton"));
        checkUpdateButton->setFixedSize(80, 26);
        aboutLayout->addWidget(checkUpdateButton, 0, Qt::AlignHCenter);

        appVersionCodeLabel_2 = centred(form, "appVersionCodeLabel_2");
        appVersionCodeLabel_2->setText(QStringLiteral("This software is based on Qt6."));
        appVersionCodeLabel_2->setEnabled(false);
        aboutLayout->addWidget(appVersionCodeLabel_2);
        aboutLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        buttonWidget = new QWidget(form);
        buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
        buttonLayout = new QHBoxLayout(buttonWidget);
        buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
        buttonLayout->setSpacing(0);
        copyrightLabel = new QLabel(buttonWidget);
        copyrightLabel->setObjectName(QStringLiteral("copyrightLabel"));
        copyrightLabel->setEnabled(false);
        buttonLayout->addWidget(copyrightLabel, 1);
        feedbackButton = link("feedbackButton", QStringLiteral("意见反馈"));
        userProtocolButton = link("userProtocolButton", QStringLiteral("用户协议"));
        privacyPolicyButton = link("privacyPolicyButton", QStringLiteral("隐私政策"));
        joinQQGroupButton = link("joinQQGroupButton", QStringLiteral("加入QQ群"));
        aboutLayout->addWidget(buttonWidget);
        // The numbers are positions in aboutLayout: 0 is the upper spacer, 1 to 6 are the icon,
        // three labels, update button and Qt line, 7 is the lower spacer and 8 the button row.
        // Spare height is shared one to two, so the block sits above the middle. Adding or
        // removing an item above the lower spacer shifts its index, and this must follow.
        aboutLayout->setStretch(0, 1);
        aboutLayout->setStretch(7, 2);
    }
};

AboutPage::AboutPage(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header just
// declares that type.
AboutPage::~AboutPage() = default;

void AboutPage::init()
{
    ui->iconLabel->setPixmap(QApplication::windowIcon().pixmap(40, 40));
    ui->appNameLabel->setText(APP_NAME);
    ui->appVersionLabel->setText(QStringLiteral("V") + APP_VERSION);
    ui->appVersionCodeLabel->setText(QStringLiteral("版本号 %1").arg(APP_VERSION_CODE));
    ui->copyrightLabel->setText(APP_COPYRIGHT);

    // The page is handed over as a QPointer, which turns null if the page is deleted while the
    // check is still running.
    connect(ui->checkUpdateButton, &QPushButton::clicked, this,
            [this] { Utils::checkUpdate(QPointer<QWidget>(this), true); });
    // The inner lambda copies the address, since the reference parameter is gone by the time a
    // click arrives. Using the page as context ends the connection when the page is destroyed.
    const auto open = [this](QPushButton *button, const QString &address) {
        connect(button, &QPushButton::clicked, this,
                [address] { QDesktopServices::openUrl(QUrl(address)); });
    };
    open(ui->feedbackButton, feedbackUrl);
    open(ui->userProtocolButton, userAgreementUrl);
    open(ui->privacyPolicyButton, privacyPolicyUrl);
    open(ui->joinQQGroupButton, userGroupUrl);
}
