/*
 * Builds a dialog whose progress bar, line edit and two buttons exist from the start but hidden,
 * and are switched on through setters that return the dialog for chaining. Cancel rejects and Sure
 * accepts. The line edit ties in with Sure: text shorter than m_minLen disables the button
 * whenever the text changes, and the same limit is checked once more on the click. Call
 * setMinLen() before setEditText(), because changing the limit does not look at the text again.
 */
#include "ui/framework/basedialog.h"

#include "core/utils.h"
#include "ui/framework/titlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The widgets belong to their Qt parents, so this struct holds plain pointers and deleting it
// deletes no widget.
struct BaseDialog::Ui
{
    QVBoxLayout *baseDialogLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *title = nullptr;
    QWidget *centralWidget = nullptr;
    QVBoxLayout *centralLayout = nullptr;
    QLabel *content = nullptr;
    QProgressBar *progress = nullptr;
    QLineEdit *editText = nullptr;
    QHBoxLayout *bottonLayout = nullptr;
    QPushButton *sure = nullptr;
    QPushButton *cancel = nullptr;
};

BaseDialog::BaseDialog(QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(new Ui)
{
    setObjectName(QStringLiteral("BaseDialog"));
    resize(320, 180);
    setMaximumWidth(320);
    ui->baseDialogLayout = new QVBoxLayout(this);
    ui->baseDialogLayout->setObjectName(QStringLiteral("baseDialogLayout"));
    ui->baseDialogLayout->setSpacing(0);
    ui->baseDialogLayout->setContentsMargins(0, 0, 0, 0);
    // Qt keeps the dialog at the layout's size hint, so it grows and shrinks as rows are shown or
    // hidden and the user cannot resize it. The resize() above gives way to that.
    ui->baseDialogLayout->setSizeConstraint(QLayout::SetFixedSize);

    ui->titleBar = new TitleBar(this);
    ui->titleBar->setObjectName(QStringLiteral("titleBar"));
    ui->titleBar->setFixedHeight(30);
    ui->title = new QLabel(QStringLiteral("正在导入"), ui->titleBar);
    ui->title->setObjectName(QStringLiteral("title"));
    ui->title->setIndent(10);
    ui->title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui->title->setTextFormat(Qt::PlainText);
    ui->baseDialogLayout->addWidget(ui->titleBar);

    ui->centralWidget = new QWidget(this);
    ui->centralWidget->setObjectName(QStringLiteral("centralWidget"));
    ui->centralLayout = new QVBoxLayout(ui->centralWidget);
    ui->centralLayout->setObjectName(QStringLiteral("centralLayout"));
    ui->centralLayout->setContentsMargins(10, 10, 10, 10);

    ui->content = new QLabel(QStringLiteral("内容"), ui->centralWidget);
    ui->content->setObjectName(QStringLiteral("content"));
    // 300 plus the two side margins of 10 gives the 320 px set above.
    ui->content->setMinimumWidth(300);
    ui->content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    ui->content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->content->setWordWrap(true);
    ui->content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    ui->content->setTextFormat(Qt::AutoText);
    ui->centralLayout->addWidget(ui->content);

    ui->progress = new QProgressBar(ui->centralWidget);
    ui->progress->setObjectName(QStringLiteral("progress"));
    ui->centralLayout->addWidget(ui->progress);

    ui->editText = new QLineEdit(ui->centralWidget);
    ui->editText->setObjectName(QStringLiteral("editText"));
    ui->centralLayout->addWidget(ui->editText);

    ui->bottonLayout = new QHBoxLayout();
    ui->bottonLayout->setObjectName(QStringLiteral("bottonLayout"));
    ui->bottonLayout->setSpacing(0);
    ui->bottonLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->sure = new QPushButton(QStringLiteral("确定"), ui->centralWidget);
    ui->sure->setObjectName(QStringLiteral("sure"));
    ui->sure->setShortcut(QKeySequence(QStringLiteral("Return")));
    ui->sure->setMinimumWidth(60);
    // Neither button takes the focus, so it stays in the line edit while typing. Return works
    // through the shortcut, which does nothing while the button is hidden or disabled.
    ui->sure->setFocusPolicy(Qt::NoFocus);
    ui->bottonLayout->addWidget(ui->sure);
    ui->cancel = new QPushButton(QStringLiteral("取消"), ui->centralWidget);
    ui->cancel->setObjectName(QStringLiteral("cancel"));
    ui->cancel->setMinimumWidth(60);
    ui->cancel->setFocusPolicy(Qt::NoFocus);
    ui->bottonLayout->addWidget(ui->cancel);
    ui->centralLayout->addLayout(ui->bottonLayout);
    ui->baseDialogLayout->addWidget(ui->centralWidget);

    m_minLen = 1;
    setTitleBar(ui->titleBar, ui->title);
    Utils::setHideBorder(this, false);

    ui->titleBar->setButtonsVisible(false);
    ui->progress->hide();
    ui->editText->hide();
    ui->cancel->hide();
    ui->sure->hide();

    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->sure, &QPushButton::clicked, this, &BaseDialog::onSureClicked);
    connect(ui->editText, &QLineEdit::textChanged, this, &BaseDialog::onEditTextChanged);
}

BaseDialog::~BaseDialog()
{
    delete ui;
}

QString BaseDialog::getEditText() const
{
    return ui->editText->text();
}

// Also runs when setEditText() changes the text. With m_minLen 3, "ab" disables Sure and "abc"
// enables it.
void BaseDialog::onEditTextChanged(const QString &text)
{
    ui->sure->setEnabled(text.length() >= m_minLen);
}

// Sure can be enabled over a text that is too short, since setSureVisible(true) enables it without
// looking. The limit counts only if the edit was switched on; isHidden() asks about that alone and
// not whether the dialog is on screen. After a refusal the next long enough text enables the
// button again.
void BaseDialog::onSureClicked()
{
    if (!ui->editText->isHidden() && ui->editText->text().length() < m_minLen) {
        ui->sure->setEnabled(false);
        return;
    }
    accept();
}

BaseDialog *BaseDialog::setTitle(const QString &title)
{
    ui->title->setText(title);
    return this;
}

BaseDialog *BaseDialog::setProgressVisible(bool visible)
{
    ui->progress->setVisible(visible);
    return this;
}

// The fraction is dropped, so 99.9 shows 99. QProgressBar ignores values outside its range, which
// is 0 to 100 by default.
BaseDialog *BaseDialog::setProgress(float progress)
{
    ui->progress->setValue(int(progress));
    return this;
}

BaseDialog *BaseDialog::setContent(const QString &content)
{
    ui->content->setText(content);
    return this;
}

BaseDialog *BaseDialog::setSureVisible(bool visible)
{
    ui->sure->setVisible(visible);
    ui->sure->setEnabled(visible);
    return this;
}

BaseDialog *BaseDialog::setCancelVisible(bool visible)
{
    ui->cancel->setVisible(visible);
    ui->cancel->setEnabled(visible);
    return this;
}

BaseDialog *BaseDialog::setEditVisible(bool visible)
{
    ui->editText->setVisible(visible);
    // On a dialog not yet shown, Qt remembers the request and gives the edit the focus when it
    // appears.
    if (visible)
        ui->editText->setFocus();
    return this;
}

BaseDialog *BaseDialog::setEditText(const QString &text)
{
    ui->editText->setText(text);
    return this;
}

BaseDialog *BaseDialog::setMinLen(int len)
{
    m_minLen = len;
    return this;
}

// Text already longer than len is cut by QLineEdit.
BaseDialog *BaseDialog::setMaxLen(int len)
{
    ui->editText->setMaxLength(len);
    return this;
}

BaseDialog *BaseDialog::setTextFormat(Qt::TextFormat textFormat)
{
    ui->content->setTextFormat(textFormat);
    return this;
}
