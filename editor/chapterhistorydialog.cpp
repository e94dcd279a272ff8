/*
 * Compares a chapter's stored versions with its present text, side by side. The constructor builds
 * the widgets, applies the style and restores the geometry; init() then fills the labels, reads
 * the list of versions once and shows the first row. After that, a press in the list runs
 * showVersion(), which decrypts the stored text, reads the chapter's text afresh and hands both
 * sides to the comparison. List rows and m_versions share one order, so a row number is also the
 * index of its version.
 */
#include "editor/chapterhistorydialog.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/pntext.h"
#include "editor/textcomparewidget.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"

#include <QLabel>
#include <QListView>
#include <QSplitter>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {
const QString kUnreadable = QStringLiteral("（无法读取）");

} // namespace

// Holds plain pointers into the widget tree. The widgets and layouts made here end up under the
// dialog through their Qt parents, so destroying this struct frees none of them.
struct ChapterHistoryDialog::Ui
{
    QVBoxLayout *verticalLayout_3 = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QLabel *chapterNameLabel = nullptr;
    QLabel *chapterDateLabel = nullptr;
    QSplitter *splitter = nullptr;
    QListView *dateListView = nullptr;
    TextCompareWidget *compareWidget = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("ChapterHistoryDialog"));
        dialog->resize(1200, 729);
        dialog->setMinimumSize(800, 600);
        dialog->setWindowTitle(QStringLiteral("章节历史"));

        verticalLayout_3 = new QVBoxLayout(dialog);
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(0);
        verticalLayout_3->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("章节历史"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        verticalLayout_3->addWidget(titleBar);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setContentsMargins(6, 6, 6, 6);
        chapterNameLabel = new QLabel(dialog);
        chapterNameLabel->setObjectName(QStringLiteral("chapterNameLabel"));
        // Volume and chapter names are shown as written.
        chapterNameLabel->setTextFormat(Qt::PlainText);
        chapterDateLabel = new QLabel(dialog);
        chapterDateLabel->setObjectName(QStringLiteral("chapterDateLabel"));
        mainLayout->addWidget(chapterNameLabel);
        mainLayout->addWidget(chapterDateLabel);

        splitter = new QSplitter(Qt::Horizontal, dialog);
        splitter->setObjectName(QStringLiteral("splitter"));
        splitter->setChildrenCollapsible(false);
        dateListView = new QListView(splitter);
        dateListView->setObjectName(QStringLiteral("dateListView"));
        dateListView->setMinimumWidth(150);
        dateListView->setMaximumWidth(200);
        dateListView->setFrameShape(QFrame::NoFrame);
        // Items of a QStringListModel are editable by default, so a double click would otherwise
        // open an editor on a date.
        dateListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        compareWidget = new TextCompareWidget(splitter);
        compareWidget->setObjectName(QStringLiteral("compareWidget"));
        splitter->addWidget(dateListView);
        splitter->addWidget(compareWidget);
        mainLayout->addWidget(splitter, 1);
        verticalLayout_3->addLayout(mainLayout);
    }
};

ChapterHistoryDialog::ChapterHistoryDialog(const QSharedPointer<OneChapter> &chapter,
                                           QWidget *parent)
    : PnDialog(parent, Qt::Dialog, false, true)
    , ui(std::make_unique<Ui>())
    , m_chapter(chapter)
{
    // The object name set in here has to exist before the geometry is restored; a saved geometry
    // then replaces the default 1200 by 729.
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    applyStyle();
    EventBus::subscribe(this, {BusEvent::skinChanged});
    DialogUtil::restoreWindowGeometry(this);
}

// Defined here because the unique_ptr member needs the complete Ui to destroy it, and the header
// only declares that type.
ChapterHistoryDialog::~ChapterHistoryDialog()
{
    EventBus::unsubscribe(this);
}

TextCompareWidget *ChapterHistoryDialog::compareWidget() const
{
    return ui->compareWidget;
}

void ChapterHistoryDialog::done(int result)
{
    // Kept for the next opening, under the dialog's object name.
    DialogUtil::saveWindowGeometry(this);
    PnDialog::done(result);
}

void ChapterHistoryDialog::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        applyStyle();
}

void ChapterHistoryDialog::applyStyle()
{
    Utils::loadQss(this, QStringLiteral("dialog/chapterhistorydialog.qss"));
    Utils::setHideBorder(this, true);
}

void ChapterHistoryDialog::init()
{
    // Without a chapter nothing is filled or connected, which is why showVersion() can use
    // m_chapter unchecked.
    if (!m_chapter)
        return;
    QString volumeName;
    if (const QSharedPointer<OneSubsection> volume = m_chapter->getSubsection().toStrongRef())
        volumeName = volume->name();
    // The two-argument arg() fills both places in one pass, so a volume name containing %2 stays
    // as typed. A volume that no longer exists leaves the brackets empty.
    ui->chapterNameLabel->setText(QStringLiteral("【%1】%2").arg(volumeName, m_chapter->name()));
    // A text still only in the cloud has no local time to show.
    const QDateTime textTime = m_chapter->textUpdatedAt();
    const bool local = textTime.isValid() && !m_chapter->isTextOnlyInCloud();
    ui->chapterDateLabel->setText(QStringLiteral("最新版本：") +
                                  (local ? textTime.toString(DATE_TIME_FORMAT) : QString()));

    m_model = new QStringListModel(ui->dateListView);
    ui->dateListView->setModel(m_model);
    m_dates.clear();
    m_versions = m_chapter->getHistoryTexts();
    for (const QSharedPointer<PnText> &version : std::as_const(m_versions))
        m_dates << version->createdAt().toString(DATE_TIME_FORMAT);
    m_model->setStringList(m_dates);

    // The row must be current before showVersion() runs, as that method takes the row from the
    // view. setCurrentIndex() does not emit pressed, hence the explicit call below. With no
    // versions, index(0, 0) is invalid and the comparison opens with a placeholder title and an
    // empty old side.
    ui->dateListView->setCurrentIndex(m_model->index(0, 0));
    connect(ui->dateListView, &QAbstractItemView::pressed, this,
            &ChapterHistoryDialog::showVersion);
    showVersion(m_model->index(0, 0));
}

void ChapterHistoryDialog::showVersion(const QModelIndex &index)
{
    QString oldTitle = QStringLiteral("暂无");
    QString oldText = QStringLiteral("");
    bool unreadable = false;
    if (index.isValid()) {
        const int row = ui->dateListView->currentIndex().row();
        // Pressing the row already on view does nothing. With three versions, opening moves
        // m_shownRow from -1 to 0, a press on row 0 returns here, and a press on row 2 goes on to
        // m_versions.at(2).
        if (row == m_shownRow)
            return;
        // Set before the text is read, so an unreadable version counts as shown and a second press
        // on it does not repeat the error message.
        m_shownRow = row;
        const QSharedPointer<PnText> &version = m_versions.at(index.row());
        oldTitle = version->createdAt().toString(DATE_TIME_FORMAT);
        // A version that cannot be read (null, where an empty text is empty)
        // is named so, never passed off as an empty text.
        oldText = OneChapter::decryptText(version->text());
        if (oldText.isNull()) {
            oldTitle += kUnreadable;
            oldText = QStringLiteral("");
            unreadable = true;
        }
    }
    QString newTitle = QStringLiteral("本地版本");
    QString newText = m_chapter->getText();
    if (newText.isNull()) {
        newTitle += kUnreadable;
        newText = QStringLiteral("");
        unreadable = true;
    }
    if (unreadable)
        DialogUtil::showToast(this, QStringLiteral("章节内容读取失败，无法读取的版本按空白显示"),
                              ToastType::Error);
    ui->compareWidget->setCompareText(oldTitle, oldText, newTitle, newText,
                                      m_chapter->getWordCountType());
}
