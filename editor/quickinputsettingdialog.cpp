/*
 * Shows a book's quick inputs in a two-column table and carries changes straight through to the
 * book. init loads the rows, fills the model and connects the buttons and the delegate. m_rows and
 * the model run in parallel: row n of the table is m_rows[n], so both must grow and shrink
 * together. Adding and removing ask the book first and touch the two lists only on success, while
 * a cell edit arrives from the delegate after the model has changed. Without a book the table
 * stays empty and these actions return at once.
 */
#include "editor/quickinputsettingdialog.h"

#include "book/onebook.h"
#include "core/utils.h"
#include "db/quickinput.h"
#include "editor/quickinputlistdelegate.h"
#include "ui/framework/titlebar.h"
#include "widgets/svgtoolbutton.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// The delegate picks its key editor by the same column number, so a change here must be made there
// too.
constexpr int KeyColumn = 0;
constexpr int TextColumn = 1;
} // namespace

// The header only declares this type. The unique_ptr needs it complete when it is destroyed, which
// is why the dialog's destructor is defined further down, after this struct.
struct QuickInputSettingDialog::Ui
{
    QVBoxLayout *quickInputLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QTableView *tableView = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    SvgToolButton *add = nullptr;
    SvgToolButton *remove = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("QuickInputSettingDialog"));
        dialog->resize(400, 300);
        dialog->setWindowTitle(QStringLiteral("QuickInputSettingDialog"));

        // The outer layout has no margins, so the title bar reaches the dialog's edges; the inner
        // one sets the table and buttons 9 px in.
        quickInputLayout = new QVBoxLayout(dialog);
        quickInputLayout->setObjectName(QStringLiteral("quickInputLayout"));
        quickInputLayout->setSpacing(0);
        quickInputLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        // A child of the title bar in no layout here, hence the fixed geometry.
        titleLabel = new QLabel(QStringLiteral("快捷输入设置"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setGeometry(0, 0, 81, 16);
        titleLabel->setIndent(10);
        quickInputLayout->addWidget(titleBar);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(0);
        mainLayout->setContentsMargins(9, 9, 9, 9);

        tableView = new QTableView(dialog);
        tableView->setObjectName(QStringLiteral("tableView"));
        // One whole row at a time, which fits removeCurrentRow: it works on the current index
        // alone.
        tableView->setSelectionMode(QAbstractItemView::SingleSelection);
        tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        mainLayout->addWidget(tableView);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        add = new SvgToolButton(dialog);
        add->setObjectName(QStringLiteral("add"));
        add->setSvgFile(QStringLiteral(":/res/svg/ic_add.svg"));
        remove = new SvgToolButton(dialog);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setSvgFile(QStringLiteral(":/res/svg/ic_reduce.svg"));
        horizontalLayout->addWidget(add);
        horizontalLayout->addWidget(remove);
        // The expanding spacer takes the spare width and keeps the two buttons at the left.
        horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        mainLayout->addLayout(horizontalLayout);

        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        mainLayout->addWidget(buttonBox);
        quickInputLayout->addLayout(mainLayout);
    }
};

QuickInputSettingDialog::QuickInputSettingDialog(const QSharedPointer<OneBook> &book,
                                                 QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
    , m_book(book)
{
    // Has to come first: the fields of Ui are null until the widgets are built, and the next call
    // hands two of them on.
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    Utils::setHideBorder(this, false);
}

QuickInputSettingDialog::~QuickInputSettingDialog() = default;

void QuickInputSettingDialog::init()
{
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::close);

    // Model and delegate belong to the table view, so the dialog's pointers to them don't own
    // anything.
    m_model = new QStandardItemModel(0, 2, ui->tableView);
    m_model->setHorizontalHeaderLabels({QStringLiteral("快捷键"), QStringLiteral("文本")});
    m_delegate = new QuickInputListDelegate(ui->tableView);
    ui->tableView->setModel(m_model);
    ui->tableView->setItemDelegate(m_delegate);
    // Column settings must follow setModel, since the header has no sections until a model
    // supplies them.
    ui->tableView->setColumnWidth(KeyColumn, 120);
    ui->tableView->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);

    // A null book gives an empty list, so the loop adds nothing.
    m_rows = m_book ? m_book->getAllQuickInput() : QList<QSharedPointer<QuickInput>>();
    for (const QSharedPointer<QuickInput> &row : std::as_const(m_rows)) {
        m_model->appendRow({new QStandardItem(row->key()), new QStandardItem(row->value())});
        // The row was just appended, so its number is the row count less one. The vertical header
        // shows the row's id in place of a running number.
        m_model->setVerticalHeaderItem(m_model->rowCount() - 1,
                                       new QStandardItem(row->id().toString()));
    }

    connect(ui->add, &QAbstractButton::clicked, this, &QuickInputSettingDialog::addRow);
    connect(ui->remove, &QAbstractButton::clicked, this,
            &QuickInputSettingDialog::removeCurrentRow);
    // Listens to the delegate, not to the model's change signals, so that rows appended by code
    // don't count as edits and cause a write.
    connect(m_delegate, &QuickInputListDelegate::onEdited, this,
            &QuickInputSettingDialog::writeBack);
}

void QuickInputSettingDialog::addRow()
{
    if (!m_book)
        return;
    auto row = QSharedPointer<QuickInput>::create();
    row->setKey(QStringLiteral(""));
    row->setValue(QStringLiteral(""));
    // The book logs a failure; the table then stays as it is.
    if (!m_book->insertQuickInput(row.data()))
        return;
    // Appended at the end of both lists, which keeps their indexes equal.
    m_rows.append(row);
    m_model->appendRow({new QStandardItem(QString()), new QStandardItem(QString())});
    const int at = m_model->rowCount() - 1;
    m_model->setVerticalHeaderItem(at, new QStandardItem(row->id().toString()));
    // The new row becomes current, so a click on remove right afterwards takes this one.
    ui->tableView->setCurrentIndex(m_model->index(at, KeyColumn));
}

void QuickInputSettingDialog::removeCurrentRow()
{
    const QModelIndex current = ui->tableView->currentIndex();
    // With no current cell the index is invalid. The size check keeps a row number beyond m_rows
    // from being used.
    if (!m_book || !current.isValid() || current.row() >= m_rows.size())
        return;
    // The number is copied for both removals, since a QModelIndex shouldn't be relied on once its
    // model changes.
    const int at = current.row();
    // The book gets the row object while m_rows still holds it; removeAt then drops the dialog's
    // reference.
    if (!m_book->deleteQuickInput(m_rows[at].data()))
        return;
    m_rows.removeAt(at);
    m_model->removeRow(at);
}

void QuickInputSettingDialog::writeBack(const QModelIndex &index, const QVariant &data)
{
    if (!m_book || !index.isValid() || index.row() >= m_rows.size())
        return;
    // The table row leads to the shared object; changing one field and passing the whole object on
    // keeps its other field as it was.
    const QSharedPointer<QuickInput> &row = m_rows[index.row()];
    if (index.column() == KeyColumn)
        row->setKey(data.toString());
    else if (index.column() == TextColumn)
        row->setValue(data.toString());
    // The book logs a failure; the dialog goes on without a notice.
    m_book->updateQuickInput(row.data());
}
