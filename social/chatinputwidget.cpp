/*
 * Takes a typed chat message, checks it and offers it to the owner. A click on the button and the
 * Enter event of the text field both end in checkAndSend, so they share one throttle, kept in
 * m_lastSendTime. The checks run in a fixed order: time, empty text, length, then the owner's
 * answer to the send signal. An accepted text is cleared, while a refused one stays in the field
 * and the reason appears as a toast.
 */
#include "social/chatinputwidget.h"

#include "social/texteditentereventfilter.h"
#include "ui/framework/dialogutil.h"
#include "widgets/pasteguard.h"
#include "widgets/svgtoolbutton.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Holds plain pointers and owns nothing: the widgets belong to the box and the tool row's layout
// to the outer layout, so Qt's parent chain deletes them.
struct ChatInputWidget::Ui
{
    QVBoxLayout *inputLayout = nullptr;
    QHBoxLayout *inputToolLayout = nullptr;
    SvgToolButton *emotionToolButton = nullptr;
    QPlainTextEdit *inputTextEdit = nullptr;
    QPushButton *sendButton = nullptr;

    void setupUi(QFrame *box)
    {
        box->setObjectName(QStringLiteral("ChatInputWidget"));
        box->setWindowTitle(QStringLiteral("ChatInputWidget"));
        box->resize(300, 150);
        box->setMinimumSize(300, 100);

        inputLayout = new QVBoxLayout(box);
        inputLayout->setObjectName(QStringLiteral("inputLayout"));
        inputLayout->setSpacing(0);
        inputLayout->setContentsMargins(5, 5, 5, 5);

        inputToolLayout = new QHBoxLayout();
        inputToolLayout->setObjectName(QStringLiteral("inputToolLayout"));
        inputToolLayout->setSpacing(0);
        emotionToolButton = new SvgToolButton(box);
        emotionToolButton->setObjectName(QStringLiteral("emotionToolButton"));
        emotionToolButton->setSvgFile(QStringLiteral(":/res/svg/ic_emotion.svg"));
        emotionToolButton->setToolTip(QStringLiteral("表情"));
        emotionToolButton->setIconSize(QSize(20, 20));
        emotionToolButton->setShowRedPoint(false);
        emotionToolButton->setFocusPolicy(Qt::NoFocus);
        emotionToolButton->setEnabled(false);
        inputToolLayout->addWidget(emotionToolButton);
        inputToolLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        inputLayout->addLayout(inputToolLayout);

        inputTextEdit = new PasteGuarded<QPlainTextEdit>(box);
        inputTextEdit->setObjectName(QStringLiteral("inputTextEdit"));
        inputTextEdit->setMinimumWidth(100);
        inputLayout->addWidget(inputTextEdit);

        sendButton = new QPushButton(box);
        sendButton->setObjectName(QStringLiteral("sendButton"));
        sendButton->setText(QStringLiteral("发送"));
        sendButton->setToolTip(QStringLiteral("Enter发送, Shift+Enter换行"));
        sendButton->setFixedWidth(75);
        sendButton->setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus in the text field, so the user can go on typing.
        sendButton->setFocusPolicy(Qt::NoFocus);
        inputLayout->addWidget(sendButton, 0, Qt::AlignRight);
    }
};

ChatInputWidget::ChatInputWidget(QWidget *parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui>())
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    ui->setupUi(this);
    auto *filter = new TextEditEnterEventFilter(ui->inputTextEdit);
    ui->inputTextEdit->installEventFilter(filter);
    connect(ui->sendButton, &QPushButton::clicked, this, &ChatInputWidget::checkAndSend);
    connect(filter, &TextEditEnterEventFilter::enterEvent, this, &ChatInputWidget::checkAndSend);
}

ChatInputWidget::~ChatInputWidget() = default;

QPlainTextEdit *ChatInputWidget::textEdit() const
{
    return ui->inputTextEdit;
}

QPushButton *ChatInputWidget::sendButton() const
{
    return ui->sendButton;
}

// The function is called untested and must not be empty. The last send time is kept, so a clock
// that reads earlier than it blocks sending until it has caught up.
void ChatInputWidget::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void ChatInputWidget::checkAndSend()
{
    const qint64 now = m_clock();
    // Whole seconds are compared: attempts at 100.1 and 100.9 both read 100, so the second is
    // refused, while 100.9 and 101.0 both pass. This refusal leaves the stored time alone, so
    // hasty clicks don't prolong the wait.
    if (now - m_lastSendTime < 1) {
        showError(QStringLiteral("发送过快"));
        return;
    }
    const QString text = ui->inputTextEdit->toPlainText();
    // A refused attempt opens a new one-second window as well.
    m_lastSendTime = now;
    // Spaces or line breaks alone are not empty and go on to the owner.
    if (text.isEmpty()) {
        showError(QStringLiteral("请输入内容"));
        return;
    }
    // Exactly 1000 units still pass. An emoji outside the basic plane counts as two, so 500 of
    // them fit and 501 don't.
    if (text.size() > MaxLength) {
        showError(QStringLiteral("不能超过1000个字符"));
        return;
    }
    // With no slot connected the signal returns an empty string, which counts as acceptance and
    // clears the field.
    const QString error = emit send(text);
    if (error.isEmpty())
        ui->inputTextEdit->clear();
    else
        showError(error);
}

void ChatInputWidget::showError(const QString &text)
{
    QPointer<ToastDialog> toast =
        DialogUtil::showToast(this, text, ToastType::Error, ToastPos::TopCenter, 4000);
    // The owner's reason may carry a user's words: never markup.
    if (toast)
        toast->setTextFormat(Qt::PlainText);
}
