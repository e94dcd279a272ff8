/*
 * Builds the room settings form and keeps the PkRoom behind it in step with the controls. Data
 * flows both ways: setRoom pushes a room into the controls, and the handlers connected in the
 * constructor write each edit back into m_room, which getRoom returns without reading a control.
 * Button ids are the very values stored in the room, so handlers need no mapping. Setting a text
 * or a number from code fires its handler as well, while checking a button from code does not, so
 * setRoom must itself do what the click handlers do besides storing the id.
 */
#include "competition/pkroommsgmodifywidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>

struct PkRoomMsgModifyWidget::Ui
{
    QButtonGroup *roomTypeButtonGroup = nullptr;
    QSpinBox *targetSpinBox = nullptr;
    QButtonGroup *equipmentLimitGroup = nullptr;
    QButtonGroup *maxUserCountButtonGroup = nullptr;
    QLineEdit *msgLineEdit = nullptr;
    QButtonGroup *allowChatButtonGroup = nullptr;
    QButtonGroup *publicRoomButtonGroup = nullptr;
    QWidget *passwordWidget = nullptr;
    QLineEdit *passwrodLineEdit = nullptr;

    // The row joins the parent layout before it is returned, so it already has an owner and
    // callers only fill it.
    static QHBoxLayout *row(QVBoxLayout *parent, const char *name)
    {
        auto *layout = new QHBoxLayout;
        layout->setObjectName(QString::fromLatin1(name));
        layout->setContentsMargins(10, 5, 10, 5);
        parent->addLayout(layout);
        return layout;
    }

    // The fixed width lines up the controls of all rows.
    static QLabel *label(QWidget *parent, QHBoxLayout *layout, const char *name,
                         const QString &text)
    {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setFixedWidth(60);
        l->setMinimumHeight(24);
        layout->addWidget(l);
        return l;
    }

    // The id is what idClicked later delivers and what button(id) looks up in setRoom. A
    // QButtonGroup is exclusive by default, so checking one choice unchecks the others.
    static QPushButton *choice(QWidget *parent, QHBoxLayout *layout, QButtonGroup *group,
                               const char *name, const QString &text, int id, bool checked = false)
    {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setChecked(checked);
        group->addButton(b, id);
        layout->addWidget(b);
        return b;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("PkRoomMsgModifyWidget"));
        form->resize(380, 238);
        auto *layout = new QVBoxLayout(form);
        layout->setObjectName(QStringLiteral("PkRoomMsgModifyLayout"));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);

        QHBoxLayout *type = row(layout, "roomTypeLayout");
        label(form, type, "roomTypeLabel", QStringLiteral("房间类型"));
        roomTypeButtonGroup = new QButtonGroup(form);
        roomTypeButtonGroup->setObjectName(QStringLiteral("roomTypeButtonGroup"));
        // The ids are room types: odd ones count minutes, even ones words, and 2 and above are
        // locked. The buttons stand in the order 0, 2, 1, 3, so the id cannot be taken from the
        // position.
        choice(form, type, roomTypeButtonGroup, "roomTypeWordButton", QStringLiteral("字数"), 0,
               true);
        choice(form, type, roomTypeButtonGroup, "roomTypeLockWordButton",
               QStringLiteral("锁定字数"), 2);
        choice(form, type, roomTypeButtonGroup, "roomTypeTimeButton", QStringLiteral("时间"), 1);
        choice(form, type, roomTypeButtonGroup, "roomTypeLockTimeButton",
               QStringLiteral("锁定时间"), 3);

        QHBoxLayout *target = row(layout, "targetLayout");
        label(form, target, "targetLabel", QStringLiteral("目标"));
        targetSpinBox = new QSpinBox(form);
        targetSpinBox->setObjectName(QStringLiteral("targetSpinBox"));
        targetSpinBox->setMinimumWidth(80);
        // The limits for word targets, matching the type checked above; updateTargetRange swaps
        // them when the type changes.
        targetSpinBox->setRange(500, 10000);
        targetSpinBox->setSingleStep(500);
        targetSpinBox->setValue(2000);
        targetSpinBox->setSuffix(QStringLiteral("字"));
        target->addWidget(targetSpinBox);
        QLabel *equipment = label(form, target, "equipmentLabel", QStringLiteral("设备"));
        equipment->setIndent(20);
        equipment->setMinimumWidth(60);
        equipmentLimitGroup = new QButtonGroup(form);
        equipmentLimitGroup->setObjectName(QStringLiteral("equipmentLimitGroup"));
        choice(form, target, equipmentLimitGroup, "equipmentNoLimitButton",
               QStringLiteral("不限制"), 0, true);
        choice(form, target, equipmentLimitGroup, "equipmentOnlyPcButton", QStringLiteral("仅电脑"),
               2);
        target->addStretch(1);

        QHBoxLayout *size = row(layout, "maxUserCountLayout");
        label(form, size, "maxUserCountLabel", QStringLiteral("最大人数"));
        maxUserCountButtonGroup = new QButtonGroup(form);
        maxUserCountButtonGroup->setObjectName(QStringLiteral("maxUserCountButtonGroup"));
        // Here the id is the room size itself, so a new size needs just one more button.
        choice(form, size, maxUserCountButtonGroup, "maxUserCount2Button", QStringLiteral("2"), 2);
        choice(form, size, maxUserCountButtonGroup, "maxUserCount5Button", QStringLiteral("5"), 5);
        choice(form, size, maxUserCountButtonGroup, "maxUserCount10Button", QStringLiteral("10"),
               10, true);
        choice(form, size, maxUserCountButtonGroup, "maxUserCount20Button", QStringLiteral("20"),
               20);

        QHBoxLayout *msg = row(layout, "msgLayout");
        label(form, msg, "msgLabel", QStringLiteral("附加信息"));
        msgLineEdit = new QLineEdit(form);
        msgLineEdit->setObjectName(QStringLiteral("msgLineEdit"));
        // The field cuts longer text, including text set from code.
        msgLineEdit->setMaxLength(30);
        msg->addWidget(msgLineEdit);

        QHBoxLayout *chat = row(layout, "pkAllowChatLayout");
        label(form, chat, "pkAllowChatLabel", QStringLiteral("拼字聊天"));
        allowChatButtonGroup = new QButtonGroup(form);
        allowChatButtonGroup->setObjectName(QStringLiteral("allowChatButtonGroup"));
        // Ids 1 and 0 stand for true and false; the handler tests id != 0 and setRoom maps the
        // bool back the same way.
        choice(form, chat, allowChatButtonGroup, "pkAllowChatYesButton", QStringLiteral("允许"), 1,
               true);
        choice(form, chat, allowChatButtonGroup, "pkAllowChatNoButton", QStringLiteral("不允许"),
               0);
        chat->addStretch(1);

        QHBoxLayout *open = row(layout, "publicRoomLayout");
        label(form, open, "publicLabel", QStringLiteral("是否公开"));
        publicRoomButtonGroup = new QButtonGroup(form);
        publicRoomButtonGroup->setObjectName(QStringLiteral("publicRoomButtonGroup"));
        // The id is the lock flag: 0 for a public room, 1 for a private one with a password.
        choice(form, open, publicRoomButtonGroup, "publicRoomButton", QStringLiteral("公开房间"), 0,
               true)
            ->setMinimumWidth(75);
        choice(form, open, publicRoomButtonGroup, "privateRoomButton", QStringLiteral("私人房间"),
               1)
            ->setMaximumWidth(70);
        open->addStretch(1);

        // A widget of its own instead of a plain row, because a layout cannot be hidden as a
        // whole. It starts hidden, as the default room is public.
        passwordWidget = new QWidget(form);
        passwordWidget->setObjectName(QStringLiteral("passwordWidget"));
        auto *password = new QHBoxLayout(passwordWidget);
        password->setObjectName(QStringLiteral("passwordLayout"));
        password->setContentsMargins(10, 5, 10, 5);
        label(passwordWidget, password, "passwrodLabel", QStringLiteral("房间密码"));
        passwrodLineEdit = new QLineEdit(passwordWidget);
        passwrodLineEdit->setObjectName(QStringLiteral("passwrodLineEdit"));
        passwrodLineEdit->setMaxLength(6);
        password->addWidget(passwrodLineEdit);
        passwordWidget->hide();
        layout->addWidget(passwordWidget);
        layout->addStretch(1);
    }
};

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The constructor picks by index from exactly four entries; keep its divisor in step with
// the list.
const QStringList &PkRoomMsgModifyWidget::slogans()
{
    static const QStringList list{QStringLiteral("只有拼字，才有码字的动力！"),
                                  QStringLiteral("快来拼字呀，我手速贼溜！"),
                                  QStringLiteral("没有什么是拼字不能解决的，如果有，那就两次！"),
                                  QStringLiteral("我不当咸鱼啦，编辑！")};
    return list;
}

PkRoomMsgModifyWidget::PkRoomMsgModifyWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // These defaults repeat the buttons checked and the value set in setupUi. Change both
    // together, or the room and the form differ until setRoom runs.
    m_room.setPkType(0);
    m_room.setPkCount(2000);
    m_room.setEquipmentLimit(0);
    m_room.setMaxLen(10);
    // Seeded with the current second, so two forms made within the same second start with the same
    // slogan. The remainder is 0 to 3: a generated 10 gives 2, the third slogan.
    QRandomGenerator random(quint32(QDateTime::currentSecsSinceEpoch()));
    m_room.setPkMsg(slogans().at(int(random.generate() % 4)));
    m_room.setCanChat(true);
    m_room.setIsLock(false);
    m_room.setPassword(QString());

    // idClicked reports clicks by the user, not setChecked from code. The type is stored first
    // because updateTargetRange reads it from m_room.
    connect(ui->roomTypeButtonGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_room.setPkType(id);
        updateTargetRange();
    });
    connect(ui->targetSpinBox, &QSpinBox::valueChanged, this,
            [this](int value) { m_room.setPkCount(value); });
    connect(ui->equipmentLimitGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_room.setEquipmentLimit(id); });
    connect(ui->maxUserCountButtonGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_room.setMaxLen(id); });
    connect(ui->msgLineEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_room.setPkMsg(text); });
    connect(ui->allowChatButtonGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_room.setCanChat(id != 0); });
    // Going public hides the password row but leaves its text in the field, so it is there again
    // when the room is made private.
    connect(ui->publicRoomButtonGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_room.setIsLock(id != 0);
        ui->passwordWidget->setVisible(id != 0);
    });
    connect(ui->passwrodLineEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_room.setPassword(text); });
}

// Defined here, where Ui is complete; the header only declares it, and unique_ptr needs the full
// type to delete it.
PkRoomMsgModifyWidget::~PkRoomMsgModifyWidget() = default;

void PkRoomMsgModifyWidget::init()
{
    // Passes a copy, so that the argument is not the member that setRoom assigns and the handlers
    // rewrite while it runs.
    setRoom(PkRoom(m_room));
}

PkRoom PkRoomMsgModifyWidget::getRoom() const
{
    return m_room;
}

// Replaces the held room and brings the controls in line with it. The type comes first, since the
// range and unit of the target depend on it.
void PkRoomMsgModifyWidget::setRoom(const PkRoom &room)
{
    m_room = room;
    if (QAbstractButton *b = ui->roomTypeButtonGroup->button(m_room.getPkType()))
        b->setChecked(true);
    updateTargetRange();
    ui->targetSpinBox->setValue(m_room.getPkCount());
    // A target outside the range is shown moved into it; the room holds what is shown.
    m_room.setPkCount(ui->targetSpinBox->value());
    // button() returns null for an id the form does not offer, such as limit 1. The checked button
    // then stays as it was and m_room keeps the value it was given. The size below is treated
    // alike.
    if (QAbstractButton *b = ui->equipmentLimitGroup->button(m_room.getEquipmentLimit()))
        b->setChecked(true);
    if (QAbstractButton *b = ui->maxUserCountButtonGroup->button(m_room.getMaxLen()))
        b->setChecked(true);
    // A message over 30 characters is cut by the field; when that changes the field's text, the
    // handler stores the cut version in m_room.
    ui->msgLineEdit->setText(m_room.getPkMsg());
    // No null check is needed: both groups hold a button for 0 and one for 1.
    ui->allowChatButtonGroup->button(m_room.canChat() ? 1 : 0)->setChecked(true);
    ui->publicRoomButtonGroup->button(m_room.isLock() ? 1 : 0)->setChecked(true);
    // setChecked does not run the click handler, so the row's visibility is set here too.
    ui->passwordWidget->setVisible(m_room.isLock());
    ui->passwrodLineEdit->setText(m_room.getPassword());
}

// Applies the limits and unit for the held type. When the shown value falls outside the new
// limits, the spin box moves it to the nearest one and its handler stores that: a click from words
// to time turns 2000 into 120, and a click back turns 120 into 500. The suffix is display only and
// not part of value().
void PkRoomMsgModifyWidget::updateTargetRange()
{
    if (m_room.getPkType() % 2 != 0) {
        ui->targetSpinBox->setRange(10, 120);
        ui->targetSpinBox->setSuffix(QStringLiteral(" 分钟"));
    } else {
        ui->targetSpinBox->setRange(500, 10000);
        ui->targetSpinBox->setSuffix(QStringLiteral(" 字"));
    }
}
