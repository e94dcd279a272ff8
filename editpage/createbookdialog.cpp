/*
 * Builds the book form in code, fills it from an existing book, and on acceptance writes the
 * answers back or creates a new book from them. m_book decides between the two: when set, the form
 * edits that book; when null, accepting creates one and stores it there. The constructor lays out
 * the widgets, init fills them and connects the buttons, and onAccepted checks the input before it
 * writes anything. A chosen cover waits in m_cover until then, so cancelling leaves the book as it
 * was.
 */
#include "editpage/createbookdialog.h"

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/utils.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"
#include "widgets/pasteguard.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kNameMax = 30;
constexpr int kIntroductionMax = 500;

// The object name lets a style sheet address the label. With enabled = false the label is drawn
// greyed, as used for the headings above a group of fields. The parent owns it.
QLabel *sectionLabel(QWidget *parent, const char *name, const QString &text, bool enabled = true)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setIndent(10);
    label->setEnabled(enabled);
    return label;
}

} // namespace

// Holds plain pointers only: the dialog owns the widgets through Qt's parent chain, so this struct
// deletes nothing.
struct CreateBookDialog::Ui
{
    QVBoxLayout *createBookLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *bookImage = nullptr;
    QLineEdit *bookNameEdit = nullptr;
    QPlainTextEdit *introductionEdit = nullptr;
    QLineEdit *subName = nullptr;
    QLineEdit *chapName = nullptr;
    QSpinBox *autoDividerSpinBox = nullptr;
    QDoubleSpinBox *feeSpinBox = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("CreateBookDialog"));
        dialog->resize(400, 330);
        dialog->setMinimumSize(400, 330);
        dialog->setWindowTitle(QStringLiteral("新建书籍"));
        createBookLayout = new QVBoxLayout(dialog);
        createBookLayout->setObjectName(QStringLiteral("createBookLayout"));
        createBookLayout->setSpacing(5);
        createBookLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("新建书籍"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setGeometry(10, 0, 61, 16);
        titleLabel->setIndent(10);
        createBookLayout->addWidget(titleBar);

        auto *bookMsgLayout = new QHBoxLayout();
        bookMsgLayout->setObjectName(QStringLiteral("bookMsgLayout"));
        bookMsgLayout->setSpacing(10);
        bookMsgLayout->setContentsMargins(10, 10, 10, 10);
        bookImage = new QPushButton(dialog);
        bookImage->setObjectName(QStringLiteral("bookImage"));
        // 90 x 120 has the same 3:4 shape as the 120 x 160 picture that chooseCover asks for, so a
        // chosen cover fills the button without bars.
        bookImage->setFixedSize(90, 120);
        bookImage->setFlat(true);
        bookImage->setCursor(Qt::PointingHandCursor);
        bookImage->setIcon(QIcon(QStringLiteral(":/res/image/default_book_image.png")));
        bookImage->setIconSize(QSize(90, 120));
        bookMsgLayout->addWidget(bookImage);
        auto *bookMsgFormLayout = new QFormLayout();
        bookMsgFormLayout->setObjectName(QStringLiteral("bookMsgFormLayout"));
        bookMsgFormLayout->setContentsMargins(0, 0, 0, 0);
        bookNameEdit = new QLineEdit(dialog);
        bookNameEdit->setObjectName(QStringLiteral("bookNameEdit"));
        // The limit also cuts text that is set from code, not only typed text, which is why init
        // remembers what the field really shows.
        bookNameEdit->setMaxLength(kNameMax);
        bookNameEdit->setPlaceholderText(QStringLiteral("书籍名称 (最多30字)"));
        bookMsgFormLayout->addRow(sectionLabel(dialog, "label_3", QStringLiteral("书名")),
                                  bookNameEdit);
        // QPlainTextEdit has no maximum length of its own, so the limit for the introduction is
        // checked in onAccepted.
        introductionEdit = new PasteGuarded<QPlainTextEdit>(dialog);
        introductionEdit->setObjectName(QStringLiteral("introductionEdit"));
        introductionEdit->setPlaceholderText(QStringLiteral("请输入简介 (最多500字，可选)"));
        bookMsgFormLayout->addRow(sectionLabel(dialog, "label_5", QStringLiteral("简介")),
                                  introductionEdit);
        bookMsgLayout->addLayout(bookMsgFormLayout);
        createBookLayout->addLayout(bookMsgLayout);

        createBookLayout->addWidget(sectionLabel(
            dialog, "subChapNameLabel",
            QStringLiteral("分卷和章节标题前缀 (%n为阿拉伯数字，%N为中文数字)"), false));
        auto *subChapNameLayout = new QHBoxLayout();
        subChapNameLayout->setObjectName(QStringLiteral("subChapNameLayout"));
        subChapNameLayout->setContentsMargins(0, 0, 10, 10);
        subChapNameLayout->addWidget(sectionLabel(dialog, "subNameLabel", QStringLiteral("分卷")));
        subName = new QLineEdit(dialog);
        subName->setObjectName(QStringLiteral("subName"));
        subName->setMaxLength(kNameMax);
        // A placeholder is only a hint: a field left empty gives an empty text, not this pattern.
        subName->setPlaceholderText(QStringLiteral("第%n卷"));
        subChapNameLayout->addWidget(subName, 1);
        subChapNameLayout->addWidget(sectionLabel(dialog, "chapNameLabel", QStringLiteral("章节")));
        chapName = new QLineEdit(dialog);
        chapName->setObjectName(QStringLiteral("chapName"));
        chapName->setMaxLength(kNameMax);
        chapName->setPlaceholderText(QStringLiteral("第%n章"));
        subChapNameLayout->addWidget(chapName, 1);
        createBookLayout->addLayout(subChapNameLayout);

        createBookLayout->addWidget(
            sectionLabel(dialog, "otherLabel", QStringLiteral("其他"), false));
        auto *otherLayout = new QHBoxLayout();
        otherLayout->setObjectName(QStringLiteral("otherLayout"));
        otherLayout->setContentsMargins(0, 0, 10, 0);
        otherLayout->addWidget(
            sectionLabel(dialog, "autoDividerLabel", QStringLiteral("自动分章(字)")));
        autoDividerSpinBox = new QSpinBox(dialog);
        autoDividerSpinBox->setObjectName(QStringLiteral("autoDividerSpinBox"));
        autoDividerSpinBox->setRange(0, 50000);
        // The step applies to the arrows; a typed value between two steps, such as 2050, is kept.
        autoDividerSpinBox->setSingleStep(100);
        otherLayout->addWidget(autoDividerSpinBox, 1);
        otherLayout->addWidget(sectionLabel(dialog, "feeLabel", QStringLiteral("千字稿费(元)")));
        feeSpinBox = new QDoubleSpinBox(dialog);
        feeSpinBox->setObjectName(QStringLiteral("feeSpinBox"));
        feeSpinBox->setRange(0, 999.99);
        feeSpinBox->setDecimals(2);
        otherLayout->addWidget(feeSpinBox, 1);
        createBookLayout->addLayout(otherLayout);
        createBookLayout->addItem(
            new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

        auto *bottomLayout = new QHBoxLayout();
        bottomLayout->setObjectName(QStringLiteral("bottomLayout"));
        bottomLayout->setSpacing(6);
        bottomLayout->setContentsMargins(0, 0, 10, 10);
        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        bottomLayout->addWidget(buttonBox);
        createBookLayout->addLayout(bottomLayout);
    }
};

// setupUi comes first because the title bar and button box it makes are used right after it. The
// group name matters only when a book is created.
CreateBookDialog::CreateBookDialog(QWidget *parent, QSharedPointer<OneBook> book,
                                   const QString &groupName)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
    , m_book(std::move(book))
    , m_groupName(groupName)
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    Utils::setHideBorder(this, false);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    if (QLayout *layout = ui->buttonBox->layout())
        layout->setSpacing(0);
}

// Defined here, where Ui is complete: std::unique_ptr cannot delete a type that the header only
// declares.
CreateBookDialog::~CreateBookDialog() = default;

// Returns a reference to the member, so copy the pointer to keep the book longer than the dialog.
// After a cancelled creation it is null, but after a cancelled edit it still holds the book: the
// result of exec, not this pointer, tells whether the form was accepted.
QSharedPointer<OneBook> &CreateBookDialog::getBook()
{
    return m_book;
}

// Has to run once per dialog. Before it OK and Cancel are not connected, and a second run would
// connect them again, so that one click called onAccepted twice.
void CreateBookDialog::init()
{
    if (m_book) {
        setWindowTitle(QStringLiteral("修改书籍"));
        ui->titleLabel->setText(QStringLiteral("修改书籍"));
        // A book without a picture of its own keeps the default cover from setupUi.
        if (!m_book->isDefaultImage())
            ui->bookImage->setIcon(m_book->getBookImage());
        ui->bookNameEdit->setText(m_book->getBookName());
        ui->introductionEdit->setPlainText(m_book->getIntroduction());
        ui->subName->setText(m_book->getSubNamePrefix());
        ui->chapName->setText(m_book->getChapNamePrefix());
        ui->autoDividerSpinBox->setValue(m_book->getAutoDivider());
        // The price is written back as a float, which holds 12.34 as about 12.3400002; the box
        // rounds to two decimals and shows 12.34 again.
        ui->feeSpinBox->setValue(double(m_book->getFeePrice()));
        // The edits cut longer stored texts to their maximum; that is no change.
        m_shownName = ui->bookNameEdit->text();
        m_shownSubName = ui->subName->text();
        m_shownChapName = ui->chapName->text();
    }
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CreateBookDialog::onAccepted);
    connect(ui->bookImage, &QPushButton::clicked, this, &CreateBookDialog::chooseCover);
}

void CreateBookDialog::chooseCover()
{
    const QPixmap cover = DialogUtil::cropImage(parentWidget(), 120, 160);
    // A null picture keeps the cover chosen before, if there was one.
    if (cover.isNull())
        return;
    m_cover = cover;
    ui->bookImage->setIcon(QIcon(m_cover));
}

void CreateBookDialog::errorToast(const QString &text)
{
    DialogUtil::showToast(this, text, ToastType::Error, ToastPos::TopCenter, 4000);
}

// Both checks come before the first write and return without accept, so a refused form stays open
// with the author's input.
void CreateBookDialog::onAccepted()
{
    const QString name = ui->bookNameEdit->text();
    if (name.isEmpty()) {
        errorToast(QStringLiteral("书名不能为空"));
        return;
    }
    const QString introduction = ui->introductionEdit->toPlainText();
    // size() counts UTF-16 units: 500 pass and 501 are refused, and a character outside the basic
    // plane, such as many emoji, counts as two.
    if (introduction.size() > kIntroductionMax) {
        errorToast(QStringLiteral("简介字数不能大于500字"));
        return;
    }
    const QString subName = ui->subName->text();
    const QString chapName = ui->chapName->text();
    if (m_book) {
        // An untouched field must not be written. A stored name of 40 characters is shown as its
        // first 30, and saving those would cut the name for good.
        if (name != m_shownName && name != m_book->getBookName())
            m_book->setBookName(name, true);
        if (!m_cover.isNull())
            m_book->setBookImage(m_cover, true);
        // An emptied prefix is skipped, so an existing book keeps the one it has. When a book is
        // created, an empty prefix is passed on as it is.
        if (!subName.isEmpty() && subName != m_shownSubName)
            m_book->setSubNamePrefix(subName);
        if (!chapName.isEmpty() && chapName != m_shownChapName)
            m_book->setChapNamePrefix(chapName);
    } else {
        m_book = BookManager::creteOneBook(name, CloudUtil::getUserId(), m_cover, m_groupName,
                                           false, 0, introduction, subName, chapName);
        // A failed creation leaves m_book null, so the next OK tries to create the book again
        // instead of editing one.
        if (!m_book) {
            errorToast(QStringLiteral("未知原因创建书籍失败"));
            return;
        }
    }
    // From here on both ways run the same code. A new book was already given its introduction in
    // creteOneBook, so this writes only if the book holds something else.
    if (introduction != m_book->getIntroduction())
        m_book->setIntroduction(introduction, true);
    m_book->setAutoDivider(ui->autoDividerSpinBox->value());
    m_book->setFeePrice(float(ui->feeSpinBox->value()));
    // Comes after the last setter, so the call finds the changed fields in the book.
    m_book->getCloudStatus(true);
    accept();
}
