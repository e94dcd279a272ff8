/*
 * Searches a whole book for a text, lists the chapters that hold it, shows the selected one in an
 * editor that saves every change, and replaces the text in one chapter or in all. A search goes
 * from doSearch through fetchCloudTexts to startSearchJob; the job's hits come back as queued
 * calls, and searchFinished ends it or starts the next one. A replace through the whole book
 * fetches texts the same way, runs its own job and ends in replaceFinished, which has the list
 * searched again. m_searching and m_replacing allow one of each at a time, while m_searchState and
 * m_fetchStop carry the wish to stop. init must come before any search, as it creates the model
 * and the connections.
 */
#include "editpage/bookfulltextsearchdialog.h"

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/openeditors.h"
#include "core/busevent.h"
#include "core/chapternames.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/utils.h"
#include "editor/findreplaceedit.h"
#include "editor/findtexthighlightfinder.h"
#include "editpage/bookcloudtexts.h"
#include "editpage/editpagelog.h"
#include "editpage/fulltextreplacejob.h"
#include "editpage/fulltextsearchdelegate.h"
#include "editpage/fulltextsearchjob.h"
#include "editpage/fulltextsearchstate.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"
#include "ui/framework/titlebar.h"
#include "widgets/svgpushbutton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <atomic>
#include <utility>

namespace {

// Chapters a notice names; the rest are only counted.
constexpr int kNamed = 3;

// Shown after a complete search without a hit, and also whenever the selection is taken away.
const QString kNotFound = QStringLiteral("未找到包含指定文本的章节");

// Takes no focus, so a click on 向下查找 or 撤销 leaves the keyboard where it was, in the field or in
// the chapter.
SvgPushButton *iconButton(QWidget *parent, const char *name, const QString &toolTip,
                          const QString &svg)
{
    auto *button = new SvgPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(toolTip);
    button->setSvgFile(svg);
    return button;
}

// Minimum and maximum height together fix the height at 24, while the width may grow with the
// text.
QPushButton *textButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(75, 24);
    button->setMaximumHeight(24);
    // Enter in the search field presses no button: as the dialog's default, 替换 would
    // replace in the shown chapter and take the keyboard into it.
    button->setAutoDefault(false);
    return button;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &placeholder)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedHeight(24);
    edit->setClearButtonEnabled(true);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The loading dialog may already have gone with its parent, which the QPointer shows as null. The
// caller's pointer is cleared as well, so a second call does nothing.
void closeLoading(QPointer<LoadingDialog> &loading)
{
    if (loading)
        loading->close();
    loading = nullptr;
}

} // namespace

// The form's widgets and layouts as plain pointers. Each object hangs under the dialog through its
// parent or layout, so Qt deletes them and this struct frees nothing.
struct BookFullTextSearchDialog::Ui
{
    QVBoxLayout *BookFullTextSearchLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QWidget *mainWidget = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *findLayout = nullptr;
    QLineEdit *findEdit = nullptr;
    QCheckBox *searchTitle = nullptr;
    SvgPushButton *openReplaceButton = nullptr;
    QWidget *replaceWidget = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLineEdit *replaceEdit = nullptr;
    QLabel *resultLabel = nullptr;
    QWidget *resultWidget = nullptr;
    QVBoxLayout *resultLayout = nullptr;
    QSplitter *splitter = nullptr;
    QListView *findResultListView = nullptr;
    QWidget *textWidget = nullptr;
    QVBoxLayout *textLayout = nullptr;
    QWidget *chapTitleWidget = nullptr;
    QHBoxLayout *chapTitleLayout = nullptr;
    QLabel *chapTitleLabel = nullptr;
    SvgPushButton *editTitle = nullptr;
    SvgPushButton *searchDown = nullptr;
    SvgPushButton *searchUp = nullptr;
    SvgPushButton *undo = nullptr;
    SvgPushButton *redo = nullptr;
    QPushButton *replaceButton = nullptr;
    QPushButton *replaceAllButton = nullptr;
    QPushButton *openChapButton = nullptr;
    FindReplaceEdit *chapEdit = nullptr;
    QHBoxLayout *bottomLayout = nullptr;
    QPushButton *replaceAllChapterButton = nullptr;

    // Builds the form only; signals are connected in init. The states set here are those of a
    // dialog without a selected chapter.
    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("BookFullTextSearchDialog"));
        dialog->resize(550, 750);
        dialog->setMinimumSize(300, 500);
        dialog->setWindowTitle(QStringLiteral("全书检索"));

        BookFullTextSearchLayout = new QVBoxLayout(dialog);
        BookFullTextSearchLayout->setObjectName(QStringLiteral("BookFullTextSearchLayout"));
        BookFullTextSearchLayout->setSpacing(0);
        BookFullTextSearchLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("全书检索"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        titleLabel->setTextFormat(Qt::PlainText);
        BookFullTextSearchLayout->addWidget(titleBar);

        mainWidget = new QWidget(dialog);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        mainLayout = new QVBoxLayout(mainWidget);
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(5);
        BookFullTextSearchLayout->addWidget(mainWidget, 1);

        findLayout = new QHBoxLayout();
        findLayout->setObjectName(QStringLiteral("findLayout"));
        findLayout->setSpacing(5);
        findEdit = lineEdit(mainWidget, "findEdit", QStringLiteral("待搜索文本"));
        searchTitle = new QCheckBox(QStringLiteral("搜索标题"), mainWidget);
        searchTitle->setObjectName(QStringLiteral("searchTitle"));
        // Toggling this box starts nothing by itself: its state is read when a search or a replace
        // begins.
        searchTitle->setChecked(true);
        openReplaceButton = iconButton(mainWidget, "openReplaceButton", QStringLiteral("展开替换"),
                                       QStringLiteral(":/res/svg/ic_back.svg"));
        // Checkable, so that clicked carries the new state, which setReplaceVisible takes as its
        // argument.
        openReplaceButton->setCheckable(true);
        findLayout->addWidget(findEdit);
        findLayout->addWidget(searchTitle);
        findLayout->addWidget(openReplaceButton);
        mainLayout->addLayout(findLayout);

        replaceWidget = new QWidget(mainWidget);
        replaceWidget->setObjectName(QStringLiteral("replaceWidget"));
        horizontalLayout_3 = new QHBoxLayout(replaceWidget);
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setSpacing(0);
        horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
        replaceEdit = lineEdit(replaceWidget, "replaceEdit", QStringLiteral("待替换文本"));
        horizontalLayout_3->addWidget(replaceEdit);
        mainLayout->addWidget(replaceWidget);

        resultLabel = new QLabel(mainWidget);
        resultLabel->setObjectName(QStringLiteral("resultLabel"));
        resultLabel->setEnabled(false);
        resultLabel->setIndent(5);
        mainLayout->addWidget(resultLabel);

        resultWidget = new QWidget(mainWidget);
        resultWidget->setObjectName(QStringLiteral("resultWidget"));
        resultLayout = new QVBoxLayout(resultWidget);
        resultLayout->setObjectName(QStringLiteral("resultLayout"));
        resultLayout->setSpacing(0);
        resultLayout->setContentsMargins(0, 0, 0, 0);
        splitter = new QSplitter(Qt::Vertical, resultWidget);
        splitter->setObjectName(QStringLiteral("splitter"));
        // Dragging the handle can shrink the list and the chapter only to their minimum heights,
        // never hide one of them.
        splitter->setChildrenCollapsible(false);
        findResultListView = new QListView(splitter);
        findResultListView->setObjectName(QStringLiteral("findResultListView"));
        findResultListView->setMinimumHeight(200);
        findResultListView->setFrameShape(QFrame::NoFrame);
        findResultListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        findResultListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        findResultListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        splitter->addWidget(findResultListView);

        textWidget = new QWidget(splitter);
        textWidget->setObjectName(QStringLiteral("textWidget"));
        textLayout = new QVBoxLayout(textWidget);
        textLayout->setObjectName(QStringLiteral("textLayout"));
        textLayout->setSpacing(5);
        textLayout->setContentsMargins(0, 0, 0, 0);

        chapTitleWidget = new QWidget(textWidget);
        chapTitleWidget->setObjectName(QStringLiteral("chapTitleWidget"));
        // Disabling the row disables every button in it. selectFindItem enables it once a chapter
        // is selected.
        chapTitleWidget->setEnabled(false);
        chapTitleLayout = new QHBoxLayout(chapTitleWidget);
        chapTitleLayout->setObjectName(QStringLiteral("chapTitleLayout"));
        chapTitleLayout->setSpacing(2);
        chapTitleLayout->setContentsMargins(0, 0, 0, 0);
        chapTitleLabel = new QLabel(chapTitleWidget);
        chapTitleLabel->setObjectName(QStringLiteral("chapTitleLabel"));
        chapTitleLabel->setEnabled(false);
        chapTitleLabel->setIndent(10);
        // Volume and chapter names are shown as written.
        chapTitleLabel->setTextFormat(Qt::PlainText);
        editTitle = iconButton(chapTitleWidget, "editTitle", QStringLiteral("重命名章节"),
                               QStringLiteral(":/res/svg/ic_edit_text.svg"));
        searchDown = iconButton(chapTitleWidget, "searchDown", QStringLiteral("向下查找"),
                                QStringLiteral(":/res/svg/ic_search_down.svg"));
        searchUp = iconButton(chapTitleWidget, "searchUp", QStringLiteral("向上查找"),
                              QStringLiteral(":/res/svg/ic_search_up.svg"));
        undo = iconButton(chapTitleWidget, "undo", QStringLiteral("撤销"),
                          QStringLiteral(":/res/svg/ic_undo.svg"));
        // The editor reports undoAvailable only on a change, so the starting state has to be set
        // by hand; the same goes for redo.
        undo->setEnabled(false);
        redo = iconButton(chapTitleWidget, "redo", QStringLiteral("重做"),
                          QStringLiteral(":/res/svg/ic_redo.svg"));
        redo->setEnabled(false);
        replaceButton = textButton(chapTitleWidget, "replaceButton", QStringLiteral("替换"));
        replaceAllButton =
            textButton(chapTitleWidget, "replaceAllButton", QStringLiteral("全部替换"));
        openChapButton = textButton(chapTitleWidget, "openChapButton", QStringLiteral("打开本章"));
        chapTitleLayout->addWidget(chapTitleLabel, 1);
        // The buttons are of two classes, and a braced list needs one element type, hence the
        // casts to QWidget.
        for (QWidget *w :
             {static_cast<QWidget *>(editTitle), static_cast<QWidget *>(searchDown),
              static_cast<QWidget *>(searchUp), static_cast<QWidget *>(undo),
              static_cast<QWidget *>(redo), static_cast<QWidget *>(replaceButton),
              static_cast<QWidget *>(replaceAllButton), static_cast<QWidget *>(openChapButton)})
            chapTitleLayout->addWidget(w);
        textLayout->addWidget(chapTitleWidget);

        chapEdit = new FindReplaceEdit(textWidget);
        chapEdit->setObjectName(QStringLiteral("chapEdit"));
        // Stays disabled until selectFindItem shows a chapter whose text could be read.
        chapEdit->setEnabled(false);
        chapEdit->setMinimumHeight(200);
        textLayout->addWidget(chapEdit, 1);

        bottomLayout = new QHBoxLayout();
        bottomLayout->setObjectName(QStringLiteral("bottomLayout"));
        // The stretching spacer takes the free width and pushes the button to the right edge.
        bottomLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        // Lies outside chapTitleWidget, so it can be used with no chapter selected: it works on
        // the whole book.
        replaceAllChapterButton = new QPushButton(QStringLiteral("替换全部章节"), textWidget);
        replaceAllChapterButton->setObjectName(QStringLiteral("replaceAllChapterButton"));
        replaceAllChapterButton->setMinimumWidth(75);
        // Kept from being a default button for the same reason as in textButton: Enter in a field
        // must not start a replace.
        replaceAllChapterButton->setAutoDefault(false);
        bottomLayout->addWidget(replaceAllChapterButton);
        textLayout->addLayout(bottomLayout);
        splitter->addWidget(textWidget);

        resultLayout->addWidget(splitter);
        mainLayout->addWidget(resultWidget, 1);
    }
};

// Leaves m_model unset. Methods that can run before init have to cope with a null model, as
// hasSelectedItem and selectFindItem do.
BookFullTextSearchDialog::BookFullTextSearchDialog(const QSharedPointer<OneBook> &book,
                                                   const QString &text, QWidget *parent)
    : PnDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint, false, true)
    , ui(std::make_unique<Ui>())
    , m_book(book)
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    // Nothing is connected yet: the first search starts on the first show.
    ui->findEdit->setText(text);
    EventBus::subscribe(this, {BusEvent::skinChanged});
}

// With no text given, the doSearch at the end of init returns before it starts a job.
BookFullTextSearchDialog::BookFullTextSearchDialog(const QSharedPointer<OneBook> &book,
                                                   QWidget *parent)
    : BookFullTextSearchDialog(book, QString(), parent)
{}

BookFullTextSearchDialog::~BookFullTextSearchDialog()
{
    // First of all: a job between two checks must not hand anything to a
    // dialog being destroyed. It holds the book and chapters itself.
    closeSearch();
    // Ends the subscription made in the constructor, so no skin change is sent to a dialog that is
    // gone.
    EventBus::unsubscribe(this);
    // The editor's highlighter clears its formats when the editor goes, after
    // the form and the model: that change must not reach textChanged.
    ui->chapEdit->document()->disconnect(this);
    // The handler of onFindCount reads m_model and the ui. The ui struct goes as a member, before
    // the base class deletes the editor, so a late count would read freed memory.
    ui->chapEdit->disconnect(this);
}

// Comes from done, closeEvent and the destructor, so it can run more than once for one dialog; the
// second time there is no fetch left to stop. stopFetch stands first in its test because a fetch
// made for a replace must be stopped too, even when no search is under way.
void BookFullTextSearchDialog::closeSearch()
{
    if (m_searchState)
        m_searchState->close();
    // A search still waiting for texts ends with the dialog: no job will come to end it.
    if (stopFetch() && m_searching) {
        closeLoading(m_loading);
        m_searching = false;
    }
}

// QDialog's accept and reject both end here, so the one test keeps Esc as well as a double click
// in the list from closing the dialog during a replace.
void BookFullTextSearchDialog::done(int result)
{
    // The replace job's completion must reach this dialog: it tells the open
    // editors to reload the replaced texts.
    if (m_replacing)
        return;
    closeSearch();
    DialogUtil::saveWindowGeometry(this);
    PnDialog::done(result);
}

// The window's own close request. Ignoring the event keeps the window open until replaceFinished
// has run.
void BookFullTextSearchDialog::closeEvent(QCloseEvent *event)
{
    if (m_replacing) {
        event->ignore();
        return;
    }
    // QDialog's handling of the event may itself go through done, in which case the two steps
    // below are repeated.
    PnDialog::closeEvent(event);
    closeSearch();
    DialogUtil::saveWindowGeometry(this);
}

void BookFullTextSearchDialog::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        applyStyle();
}

// Runs once from init and again at each skin change, since the colours come from the style sheet
// loaded here.
void BookFullTextSearchDialog::applyStyle()
{
    Utils::loadQss(this, QStringLiteral("dialog/bookfulltextsearchdialog.qss"));
    Utils::setHideBorder(this, true);
}

// Must run once only: a second run would connect every signal twice, and a click on 替换 would then
// replace two matches. The model and the delegate come before the connections, whose handlers use
// them.
void BookFullTextSearchDialog::init()
{
    applyStyle();
    DialogUtil::restoreWindowGeometry(this);
    const QString title =
        QStringLiteral("全书检索 - 《%1》").arg(m_book ? m_book->getBookName() : QString());
    setWindowTitle(title);
    ui->titleLabel->setText(title);
    // Matches the unchecked state of openReplaceButton, so the first click opens the replace row.
    setReplaceVisible(false);

    m_model = new FullTextSearchModel(ui->findResultListView);
    m_delegate = new FullTextSearchDelegate(ui->findResultListView);
    ui->findResultListView->setModel(m_model);
    ui->findResultListView->setItemDelegate(m_delegate);

    connect(ui->openReplaceButton, &QPushButton::clicked, this,
            &BookFullTextSearchDialog::setReplaceVisible);
    // Every change of the field comes to doSearch, which either begins a search or stops the
    // running one in favour of the new text.
    connect(ui->findEdit, &QLineEdit::textChanged, this, &BookFullTextSearchDialog::doSearch);
    connect(ui->findResultListView, &QAbstractItemView::pressed, this,
            [this](const QModelIndex &index) { selectFindItem(index.row()); });
    connect(ui->findResultListView, &QAbstractItemView::doubleClicked, this,
            &BookFullTextSearchDialog::openSelectedChapter);
    connect(ui->chapEdit, &QTextEdit::undoAvailable, ui->undo, &QWidget::setEnabled);
    connect(ui->chapEdit, &QTextEdit::redoAvailable, ui->redo, &QWidget::setEnabled);
    // contentsChange also comes for changes of format, such as highlighted matches, and for texts
    // set by the program; textChanged sorts those out.
    connect(ui->chapEdit->document(), &QTextDocument::contentsChange, this,
            &BookFullTextSearchDialog::textChanged);
    // The editor's own count replaces the one in the list, which was taken at search time and
    // grows stale as the chapter is edited.
    connect(ui->chapEdit, &FindReplaceEdit::onFindCount, this, [this](int count) {
        if (hasSelectedItem())
            updateChapterTitle(m_model->items.at(m_model->selectedRow), count);
    });
    // The first argument is the direction: false searches down, true up.
    connect(ui->searchDown, &QPushButton::clicked, this,
            [this] { ui->chapEdit->searchText(false, false); });
    connect(ui->searchUp, &QPushButton::clicked, this,
            [this] { ui->chapEdit->searchText(true, false); });
    connect(ui->undo, &QPushButton::clicked, ui->chapEdit, &QTextEdit::undo);
    connect(ui->redo, &QPushButton::clicked, ui->chapEdit, &QTextEdit::redo);
    // false replaces one match, true all in the shown chapter. Neither handler saves: the change
    // of the document reaches textChanged, which stores it.
    connect(ui->replaceButton, &QPushButton::clicked, this,
            [this] { ui->chapEdit->replaceText(ui->replaceEdit->text(), false); });
    connect(ui->replaceAllButton, &QPushButton::clicked, this,
            [this] { ui->chapEdit->replaceText(ui->replaceEdit->text(), true); });
    connect(ui->openChapButton, &QPushButton::clicked, this,
            &BookFullTextSearchDialog::openSelectedChapter);
    connect(ui->replaceAllChapterButton, &QPushButton::clicked, this,
            &BookFullTextSearchDialog::replaceInAllChapters);
    connect(ui->editTitle, &QPushButton::clicked, this,
            &BookFullTextSearchDialog::renameSelectedChapter);

    // The text set in the constructor came before the connection to textChanged, so the first
    // search has to be started by hand.
    doSearch(ui->findEdit->text());
}

// Only shows or hides the replace controls. The text in replaceEdit is kept and is there again
// when the row is opened.
void BookFullTextSearchDialog::setReplaceVisible(bool open)
{
    ui->replaceWidget->setVisible(open);
    ui->replaceButton->setVisible(open);
    ui->replaceAllButton->setVisible(open);
    ui->replaceAllChapterButton->setVisible(open);
    ui->openReplaceButton->setSvgFile(open ? QStringLiteral(":/res/svg/ic_down-arrow.svg")
                                           : QStringLiteral(":/res/svg/ic_back.svg"));
}

// ---------------------------------------------------------------- searching

void BookFullTextSearchDialog::doSearch(const QString &text)
{
    // One search at a time: the fields of this object describe a single search, so a second must
    // wait for the end of the first.
    if (m_searching) {
        // The running job stops at its next check; its completion searches
        // whatever the field holds then, so typing never queues searches.
        stopSearch();
        return;
    }
    // The old hits go before anything new is started, so that a late row can't be mixed with those
    // of the earlier text.
    m_model->setItems({});
    ui->findResultListView->reset();
    selectFindItem(-1);
    // An empty field ends here: no job, no loading sign, and m_searching stays clear.
    if (text.isEmpty())
        return;

    qCDebug(lcEditPage).noquote() << "BookFullTextSearchDialog::doSearch:" << text;
    m_searching = true;
    // Kept for stopSearch, which has to name the text when it ends a search that never reached its
    // job.
    m_searchText = text;
    // The author types on in the search field while the search runs: every key changes
    // what is searched for.
    m_loading = LoadingDialog::showLoading(ui->resultWidget, QStringLiteral("查找中..."),
                                           LoadingDialog::Keys::PassOn);
    // A new state for each search. Queued calls check the state they were made with, so closing
    // one search never silences another.
    m_searchState = QSharedPointer<FullTextSearchState>::create();
    // Read now and passed along: a box toggled while texts are still being downloaded does not
    // change this search.
    const bool searchTitle = ui->searchTitle->isChecked();
    // May call back before it returns, when no text is missing. Therefore m_searching, m_loading
    // and m_searchState are all set above it.
    fetchCloudTexts([this, text, searchTitle](const QList<FullTextSearchJob::Entry> &entries,
                                              const DeletionTexts::Outcome &fetched) {
        startSearchJob(text, searchTitle, entries, fetched);
    });
}

// Used by the search and by the replace through all chapters. Either next runs once on the GUI
// thread, or it never runs, because the fetch was stopped or the dialog went; a caller that stops
// the fetch must finish its own work.
void BookFullTextSearchDialog::fetchCloudTexts(const WithTexts &next)
{
    const DeletionTexts::Stop stop = DeletionTexts::makeStop();
    // The pointer also serves as the identity of this fetch: after a stop, or once a later fetch
    // has begun, m_fetchStop differs from stop and the late answer is dropped. It is set before
    // the fetch, which may answer at once.
    m_fetchStop = stop;
    const QPointer<BookFullTextSearchDialog> self(this);
    BookCloudTexts::fetch(m_book, stop,
                          [self, stop, next](const QList<FullTextSearchJob::Entry> &entries,
                                             const DeletionTexts::Outcome &fetched) {
                              if (!self || self->m_fetchStop != stop)
                                  return;
                              // Cleared before next, so that stopFetch reports false from here on
                              // and the job's completion is what ends the search.
                              self->m_fetchStop.reset();
                              next(entries, fetched);
                          });
}

// True means a fetch was still waiting and its next will not come any more, so the caller has to
// do the ending itself: stopSearch calls searchFinished, closeSearch clears the fields.
bool BookFullTextSearchDialog::stopFetch()
{
    if (!m_fetchStop)
        return false;
    m_fetchStop->store(true);
    m_fetchStop.reset();
    return true;
}

// Runs work on the job pool and finished on the GUI thread. With this dialog as receiver, finished
// is dropped when the dialog is destroyed first, but work goes on, so it must hold whatever it
// reads in its captures.
void BookFullTextSearchDialog::startJob(std::function<void()> work, std::function<void()> finished)
{
    auto *job = new LambdaThread(std::move(work));
    // Connected before the job starts: a short job could otherwise end before anyone listens, and
    // m_searching would stay set for good.
    connect(job, &LambdaThread::finishedVoid, this, std::move(finished), Qt::QueuedConnection);
    FullTextSearchJob::pool()->start(job);
}

// Two ways to end. A running job is only asked to stop, and searchFinished comes later through its
// completion. A search still waiting for texts is ended here, so searchFinished runs inside this
// call and may start the next search before it returns.
void BookFullTextSearchDialog::stopSearch()
{
    if (!m_searching)
        return;
    m_searchState->requestStop();
    // Still waiting for texts: no job runs yet, and the fetch reports nothing once stopped.
    if (stopFetch())
        searchFinished(m_searchText, {});
}

void BookFullTextSearchDialog::startSearchJob(const QString &text, bool searchTitle,
                                              const QList<FullTextSearchJob::Entry> &entries,
                                              const DeletionTexts::Outcome &fetched)
{
    // A copy of its own, as the calls below outlive this method and m_searchState is replaced by
    // the next search.
    const QSharedPointer<FullTextSearchState> state = m_searchState;
    if (!state || !state->isOpen())
        return;
    // Shared between the job, which fills the lists through the sink, and the completion, which
    // reads them after work has returned.
    const auto unreadable = QSharedPointer<QStringList>::create();
    const auto notSearched = QSharedPointer<QStringList>::create();
    // Set by the job when it searched every chapter; a stopped job leaves it clear.
    const auto complete = QSharedPointer<std::atomic<bool>>::create(false);
    // A bare pointer, used on the job's side only inside ifOpen, that is, while closeSearch has
    // not yet closed the state.
    BookFullTextSearchDialog *const self = this;

    // The job reaches the dialog only through queued calls made while the state
    // is open; the dialog closes the state before it goes, and Qt drops calls
    // still queued to a destroyed object.
    FullTextSearchJob::Sink sink;
    // The state is checked twice: on the job's side before the call is queued, and on the GUI
    // thread before it acts, because the dialog may be closed in between. The item is copied into
    // the call, so the job need not keep it.
    sink.hit = [self, state](const FullTextFindItem &item) {
        state->ifOpen([&] {
            QMetaObject::invokeMethod(
                self,
                [self, state, item] {
                    if (state->isOpen())
                        self->addHit(item);
                },
                Qt::QueuedConnection);
        });
    };
    // The same two checks as for a hit, so that no count is written into a closed dialog.
    sink.progress = [self, state](qint64 total) {
        state->ifOpen([&] {
            QMetaObject::invokeMethod(
                self,
                [self, state, total] {
                    if (state->isOpen())
                        self->showProgress(total);
                },
                Qt::QueuedConnection);
        });
    };
    // The names go straight into the lists: no widget is touched, so these two need no queued
    // call.
    sink.unreadable = [unreadable](const QString &name) { unreadable->append(name); };
    sink.notSearched = [notSearched](const QString &name) { notSearched->append(name); };

    // The search reads the stored texts: the open editors' typing goes to the book first.
    const std::function<void()> stored = OpenEditors::storeUnsavedText(m_book);
    // Held by the job for its whole run: the book and every chapter it reads.
    const QSharedPointer<OneBook> book = m_book;
    startJob(
        [book, entries, text, searchTitle, state, sink, stored, complete] {
            // Must come before the run, or the search would miss what the author has just typed
            // into an open chapter. The function may be empty, hence the test.
            if (stored)
                stored();
            // The stop request is read through the state, so typing in the search field can end a
            // run that is under way.
            complete->store(FullTextSearchJob::run(
                entries, text, searchTitle, [state] { return state->stopRequested(); }, sink));
            state->markFinished();
        },
        [this, text, unreadable, notSearched, complete, why = fetched.failure] {
            // Not tied to the state being open: a dialog that was closed but still exists needs
            // m_searching cleared as well, or its next search would wait for ever.
            searchFinished(text, {complete->load(), *unreadable, *notSearched, why});
        });
}

// Runs on the GUI thread for each chapter with a hit, in the order the calls were queued.
void BookFullTextSearchDialog::addHit(const FullTextFindItem &item)
{
    // The size before appending is the new row: with 2 items in the list the third gets row 2. The
    // item is stored before insertRows, so the row has its data when the view asks for it.
    const int row = int(m_model->items.size());
    m_model->items.append(item);
    m_model->insertRows(row, 1);
    // The first hit is shown at once, while the search goes on.
    if (row == 0)
        selectFindItem(0);
}

// One row stands for one chapter, while total counts the places: 3 rows with a total of 12 read 共在
// 3 个章节中，找到 12 处.
void BookFullTextSearchDialog::showProgress(qint64 total)
{
    ui->resultLabel->setText(
        QStringLiteral("共在 %1 个章节中，找到 %2 处")
            .arg(QString::number(m_model->rowCount()), QString::number(total)));
}

// Ends every search, whether its job ran through, was stopped or never began. The order counts:
// m_searching is cleared before the doSearch at the end, which would otherwise only ask a finished
// search to stop.
void BookFullTextSearchDialog::searchFinished(const QString &text, const SearchEnd &end)
{
    closeLoading(m_loading);
    m_searching = false;
    ui->findResultListView->reset();
    // Taken and cleared in one step, so a request for another search is honoured once and does not
    // carry over to that search's own end.
    const bool again = std::exchange(m_searchAgain, false);
    // A stopped search found only what lay before the stop: it tells nothing of the
    // chapters after it. Nor does a search that could not look into every chapter.
    QStringList failures;
    // With 5 chapters left out and no hit, the label says that nothing was found in the searched
    // ones and 5 were not searched. With hits, the count already in the label stays and the 5 are
    // added behind it.
    if (end.complete && !end.notSearched.isEmpty()) {
        const QString count = QString::number(end.notSearched.size());
        ui->resultLabel->setText(
            m_model->rowCount() == 0
                ? QStringLiteral("已搜索的章节中未找到，另有 %1 个章节未搜索").arg(count)
                : QStringLiteral("%1，另有 %2 个章节未搜索").arg(ui->resultLabel->text(), count));
        failures << QStringLiteral("以下 %1 个章节的内容未能从云端下载，未搜索：%2，%3")
                        .arg(count, ChapterNames::bracketed(end.notSearched, kNamed),
                             DeletionTexts::advice(end.why));
    } else if (end.complete && m_model->rowCount() == 0) {
        ui->resultLabel->setText(kNotFound);
    }
    // These chapters were searched by name only, so they don't count as left out and the label
    // stays as it is.
    if (end.complete && !end.unreadable.isEmpty()) {
        failures << QStringLiteral("以下章节的内容无法读取，只按章节名搜索：%1")
                        .arg(ChapterNames::bracketed(end.unreadable, kNamed));
    }
    // The result label says it at every search; the notice comes once while the failure
    // lasts, at the foot of the dialog, off the fields the author types in.
    if (end.complete) {
        // Compared by the whole sentence: the same 3 chapters missing at every typed letter are
        // told once, while a fourth changes the sentence and is told anew.
        for (const QString &failure : std::as_const(failures))
            if (!m_toldFailures.contains(failure))
                PlainToast::show(this, failure, ToastType::Error,
                                 ToastPos::Bottom | ToastPos::HCenter);
        // Replaced, not added to: a failure missing from one complete search is told again when it
        // returns. Stopped searches leave the list as it was.
        m_toldFailures = failures;
    }
    // A closed dialog starts nothing more, and a running replace searches when it ends.
    // Otherwise the list is the whole result for the field's text: a stopped search is
    // searched again, also when the field holds its text once more.
    if (isVisible() && !m_replacing && (!end.complete || again || ui->findEdit->text() != text))
        doSearch(ui->findEdit->text());
}

// Guards each use of items.at(selectedRow). It is false before init, with row -1, and when the row
// lies past the end of the list.
bool BookFullTextSearchDialog::hasSelectedItem() const
{
    return m_model && m_model->selectedRow >= 0 && m_model->selectedRow < m_model->rowCount();
}

// Shows the chapter of a row, or empties the lower half for -1. It is called for a pressed row,
// for the first hit of a search and when a new search begins.
void BookFullTextSearchDialog::selectFindItem(int row)
{
    // Pressing the row that is already shown must not load its text again, which would lose the
    // caret and the undo steps.
    if (!m_model || row == m_model->selectedRow)
        return;
    qCDebug(lcEditPage) << "BookFullTextSearchDialog::selectFindItem";
    // Set before hasSelectedItem is asked below, which judges this very field.
    m_model->selectedRow = row;
    ui->findResultListView->viewport()->update();

    const bool valid = hasSelectedItem();
    // Null means that there is nothing to save: textChanged stores no text until a readable
    // chapter has been shown.
    m_shownText = QString();
    if (!valid) {
        ui->chapTitleLabel->clear();
        // Emptying the editor also reports a change. The flag keeps textChanged from taking it for
        // typing and storing an empty chapter.
        m_loadingText = true;
        ui->chapEdit->clear();
        m_loadingText = false;
        ui->chapTitleWidget->setEnabled(false);
        ui->resultLabel->setText(kNotFound);
    } else {
        const FullTextFindItem &item = m_model->items.at(row);
        // A count of -1 takes the number of places from the list, as the editor has not searched
        // this text yet.
        updateChapterTitle(item, -1);
        // Null and empty differ here: an empty chapter can be written in, while a null text could
        // not be read and must not be overwritten.
        const QString text = item.chapter->getText();
        m_loadingText = true;
        ui->chapEdit->setPlainText(text);
        m_loadingText = false;
        // A chapter whose tab the author marked 只读 is shown here, never changed; its
        // replace buttons show that they cannot act.
        const bool readOnly =
            OpenEditors::markedReadOnly(m_book.data()).contains(item.chapter->id().toLongLong());
        ui->chapEdit->setReadOnly(readOnly);
        ui->replaceButton->setEnabled(!readOnly);
        ui->replaceAllButton->setEnabled(!readOnly);
        if (text.isNull()) {
            // Shown empty but never saved: the stored text may be the only copy.
            PlainToast::show(
                this,
                QStringLiteral("章节【%1】的内容无法读取，不能在此编辑").arg(item.chapter->name()),
                ToastType::Error);
        }
        // Set before setSearchText: the highlighting reports changes too, and textChanged then
        // finds the same text and stores nothing.
        m_shownText = text;
        ui->chapEdit->setSearchText(ui->findEdit->text());
        ui->chapTitleWidget->setEnabled(true);
    }
    // A chapter whose text could not be read is locked for editing, but it can still be renamed,
    // since that does not touch the text.
    ui->chapEdit->setEnabled(valid && !m_shownText.isNull());
    ui->editTitle->setEnabled(valid);
}

// A negative count means the places found by the list's search; 0 is a real count and is shown as
// such. With 4 places in the item, -1 shows 4 and 0 shows 0.
void BookFullTextSearchDialog::updateChapterTitle(const FullTextFindItem &item, int count)
{
    if (!item.chapter)
        return;
    QString volumeName;
    // The chapter holds its volume weakly: when the volume has gone, the title is built with an
    // empty volume name.
    if (const QSharedPointer<OneSubsection> volume = item.chapter->getSubsection().toStrongRef())
        volumeName = volume->name();
    ui->chapTitleLabel->setText(FullTextSearchDelegate::titleText(
        volumeName, item.chapter->name(), count < 0 ? int(item.contextIndexes.size()) : count));
}

// Saves the shown chapter at each change of its text, whether typed, undone or replaced.
void BookFullTextSearchDialog::textChanged()
{
    qCDebug(lcEditPage) << "BookFullTextSearchDialog::textChanged";
    // Nothing is stored without a selected chapter, while the program itself fills the editor, or
    // when the stored text could not be read.
    if (!hasSelectedItem() || m_loadingText || m_shownText.isNull())
        return;
    const QString text = ui->chapEdit->toPlainText();
    // Highlighting changes formats only: the same text is not stored again.
    if (text == m_shownText)
        return;
    // Holds the chapter through the save and the post, whose receivers are free to change the list
    // meanwhile.
    const QSharedPointer<OneChapter> chapter = m_model->items.at(m_model->selectedRow).chapter;
    const bool saved = chapter->setText(text, QVariant(), QDateTime(), false);
    chapter->setSelection(ui->chapEdit->textCursor().selectionEnd());
    qCDebug(lcEditPage) << "BookFullTextSearchDialog::textChanged: saved";
    if (!saved) {
        PlainToast::show(
            this,
            QStringLiteral("章节【%1】保存失败：%2").arg(chapter->name(), chapter->lastError()),
            ToastType::Error);
        // m_shownText keeps the old text after a failed save, so the next change differs from it
        // and is tried again.
        return;
    }
    // Updated before the post, so that a change reported back from the receivers is compared with
    // what was really stored.
    m_shownText = text;
    EventBus::post(BusEvent::chapterTextChanged, chapter.data());
}

void BookFullTextSearchDialog::openSelectedChapter()
{
    if (!hasSelectedItem())
        return;
    // The record outlives the synchronous post; the receivers read its chapter.
    FullTextFindItem item = m_model->items.at(m_model->selectedRow);
    // Closes the dialog first, so the chapter opens with the search already ended. Nothing of this
    // object is used afterwards; the posted record is a local copy.
    accept();
    EventBus::post(BusEvent::openChapter, &item);
}

void BookFullTextSearchDialog::renameSelectedChapter()
{
    if (!hasSelectedItem())
        return;
    // A copy, not a reference: the dialog below runs an event loop in which a search may still add
    // hits and move the list's items.
    const FullTextFindItem item = m_model->items.at(m_model->selectedRow);
    const QString name = item.chapter->name();
    BaseDialog *dialog = DialogUtil::createConfirmDialog(
        this, QStringLiteral("重命名章节"), QStringLiteral("重命名章节【%1】").arg(name), true,
        name, 1, 100);
    // A chapter name that looks like markup is shown as written.
    dialog->setTextFormat(Qt::PlainText);
    // The confirm dialog can be destroyed during exec together with its parent. The guard is then
    // null, the text stays empty, and the delete below does nothing.
    const QPointer<BaseDialog> guard(dialog);
    const int result = dialog->exec();
    const QString entered = guard ? guard->getEditText() : QString();
    delete guard.data();
    // An unchanged name ends here, without a write.
    if (result != QDialog::Accepted || entered == name)
        return;
    item.chapter->setName(entered);
    // Success is judged by the chapter's name afterwards. It is compared with the legalised form
    // of the entry, because characters not allowed in a file name make the two differ without any
    // failure.
    if (item.chapter->name() != BookManager::toLegalFileName(entered)) {
        PlainToast::show(this, QStringLiteral("重命名章节失败：%1").arg(item.chapter->lastError()),
                         ToastType::Error);
        return;
    }
    // Uses the editor's present matches, since the chapter may have been edited after the search
    // counted it.
    updateChapterTitle(item, int(ui->chapEdit->getFinder()->matchPositions().size()));
}

void BookFullTextSearchDialog::replaceInAllChapters()
{
    // Both texts are read before the question is asked, so what gets replaced is exactly what the
    // author confirmed.
    const QString find = ui->findEdit->text();
    const QString replace = ui->replaceEdit->text();
    // An empty text would put the replacement between every two characters.
    if (find.isEmpty() || m_replacing)
        return;

    // The three values go into the text in one arg call, so a searched text such as %2 is shown as
    // it is and not filled in.
    BaseDialog *dialog = DialogUtil::createBaseDialog(
        this, QStringLiteral("全书替换"),
        QStringLiteral("您是否确定将书籍【%1】所有章节中的\n\n%2\n\n全部替换为\n\n%3")
            .arg(m_book ? m_book->getBookName() : QString(), find, replace),
        true, true, false, 0, false, QString(), 1, 100);
    dialog->setTextFormat(Qt::PlainText);
    const QPointer<BaseDialog> guard(dialog);
    const int result = dialog->exec();
    delete guard.data();
    if (result != QDialog::Accepted)
        return;

    // Set before stopSearch, which may run searchFinished inside the call; without the flag that
    // would start a new search just before the replace. From here on the dialog also refuses to
    // close.
    m_replacing = true;
    // The list may be a search still running, or one for another title option: the
    // replace looks through every chapter itself. The list is searched again afterwards.
    stopSearch();
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("替换全部章节中..."));
    // Decides here whether chapter names are replaced too, so a later click on the box does not
    // matter.
    const bool searchTitle = ui->searchTitle->isChecked();
    fetchCloudTexts(
        [this, loading, find, replace, searchTitle](QList<FullTextSearchJob::Entry> entries,
                                                    const DeletionTexts::Outcome &fetched) {
            // A chapter whose tab the author marked 只读 stays as it is, named when it holds
            // the text.
            const QList<FullTextSearchJob::Entry> marked =
                FullTextSearchJob::takeMarkedReadOnly(m_book.data(), entries);
            // Replaced in what the open editors hold, never under their typing.
            const std::function<void()> stored = OpenEditors::storeUnsavedText(m_book);
            // Held by the job, as are the entries, so the chapters outlast the dialog if it is
            // destroyed meanwhile.
            const QSharedPointer<OneBook> book = m_book;
            // Written by the job and read by the completion once the job has ended.
            const auto outcome = QSharedPointer<FullTextReplaceJob::Outcome>::create();
            startJob(
                [book, entries, marked, find, replace, searchTitle, outcome, stored] {
                    // As in the search, the typing in open editors has to reach the book before
                    // the stored texts are read.
                    if (stored)
                        stored();
                    *outcome = FullTextReplaceJob::run(entries, find, replace, searchTitle);
                    // Chapters left alone because of their mark join the failures, so
                    // replaceFinished names them and does not report a full success.
                    outcome->failures +=
                        FullTextReplaceJob::leftMarked(marked, find, replace, searchTitle);
                },
                [this, loading, outcome, why = fetched.failure]() mutable {
                    // The lambda is mutable because closeLoading clears the captured pointer.
                    closeLoading(loading);
                    replaceFinished(*outcome, why);
                });
        });
}

// Runs on the GUI thread after the job. why is the reason the fetch stopped; the outcome itself
// holds only the names of the chapters left in the cloud.
void BookFullTextSearchDialog::replaceFinished(const FullTextReplaceJob::Outcome &outcome,
                                               DeletionTexts::Failure why)
{
    // Open editors of these chapters reload the stored text.
    for (const QSharedPointer<OneChapter> &chapter : std::as_const(outcome.written))
        EventBus::post(BusEvent::chapterTextChanged, chapter.data());
    // Cleared before the search is started again below: while it is set, searchFinished begins no
    // search and the dialog can't be closed.
    m_replacing = false;
    // Success is told only when no chapter failed and none was left in the cloud. Otherwise the
    // notice names what was not replaced, though other chapters may have been written.
    if (outcome.failures.isEmpty() && outcome.inCloud.isEmpty()) {
        DialogUtil::showToast(this, QStringLiteral("全部替换完成"), ToastType::Success,
                              ToastPos::TopCenter, 4000);
    } else {
        QStringList told;
        if (!outcome.failures.isEmpty()) {
            qCWarning(lcEditPage).noquote()
                << "BookFullTextSearchDialog::replaceInAllChapters: not replaced:"
                << outcome.failures.join(QLatin1Char(' '));
            told << QStringLiteral("以下章节未能替换：\n%1")
                        .arg(outcome.failures.join(QLatin1Char('\n')));
        }
        // Kept apart from the failures because these chapters were never tried, and the advice
        // depends on why the download failed.
        if (!outcome.inCloud.isEmpty()) {
            qCWarning(lcEditPage).noquote()
                << "BookFullTextSearchDialog::replaceInAllChapters: texts still in the cloud:"
                << outcome.inCloud.join(QLatin1Char(' '));
            told << QStringLiteral("以下 %1 个章节的内容未能从云端下载，未替换：%2，%3")
                        .arg(QString::number(outcome.inCloud.size()),
                             ChapterNames::bracketed(outcome.inCloud, kNamed),
                             DeletionTexts::advice(why));
        }
        // Both kinds can occur in one replace, so they are told together in a single notice.
        PlainToast::show(this, told.join(QLatin1Char('\n')), ToastType::Error);
    }
    // A search stopped by the replace may still be winding down: its end
    // searches again, whatever it found.
    if (m_searching) {
        // A job that passed its last check before the stop reports itself complete, and the field
        // still holds its text. Without this flag its list, made before the replace, would stay.
        m_searchAgain = true;
        m_searchState->requestStop();
    } else {
        // No search is left to wait for, so the list is renewed at once and shows what the texts
        // hold after the replace.
        doSearch(ui->findEdit->text());
    }
}
