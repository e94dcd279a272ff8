/*
 * Shows a list of chapters beside a two-pane text comparison and settles them one by one. init()
 * fills the list and connects its signals; selecting a row runs showItem(), which asks for a
 * missing cloud text and is run again by onCloudText() when the answer arrives. The three buttons
 * go through dealConflict(), which changes the chapter or keeps the cloud text, then calls
 * removeRow(); removing the last row ends the dialog. m_entries, m_titles and the list model share
 * row numbers, so they have to change together. m_shownRow remembers which row the panes were last
 * filled from and must be reset to -1 to force a redraw.
 */
#include "editor/conflictdealdialog.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/pulledtext.h"
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/pntext.h"
#include "editor/editorlog.h"
#include "editor/textcomparewidget.h"
#include "net/cloudtextreader.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"
#include "ui/framework/titlebar.h"
#include "widgets/svgpushbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSpacerItem>
#include <QSplitter>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

const QString kNoTime = QStringLiteral("暂无");

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(DATE_TIME_FORMAT) : kNoTime;
}

// The chapter holds its volume weakly, so the volume may be gone; the name is then empty and a
// title shows an empty 【】 instead of failing.
QString volumeName(const QSharedPointer<OneChapter> &chapter)
{
    const QSharedPointer<OneSubsection> volume = chapter->getSubsection().toStrongRef();
    return volume ? volume->name() : QString();
}

QString bookName(const QSharedPointer<OneChapter> &chapter)
{
    const QSharedPointer<OneBook> book = chapter->getBook().toStrongRef();
    return book ? book->getBookName() : QString();
}

// Keeps a cloud text as a history version of its chapter unless the chapter holds it
// already, as its text or as a version (a chapter left for later again and again).
void keepAsHistory(const QSharedPointer<OneChapter> &chapter, const UploadChap &cloud)
{
    QString text;
    // A text that is absent or unreadable ends here without a version, so a placeholder or broken
    // data never enters the history.
    if (!chapter || CloudTextReader::read(cloud, &text) != CloudTextReader::Read)
        return;
    // The digest is computed from the decoded text rather than taken from the cloud record, and is
    // then compared with the chapter's current text and with each stored version.
    const QString md5 = OneChapter::seal(text).md5;
    if (chapter->getMd5() == md5)
        return;
    const auto versions = chapter->getHistoryTexts();
    for (const auto &version : versions) {
        if (version->md5() == md5)
            return;
    }
    if (!chapter->saveHistory(text, cloud.getChapLength()))
        qCWarning(lcEditor) << "ConflictDealDialog: the cloud text of chapter"
                            << chapter->id().toLongLong()
                            << "could not be kept as a version:" << chapter->lastError();
}

// Keeps the item's cloud text as a version; a text never received is fetched first and
// kept when it comes, whether the dialog still exists or not.
void keepCloudText(const ConflictItem &item)
{
    const QSharedPointer<OneChapter> chapter = item.chapter;
    if (!chapter)
        return;
    // Null and empty differ here: null means that no text was received, while an empty string is a
    // received text of a chapter without content and needs no second request.
    if (!item.cloudChap.getText().isNull()) {
        keepAsHistory(chapter, item.cloudChap);
        return;
    }
    // The callback may run after the caller's item is gone, so it owns a copy of the cloud record
    // and a strong reference to the chapter. It captures nothing of the dialog.
    const UploadChap cloud = item.cloudChap;
    CloudUtil::getUserChapText(chapter->yunId().toLongLong(),
                               [chapter, cloud](const QString &text, bool ok, const QString &) {
                                   if (!ok)
                                       return;
                                   // Captured values are const inside this lambda, so the text is
                                   // put into a fresh copy, which still carries the chapter length
                                   // that saveHistory() needs.
                                   UploadChap fetched = cloud;
                                   fetched.setText(text);
                                   keepAsHistory(chapter, fetched);
                               });
}

} // namespace

// The widgets of the dialog. The pointers do not own anything: each widget is deleted by its Qt
// parent, so destroying this struct frees none of them.
struct ConflictDealDialog::Ui
{
    QVBoxLayout *conflictDealDialogLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QSplitter *splitter = nullptr;
    QListView *dateListView = nullptr;
    QWidget *layoutWidget = nullptr;
    QVBoxLayout *rightLayout = nullptr;
    QLabel *chapterNameLabel = nullptr;
    QLabel *chapterDateLabel = nullptr;
    TextCompareWidget *compareWidget = nullptr;
    QWidget *buttonWidget = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    SvgPushButton *applyLeftButton = nullptr;
    SvgPushButton *cancelButton = nullptr;
    SvgPushButton *applyRightButton = nullptr;

    static SvgPushButton *button(QWidget *parent, const char *name, const QString &text,
                                 const QString &svg)
    {
        auto *b = new SvgPushButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setSvgFile(svg);
        return b;
    }

    // Builds the widget tree with no data and no signal connections; those follow in init(). It
    // has to run before any other use of the ui pointers, which are null until then.
    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("ConflictDealDialog"));
        dialog->resize(1200, 729);
        dialog->setMinimumSize(800, 600);
        dialog->setWindowTitle(QStringLiteral("冲突处理"));

        conflictDealDialogLayout = new QVBoxLayout(dialog);
        conflictDealDialogLayout->setObjectName(QStringLiteral("conflictDealDialogLayout"));
        conflictDealDialogLayout->setSpacing(0);
        conflictDealDialogLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("冲突处理"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        conflictDealDialogLayout->addWidget(titleBar);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(0);
        mainLayout->setContentsMargins(9, 9, 9, 9);

        splitter = new QSplitter(Qt::Horizontal, dialog);
        splitter->setObjectName(QStringLiteral("splitter"));
        // Keeps the user from dragging the splitter until the list or the comparison disappears.
        splitter->setChildrenCollapsible(false);

        dateListView = new QListView(splitter);
        dateListView->setObjectName(QStringLiteral("dateListView"));
        dateListView->setMinimumWidth(200);
        dateListView->setMaximumWidth(300);
        dateListView->setFrameShape(QFrame::NoFrame);
        dateListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        dateListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        dateListView->setWordWrap(true);

        layoutWidget = new QWidget(splitter);
        layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
        rightLayout = new QVBoxLayout(layoutWidget);
        rightLayout->setObjectName(QStringLiteral("rightLayout"));
        rightLayout->setContentsMargins(0, 0, 0, 0);
        chapterNameLabel = new QLabel(layoutWidget);
        chapterNameLabel->setObjectName(QStringLiteral("chapterNameLabel"));
        // Chapter and book names are free text; with the label's automatic format, a name that
        // looks like HTML would be rendered as markup.
        chapterNameLabel->setTextFormat(Qt::PlainText);
        chapterDateLabel = new QLabel(layoutWidget);
        chapterDateLabel->setObjectName(QStringLiteral("chapterDateLabel"));
        chapterDateLabel->setTextFormat(Qt::PlainText);
        compareWidget = new TextCompareWidget(layoutWidget);
        compareWidget->setObjectName(QStringLiteral("compareWidget"));
        rightLayout->addWidget(chapterNameLabel);
        rightLayout->addWidget(chapterDateLabel);
        rightLayout->addWidget(compareWidget, 1);

        buttonWidget = new QWidget(layoutWidget);
        buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
        buttonLayout = new QHBoxLayout(buttonWidget);
        buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
        buttonLayout->setSpacing(5);
        applyLeftButton = button(buttonWidget, "applyLeftButton", QStringLiteral("应用云端"),
                                 QStringLiteral(":/res/svg/ic_indicator.svg"));
        cancelButton = button(buttonWidget, "cancelButton", QStringLiteral("暂不解决"),
                              QStringLiteral(":/res/svg/ic_close.svg"));
        applyRightButton = button(buttonWidget, "applyRightButton", QStringLiteral("应用本地"),
                                  QStringLiteral(":/res/svg/ic_indicator.svg"));
        buttonLayout->addWidget(applyLeftButton);
        // This spacer and its twin after the next button expand equally, which keeps the "later"
        // button between the two apply buttons, each of which sits under the pane it applies.
        buttonLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonLayout->addWidget(cancelButton);
        buttonLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonLayout->addWidget(applyRightButton);
        rightLayout->addWidget(buttonWidget);

        // Both widgets already entered the splitter when they were created as its children; adding
        // them again fixes their order, list on the left and comparison on the right.
        splitter->addWidget(dateListView);
        splitter->addWidget(layoutWidget);
        mainLayout->addWidget(splitter);
        conflictDealDialogLayout->addLayout(mainLayout, 1);
    }
};

// Prepares the widgets and entries but no list model. Until init() has run, the list has no
// current index, so dealConflict() returns without doing anything.
ConflictDealDialog::ConflictDealDialog(const QList<ConflictItem> &items, QWidget *parent)
    : PnDialog(parent, Qt::Dialog, false, true)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    m_entries.reserve(items.size());
    // Items without a chapter are dropped here, which is why the later methods use
    // entry.item.chapter without a null check. The number of entries can therefore be smaller than
    // items.size().
    for (const ConflictItem &item : items) {
        if (item.chapter)
            m_entries.append(Entry{item, QString(), false});
    }
    setTitleBar(ui->titleBar, ui->titleLabel);
    applyStyle();
    EventBus::subscribe(this, {BusEvent::skinChanged});
    DialogUtil::restoreWindowGeometry(this);
}

// Runs after done() in the usual case, where m_kept is already set and the call below does
// nothing; it matters when the dialog is deleted directly.
ConflictDealDialog::~ConflictDealDialog()
{
    EventBus::unsubscribe(this);
    // A dialog destroyed without being ended still keeps what it was not told to drop.
    keepUnsettledCloudTexts();
}

// Returns copies of the remaining entries. A cloud text fetched meanwhile is included, because
// onCloudText() stores it in the entry's item.
QList<ConflictItem> ConflictDealDialog::items() const
{
    QList<ConflictItem> list;
    list.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        list.append(entry.item);
    return list;
}

TextCompareWidget *ConflictDealDialog::compareWidget() const
{
    return ui->compareWidget;
}

QListView *ConflictDealDialog::listView() const
{
    return ui->dateListView;
}

QPushButton *ConflictDealDialog::applyCloudButton() const
{
    return ui->applyLeftButton;
}

QPushButton *ConflictDealDialog::applyLocalButton() const
{
    return ui->applyRightButton;
}

QPushButton *ConflictDealDialog::laterButton() const
{
    return ui->cancelButton;
}

void ConflictDealDialog::onEventBus(int event, void *payload)
{
    Q_UNUSED(payload)
    if (event == BusEvent::skinChanged)
        applyStyle();
}

void ConflictDealDialog::applyStyle()
{
    Utils::loadQss(this, QStringLiteral("dialog/chapterhistorydialog.qss"));
    Utils::setHideBorder(this, true);
}

void ConflictDealDialog::closeEvent(QCloseEvent *event)
{
    PnDialog::closeEvent(event);
    DialogUtil::saveWindowGeometry(this);
}

void ConflictDealDialog::done(int result)
{
    // Whatever ends the dialog (the last choice, the close button, Escape), a cloud
    // text still listed is kept first: the next upload sends the local text over it.
    keepUnsettledCloudTexts();
    // The geometry is saved before the base call, which hides the dialog and reports its end to
    // whoever waits for it.
    DialogUtil::saveWindowGeometry(this);
    PnDialog::done(result);
}

void ConflictDealDialog::init()
{
    // The view is the model's parent, so both are freed together.
    m_model = new QStringListModel(ui->dateListView);
    ui->dateListView->setModel(m_model);
    m_titles.clear();
    for (const Entry &entry : std::as_const(m_entries)) {
        const QSharedPointer<OneChapter> &chapter = entry.item.chapter;
        // The three-argument arg() replaces its markers in one pass. Chained calls would also
        // substitute inside inserted names: a book called "A%2" would swallow the volume name.
        m_titles << (chapter ? QStringLiteral("《%1》【%2】%3")
                                   .arg(bookName(chapter), volumeName(chapter), chapter->name())
                             : QString());
    }
    m_model->setStringList(m_titles);

    // The view has already moved its current index when it emits pressed, so showItem() can read
    // the row from the view. Setting the index from code does not emit pressed, hence the explicit
    // call at the end of this method.
    connect(ui->dateListView, &QAbstractItemView::pressed, this, &ConflictDealDialog::showItem);
    connect(ui->applyLeftButton, &QPushButton::clicked, this,
            [this] { dealConflict(ConflictChoice::ApplyCloud); });
    connect(ui->applyRightButton, &QPushButton::clicked, this,
            [this] { dealConflict(ConflictChoice::ApplyLocal); });
    connect(ui->cancelButton, &QPushButton::clicked, this,
            [this] { dealConflict(ConflictChoice::Later); });

    // With an empty list the current index stays invalid, and showItem() then shows the
    // placeholders and disables the buttons.
    if (m_model->rowCount() > 0)
        ui->dateListView->setCurrentIndex(m_model->index(0, 0));
    showItem(ui->dateListView->currentIndex());
}

// Fills the labels, both panes and the button states from one entry. The values set first are what
// the panes show when there is no valid row.
void ConflictDealDialog::showItem(const QModelIndex &index)
{
    QString cloudTime = kNoTime;
    QString localTime = kNoTime;
    QString cloudText = QStringLiteral("");
    QString localText = QStringLiteral("");
    int wordCountType = 0;
    bool cloudApplicable = false;

    // The row comes from the view's current index; the argument is tested for validity only.
    const int row = ui->dateListView->currentIndex().row();
    if (!index.isValid() || row < 0 || row >= m_entries.size()) {
        ui->chapterNameLabel->setText(QStringLiteral("------"));
        ui->chapterDateLabel->setText(QStringLiteral("------"));
        ui->buttonWidget->setEnabled(false);
    } else {
        // Pressing the row already on display would rebuild the comparison for nothing. Callers
        // that changed the entry, or moved another one into this row, set m_shownRow to -1 first.
        if (row == m_shownRow)
            return;
        m_shownRow = row;
        Entry &entry = m_entries[row];
        const QSharedPointer<OneChapter> &chapter = entry.item.chapter;

        localTime = timeText(chapter->textUpdatedAt());
        localText = chapter->getText();
        // A null local text is treated as unreadable and marked as such beside its time; an empty
        // chapter gives an empty, non-null string and gets no mark.
        if (localText.isNull()) {
            localTime += QStringLiteral("（无法读取）");
            localText = QStringLiteral("");
        }
        wordCountType = chapter->getWordCountType();

        const UploadChap &cloud = entry.item.cloudChap;
        // Tested before reading the cloud text: an entry still without a text after a failed
        // request would otherwise start the next request from here, and onCloudText() would bring
        // it back here after each failure.
        if (!entry.fetchError.isEmpty()) {
            // Shown in the cloud pane; nothing of it can be applied.
            cloudTime = QStringLiteral("获取失败");
            cloudText = QStringLiteral("获取云端数据失败：") + entry.fetchError;
        } else {
            QString text;
            switch (CloudTextReader::read(cloud, &text)) {
            // cloudApplicable stays false, so the cloud version cannot be applied until
            // onCloudText() redisplays this row with a text.
            case CloudTextReader::Absent:
                cloudTime = QStringLiteral("获取中...");
                fetchCloudText(row);
                break;
            case CloudTextReader::Unreadable:
                cloudTime = timeText(cloud.getTextUpdatedAt()) + QStringLiteral("（无法读取）");
                cloudText = CloudTextReader::unreadableText();
                // Pressing it says why nothing is written.
                cloudApplicable = true;
                break;
            case CloudTextReader::Read:
                cloudTime = timeText(cloud.getTextUpdatedAt());
                cloudText = text;
                cloudApplicable = true;
                break;
            }
        }
        ui->chapterNameLabel->setText(
            QStringLiteral("《%1》【%2】").arg(bookName(chapter), volumeName(chapter)));
        ui->chapterDateLabel->setText(chapter->name());
        ui->buttonWidget->setEnabled(true);
    }
    // Set apart from the button row as a whole: while the cloud text is on its way or failed to
    // come, the local version can still be applied and the chapter left for later.
    ui->applyLeftButton->setEnabled(cloudApplicable);
    ui->compareWidget->setCompareText(QStringLiteral("云端版本(%1)").arg(cloudTime), cloudText,
                                      QStringLiteral("本地版本(%1)").arg(localTime), localText,
                                      wordCountType);
}

// Requests the cloud text of one entry; the answer goes to onCloudText(), or nowhere if the dialog
// has been destroyed by then.
void ConflictDealDialog::fetchCloudText(int row)
{
    Entry &entry = m_entries[row];
    // Selecting another row and coming back while the request is running would otherwise send it
    // twice.
    if (entry.fetching)
        return;
    entry.fetching = true;
    // The answer is tied to the chapter and not to the row, since rows shift when earlier entries
    // are settled.
    const QSharedPointer<OneChapter> chapter = entry.item.chapter;
    // The loading window and the dialog can each be destroyed before the answer arrives, so the
    // callback holds both through QPointer and tests them separately.
    QPointer<LoadingDialog> loading = DialogUtil::showLoading(this, QStringLiteral("获取云端数据"));
    QPointer<ConflictDealDialog> self(this);
    CloudUtil::getUserChapText(
        chapter->yunId().toLongLong(),
        [self, loading, chapter](const QString &text, bool ok, const QString &message) {
            if (loading)
                loading->close();
            if (self)
                self->onCloudText(chapter, text, ok, message);
        });
}

void ConflictDealDialog::onCloudText(const QSharedPointer<OneChapter> &chapter, const QString &text,
                                     bool ok, const QString &message)
{
    // Looks the entry up again by its chapter. If the request was made for row 2 and row 0 was
    // settled since, the text now belongs to row 1.
    int row = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).item.chapter == chapter) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return; // settled meanwhile
    Entry &entry = m_entries[row];
    entry.fetching = false;
    if (ok) {
        // A chapter without text comes as an empty string, never as a null one.
        entry.item.cloudChap.setText(text.isNull() ? QStringLiteral("") : text);
    } else {
        // The failed answer's empty data is no cloud text.
        entry.fetchError = message.isEmpty() ? QStringLiteral("未知错误") : message;
        qCWarning(lcEditor) << "ConflictDealDialog: the cloud text of chapter"
                            << chapter->id().toLongLong()
                            << "could not be fetched:" << entry.fetchError;
    }
    // An answer for a row that is not current is just stored; showItem() reads it when that row is
    // selected.
    if (ui->dateListView->currentIndex().row() == row) {
        // The row number has not changed, so without this reset showItem() would return early and
        // leave the "fetching" state on display.
        m_shownRow = -1;
        showItem(ui->dateListView->currentIndex());
    }
}

// A choice that fails returns before removeRow(), so the chapter stays listed and another choice
// can be made for it.
void ConflictDealDialog::dealConflict(int choice)
{
    const int row = ui->dateListView->currentIndex().row();
    if (row < 0 || row >= m_entries.size())
        return;
    Entry &entry = m_entries[row];
    switch (choice) {
    case ConflictChoice::ApplyCloud:
        if (!applyCloud(entry))
            return;
        break;
    case ConflictChoice::ApplyLocal:
        if (!applyLocal(entry))
            return;
        break;
    case ConflictChoice::Later:
        // Must happen now: once the row is removed, keepUnsettledCloudTexts() no longer sees this
        // entry.
        keepCloudText(entry.item);
        // Never cleared again: with three chapters, two applied and one left for later, the dialog
        // ends as rejected whatever the order of the choices.
        m_unresolved = true;
        break;
    default:
        return;
    }
    // Posted before removeRow(), which destroys the entry that the reference points to.
    if (choice != ConflictChoice::Later)
        EventBus::post(BusEvent::chapterCloudStateChanged, entry.item.chapter.data());
    removeRow(row);
}

// Returns false with a toast, and with the chapter's cloud fields unchanged, when there is no
// usable text or storing it fails. On success the caller removes the entry.
bool ConflictDealDialog::applyCloud(Entry &entry)
{
    const QSharedPointer<OneChapter> &chapter = entry.item.chapter;
    const UploadChap &cloud = entry.item.cloudChap;
    QString text;
    // A failed fetch counts as absent, so its error message, shown in the cloud pane, is never
    // taken for chapter text.
    const CloudTextReader::Outcome outcome =
        entry.fetchError.isEmpty() ? CloudTextReader::read(cloud, &text) : CloudTextReader::Absent;
    if (outcome == CloudTextReader::Absent) {
        DialogUtil::showToast(this, QStringLiteral("云端内容尚未获取，无法应用云端版本"),
                              ToastType::Error);
        return false;
    }
    if (outcome == CloudTextReader::Unreadable) {
        DialogUtil::showToast(
            this, CloudTextReader::unreadableText() + QStringLiteral("，未应用云端版本"),
            ToastType::Error);
        return false;
    }
    // The replaced local text is kept as a history version first.
    if (!PulledText::store(chapter, text, cloud.getChapLength(), cloud.getTextUpdatedAt())) {
        PlainToast::show(this, QStringLiteral("应用云端版本失败：") + chapter->lastError(),
                         ToastType::Error);
        return false;
    }
    // The cloud time, digest and selection are taken over only after the text is stored; set
    // earlier, they would describe a text the chapter does not hold if storing failed.
    chapter->setYunTextUpdatedAt(cloud.getTextUpdatedAt());
    chapter->setYunMd5(cloud.getMd5());
    chapter->setSelection(cloud.getSelection());
    EventBus::post(BusEvent::chapterTextChanged, chapter.data());
    return true;
}

// Leaves the text itself alone and adjusts times only. With a cloud time of 10:05, a local time of
// 10:00 and a clock showing 10:03, the local time becomes 10:05 plus one millisecond; with the
// clock at 11:00 it becomes 11:00. A local time of 10:06 is already newer and stays.
bool ConflictDealDialog::applyLocal(Entry &entry)
{
    const QSharedPointer<OneChapter> &chapter = entry.item.chapter;
    const QDateTime cloudTime = entry.item.cloudChap.getTextUpdatedAt();
    chapter->setYunTextUpdatedAt(cloudTime);
    // The service takes a text only when it is not older than its own; a local
    // text older than the cloud's would otherwise come back as a pull.
    if (cloudTime.isValid() && chapter->textUpdatedAt() <= cloudTime)
        chapter->setTextUpdatedAt(qMax(QDateTime::currentDateTime(), cloudTime.addMSecs(1)));
    return true;
}

// Drops a settled entry and shows the one that becomes current, or ends the dialog when none is
// left.
void ConflictDealDialog::removeRow(int row)
{
    // Entry, title and model row go together, since a row number is used as an index into each of
    // them.
    m_entries.removeAt(row);
    m_titles.removeAt(row);
    // The view moves its current index to a neighbouring row by itself when the current one is
    // removed.
    m_model->removeRows(row, 1);
    if (!m_entries.isEmpty()) {
        // The next entry often takes over the same number: after row 0 is removed, the former row
        // 1 is row 0, and showItem() would take it for the one already shown.
        m_shownRow = -1;
        showItem(ui->dateListView->currentIndex());
        return;
    }
    // No entry is left at this point, so the call that done() makes to keep unsettled texts has
    // nothing to store.
    done(m_unresolved ? QDialog::Rejected : QDialog::Accepted);
}

void ConflictDealDialog::keepUnsettledCloudTexts()
{
    // Both done() and the destructor come here, and done() may run more than once; the flag limits
    // the work, including its network requests, to the first time.
    if (m_kept)
        return;
    m_kept = true;
    // An entry whose own fetch is still running is requested anew by keepCloudText(), because the
    // answer to the first request is lost if the dialog is destroyed before it arrives.
    for (const Entry &entry : std::as_const(m_entries))
        keepCloudText(entry.item);
}
