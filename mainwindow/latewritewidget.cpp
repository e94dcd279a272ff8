/*
 * Shows one book, held by shared pointer, in a card whose widgets are built once and refilled by
 * init(). A bus message replaces the book and runs init() again, which fills and shows the
 * content, or leaves it hidden and shows the empty text when there is no book. The button sends
 * the held book back over the bus for opening.
 */
#include "mainwindow/latewritewidget.h"

#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/quiettext.h"
#include "core/utils.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/svglabel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

struct LateWriteWidget::Ui
{
    QLabel *title = nullptr;
    QWidget *mainWidget = nullptr;
    QLabel *imageView = nullptr;
    QLabel *bookName = nullptr;
    SvgLabel *wordCount = nullptr;
    SvgLabel *lateChapter = nullptr;
    SvgLabel *lateTime = nullptr;
    QPushButton *continueWrite = nullptr;

    // The label gets its parent here, which owns it; the object name is what style sheets can
    // select it by.
    SvgLabel *iconLabel(QWidget *parent, const char *name, const char *svg)
    {
        auto *label = new SvgLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setSvgFile(QString::fromLatin1(svg));
        return label;
    }

    // The sample text stands until init() sets real values. Plain text matters for the chapter
    // label, whose text comes from the book and could otherwise be taken for markup.
    SvgLabel *valueLabel(QWidget *parent, const char *name, const QString &sample)
    {
        auto *label = new SvgLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setText(sample);
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    void setupUi(QWidget *card)
    {
        card->setObjectName(QStringLiteral("LateWriteWidget"));
        card->resize(330, 180);
        // The fixed height leaves little room: outer margins of 12 and a cover of 120 with 20 of
        // margins make 152, so 28 remain for the title and the layout's spacing.
        card->setFixedHeight(180);
        auto *layout = new QVBoxLayout(card);
        layout->setObjectName(QStringLiteral("verticalLayout"));
        layout->setContentsMargins(10, 6, 10, 6);
        title = new QLabel(QStringLiteral("最近创作"), card);
        title->setObjectName(QStringLiteral("title"));
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout->addWidget(title);
        mainWidget = new QWidget(card);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        auto *mainLayout = new QHBoxLayout(mainWidget);
        mainLayout->setSpacing(10);
        // A margin of -1 leaves the right side to the default of the widget style.
        mainLayout->setContentsMargins(10, 10, -1, 10);
        imageView = new QLabel(mainWidget);
        imageView->setObjectName(QStringLiteral("imageView"));
        imageView->setFixedSize(90, 120);
        // The label has a fixed size, so a cover of other dimensions is stretched to 90 x 120 and
        // its proportions are not kept.
        imageView->setScaledContents(true);
        imageView->setPixmap(QPixmap(QStringLiteral(":/res/image/default_book_image.png")));
        mainLayout->addWidget(imageView);
        auto *column = new QVBoxLayout();
        column->setSpacing(4);
        bookName = new QLabel(QStringLiteral("书名"), mainWidget);
        bookName->setObjectName(QStringLiteral("bookName"));
        bookName->setStyleSheet(QStringLiteral("font-size:19px;"));
        bookName->setTextFormat(Qt::PlainText);
        column->addWidget(bookName);
        auto *form = new QFormLayout();
        form->setObjectName(QStringLiteral("formLayout"));
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setVerticalSpacing(2);
        wordCount = valueLabel(mainWidget, "wordCount", QStringLiteral("0 字"));
        form->addRow(iconLabel(mainWidget, "img1", ":/res/svg/ic_count.svg"), wordCount);
        lateChapter = valueLabel(mainWidget, "lateChapter", QStringLiteral("第一章"));
        form->addRow(iconLabel(mainWidget, "img2", ":/res/svg/ic_progress.svg"), lateChapter);
        lateTime = valueLabel(mainWidget, "lateTime", QStringLiteral("刚刚"));
        form->addRow(iconLabel(mainWidget, "img3", ":/res/svg/ic_history.svg"), lateTime);
        column->addLayout(form);
        continueWrite = new QPushButton(QStringLiteral("继续创作"), mainWidget);
        continueWrite->setObjectName(QStringLiteral("continueWrite"));
        continueWrite->setFixedSize(100, 32);
        column->addWidget(continueWrite, 0, Qt::AlignRight | Qt::AlignBottom);
        mainLayout->addLayout(column, 1);
        layout->addWidget(mainWidget, 1);
        layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
};

LateWriteWidget::LateWriteWidget(QWidget *parent)
    : EmptyWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    EventBus::subscribe(this, {BusEvent::latestBookChanged});
    connect(ui->continueWrite, &QPushButton::clicked, this, [this] {
        // The bus takes a non-const pointer, so it gets the address of a local copy. The copy also
        // keeps the book alive should a receiver cause the card to switch to another book during
        // the call.
        QSharedPointer<OneBook> book = m_book;
        EventBus::post(BusEvent::openBook, &book);
    });
}

LateWriteWidget::~LateWriteWidget()
{
    EventBus::unsubscribe(this);
}

// The message is the address of a shared pointer to the book, not of the book itself. It is copied
// at once, so the card holds its own reference and the sender's pointer may go. A null message
// clears the card.
void LateWriteWidget::onEventBus(int event, void *msg)
{
    if (event != BusEvent::latestBookChanged)
        return;
    const auto *book = static_cast<QSharedPointer<OneBook> *>(msg);
    m_book = book ? *book : QSharedPointer<OneBook>();
    init();
}

// Runs again on each change of book, so it starts by hiding the content of the one before. With no
// book the content stays hidden, and with it the button, which therefore cannot be clicked for a
// null book.
void LateWriteWidget::init()
{
    ui->mainWidget->hide();
    // Held weakly, because the loading dialog may already be gone when it is to be closed.
    const QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("加载中..."));
    if (m_book) {
        ui->bookName->setText(m_book->getBookName());
        ui->imageView->setPixmap(m_book->getBookImage().pixmap(ui->imageView->sizeHint()));
        ui->wordCount->setText(QStringLiteral("%1 字").arg(m_book->getWordCount(false)));
        const QString progress = m_book->getProgress();
        // A book without any progress text shows "暂无" instead of a blank line.
        ui->lateChapter->setText(progress.isEmpty() ? QStringLiteral("暂无") : progress);
        ui->lateTime->setText(Utils::timeAgoText(m_book->getUpdatedAt()));
        ui->mainWidget->show();
    }
    if (loading)
        loading->close();
    // Covers both cases: a null book turns the empty text on, a set one turns it off again after
    // an earlier null.
    showEmpty(!m_book, QStringLiteral("暂无记录"));
    update();
}

// Starts from the colour the painter already has, so the empty text depends on the pen set before
// this call.
void LateWriteWidget::setEmptyTextPen(QPainter *painter) const
{
    QuietText::apply(painter, painter->pen().color());
}
