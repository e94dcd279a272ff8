/*
 * Loads the signed-in user's deleted books into one shared group, which the list model shows and
 * the count label reads. A click on a row's button arrives through the delegate and either
 * restores that book or removes its file, while the button above the list removes the files of the
 * whole group. Both ways of removing first pass through keepWaitingDeletion(), so that a cloud
 * deletion still marked as waiting outlives the file. Restoring settles the book's cloud link and
 * mark before it renames the file. The constructor builds the widgets; model, delegate and click
 * handling exist from init() on.
 */
#include "mainwindow/bookrecycledialog.h"

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/bookrecycledelegate.h"
#include "mainwindow/pendingbookdeletions.h"
#include "mainwindow/shelflog.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"
#include "widgets/svgpushbutton.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

// Holds plain pointers to the widgets. The dialog owns them through Qt parenting, so this struct
// deletes nothing.
struct BookRecycleDialog::Ui
{
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *bookCountLabel = nullptr;
    SvgPushButton *deleteAllButton = nullptr;
    QListView *listView = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("BookRecycleDialog"));
        dialog->resize(280, 450);
        dialog->setMinimumSize(260, 300);
        dialog->setWindowTitle(QStringLiteral("书籍回收站"));
        auto *mainLayout = new QVBoxLayout(dialog);
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(0);
        mainLayout->setContentsMargins(0, 0, 0, 0);
        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("书籍回收站"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        // The label lies inside the title bar without a layout, so its place and size are these
        // fixed numbers.
        titleLabel->setGeometry(0, 0, 81, 16);
        titleLabel->setIndent(10);
        mainLayout->addWidget(titleBar);
        auto *menuLayout = new QHBoxLayout();
        menuLayout->setObjectName(QStringLiteral("menuLayout"));
        menuLayout->setSpacing(6);
        menuLayout->setContentsMargins(10, 5, 10, 5);
        bookCountLabel = new QLabel(QStringLiteral("共 0 本"), dialog);
        bookCountLabel->setObjectName(QStringLiteral("bookCountLabel"));
        menuLayout->addWidget(bookCountLabel);
        menuLayout->addStretch(1);
        deleteAllButton = new SvgPushButton(dialog);
        deleteAllButton->setObjectName(QStringLiteral("deleteAllButton"));
        deleteAllButton->setText(QStringLiteral("清空回收站"));
        deleteAllButton->setSvgFile(QStringLiteral(":/res/svg/ic_delete.svg"));
        menuLayout->addWidget(deleteAllButton);
        mainLayout->addLayout(menuLayout);
        listView = new QListView(dialog);
        listView->setObjectName(QStringLiteral("listView"));
        listView->setFrameShape(QFrame::NoFrame);
        listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        mainLayout->addWidget(listView, 1);
    }
};

// The book group is created empty here, so getBooks() and the count have a valid object before
// init() fills it. The title bar can be registered only after setupUi() has made it.
BookRecycleDialog::BookRecycleDialog(QWidget *parent, ShelfHolds shelfHolds)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
    , m_books(BookGroupPtr::create())
    , m_shelfHolds(std::move(shelfHolds))
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    loadStyle();
    EventBus::subscribe(this, {BusEvent::skinChanged});
}

BookRecycleDialog::~BookRecycleDialog()
{
    // The bus was given this object as a receiver, so it is taken off before the object goes.
    EventBus::unsubscribe(this);
}

void BookRecycleDialog::loadStyle()
{
    Utils::loadQssList(
        this, {QStringLiteral("main.qss"), QStringLiteral("dialog/bookrecycledialog.qss")});
    Utils::setHideBorder(this, false);
}

// The constructor subscribes to the skin change alone; the message pointer is not used for it.
void BookRecycleDialog::onEventBus(int event, void *)
{
    if (event == BusEvent::skinChanged)
        loadStyle();
}

void BookRecycleDialog::init()
{
    // Without tracking, Qt reports mouse moves only while a button is held, and the row buttons
    // would get no hover movement.
    ui->listView->setMouseTracking(true);
    m_books->books = BookManager::getDeletedBooks(CloudUtil::getUserId());
    // The model gets the same shared group the dialog keeps, not a list of its own. Model and
    // delegate have the list view as parent and go with it.
    m_model = new BookListModel(m_books, ui->listView);
    m_delegate = new BookRecycleDelegate(ui->listView);
    ui->listView->setModel(m_model);
    ui->listView->setItemDelegate(m_delegate);
    if (m_books->books.isEmpty()) {
        DialogUtil::showEmpty(ui->listView, QStringLiteral("暂无书籍"), false);
        ui->deleteAllButton->setEnabled(false);
    }
    updateCount();
    connect(
        m_delegate, &InnerButtonItemDelegate::onInnerButtonClicked, this,
        [this](const QModelIndex &index, qsizetype button) { onBookButtonClicked(index, button); });
    connect(ui->deleteAllButton, &QPushButton::clicked, this,
            &BookRecycleDialog::onDeleteAllClicked);
}

void BookRecycleDialog::updateCount()
{
    ui->bookCountLabel->setText(QStringLiteral("共 %1 本").arg(m_books->books.size()));
}

void BookRecycleDialog::toast(const QString &text, int type)
{
    // The text carries book names and error strings. Plain text keeps a name such as "<b>A</b>"
    // readable as typed instead of letting it be rendered as markup. The toast is held weakly
    // because it may be gone, or never made, when the call returns.
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(this, text, type, ToastPos::TopCenter, 4000);
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

// Button numbers are those of the delegate: 0 restores, 1 deletes for good. Whatever the outcome,
// the count label is set again from the group, and a row leaves the list only after its file was
// renamed or removed.
void BookRecycleDialog::onBookButtonClicked(const QModelIndex &index, qsizetype button)
{
    if (!index.isValid() || index.row() >= m_books->books.size())
        return;
    // The book, its name, path and group are taken before anything changes: the row may be removed
    // below, and the texts are still needed for the toast and the bus message.
    const QSharedPointer<OneBook> book = m_books->books.at(index.row());
    const QString name = book->getBookName();
    const QString path = book->getFile().fileName();
    QString group = book->getBookGroup();
    if (button == 0) {
        QString error;
        // restore() cuts the last four characters off the path, so the ".del" ending is checked
        // here first. The group's address goes on the bus; it points to a local string and is
        // valid only while this function runs.
        if (path.endsWith(QStringLiteral(".del")) && restore(book, &error)) {
            m_model->removeRows(index.row(), 1);
            EventBus::post(BusEvent::bookListChanged, &group);
            toast(QStringLiteral("已恢复书籍《%1》").arg(name), ToastType::Normal);
        } else if (!error.isEmpty()) {
            toast(QStringLiteral("恢复书籍《%1》失败, %2").arg(name, error), ToastType::Error);
        }
    } else if (button == 1) {
        QString error;
        if (!keepWaitingDeletion(book, &error)) {
            toast(QStringLiteral("删除书籍《%1》失败, %2").arg(name, error), ToastType::Error);
            updateCount();
            return;
        }
        // The book is closed before its file is removed, since Windows refuses to remove a file
        // that is still open.
        book->close();
        QFile file(path);
        if (file.remove()) {
            m_model->removeRows(index.row(), 1);
            toast(QStringLiteral("书籍《%1》已彻底删除").arg(name), ToastType::Normal);
        } else {
            toast(QStringLiteral("删除书籍《%1》失败, %2").arg(name, file.errorString()),
                  ToastType::Error);
        }
    }
    updateCount();
}

void BookRecycleDialog::onDeleteAllClicked()
{
    // init() disables the button only for a bin that opens empty, so a click after the last row
    // has gone ends here.
    if (m_books->books.isEmpty())
        return;
    // Deleting for good cannot be undone: ask first.
    BaseDialog *dialog = DialogUtil::createBaseDialog(
        window(), QStringLiteral("清空回收站"),
        QStringLiteral("您是否确定要彻底删除回收站中的%1本书籍？删除后无法恢复。")
            .arg(m_books->books.size()),
        true, true, false, 0, false, QString(), 1, 32767);
    // exec() runs its own event loop, in which the dialog can be destroyed, for example with its
    // parent window. The guard is null then, and deleting null does nothing.
    const QPointer<BaseDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    if (!accepted)
        return;
    QString failures;
    // The loop takes books out of the group while it runs, so it walks over a copy of the list. A
    // failing book is noted and the others still get their turn: with 3 books of which 1 fails, 2
    // leave the group, the label says "共 1 本" and the toast names the one left.
    const QList<QSharedPointer<OneBook>> snapshot = m_books->books;
    for (const auto &book : snapshot) {
        const QString name = book->getBookName();
        const QString path = book->getFile().fileName();
        QString error;
        if (!keepWaitingDeletion(book, &error)) {
            failures += QStringLiteral("\n删除书籍【") + name + QStringLiteral("】失败, ") + error;
            continue;
        }
        book->close();
        QFile file(path);
        if (file.remove())
            m_books->books.removeOne(book);
        else
            failures += QStringLiteral("\n删除书籍【") + name + QStringLiteral("】失败, ") +
                        file.errorString();
    }
    // The loop changed the group directly, not through the model's removeRows(), so the model is
    // given the whole group again.
    m_model->setBookList(m_books);
    if (!failures.isEmpty())
        toast(QStringLiteral("删除部分书籍失败：\n") + failures, ToastType::Error);
    else
        toast(QStringLiteral("已清空回收站"), ToastType::Normal);
    updateCount();
}

// The callback answers when the creator passed one. Otherwise the user's book files are opened one
// by one until a readable one with the same user and cloud id is found.
bool BookRecycleDialog::shelfHolds(qint64 yunId) const
{
    if (m_shelfHolds)
        return m_shelfHolds(yunId);
    const qint64 userId = CloudUtil::getUserId();
    for (const QString &path : BookManager::getBookFiles(userId)) {
        QSharedPointer<OneBook> listed = BookManager::listOneBook(path);
        const bool holds = listed->unreadableReason().isEmpty() && listed->getUserId() == userId &&
                           listed->getYunId() == yunId;
        // The answer is worked out before the book is closed, and the close comes before the early
        // return, so no listed book stays open.
        BookManager::closeBook(listed);
        if (holds)
            return true;
    }
    return false;
}

// True means the caller may remove the file: there was no waiting deletion to keep, or it is now
// in the list. With cloud id 0 the mark is not even read. With cloud id 7 and a waiting mark, the
// result is that of add(), and on false both callers leave the file where it is.
bool BookRecycleDialog::keepWaitingDeletion(const QSharedPointer<OneBook> &book, QString *error)
{
    const qint64 yunId = book->getYunId();
    if (yunId < 1 || PendingBookDeletions::mark(*book) != PendingBookDeletions::Mark::Waiting)
        return true;
    // Once the file is gone, the list alone keeps the deletion for the next 云端同步.
    QString why;
    if (PendingBookDeletions::add(CloudUtil::getUserId(), yunId, book->getBookName(), &why))
        return true;
    *error = QStringLiteral("其云端数据的删除尚未完成，且无法记录到%1：%2")
                 .arg(PendingBookDeletions::filePath(CloudUtil::getUserId()), why);
    return false;
}

// The error string must come in empty, because its being filled is what tells below that unlinking
// failed. Each failure returns with the book closed and the file still under its ".del" name.
bool BookRecycleDialog::restore(const QSharedPointer<OneBook> &book, QString *error)
{
    // Path, cloud id and mark are read up front: unlinking clears the id, which is needed again at
    // the end to call the deletion off. Without a cloud id the mark counts as none, so the mark
    // steps are passed over.
    const QString path = book->getFile().fileName();
    const qint64 yunId = book->getYunId();
    const PendingBookDeletions::Mark mark =
        yunId > 0 ? PendingBookDeletions::mark(*book) : PendingBookDeletions::Mark::None;
    // The cloud confirmed the deletion of its cloud copy: it comes back as a book of its own,
    // which the next 云端同步 uploads as a new cloud book.
    if (yunId > 0 && (mark == PendingBookDeletions::Mark::Done || shelfHolds(yunId))) {
        // As an imported copy of a linked book: a book of its own from now on.
        try {
            book->clearCloudLink();
        } catch (const QString &failure) {
            *error = failure;
        }
        // Unlinking can fail in two ways: by throwing a string, or by returning with the cloud id
        // still set. The second takes its reason from the book's last error.
        if (error->isEmpty() && book->getYunId() != 0)
            *error = book->getMaster()->lastError();
        if (!error->isEmpty()) {
            qCWarning(lcShelf).noquote()
                << "BookRecycleDialog::restore: cannot unlink" << path << *error;
            book->close();
            return false;
        }
        qCInfo(lcShelf).noquote() << "BookRecycleDialog::restore:" << path
                                  << "comes back unlinked from cloud book" << yunId;
    }
    // The mark is cleared while the book is still open and before the rename, so a book does not
    // return to the shelf with a deletion mark on it.
    if (mark != PendingBookDeletions::Mark::None &&
        !PendingBookDeletions::setMark(*book, PendingBookDeletions::Mark::None)) {
        *error = book->getMaster()->lastError();
        qCWarning(lcShelf).noquote()
            << "BookRecycleDialog::restore: cannot clear" << path << *error;
        book->close();
        return false;
    }
    book->close();
    QFile file(path);
    // Cuts off ".del": "a.x.del" becomes "a.x".
    if (!file.rename(path.chopped(4))) {
        *error = file.errorString();
        qCWarning(lcShelf).noquote() << "BookRecycleDialog::restore:" << path << *error;
        return false;
    }
    // The author wants the book back: a deletion of its cloud book still waiting is off.
    if (yunId > 0 && !PendingBookDeletions::remove(CloudUtil::getUserId(), yunId))
        qCWarning(lcShelf).noquote()
            << "BookRecycleDialog::restore: the waiting deletion of cloud book" << yunId
            << "could not be called off";
    // The file has its name back by now, so a list entry that could not be taken out is logged and
    // does not turn the result into a failure.
    return true;
}
